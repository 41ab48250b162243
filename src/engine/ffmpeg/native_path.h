#pragma once
// Paths handed to another program. The engine builds paths by Windows rules;
// on other systems (where the engine is tested natively) a backslash becomes
// the system's separator at this boundary.
#include <algorithm>
#include <optional>
#include <string>

#include "engine/files/fsys.h"

namespace sonarelo {

inline std::string nativePath(std::string p) {
#ifndef _WIN32
  std::replace(p.begin(), p.end(), '\\', '/');
#endif
  return p;
}

// A path as FFmpeg must be given it: FFmpeg reads a name that begins with a
// protocol ("concat:", "pipe:", "data:", "subfile,,…:") or a dash as a URL or
// an option, so every name goes as "file:" and its absolute path, which is
// always the file itself ("file:C:\…" on Windows). None when FFmpeg cannot be
// given a name of the file at all (fsys::utf8Name): the file is then an error
// of its own (kNameFFmpegCannotOpen), never another file's.
inline std::optional<std::string> fileArgument(const std::string& path) {
  const std::optional<std::string> name = fsys::utf8Name(fsys::absolutePath(path));
  if (!name) return std::nullopt;
  return "file:" + nativePath(*name);
}

inline constexpr char kNameFFmpegCannotOpen[] =
    "FFmpeg no puede abrir este nombre: tiene un carácter UTF-16 sin su pareja";

}  // namespace sonarelo
