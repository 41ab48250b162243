#pragma once
// A leveling run's tally, as both front ends tell it: the files leveled and
// failed, the failures in list order (whatever order the workers end in),
// the files the peak limit held below the target, the run's time and the
// time left. Not locked: the front end guards it as it guards its rows.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/level/destination.h"
#include "engine/run/time_left.h"
#include "engine/status_text.h"

namespace sonarelo {

class RunTally {
 public:
  using Clock = std::chrono::steady_clock;

  // durations: the seconds of audio of each file of the run, in list order
  // (0 where unknown: all unknown makes the time left one by file count);
  // the run's time counts from started.
  explicit RunTally(std::vector<double> durations, Clock::time_point started = Clock::now());

  // File i was leveled; heldDown: the peak limit held it below the target.
  void leveled(std::size_t i, bool heldDown);
  // File i failed: its name and the reason, as the front end shows them.
  void failed(std::size_t i, RunDetails::Failure failure);
  // Leveled by album: the albums leveled without their files that had no measure.
  void albumsShort(int n) { albumsShort_ = n; }

  [[nodiscard]] int leveledCount() const { return leveled_; }
  [[nodiscard]] int failedCount() const { return failed_; }
  // The files done (leveled or failed) and all the run's files.
  [[nodiscard]] std::size_t done() const { return clock_.done(); }
  [[nodiscard]] std::size_t total() const { return clock_.total(); }
  // The run's time so far.
  [[nodiscard]] double seconds() const;
  // The seconds left; none before the first file is done, or once all are.
  [[nodiscard]] std::optional<double> secondsLeft() const { return clock_.secondsLeft(); }

  // What the summary tells after the counts: the held files, the failures in
  // list order and the run's time so far.
  [[nodiscard]] RunDetails details() const;
  // The summary of the run: summaryText, or stoppedSummaryText with the files
  // not done when the user stopped it.
  [[nodiscard]] std::string summary(const Destination& destination, const std::string& folderShown,
                                    bool stopped) const;

 private:
  TimeLeft clock_;
  Clock::time_point started_;
  std::vector<std::optional<RunDetails::Failure>> failures_;  // by list position
  int leveled_ = 0, failed_ = 0, heldDown_ = 0, albumsShort_ = 0;
};

}  // namespace sonarelo
