#pragma once
// Paths handed to another program. The engine builds paths by Windows rules;
// on other systems (where the engine is tested natively) a backslash becomes
// the system's separator at this boundary.
#include <algorithm>
#include <string>

namespace sonarelo {

inline std::string nativePath(std::string p) {
#ifndef _WIN32
  std::replace(p.begin(), p.end(), '\\', '/');
#endif
  return p;
}

}  // namespace sonarelo
