#pragma once
// The optional debug log: when the environment variable SONARELO_LOG names a
// file, each line is appended to it by one open, one write and one close.
// Nothing else is ever logged, and no failure of the log is reported.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace sonarelo {

// One value for a printf-style log line: "%s" a string, "%d" a whole number,
// "%v" a list, printed as "[a b c]". Control characters in strings are
// spelled out (printable.h).
using LogValue = std::variant<std::string, long long, std::vector<std::string>>;

// Fills format with the values (no file involved).
std::string formatLogLine(std::string_view format, const std::vector<LogValue>& values);

void dbgLine(std::string_view format, const std::vector<LogValue>& values);

template <class T>
LogValue toLogValue(const T& v) {
  if constexpr (std::is_integral_v<T>) {
    return static_cast<long long>(v);
  } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    return v;
  } else {
    return std::string(v);
  }
}

template <class... Args>
void dbg(std::string_view format, const Args&... values) {
  dbgLine(format, std::vector<LogValue>{toLogValue(values)...});
}

}  // namespace sonarelo
