// APEv2 (and v1) tags with their loudness items rewritten: a header (v2,
// when flagged), items (value size and flags, little-endian; a key ended by
// 0x00; the value), and a footer that gives the items' size and count.
#include <cmath>

#include "engine/tags/loudness_tags.h"

namespace sonarelo::tags {

namespace {

constexpr std::size_t kFrameLength = 32;  // the header's and the footer's
constexpr std::uint32_t kHasHeader = 1u << 31;
constexpr std::uint32_t kIsHeader = 1u << 29;

std::uint32_t le32(std::string_view s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) {
    v = (v << 8) | static_cast<std::uint8_t>(s[at + static_cast<std::size_t>(i)]);
  }
  return v;
}

std::string le32Bytes(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i)
    s[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return u;
}

}  // namespace

std::optional<std::string> rewriteApe(std::string_view tag, double dB) {
  if (tag.size() < kFrameLength) return std::nullopt;
  const std::string_view footer = tag.substr(tag.size() - kFrameLength);
  if (footer.substr(0, 8) != "APETAGEX") return std::nullopt;
  const std::uint32_t size = le32(footer, 12), count = le32(footer, 16), flags = le32(footer, 20);
  const std::size_t header = (flags & kHasHeader) ? kFrameLength : 0;
  if ((flags & kIsHeader) || size < kFrameLength || size + header != tag.size() ||
      (header && tag.substr(0, 8) != "APETAGEX")) {
    return std::nullopt;
  }
  const std::string_view items = tag.substr(header, size - kFrameLength);

  std::string out;
  std::uint32_t kept = 0;
  bool changed = false;
  std::size_t at = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (at + 9 > items.size()) return std::nullopt;
    const std::uint32_t length = le32(items, at), itemFlags = le32(items, at + 4);
    const std::size_t keyEnd = items.find('\0', at + 8);
    if (keyEnd == std::string_view::npos || length > items.size() - keyEnd - 1) return std::nullopt;
    const std::string key = upper(items.substr(at + 8, keyEnd - at - 8));
    const std::string_view value = items.substr(keyEnd + 1, length);
    const std::size_t next = keyEnd + 1 + length;
    const bool text = ((itemFlags >> 1) & 3) == 0;
    const bool gain = key == "REPLAYGAIN_TRACK_GAIN" || key == "REPLAYGAIN_ALBUM_GAIN";
    const bool peak = key == "REPLAYGAIN_TRACK_PEAK" || key == "REPLAYGAIN_ALBUM_PEAK";
    const bool mp3gain =
        key == "MP3GAIN_MINMAX" || key == "MP3GAIN_ALBUM_MINMAX" || key == "MP3GAIN_UNDO";
    if (!gain && !peak && !mp3gain) {
      out += items.substr(at, next - at);
      ++kept;
    } else {
      changed = true;
      std::optional<std::string> v;
      if (text && std::isfinite(dB)) {
        if (const auto g = gain ? parseGain(value) : std::nullopt) v = formatGain(*g - dB);
        if (const auto p = peak ? parsePeak(value) : std::nullopt) {
          v = formatPeak(*p * std::pow(10.0, dB / 20));
        }
      }
      if (v) {
        out += le32Bytes(static_cast<std::uint32_t>(v->size())) +
               std::string(items.substr(at + 4, keyEnd + 1 - at - 4)) + *v;
        ++kept;
      }
    }
    at = next;
  }
  if (!changed) return std::nullopt;
  out += items.substr(at);  // whatever stood after the items
  const auto frame = [&](std::string_view old) {
    return std::string(old.substr(0, 12)) +
           le32Bytes(static_cast<std::uint32_t>(out.size() + kFrameLength)) + le32Bytes(kept) +
           std::string(old.substr(20));
  };
  std::string whole = header ? frame(tag.substr(0, kFrameLength)) : std::string();
  return whole + out + frame(footer);
}

}  // namespace sonarelo::tags
