#pragma once
// One window for many starts: Explorer starts the program once per selected
// file, and every start after the first hands its paths to the first one's
// window and ends. The scope is this executable (the same file: another copy
// or version of the program keeps its own window) in this user's session.
// A named mutex settles who came first, so that starts within the same
// instant still end in one window.
//
// Any program of the same user can make those names first, so nothing found
// under them is trusted: a recorded window counts only when it is of this
// program's window class and its process runs this very file, a record this
// start did not make is never written into, and a lock held too long is given
// up for a window of this start's own.
// clang-format off
#include <windows.h>
// clang-format on

#include <cstdint>
#include <string>
#include <string_view>

#include "base/unique_handle.h"

class SingleInstance {
 public:
  // Waits a few seconds at most for the start-up lock of this program, or
  // less when the window of an earlier start shows up meanwhile. When the
  // lock cannot be had, the start goes on as a window of its own.
  SingleInstance();
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // The window an earlier start of this executable recorded, verified as
  // this program's when this start began; null when there is none.
  HWND earlierWindow() const;
  // Records this start's window for later starts (for as long as this
  // process lives) and lets them go on.
  void recordWindow(HWND window);
  // Lets later starts go on (after a failed start, or once the paths have
  // been handed over).
  void release();

 private:
  sonarelo::UniqueKernelHandle lock_;  // the start-up mutex
  bool held_ = false;
  HWND earlier_ = nullptr;
  sonarelo::UniqueKernelHandle record_;  // this start's record of its window
};

// What the starts of one executable share, by name: for the tests that make
// those names first, as another program could.
namespace single_instance {

// What a start records of itself.
struct WindowRecord {
  std::uint64_t window;
  DWORD process;
};

// "Local\Sonarelo.MP3MP4.<hash of the executable's path>." + what: named
// objects of this session, one set per executable.
std::wstring objectName(std::wstring_view exe, std::wstring_view what);
std::wstring lockName(std::wstring_view exe);
// A record taken by someone else sends the next start to the next place;
// later starts look in each, first to last.
inline constexpr int kRecordPlaces = 4;
std::wstring recordName(std::wstring_view exe, int place);

}  // namespace single_instance
