#pragma once
#include <string>

namespace e2e {
// Whether the shipped ffmpeg.exe and a full FFmpeg for making media are here.
extern bool haveFFmpeg;
}  // namespace e2e
