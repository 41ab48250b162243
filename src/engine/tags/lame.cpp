// The LAME tag, which follows the Xing/Info tag in an encoder's information
// frame: after its 9-byte encoder name, a revision and the low-pass, the peak
// signal amplitude (4 bytes), the Radio and the Audiophile ReplayGain (2
// bytes each: a 3-bit name, a 3-bit originator, a sign bit and 9 bits of
// tenths of a dB), and, 34 bytes in, a CRC-16 of the frame up to it.
#include <cmath>
#include <cstring>

#include "engine/mp3/frame_header.h"
#include "engine/mp3/gain_editor.h"
#include "engine/tags/crc.h"
#include "engine/tags/loudness_tags.h"

namespace sonarelo::tags {

namespace {

constexpr std::size_t kXingFlags = 4;  // after "Xing" or "Info"
constexpr std::size_t kPeakAt = 11;    // in the LAME tag
constexpr std::size_t kRadioAt = 15;
constexpr std::size_t kAudiophileAt = 17;
constexpr std::size_t kCrcAt = 34;
constexpr std::size_t kLameLength = 36;
// LAME writes the peak as an integer, full scale near 2^23; a writer that
// took the layout's word for a float wrote an IEEE single, whose bits read
// as an integer lie far above anything LAME writes.
constexpr std::uint32_t kFloatPeakBits = 0x30000000;

std::uint32_t be(std::string_view s, std::size_t at, std::size_t n) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = (v << 8) | static_cast<std::uint8_t>(s[at + i]);
  return v;
}

void putBe(std::string& s, std::size_t at, std::uint32_t v, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) s[at + n - 1 - i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Where the LAME tag of an information frame begins; none when it has none.
std::optional<std::size_t> lameTagAt(std::string_view frame) {
  const auto h = mp3::parseHeader({reinterpret_cast<const std::uint8_t*>(frame.data()),
                                   std::min<std::size_t>(frame.size(), 4)});
  if (!h || h->layer != 3) return std::nullopt;
  const std::optional<std::size_t> at = mp3::xingTagAt(frame, *h);
  if (!at || *at + 8 > frame.size()) return std::nullopt;
  const std::uint32_t flags = be(frame, *at + kXingFlags, 4);
  const std::size_t tag = *at + 8 + ((flags & 1) ? 4 : 0) + ((flags & 2) ? 4 : 0) +
                          ((flags & 4) ? 100 : 0) + ((flags & 8) ? 4 : 0);
  if (tag + kLameLength > frame.size()) return std::nullopt;
  // An encoder's name in printable ASCII.
  for (std::size_t i = 0; i < 4; ++i) {
    if (frame[tag + i] < 0x20 || frame[tag + i] > 0x7E) return std::nullopt;
  }
  if (lameCrc16(frame.substr(0, tag + kCrcAt)) != be(frame, tag + kCrcAt, 2)) return std::nullopt;
  return tag;
}

// A ReplayGain field after the gain, or 0 (not set) when it leaves the range.
std::uint16_t replayGainField(std::uint16_t field, double dB) {
  if (!std::isfinite(dB)) return 0;
  const int tenths = static_cast<int>(field & 0x1FF) * ((field & 0x200) ? -1 : 1);
  const double now = std::round(tenths - dB * 10);
  if (std::fabs(now) > 0x1FF) return 0;
  const auto magnitude = static_cast<std::uint16_t>(std::fabs(now));
  return static_cast<std::uint16_t>((field & 0xFC00) | (now < 0 ? 0x200 : 0) | magnitude);
}

std::uint32_t peakField(std::uint32_t bits, double dB) {
  if (!std::isfinite(dB)) return 0;
  const double amplitude = std::pow(10.0, dB / 20);
  if (bits >= kFloatPeakBits) {
    float f = 0;
    std::memcpy(&f, &bits, sizeof f);
    f = static_cast<float>(f * amplitude);
    if (!std::isfinite(f)) return 0;
    std::uint32_t out = 0;
    std::memcpy(&out, &f, sizeof out);
    return out;
  }
  const double v = std::round(bits * amplitude);
  return v >= kFloatPeakBits ? 0 : static_cast<std::uint32_t>(v);
}

}  // namespace

std::optional<std::string> rewriteLameFrame(std::string_view frame, double dB) {
  const std::optional<std::size_t> tag = lameTagAt(frame);
  if (!tag) return std::nullopt;
  std::string out(frame);
  const std::uint32_t peak = be(frame, *tag + kPeakAt, 4);
  if (peak != 0) putBe(out, *tag + kPeakAt, peakField(peak, dB), 4);
  for (const std::size_t at : {kRadioAt, kAudiophileAt}) {
    const auto field = static_cast<std::uint16_t>(be(frame, *tag + at, 2));
    if ((field >> 13) != 0) putBe(out, *tag + at, replayGainField(field, dB), 2);
  }
  if (out == frame) return std::nullopt;
  putBe(out, *tag + kCrcAt, lameCrc16(std::string_view(out).substr(0, *tag + kCrcAt)), 2);
  return out;
}

}  // namespace sonarelo::tags
