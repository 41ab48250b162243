#include "engine/run/run_tally.h"

#include <utility>

namespace sonarelo {

RunTally::RunTally(std::vector<double> durations, Clock::time_point started)
    : clock_(durations), started_(started), failures_(durations.size()) {}

double RunTally::seconds() const {
  return std::chrono::duration<double>(Clock::now() - started_).count();
}

void RunTally::leveled(std::size_t i, bool heldDown) {
  ++leveled_;
  if (heldDown) ++heldDown_;
  clock_.fileDone(i, seconds());
}

void RunTally::failed(std::size_t i, RunDetails::Failure failure) {
  ++failed_;
  if (i < failures_.size()) failures_[i] = std::move(failure);
  clock_.fileDone(i, seconds());
}

RunDetails RunTally::details() const {
  RunDetails d;
  d.heldDown = heldDown_;
  d.albumsShort = albumsShort_;
  for (const auto& f : failures_) {
    if (f) d.failures.push_back(*f);
  }
  d.seconds = seconds();
  return d;
}

std::string RunTally::summary(const Destination& destination, const std::string& folderShown,
                              bool stopped) const {
  if (stopped) {
    const int notLeveled = static_cast<int>(total()) - leveled_ - failed_;
    return stoppedSummaryText(leveled_, failed_, notLeveled, destination, folderShown, details());
  }
  return summaryText(leveled_, failed_, destination, folderShown, details());
}

}  // namespace sonarelo
