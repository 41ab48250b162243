// The tests end the way the program does: the process ends at once when they
// are done, with the window and any background task still in place.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "support/programs.h"
#include "support/temp_dir.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The stored volume goes to a folder of the test's own, never to the
  // profile of the Wine prefix.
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
