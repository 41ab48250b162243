// The first line of "ffmpeg -version", read at start-up.
#include "engine/ffmpeg/ffmpeg_version.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto v = sonarelo::parseFFmpegVersion(fuzz::text(data, size));
  if (v) {
    FUZZ_CHECK(!v->text.empty());
    FUZZ_CHECK(v->text.find('\n') == std::string::npos);
  }
  return 0;
}
