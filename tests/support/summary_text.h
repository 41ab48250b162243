#pragma once
// A run's summary without its "Tiempo total" line, whose figure no test can
// know beforehand (the line itself is checked where the summary is made).
#include <string>

#include "engine/sites.h"

namespace testsupport {

// The summary's last line: the maker's sites joined by "·" between no-break
// spaces, so that the line is never broken beside a dot.
inline std::string sitesLine() {
  std::string s;
  for (size_t i = 0; i < sonarelo::sites.size(); ++i) {
    s += (i ? "\u00A0\u00A0·\u00A0\u00A0" : "") + std::string(sonarelo::sites[i].longCaption);
  }
  return s;
}

inline std::string withoutRunTime(std::string summary) {
  const std::string mark = "\nTiempo total: ";
  const size_t at = summary.find(mark);
  if (at == std::string::npos) return summary;
  const size_t end = summary.find('\n', at + 1);
  summary.erase(at, end == std::string::npos ? std::string::npos : end - at);
  return summary;
}

}  // namespace testsupport
