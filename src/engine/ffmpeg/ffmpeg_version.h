#pragma once
// The FFmpeg version check made once at start: the program's command lines
// need FFmpeg 7 (5.1, for one, rejects "framelog=quiet"), and saying so at
// once beats marking every file "medición inválida".
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace sonarelo {

inline constexpr int kOldestFFmpegMajor = 7;

struct FFmpegVersion {
  std::string text;          // as FFmpeg names itself ("7.1.1-1+b1", "N-118000-g…")
  std::optional<int> major;  // none for a development build, which counts as new
};

// Reads the first line of "ffmpeg -version"; none when it is not FFmpeg's.
std::optional<FFmpegVersion> parseFFmpegVersion(std::string_view versionOutput);

// Runs the program ffmpeg with "-version" and returns an error with a message
// for the user when it cannot be run, does not say its version, or is too old.
[[nodiscard]] Result<void> checkFFmpegVersion(const std::string& ffmpeg);

}  // namespace sonarelo
