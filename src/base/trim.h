#pragma once
// Blank space at either end of a text.
#include <string_view>

namespace sonarelo {

// s without the ASCII blank space (space, tab, CR, LF, VT, FF) at either end.
constexpr std::string_view trimSpace(std::string_view s) {
  constexpr std::string_view blank = " \t\r\n\v\f";
  const size_t b = s.find_first_not_of(blank);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(blank) - b + 1);
}

}  // namespace sonarelo
