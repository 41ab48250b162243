#include "engine/run/time_left.h"

#include <algorithm>
#include <cmath>

namespace sonarelo {

TimeLeft::TimeLeft(std::vector<double> durations)
    : weights_(std::move(durations)), isDone_(weights_.size(), false) {
  double known = 0;
  std::size_t count = 0;
  for (const double d : weights_) {
    if (std::isfinite(d) && d > 0) {
      known += d;
      ++count;
    }
  }
  const double standIn = count > 0 ? known / static_cast<double>(count) : 1.0;
  for (double& d : weights_) {
    if (!(std::isfinite(d) && d > 0)) d = standIn;
    leftAudio_ += d;
  }
}

void TimeLeft::fileDone(std::size_t i, double elapsed) {
  if (i >= weights_.size() || isDone_[i]) return;
  isDone_[i] = true;
  ++done_;
  doneAudio_ += weights_[i];
  leftAudio_ = std::max(0.0, leftAudio_ - weights_[i]);
  elapsed_ = std::max(elapsed_, elapsed);
}

std::optional<double> TimeLeft::secondsLeft() const {
  if (done_ == 0 || done_ == weights_.size() || doneAudio_ <= 0) return std::nullopt;
  return leftAudio_ * elapsed_ / doneAudio_;
}

std::string runProgressText(std::size_t done, std::size_t total,
                            std::optional<double> secondsLeft) {
  std::string text =
      "Nivelando " + std::to_string(std::min(done + 1, total)) + " de " + std::to_string(total);
  if (secondsLeft) {
    if (*secondsLeft < 60) {
      text += " \u00b7 quedan menos de 1 min";
    } else {
      // Whole minutes, rounded up: a run that says 2 min is not over in 3.
      const auto minutes = static_cast<long long>(std::ceil(*secondsLeft / 60));
      text += " \u00b7 quedan unos " + std::to_string(minutes) + " min";
    }
  }
  return text;
}

}  // namespace sonarelo
