#pragma once
// Where the tests find their companion programs and the real FFmpeg.
#include <optional>
#include <string>
#include <vector>

#include "engine/ffmpeg/runner.h"

namespace testsupport {

// The fake FFmpeg built beside the test program.
std::string fakeFFmpeg();

// The real FFmpeg that the program under test runs: on Linux the FFmpeg 7
// that SONARELO_FFMPEG names, on Windows the ffmpeg.exe that ships. Empty
// when there is none.
std::string realFFmpeg();

// True when the build asks that every test needing the real FFmpeg runs
// (SONARELO_REQUIRE_FFMPEG, on unless turned off when configuring).
bool realFFmpegRequired();

// At the start of a test (or its SetUp) that needs the real FFmpeg: when
// `available` is false, the test fails if the build requires the real FFmpeg,
// and is skipped otherwise. A run that could not check has not passed.
#define NEED_REAL_FFMPEG(available)                                                       \
  if (!(available)) {                                                                     \
    if (testsupport::realFFmpegRequired())                                                \
      FAIL() << "no real FFmpeg here, and this build requires it: run scripts/setup.sh, " \
                "or configure with -DSONARELO_FFMPEG=PATH";                               \
    GTEST_SKIP() << "no real FFmpeg here";                                                \
  }

// A full FFmpeg for making and inspecting test media (generators, video and
// picture encoders, hash muxers), which the shipped ffmpeg.exe leaves out: on
// Windows (under Wine) the host's FFmpeg through the bridge. Empty when there
// is none.
std::string mediaFFmpeg();
// Runs mediaFFmpeg() with args (after the runner's own leading arguments).
sonarelo::RunResult runMediaFFmpeg(const std::vector<std::string>& args);

// Sets or clears an environment variable of this process (children inherit it).
void setEnv(const std::string& name, const std::string& value);

// An environment variable of this process (and so of its children) set, set
// empty or removed (nullopt) for one scope, and put back as it was afterwards.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> before_;
};

// Writes a script for the fake FFmpeg into a file that stands in for a media
// file: the fake reads it when it is given after "-i".
std::string fakeMediaFile(const std::string& path, const std::vector<std::string>& directives);

// Changes this process's current folder.
bool setCurrentDir(const std::string& path);

// Makes a test file with mediaFFmpeg() and args; true on success.
bool runRealFFmpeg(const std::vector<std::string>& args);

}  // namespace testsupport
