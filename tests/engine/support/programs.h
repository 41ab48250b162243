#pragma once
// Where the tests find their companion programs and the real FFmpeg.
#include <string>
#include <vector>

namespace testsupport {

// The fake FFmpeg built beside the test program.
std::string fakeFFmpeg();

// The real FFmpeg 7 for the host build, from SONARELO_FFMPEG; empty when not given.
std::string realFFmpeg();

// Sets or clears an environment variable of this process (children inherit it).
void setEnv(const std::string& name, const std::string& value);

// Writes a script for the fake FFmpeg into a file that stands in for a media
// file: the fake reads it when it is given after "-i".
std::string fakeMediaFile(const std::string& path, const std::vector<std::string>& directives);

// Changes this process's current folder.
bool setCurrentDir(const std::string& path);

// Runs the real FFmpeg with args (a generator of test files); true on success.
bool runRealFFmpeg(const std::vector<std::string>& args);

}  // namespace testsupport
