#include "engine/ffmpeg/stop_signal.h"

namespace sonarelo {

namespace {

thread_local StopSignal* threadSignal = nullptr;

}  // namespace

void StopSignal::stop() {
  // The kills run under the lock: a Watch cannot end (and its child be
  // destroyed) while its kill is being called.
  std::lock_guard lock(mu_);
  if (stopped_) return;
  stopped_ = true;
  for (const auto& kill : kills_) kill();
}

bool StopSignal::stopped() const {
  std::lock_guard lock(mu_);
  return stopped_;
}

StopSignal::Scope::Scope(StopSignal& signal) : previous_(threadSignal) {
  threadSignal = &signal;
}

StopSignal::Scope::~Scope() {
  threadSignal = previous_;
}

StopSignal* StopSignal::current() {
  return threadSignal;
}

StopSignal::Watch::Watch(std::function<void()> kill) : signal_(threadSignal) {
  if (!signal_) return;
  std::lock_guard lock(signal_->mu_);
  if (signal_->stopped_) {
    kill();
    signal_ = nullptr;
    return;
  }
  entry_ = signal_->kills_.insert(signal_->kills_.end(), std::move(kill));
}

StopSignal::Watch::~Watch() {
  if (!signal_) return;
  std::lock_guard lock(signal_->mu_);
  signal_->kills_.erase(entry_);
}

}  // namespace sonarelo
