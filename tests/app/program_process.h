#pragma once
// The real program started as a user starts it (a copy in a folder of its
// own, the fake FFmpeg beside it or none), and what another process sees of
// it: its windows, its children, its end.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace apptest {

std::wstring textOf(HWND w);
std::wstring classOf(HWND w);
// A visible top-level window of the process that satisfies want.
HWND windowOf(DWORD pid, const std::function<bool(HWND)>& want);
HWND mainWindowOf(DWORD pid);
HWND messageBoxOf(DWORD pid);
// Every visible message box of the process.
std::vector<HWND> messageBoxesOf(DWORD pid);
// The text a message box shows.
std::wstring messageTextOf(HWND box);
HWND childWithText(HWND parent, const std::wstring& text);
// Processes whose parent is pid (Wine and Windows both report the parent).
std::vector<DWORD> childrenOf(DWORD pid);
void killAll(const std::vector<DWORD>& pids);
bool waitUntil(const std::function<bool()>& done, int seconds = 60);
std::vector<std::string> namesIn(const std::string& dir);

// A copy of sonarelo.exe in a folder of its own in tmp, with the fake FFmpeg
// beside it as ffmpeg.exe or none; its path. AppData is set to a folder of tmp.
std::string programCopy(sonarelo::test::TempDir& tmp, bool withFFmpeg);

// The program at exe started on the given files.
class RunningProgram {
 public:
  RunningProgram(const std::string& exe, const std::vector<std::string>& args);
  // A copy of its own (programCopy), started.
  RunningProgram(sonarelo::test::TempDir& tmp, bool withFFmpeg,
                 const std::vector<std::string>& args);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  DWORD pid() const { return pi_.dwProcessId; }
  HWND window() const { return mainWindowOf(pi_.dwProcessId); }
  // True when the process ended within the time given.
  bool ended(DWORD ms) const { return WaitForSingleObject(pi_.hProcess, ms) == WAIT_OBJECT_0; }
  DWORD exitCode() const;

 private:
  void start(const std::string& exe, const std::vector<std::string>& args);
  PROCESS_INFORMATION pi_{};
  std::string ffmpeg_;  // the copy's own FFmpeg, removed at the end
};

}  // namespace apptest
