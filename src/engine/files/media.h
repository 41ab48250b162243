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

// collect's files, and what the user is told when there are none.
struct Collected {
  std::vector<std::string> files;
  std::vector<std::string> missing;  // paths given that do not exist
  bool otherFileGiven = false;       // at least one path was a file of another kind
  bool leveledLeftOut = false;       // media files of "Nivelados" folders were passed over
};
Collected collectFiles(const std::vector<std::string>& paths);

// Why nothing was collected, for the user: the paths that do not exist (the
// first ten named, then "y N más"), a file of another kind ("Solo se aceptan
// archivos MP3 y MP4."), or else folders with no MP3 or MP4 (saying so of the
// "Nivelados" folders when that is why). The paths come from outside (another
// program may start this one with any name): their control characters are
// spelled out (printable), so a name can neither break the text's lines nor
// add lines of its own.
std::string nothingFoundMessage(const Collected& c);

}  // namespace sonarelo
