#include "engine/run/leveling_run.h"

#include <cstdint>
#include <map>
#include <utility>

#include "engine/run/worker_pool.h"

namespace sonarelo {

LevelingRun::LevelingRun(std::vector<std::string> sources, const Destination& destination)
    : sources_(std::move(sources)),
      book_(sources_),
      previous_(sources_.size(), kNone),
      done_(sources_.size(), false) {
  // Files that write one output form a group, named by its first file; each
  // waits for the one before it. They never write one temporary file at
  // once, and the run's book sees the first before the second.
  std::map<std::string, std::pair<std::size_t, std::size_t>> firstAndLastWithKey;
  std::vector<std::size_t> group(sources_.size());
  for (std::size_t i = 0; i < sources_.size(); ++i) {
    group[i] = i;
    const auto [it, fresh] =
        firstAndLastWithKey.try_emplace(destination.outputKey(sources_[i]), i, i);
    if (!fresh) {
      group[i] = it->second.first;
      previous_[i] = it->second.second;
      it->second.second = i;
    }
  }
  // The work of a file grows with its size: the largest start first, so
  // that no long file is left to end alone on one worker.
  order_ = LargestFilesFirst(sources_, std::move(group));
}

void LevelingRun::execute(int workers, const std::function<void(std::size_t)>& levelOne) {
  HandOutInOrder(sources_.size(), workers, [&](std::size_t k) {
    const std::size_t i = order_[k];
    if (!stopped()) {
      const StopSignal::Scope scope(signal_);
      levelOne(i);
    }
    std::lock_guard lock(mu_);
    done_[i] = true;
    turn_.notify_all();
  });
}

bool LevelingRun::waitForTurn(std::size_t i) {
  if (previous_[i] != kNone) {
    std::unique_lock lock(mu_);
    turn_.wait(lock, [&] { return done_[previous_[i]] || signal_.stopped(); });
  }
  return !stopped();
}

void LevelingRun::stop() {
  signal_.stop();
  // Wakes the files waiting for their turn.
  std::lock_guard lock(mu_);
  turn_.notify_all();
}

}  // namespace sonarelo
