#pragma once
// The only place where FFmpeg is started: a hidden child with both output
// streams drained, standard error kept, and the stall watchdog that kills a
// child which has written nothing on either stream for stallTimeout.
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "engine/error.h"

namespace sonarelo {

// The program that run starts: "ffmpeg" until start-up finds it beside the
// executable. Set during start-up only, before any background task exists.
extern std::string ffmpegPath;

// No byte on either stream for longer than this, and the child is killed.
extern const std::chrono::seconds stallTimeout;

// The one error value of a stall; recognised by identity, never by text.
extern const Error errStalled;

// Looks for "ffmpeg.exe", then "ffmpeg", beside the running executable and
// sets ffmpegPath to the first that exists and is not a folder.
void findFFmpegBesideExecutable();

// The FFmpeg program in dir by the same rule; empty when neither qualifies.
std::string findFFmpegIn(const std::string& dir);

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

struct RunResult {
  std::string text;  // all of standard error, or empty after a start failure or a stall
  Error err;         // none, a start failure, an exit-status or wait-time error, or errStalled
};

// Runs ffmpegPath with "-nostdin -progress pipe:1 -stats_period 2" and args.
RunResult run(const std::vector<std::string>& args);

// run, and run once more when that stalled: a stall can be a passing hold-up
// (a waking disk, a slow network folder). errStalled when the second stalled too.
RunResult runRetryingStall(const std::vector<std::string>& args);

// Test-only: shortens the watchdog's timings (stall limit, ticker period and
// the bound on draining the pipes after exit). Zero restores the program's values.
void setRunnerTimingsForTests(std::chrono::milliseconds stall, std::chrono::milliseconds tick,
                              std::chrono::milliseconds drain);

}  // namespace sonarelo
