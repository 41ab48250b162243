#pragma once
// Windows path rules as pure text functions, the same on every system.
// Both separators are accepted on input; results use the backslash.
// The rules follow the usual Windows semantics: a volume name ("C:" or
// "\\server\share") is kept apart and never removed by "..".
#include <string>
#include <string_view>

namespace sonarelo::winpath {

// Normal form: forward slashes become backslashes, repeated separators
// collapse, "." elements go, ".." removes the element before it (never the
// volume or the root); a trailing separator goes except after a root;
// the empty path becomes ".". Links are not followed.
std::string clean(std::string_view path);

// a and b combined with one separator, then cleaned. Empty parts are skipped;
// all empty gives "".
std::string join(std::string_view a, std::string_view b);

// Splits after the last separator: folder part (up to and including the last
// separator, or the volume "C:"; empty when there is none) and the base name.
struct Parts {
  std::string folder;
  std::string base;
};
Parts split(std::string_view path);

// The folder of a path: everything but its last element, cleaned.
// "C:\Música\a.mp3" -> "C:\Música"; "C:\a.mp3" -> "C:\"; "a.mp3" -> ".".
std::string dir(std::string_view path);

// The last element, trailing separators removed first. "" -> "."; "\" -> "\".
std::string base(std::string_view path);

// The extension: from the last "." that comes after the last separator to the
// end; empty when there is none. Not lower-cased.
std::string ext(std::string_view path);

}  // namespace sonarelo::winpath
