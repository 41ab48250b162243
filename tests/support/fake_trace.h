#pragma once
// The fake FFmpeg's trace (FAKE_FFMPEG_TRACE, or its `trace` directive): when
// each of its runs started and, when it ended by itself, ended.
#include <string>
#include <vector>

namespace testsupport {

// One line of the trace: a run of INPUT started or ended at T ms.
struct TraceEvent {
  bool start;
  std::string input;
  long long t;
};

// The trace file's lines, in the order they were written.
std::vector<TraceEvent> readTrace(const std::string& path);

// The most runs that were going at the same moment.
int mostAtOnce(const std::vector<TraceEvent>& events);

}  // namespace testsupport
