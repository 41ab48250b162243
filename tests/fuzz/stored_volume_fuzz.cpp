// The stored volume, read at every start from a file the user (or anything
// else) may have written.
#include <cmath>

#include "engine/loudness/volume.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto v = sonarelo::parseStoredVolume(fuzz::text(data, size));
  if (v) FUZZ_CHECK(!std::isnan(*v) && *v >= 0 && *v <= 200);
  return 0;
}
