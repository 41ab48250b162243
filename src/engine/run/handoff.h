#pragma once
// Two small synchronisation types the background tasks share: an unbuffered
// hand-off queue (a put returns only once a taker has the value, so nothing
// waits in a backlog) and a wait group.
#include <condition_variable>
#include <mutex>
#include <optional>

namespace sonarelo {

template <typename T>
class HandOff {
 public:
  // Waits until a taker has the value. False when the queue was closed first.
  bool Put(T value) {
    std::unique_lock lock(mu_);
    putter_.wait(lock, [&] { return !full_ || closed_; });
    if (closed_) return false;
    slot_ = std::move(value);
    full_ = true;
    const unsigned long long mine = ++serial_;
    taker_.notify_one();
    putter_.wait(lock, [&] { return taken_ >= mine || closed_; });
    return taken_ >= mine;
  }

  // Waits for the next value; nothing once the queue is closed and empty.
  std::optional<T> Take() {
    std::unique_lock lock(mu_);
    taker_.wait(lock, [&] { return full_ || closed_; });
    if (!full_) return std::nullopt;
    std::optional<T> value(std::move(slot_));
    slot_.reset();
    full_ = false;
    ++taken_;
    putter_.notify_all();
    return value;
  }

  // No more values will come: waiting takers return nothing.
  void Close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    taker_.notify_all();
    putter_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable taker_;
  std::condition_variable putter_;
  std::optional<T> slot_;
  bool full_ = false;
  bool closed_ = false;
  unsigned long long serial_ = 0;  // values put so far
  unsigned long long taken_ = 0;   // values taken so far
};

class WaitGroup {
 public:
  void Add(int n) {
    std::lock_guard lock(mu_);
    count_ += n;
  }
  void Done() {
    std::lock_guard lock(mu_);
    if (--count_ == 0) zero_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mu_);
    zero_.wait(lock, [&] { return count_ <= 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable zero_;
  int count_ = 0;
};

}  // namespace sonarelo
