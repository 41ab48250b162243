#pragma once
// How long a leveling run has left: the audio of the files not done yet, at
// the speed at which the run has leveled audio so far.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace sonarelo {

class TimeLeft {
 public:
  // The seconds of audio of each file of the run; 0 where unknown (such a
  // file counts as long as the mean of the known ones, or as 1 s when none
  // is known, which makes the estimate one by file count).
  explicit TimeLeft(std::vector<double> durations);

  // File i is done (leveled or failed), elapsed seconds after the run began.
  void fileDone(std::size_t i, double elapsed);

  // The files done so far.
  [[nodiscard]] std::size_t done() const { return done_; }
  [[nodiscard]] std::size_t total() const { return weights_.size(); }

  // The seconds left; none before the first file is done, or once all are.
  [[nodiscard]] std::optional<double> secondsLeft() const;

 private:
  std::vector<double> weights_;
  std::vector<bool> isDone_;
  std::size_t done_ = 0;
  double doneAudio_ = 0, leftAudio_ = 0;
  double elapsed_ = 0;
};

// The window's count line during a run: "Nivelando 37 de 300" (the file the
// run is on: one past those done), then " · quedan unos 12 min" or
// " · quedan menos de 1 min" once there is an estimate.
std::string runProgressText(std::size_t done, std::size_t total, std::optional<double> secondsLeft);

}  // namespace sonarelo
