#pragma once
#include <string>

namespace e2e {
// The bridge's full path (a Windows path).
std::string bridge();
// Whether a host FFmpeg was given to the tests.
extern bool haveHostFFmpeg;
}  // namespace e2e
