// The iTunes metadata layout: a freeform item is a '----' box holding a
// 'mean' (the namespace, com.apple.iTunes for the ones here), a 'name' and
// one or more 'data' boxes; a data box starts with a version byte, a 24-bit
// type (1: UTF-8 text) and 4 bytes of locale, then the value.
#include "engine/mp4/loudness_items.h"

#include <cmath>

#include "engine/mp4/boxes.h"
#include "engine/tags/loudness_tags.h"

namespace sonarelo::mp4 {

namespace {

enum class Loudness { None, Gain, Peak, SoundCheck };

constexpr std::size_t kHeader = 8;      // a box's size and type
constexpr std::size_t kFullHeader = 4;  // a full box's version and flags
constexpr std::size_t kDataHeader = 8;  // a data box's version, type and locale
constexpr std::uint64_t kUtf8 = 1;      // the data type of UTF-8 text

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

std::optional<std::string> valueFor(Loudness kind, std::string_view value, double dB) {
  switch (kind) {
    case Loudness::Gain:
      // Played with the new gain less, the file sounds as it did.
      if (const std::optional<double> old = tags::parseGain(value)) {
        return tags::formatGain(*old - dB);
      }
      return std::nullopt;
    case Loudness::Peak:
      if (const std::optional<double> old = tags::parsePeak(value)) {
        const double peak = *old * std::pow(10.0, dB / 20);
        if (std::isfinite(peak)) return tags::formatPeak(peak);
      }
      return std::nullopt;
    case Loudness::SoundCheck:
      return tags::rewriteItunNorm(value, dB);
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
