#include "support/fake_trace.h"

#include <algorithm>
#include <sstream>
#include <utility>

#include "engine/files/fsys.h"

namespace testsupport {

std::vector<TraceEvent> readTrace(const std::string& path) {
  std::vector<TraceEvent> out;
  std::istringstream in(sonarelo::fsys::readFile(path).bytes);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find(' '), last = line.rfind(' ');
    if (first == std::string::npos || last == first) continue;
    out.push_back({line.substr(0, first) == "start", line.substr(first + 1, last - first - 1),
                   std::stoll(line.substr(last + 1))});
  }
  return out;
}

int mostAtOnce(const std::vector<TraceEvent>& events) {
  std::vector<std::pair<long long, int>> steps;
  for (const auto& e : events) steps.emplace_back(e.t, e.start ? 1 : -1);
  std::sort(steps.begin(), steps.end());  // an end before a start at the same ms
  int now = 0, most = 0;
  for (const auto& [t, d] : steps) most = std::max(most, now += d);
  return most;
}

}  // namespace testsupport
