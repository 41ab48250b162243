#pragma once
// Paths handed to another program. The engine builds paths by Windows rules;
// on other systems (where the engine is tested natively) a backslash becomes
// the system's separator at this boundary.
#include <algorithm>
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
// always the file itself ("file:C:\…" on Windows).
inline std::string fileArgument(const std::string& path) {
  return "file:" + nativePath(fsys::absolutePath(path));
}

}  // namespace sonarelo
