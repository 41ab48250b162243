// The iTunes metadata layout: a freeform item is a '----' box holding a
// 'mean' (the namespace, com.apple.iTunes for the ones here), a 'name' and
// one or more 'data' boxes; a data box starts with a version byte, a 24-bit
// type (1: UTF-8 text) and 4 bytes of locale, then the value.
#include "engine/mp4/loudness_items.h"

#include <charconv>
#include <cmath>

#include "base/numfmt.h"
#include "engine/mp4/boxes.h"

namespace sonarelo::mp4 {

namespace {

enum class Loudness { None, Gain, Peak, SoundCheck };

constexpr std::size_t kHeader = 8;      // a box's size and type
constexpr std::size_t kFullHeader = 4;  // a full box's version and flags
constexpr std::size_t kDataHeader = 8;  // a data box's version, type and locale
constexpr std::uint64_t kUtf8 = 1;      // the data type of UTF-8 text
constexpr int kSoundCheckWords = 10;

char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

Loudness loudnessOf(std::string_view name) {
  for (const char* n : {"replaygain_track_gain", "replaygain_album_gain"}) {
    if (equalsIgnoringCase(name, n)) return Loudness::Gain;
  }
  for (const char* n : {"replaygain_track_peak", "replaygain_album_peak"}) {
    if (equalsIgnoringCase(name, n)) return Loudness::Peak;
  }
  return equalsIgnoringCase(name, "iTunNORM") ? Loudness::SoundCheck : Loudness::None;
}

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\0' || c == '\r' || c == '\n';
}
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// A decimal number at the start of s ("-3.21", "+1.41", "0.38"), s then past it.
std::optional<double> number(std::string_view& s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || !((s.front() >= '0' && s.front() <= '9') || s.front() == '.')) {
    return std::nullopt;
  }
  double v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
  if (r.ec != std::errc() || !std::isfinite(v)) return std::nullopt;
  s.remove_prefix(static_cast<std::size_t>(r.ptr - s.data()));
  return negative ? -v : v;
}

// "-3.21 dB" (the unit in any letter case, or none) less dB, as "%+.2f dB".
std::optional<std::string> gainLess(std::string_view text, double dB) {
  std::string_view s = trimmed(text);
  const std::optional<double> old = number(s);
  s = trimmed(s);
  if (!old || !(s.empty() || equalsIgnoringCase(s, "dB"))) return std::nullopt;
  const std::string v = formatFixed(*old - dB, 2);
  if (v.find_first_not_of("+-.0123456789") != std::string::npos) return std::nullopt;
  return (v.starts_with('-') ? v : "+" + v) + " dB";
}

// "0.380000" times the linear gain of dB, as "%.6f".
std::optional<std::string> peakTimes(std::string_view text, double dB) {
  std::string_view s = trimmed(text);
  const std::optional<double> old = number(s);
  if (!old || !trimmed(s).empty() || *old < 0) return std::nullopt;
  const double v = *old * std::pow(10.0, dB / 20);
  if (!std::isfinite(v)) return std::nullopt;
  return formatFixed(v, 6);
}

// iTunes's Sound Check figures, ten hex words: per channel (left, right) the
// adjustment Y as 1000 * 10^(-Y/10) (words 0 and 1) and as 2500 * 10^(-Y/10)
// (2 and 3), two words that do not depend on the level (4, 5), the sample
// peaks (6, 7) and two more that do not (8, 9). Raised by dB, the adjustment
// is dB less: the first four grow by 10^(dB/10), the peaks by 10^(dB/20). A 0
// (no adjustment known) stays 0; a figure that would leave 32 bits, or reach
// 0, cannot be written.
std::optional<std::string> soundCheckFor(std::string_view text, double dB) {
  std::uint64_t words[kSoundCheckWords];
  std::string_view s = trimmed(text);
  for (int i = 0; i < kSoundCheckWords; ++i) {
    s = trimmed(s);
    std::size_t n = 0;
    while (n < s.size() && !isBlank(s[n])) ++n;
    if (n == 0 || n > 8) return std::nullopt;
    const auto r = std::from_chars(s.data(), s.data() + n, words[i], 16);
    if (r.ec != std::errc() || r.ptr != s.data() + n) return std::nullopt;
    s.remove_prefix(n);
  }
  if (!trimmed(s).empty()) return std::nullopt;
  const double power = std::pow(10.0, dB / 10), amplitude = std::pow(10.0, dB / 20);
  for (int i = 0; i < kSoundCheckWords; ++i) {
    const double factor = i < 4 ? power : (i == 6 || i == 7) ? amplitude : 1;
    if (factor == 1 || words[i] == 0) continue;
    const double v = std::round(static_cast<double>(words[i]) * factor);
    if (!(v >= 1 && v <= 0xFFFFFFFFu)) return std::nullopt;
    words[i] = static_cast<std::uint64_t>(v);
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const std::uint64_t w : words) {
    out += ' ';
    for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(w >> shift) & 0xF];
  }
  return out;
}

std::optional<std::string> valueFor(Loudness kind, std::string_view value, double dB) {
  switch (kind) {
    case Loudness::Gain:
      return gainLess(value, dB);
    case Loudness::Peak:
      return peakTimes(value, dB);
    case Loudness::SoundCheck:
      return soundCheckFor(value, dB);
    case Loudness::None:
      break;
  }
  return std::nullopt;
}

void putSize(std::string& box) {
  std::uint64_t v = box.size();
  for (int i = 3; i >= 0; --i, v >>= 8)
    box[static_cast<std::size_t>(i)] = static_cast<char>(v & 0xFF);
}

}  // namespace

std::optional<std::string> itemForGain(std::string_view item, std::optional<double> dB) {
  const auto top = boxesIn(item, 0, item.size());
  if (!top || top->size() != 1 || top->front().type != "----") return std::string(item);
  const Box& freeform = top->front();
  const auto parts = boxesIn(item, freeform.start, freeform.end);
  if (!parts) return std::string(item);  // whose item it is, nobody can tell
  Loudness kind = Loudness::None;
  for (const Box& b : *parts) {
    if (b.type == "name" && b.end - b.start >= kFullHeader) {
      kind = loudnessOf(item.substr(b.start + kFullHeader, b.end - b.start - kFullHeader));
    }
  }
  if (kind == Loudness::None) return std::string(item);
  if (!dB) return std::nullopt;  // silenced: no gain describes it

  std::string out(item.substr(0, kHeader));
  if (freeform.start != kHeader) return std::nullopt;  // a 64-bit size: rare enough to drop
  bool valued = false;
  for (const Box& b : *parts) {
    if (b.type != "data") {
      out.append(item.substr(b.at, b.end - b.at));
      continue;
    }
    if (b.start != b.at + kHeader || b.end - b.start < kDataHeader ||
        be(item, b.start, 4) != kUtf8) {
      return std::nullopt;
    }
    const std::optional<std::string> value =
        valueFor(kind, item.substr(b.start + kDataHeader, b.end - b.start - kDataHeader), *dB);
    if (!value) return std::nullopt;
    std::string data(item.substr(b.at, kHeader + kDataHeader));
    data += *value;
    putSize(data);
    out += data;
    valued = true;
  }
  if (!valued) return std::nullopt;
  putSize(out);
  return out;
}

std::vector<std::string> itemsForGain(const std::vector<std::string>& items,
                                      std::optional<double> dB) {
  std::vector<std::string> out;
  for (const std::string& item : items) {
    if (std::optional<std::string> kept = itemForGain(item, dB)) out.push_back(std::move(*kept));
  }
  return out;
}

std::string LoudnessFilter::changed(const std::string& moov, std::uint64_t moovEnd) {
  return moovWithItemsMapped(
      moov, [this](const std::vector<std::string>& items) { return itemsForGain(items, dB_); },
      moovEnd);
}

}  // namespace sonarelo::mp4
