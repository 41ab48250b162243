#include "support/programs.h"

#include <cstdlib>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "engine/ffmpeg/runner.h"
#include "engine/files/fsys.h"
#include "engine/files/winpath.h"

#ifdef _WIN32
#include <windows.h>

#include "base/utf.h"
#endif

namespace testsupport {

std::string fakeFFmpeg() {
  const std::string dir = sonarelo::winpath::dir(sonarelo::fsys::executablePath());
#ifdef _WIN32
  return sonarelo::winpath::join(dir, "fake_ffmpeg.exe");
#else
  std::string p = sonarelo::winpath::join(dir, "fake_ffmpeg");
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  return p;
#endif
}

std::string realFFmpeg() {
#ifdef _WIN32
  // The ffmpeg.exe that ships, which the build puts in a folder of its own
  // (beside the test programs it would be taken for theirs).
  const std::string bin = sonarelo::winpath::dir(sonarelo::fsys::executablePath());
  const std::string shipped =
      sonarelo::winpath::join(sonarelo::winpath::dir(bin), "ffmpeg-windows\\ffmpeg.exe");
  return sonarelo::fsys::stat(shipped).ok ? shipped : "";
#else
  return sonarelo::fsys::getEnv("SONARELO_FFMPEG");
#endif
}

bool realFFmpegRequired() {
#ifdef SONARELO_REQUIRE_FFMPEG
  return true;
#else
  return false;
#endif
}

std::string mediaFFmpeg() {
#ifdef _WIN32
  // The host's full FFmpeg, reached through the bridge.
  if (sonarelo::fsys::getEnv("SONARELO_HOST_FFMPEG").empty()) return "";
  const std::string bin = sonarelo::winpath::dir(sonarelo::fsys::executablePath());
  const std::string bridge =
      sonarelo::winpath::join(sonarelo::winpath::dir(bin), "bridge\\ffmpeg.exe");
  return sonarelo::fsys::stat(bridge).ok ? bridge : "";
#else
  return realFFmpeg();
#endif
}

sonarelo::RunResult runMediaFFmpeg(const std::vector<std::string>& args) {
  return sonarelo::run(mediaFFmpeg(), args);
}

void setEnv(const std::string& name, const std::string& value) {
#ifdef _WIN32
  SetEnvironmentVariableW(sonarelo::widen(name).c_str(),
                          value.empty() ? nullptr : sonarelo::widen(value).c_str());
#else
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
  std::vector<std::string> a = {"-hide_banner", "-loglevel", "error", "-y"};
  a.insert(a.end(), args.begin(), args.end());
  return runMediaFFmpeg(a).outcome.has_value();
}

}  // namespace testsupport
