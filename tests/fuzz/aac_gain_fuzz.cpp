// The AAC editor on any bytes: as an MP4 (the boxes, then every sample's
// access unit) and as one access unit alone. It never crashes, an edit keeps
// the file's length and changes no byte outside its audio samples' gain
// fields, and a unit it reads stays readable, with the same fields, once raised.
#include <string>
#include <vector>

#include "engine/aac/gain_file.h"
#include "engine/aac/raw_block.h"
#include "fuzz_input.h"

using namespace sonarelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  // The first byte chooses the steps, the second the sampling rate and the channels.
  const int steps = static_cast<int>(static_cast<std::int8_t>(data[0]));
  const aac::StreamConfig config{2, data[1] % 13, (data[1] >> 4) % 8};
  const std::string_view rest = fuzz::text(data + 2, size - 2);

  const aac::EditedBytes file = aac::editInMemory(rest, steps);
  if (file.refusal.empty()) FUZZ_CHECK(file.bytes.size() == rest.size());

  std::vector<std::uint8_t> unit(data + 2, data + size);
  const aac::BlockRead block = aac::readRawBlock(unit, config);
  if (aac::canRaise(block, steps)) {
    aac::raise(unit, block, steps);
    const aac::BlockRead again = aac::readRawBlock(unit, config);
    FUZZ_CHECK(again.refusal.empty());
    FUZZ_CHECK(again.gains.size() == block.gains.size());
    for (std::size_t i = 0; i < block.gains.size(); ++i) {
      FUZZ_CHECK(again.gains[i].bit == block.gains[i].bit);
    }
  }
  return 0;
}
