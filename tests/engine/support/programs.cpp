/*
 * Finds the FFmpeg programs the tests use, prepares the process around them and runs the real one
 * through the engine's own runner. Paths are built with the engine's Windows path functions on
 * each platform, so the other branches turn backslashes into slashes before the system sees them.
 */
#include "support/programs.h"

#include <cstdlib>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "engine/fsys.h"
#include "engine/runner.h"
#include "engine/winpath.h"

#ifdef _WIN32
#include <windows.h>

#include "engine/utf.h"
#endif

namespace testsupport {

std::string fakeFFmpeg() {
  const std::string dir = sonarelo::winpath::dir(sonarelo::fsys::executablePath());
#ifdef _WIN32
  return sonarelo::winpath::join(dir, "fake_ffmpeg.exe");
#else
  std::string p = sonarelo::winpath::join(dir, "fake_ffmpeg");
  // The join yields backslashes even from slashes: "/tmp/x" and "a.mp3" give "\tmp\x\a.mp3".
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  return p;
#endif
}

std::string realFFmpeg() { return sonarelo::fsys::getEnv("SONARELO_FFMPEG"); }

void setEnv(const std::string& name, const std::string& value) {
#ifdef _WIN32
  SetEnvironmentVariableW(sonarelo::widen(name).c_str(),
                          value.empty() ? nullptr : sonarelo::widen(value).c_str());
#else
  // Empty means remove, as the null pointer does on Windows, so a variable cannot be set to an
  // empty text here.
  if (value.empty()) {
    unsetenv(name.c_str());
  } else {
    setenv(name.c_str(), value.c_str(), 1);
  }
#endif
}

std::string fakeMediaFile(const std::string& path, const std::vector<std::string>& directives) {
  std::string text = "#fake-ffmpeg\n";
  for (const auto& d : directives) text += d + "\n";
  sonarelo::fsys::writeFile(path, text);
  return path;
}

bool setCurrentDir(const std::string& path) {
#ifdef _WIN32
  return SetCurrentDirectoryW(sonarelo::widen(path).c_str()) != 0;
#else
  std::string p = path;
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  return chdir(p.c_str()) == 0;
#endif
}

bool runRealFFmpeg(const std::vector<std::string>& args) {
  // The runner's program is a global, so the caller's choice is put back after the run.
  const std::string saved = sonarelo::ffmpegPath;
  sonarelo::ffmpegPath = realFFmpeg();
  std::vector<std::string> a = {"-hide_banner", "-loglevel", "error", "-y"};
  a.insert(a.end(), args.begin(), args.end());
  const sonarelo::RunResult r = sonarelo::run(a);
  sonarelo::ffmpegPath = saved;
  return !r.err;
}

}  // namespace testsupport
