#include "engine/ffmpeg/ffmpeg_version.h"

#include <cctype>
#include <thread>

#include "engine/ffmpeg/child_process.h"
#include "engine/ffmpeg/native_path.h"

namespace sonarelo {

std::optional<FFmpegVersion> parseFFmpegVersion(std::string_view out) {
  constexpr std::string_view prefix = "ffmpeg version ";
  const size_t at = out.find(prefix);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = out.substr(at + prefix.size());
  rest = rest.substr(0, rest.find_first_of(" \r\n"));
  if (rest.empty()) return std::nullopt;
  FFmpegVersion v{std::string(rest), std::nullopt};
  // Release tags may carry a leading "n" ("n7.0.2"); "N-…" is a development build.
  std::string_view digits = rest;
  if (digits.starts_with('n')) digits.remove_prefix(1);
  if (!digits.empty() && std::isdigit(static_cast<unsigned char>(digits[0]))) {
    int major = 0;
    for (size_t i = 0; i < digits.size() && std::isdigit(static_cast<unsigned char>(digits[i]));
         ++i) {
      major = major * 10 + (digits[i] - '0');
      if (major > 1000) break;
    }
    v.major = major;
  }
  return v;
}

Result<void> checkFFmpegVersion(const std::string& ffmpeg) {
  Result<std::unique_ptr<ChildProcess>> started =
      ChildProcess::Start(nativePath(ffmpeg), {"-version"});
  if (!started) {
    return fail("No se pudo ejecutar FFmpeg (" + ffmpeg + "): " + started.error().message);
  }
  ChildProcess* child = started->get();
  std::string out;
  // Standard error is drained too, so a chatty child never blocks on it.
  std::thread errReader([child] {
    char chunk[4096];
    while (child->Read(ChildProcess::Stream::Err, chunk, sizeof chunk)) {
    }
  });
  char chunk[4096];
  while (const size_t n = child->Read(ChildProcess::Stream::Out, chunk, sizeof chunk)) {
    out.append(chunk, n);
  }
  errReader.join();
  child->Wait();
  const std::optional<FFmpegVersion> v = parseFFmpegVersion(out);
  if (!v) return fail("El programa " + ffmpeg + " no dice qué versión de FFmpeg es.");
  if (v->major && *v->major < kOldestFFmpegMajor) {
    return fail("Se encontró FFmpeg " + v->text + " (" + ffmpeg +
                "), demasiado antiguo: se necesita FFmpeg " + std::to_string(kOldestFFmpegMajor) +
                " o posterior.");
  }
  return {};
}

}  // namespace sonarelo
