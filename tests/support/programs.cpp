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

namespace {

// The variable's value; nullopt when it is not set (set but empty is "").
std::optional<std::string> readEnv(const std::string& name) {
#ifdef _WIN32
  const std::wstring wide = sonarelo::widen(name);
  const DWORD size = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;  // unset (an empty value takes 1: its terminator)
  std::wstring value(size, L'\0');
  value.resize(GetEnvironmentVariableW(wide.c_str(), value.data(), size));
  return sonarelo::narrow(value);
#else
  const char* value = std::getenv(name.c_str());
  return value ? std::optional<std::string>(value) : std::nullopt;
#endif
}

// Sets the variable to value (empty included), or removes it for nullopt.
void writeEnv(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  SetEnvironmentVariableW(sonarelo::widen(name).c_str(),
                          value ? sonarelo::widen(*value).c_str() : nullptr);
#else
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
#endif
}

}  // namespace

void setEnv(const std::string& name, const std::string& value) {
  writeEnv(name, value.empty() ? std::nullopt : std::optional<std::string>(value));
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)), before_(readEnv(name_)) {
  writeEnv(name_, value);
}

ScopedEnv::~ScopedEnv() {
  writeEnv(name_, before_);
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
