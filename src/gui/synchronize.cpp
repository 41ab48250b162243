#include "gui/synchronize.h"

#include <deque>
#include <mutex>

namespace gui {
namespace {

struct Queue {
  std::mutex mutex;
  std::deque<std::function<void()>> tasks;
  HWND target = nullptr;
  UINT message = 0;
  bool wakePosted = false;  // one wake-up in flight is enough
};

Queue& TheQueue() {
  static Queue queue;
  return queue;
}

// Called with the mutex held.
void WakeLocked(Queue& queue) {
  if (queue.target && !queue.wakePosted && !queue.tasks.empty()) {
    queue.wakePosted = PostMessageW(queue.target, queue.message, 0, 0) != FALSE;
  }
}

void Run(std::function<void()>& task) noexcept {
  task();
}

}  // namespace

void Synchronize(std::function<void()> task) {
  if (!task) return;
  Queue& queue = TheQueue();
  std::lock_guard lock(queue.mutex);
  queue.tasks.push_back(std::move(task));
  WakeLocked(queue);
}

namespace internal {

void SetSynchronizeTarget(HWND window, UINT message) {
  Queue& queue = TheQueue();
  std::lock_guard lock(queue.mutex);
  queue.target = window;
  queue.message = message;
  queue.wakePosted = false;
  WakeLocked(queue);
}

void ClearSynchronizeTarget(HWND window) {
  Queue& queue = TheQueue();
  std::lock_guard lock(queue.mutex);
  if (queue.target != window) return;
  queue.target = nullptr;
  queue.wakePosted = false;
}

void RunSynchronized() {
  Queue& queue = TheQueue();
  size_t budget = 0;
  {
    std::lock_guard lock(queue.mutex);
    queue.wakePosted = false;
    budget = queue.tasks.size();
  }
  // One at a time from the shared queue, so a closure that runs a modal loop (which
  // drains again) cannot reorder the rest; only what was queued at the start runs here,
  // so closures that queue more cannot starve the message loop.
  for (; budget > 0; --budget) {
    std::function<void()> task;
    {
      std::lock_guard lock(queue.mutex);
      if (queue.tasks.empty()) break;
      task = std::move(queue.tasks.front());
      queue.tasks.pop_front();
    }
    Run(task);
  }
  std::lock_guard lock(queue.mutex);
  WakeLocked(queue);
}

}  // namespace internal
}  // namespace gui
