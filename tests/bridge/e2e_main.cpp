// The whole program with the real FFmpeg, under Wine: the FFmpeg bridge
// (ffmpeg.exe, built beside the test programs' folder) stands for FFmpeg, and
// runs the host FFmpeg that SONARELO_FFMPEG names.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "e2e.h"
#include "engine/fsys.h"
#include "engine/winpath.h"
#include "support/programs.h"
#include "support/temp_dir.h"

namespace e2e {
std::string bridge() {
  const std::string bin = sonarelo::winpath::dir(sonarelo::fsys::executablePath());
  return sonarelo::winpath::join(sonarelo::winpath::dir(bin), "bridge\\ffmpeg.exe");
}
bool haveHostFFmpeg = false;
}  // namespace e2e

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const std::string host = sonarelo::fsys::getEnv("SONARELO_FFMPEG");
  e2e::haveHostFFmpeg = !host.empty() && host.find('\\') == std::string::npos;
  // The bridge runs the host FFmpeg; everything here, the tests' own file
  // making included, runs the bridge.
  testsupport::setEnv("SONARELO_HOST_FFMPEG", host);
  testsupport::setEnv("SONARELO_FFMPEG", e2e::bridge());
  auto appData = std::make_unique<sonarelo::test::TempDir>();
  testsupport::setEnv("AppData", appData->path());
  const int result = RUN_ALL_TESTS();
  appData.reset();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(result);
}
