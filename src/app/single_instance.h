#pragma once
// One window for many starts: Explorer starts the program once per selected
// file, and every start after the first hands its paths to the first one's
// window and ends. The scope is this executable (the same file: another copy
// or version of the program keeps its own window) in this user's session.
// A named mutex settles who came first, so that starts within the same
// instant still end in one window.
// clang-format off
#include <windows.h>
// clang-format on

class SingleInstance {
 public:
  // Waits (minutes at most, as long as the starts before it take on a busy
  // machine) for the start-up lock of this program. When it cannot be had,
  // the start goes on as a window of its own.
  SingleInstance();
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // The window an earlier start recorded, while it is still open; null when
  // this start is the first.
  HWND earlierWindow() const;
  // Records this start's window for later starts (for as long as this
  // process lives) and lets them go on.
  void recordWindow(HWND window);
  // Lets later starts go on (after a failed start, or once the paths have
  // been handed over).
  void release();

 private:
  HANDLE lock_ = nullptr;  // the start-up mutex
  bool held_ = false;
  HANDLE record_ = nullptr;  // the first start's record of its window
};
