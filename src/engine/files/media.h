#pragma once
// Which files the program works on, and turning the paths a user gives into
// the MP3 and MP4 files they stand for.
#include <string>
#include <string_view>
#include <vector>

namespace sonarelo {

// True when the path's extension, lower-cased, is exactly ".mp3" or ".mp4".
bool isMedia(std::string_view path);

// The media files that the given paths stand for: files as given, folders
// searched through their whole tree (byte order of names, links not entered,
// the program's own ".sonarelo_" files and files directly in "Nivelados"
// folders left out). Duplicates are kept; errors are skipped silently.
std::vector<std::string> collect(const std::vector<std::string>& paths);

}  // namespace sonarelo
