#pragma once
// A run's summary without its "Tiempo total" line, whose figure no test can
// know beforehand (the line itself is checked where the summary is made).
#include <string>

namespace testsupport {

inline std::string withoutRunTime(std::string summary) {
  const std::string mark = "\nTiempo total: ";
  const size_t at = summary.find(mark);
  if (at == std::string::npos) return summary;
  const size_t end = summary.find('\n', at + 1);
  summary.erase(at, end == std::string::npos ? std::string::npos : end - at);
  return summary;
}

}  // namespace testsupport
