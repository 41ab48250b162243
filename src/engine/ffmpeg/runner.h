#pragma once
// The only place where FFmpeg is started: a hidden child with both output
// streams drained, standard error kept, and the stall watchdog that kills a
// child which has written nothing on either stream for stallTimeout.
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "base/error.h"

namespace sonarelo {

// Where FFmpeg is. Each front end decides it once, at its start-up, and
// hands the program to every run.
struct FFmpegLocation {
  std::string program;         // the file beside the executable, or "ffmpeg" for the PATH
  bool besideProgram = false;  // false: none beside the executable
};

// FFmpeg beside the running executable (findFFmpegIn), and otherwise the
// bare name "ffmpeg", which each start looks up in the PATH.
[[nodiscard]] FFmpegLocation locateFFmpeg();

// Looks for "ffmpeg.exe", then "ffmpeg", in dir: the first that exists and is
// not a folder; empty when neither qualifies.
[[nodiscard]] std::string findFFmpegIn(const std::string& dir);

// No byte on either stream for longer than this, and the child is killed.
extern const std::chrono::seconds stallTimeout;

// The sink for one output stream of one child.
struct watchWriter {
  watchWriter(bool keepBytes, std::chrono::steady_clock::time_point start)
      : keep(keepBytes), last(start) {}

  std::mutex mu;
  std::string buf;
  bool keep;
  std::chrono::steady_clock::time_point last;

  // Records the arrival of bytes (and keeps them when keep is set). Never fails.
  size_t Write(const char* data, size_t n);
  // Time since the latest write, or since the run began.
  std::chrono::steady_clock::duration idle();
};

// The log comes with every outcome: a failed FFmpeg says why in it.
struct [[nodiscard]] RunResult {
  std::string text;      // all of standard error, or empty after a start failure or a stall
  Result<void> outcome;  // a start failure, an exit-status or wait-time error, or a stall
                         // (ErrorKind::Stalled)
};

// True when r ended before FFmpeg could finish: a stall, or a stop of the
// run (its log then says nothing about the file).
inline bool endedEarly(const RunResult& r) {
  return failedWith(r.outcome, ErrorKind::Stalled) || failedWith(r.outcome, ErrorKind::Stopped);
}

// Runs the program ffmpeg with "-nostdin -progress pipe:1 -stats_period 2" and args.
// On a thread bound to a StopSignal, a stop kills the child (ErrorKind::Stopped).
RunResult run(const std::string& ffmpeg, const std::vector<std::string>& args);

// run, and run once more when that stalled: a stall can be a passing hold-up
// (a waking disk, a slow network folder). A stall again when the second stalled too.
RunResult runRetryingStall(const std::string& ffmpeg, const std::vector<std::string>& args);

}  // namespace sonarelo
