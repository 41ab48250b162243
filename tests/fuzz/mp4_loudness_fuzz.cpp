// The loudness items of an MP4 rewritten for a gain, on any bytes: the input
// taken as one item and as a moov, the gain from its first bytes. It never
// crashes; a rewritten item is one box, and rewriting it again for no gain
// gives its very bytes (what it wrote reads back as what it meant); a moov it
// writes is one box.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/mp4/boxes.h"
#include "engine/mp4/loudness_items.h"
#include "fuzz_input.h"

using namespace sonarelo;

namespace {

bool oneBox(const std::string& s) {
  const auto boxes = mp4::boxesIn(s, 0, s.size());
  return boxes && boxes->size() == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // A gain of -64 to +64 dB in hundredths, or none (silenced).
  const int hundredths = static_cast<std::int16_t>(data[0] << 8 | data[1]) % 6400;
  const std::optional<double> dB =
      data[0] == 0xFF ? std::nullopt : std::optional<double>(hundredths / 100.0);
  const std::string input(fuzz::text(data + 2, size - 2));

  if (const std::optional<std::string> item = mp4::itemForGain(input, dB); item && *item != input) {
    FUZZ_CHECK(oneBox(*item));
    const std::optional<std::string> again = mp4::itemForGain(*item, 0.0);
    FUZZ_CHECK(again && *again == *item);
  }
  const std::string moov = mp4::moovWithItemsMapped(
      input, [&](const std::vector<std::string>& items) { return mp4::itemsForGain(items, dB); },
      size / 2);
  if (!moov.empty()) FUZZ_CHECK(oneBox(moov));
  return 0;
}
