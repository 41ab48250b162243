// The whole program under Wine with the ffmpeg.exe that ships; the tests make
// and inspect their media with the host's full FFmpeg through the bridge.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "e2e.h"
#include "support/programs.h"
#include "support/temp_dir.h"

namespace e2e {
bool haveFFmpeg = false;
}  // namespace e2e

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  e2e::haveFFmpeg = !testsupport::realFFmpeg().empty() && !testsupport::mediaFFmpeg().empty();
  auto appData = std::make_unique<sonarelo::test::TempDir>();
  testsupport::setEnv("AppData", appData->path());
  // The measures the window keeps, too: never the user's own cache.
  auto cache = std::make_unique<sonarelo::test::TempDir>();
  testsupport::setEnv("SONARELO_CACHE_DIR", cache->path());
  const int result = RUN_ALL_TESTS();
  cache.reset();
  appData.reset();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(result);
}
