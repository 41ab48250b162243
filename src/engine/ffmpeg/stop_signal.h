#pragma once
// Stopping the work of one run at once: once stop() is called, every FFmpeg
// child started on a thread that answers to the signal is killed, and no new
// one starts there. A run binds its worker threads with a Scope; the runner
// registers each child it starts with the signal of its thread (if any).
#include <functional>
#include <list>
#include <mutex>

namespace sonarelo {

class StopSignal {
 public:
  StopSignal() = default;
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  // Kills every registered child and refuses later ones. Any thread; more
  // than once is harmless.
  void stop();
  [[nodiscard]] bool stopped() const;

  // While it lives, the children this thread starts answer to signal.
  class Scope {
   public:
    explicit Scope(StopSignal& signal);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    StopSignal* previous_;
  };

  // The signal the calling thread answers to, or nullptr.
  [[nodiscard]] static StopSignal* current();

  // Held by the runner while a child runs: kill is called once if the
  // thread's signal is stopped, at once when it already was. Does nothing on
  // a thread without a signal.
  class Watch {
   public:
    explicit Watch(std::function<void()> kill);
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

   private:
    StopSignal* signal_;
    std::list<std::function<void()>>::iterator entry_;
  };

 private:
  mutable std::mutex mu_;
  bool stopped_ = false;
  std::list<std::function<void()>> kills_;
};

}  // namespace sonarelo
