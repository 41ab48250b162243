#pragma once
// Keeping the computer from sleeping while long work runs (measuring a batch,
// leveling a run). The display may still turn off. On Windows the request
// belongs to the thread that makes it (SetThreadExecutionState), and ends when
// that thread lets it go or ends; elsewhere nothing is asked.
namespace sonarelo {

class KeepAwake {
 public:
  KeepAwake();   // asks, on the calling thread
  ~KeepAwake();  // lets go, on the same thread
  KeepAwake(const KeepAwake&) = delete;
  KeepAwake& operator=(const KeepAwake&) = delete;

  // False when the system refused (or there is nothing to ask).
  bool held() const { return held_; }

 private:
  bool held_ = false;
};

}  // namespace sonarelo
