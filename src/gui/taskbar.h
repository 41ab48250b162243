#pragma once
// A window's button on the taskbar: how far a long piece of work has got, and
// a flash that calls the user back when it ends while they look elsewhere.
// Each call asks the shell anew (a shell started after the window is found
// too); where it has no taskbar list (some Wine set-ups), the call says so
// and nothing else happens.
#include <windows.h>

namespace gui {

class Taskbar {
 public:
  explicit Taskbar(HWND window) : window_(window) {}

  // Shows done of total on the button, in the normal (green) state; false
  // when the shell refused.
  bool setProgress(unsigned long long done, unsigned long long total);
  // Takes the progress off the button; false when the shell refused.
  bool clearProgress();
  // Flashes the button until the window comes to the front, unless it is the
  // foreground window now; true when it flashes.
  bool flashUnlessForeground();

 private:
  HWND window_;
};

}  // namespace gui
