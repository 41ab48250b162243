#include "program_process.h"

// windows.h first: tlhelp32.h needs its types.
#include <tlhelp32.h>

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#include "base/utf.h"
#include "engine/ffmpeg/cmdline.h"
#include "engine/files/fsys.h"
#include "engine/files/winpath.h"
#include "support/programs.h"

namespace fsys = sonarelo::fsys;
namespace winpath = sonarelo::winpath;

namespace apptest {

std::wstring textOf(HWND w) {
  std::wstring t(static_cast<size_t>(GetWindowTextLengthW(w)) + 1, L'\0');
  t.resize(static_cast<size_t>(GetWindowTextW(w, t.data(), static_cast<int>(t.size()))));
  return t;
}

std::wstring classOf(HWND w) {
  wchar_t name[64] = {};
  GetClassNameW(w, name, 64);
  return name;
}

HWND windowOf(DWORD pid, const std::function<bool(HWND)>& want) {
  struct Search {
    DWORD pid;
    const std::function<bool(HWND)>* want;
    HWND found = nullptr;
  } search{pid, &want};
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(p);
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner != s.pid || !IsWindowVisible(w) || !(*s.want)(w)) return TRUE;
        s.found = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND mainWindowOf(DWORD pid) {
  return windowOf(pid, [](HWND w) { return textOf(w).starts_with(L"Sonarelo MP3 MP4  -  "); });
}

HWND messageBoxOf(DWORD pid) {
  return windowOf(pid, [](HWND w) { return classOf(w) == L"#32770"; });
}

std::vector<HWND> messageBoxesOf(DWORD pid) {
  std::vector<HWND> found;
  windowOf(pid, [&](HWND w) {
    if (classOf(w) == L"#32770") found.push_back(w);
    return false;
  });
  return found;
}

std::wstring messageTextOf(HWND box) {
  // The static control a message box shows its text in.
  return textOf(GetDlgItem(box, 0xFFFF));
}

HWND childWithText(HWND parent, const std::wstring& text) {
  struct Search {
    const std::wstring* text;
    HWND found = nullptr;
  } search{&text};
  EnumChildWindows(
      parent,
      [](HWND w, LPARAM p) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(p);
        if (textOf(w) != *s.text) return TRUE;
        s.found = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::vector<DWORD> childrenOf(DWORD pid) {
  std::vector<DWORD> found;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return found;
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e)) {
    if (e.th32ParentProcessID == pid && e.th32ProcessID != pid) found.push_back(e.th32ProcessID);
  }
  CloseHandle(snap);
  return found;
}

void killAll(const std::vector<DWORD>& pids) {
  for (DWORD id : pids) {
    if (HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id)) {
      TerminateProcess(h, 1);
      WaitForSingleObject(h, 5000);
      CloseHandle(h);
    }
  }
}

bool waitUntil(const std::function<bool()>& done, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fsys::listDir(dir).entries) names.push_back(e.name);
  return names;
}

std::string programCopy(sonarelo::test::TempDir& tmp, bool withFFmpeg) {
  const std::string bin = winpath::dir(fsys::executablePath());
  const std::string dir = tmp.dir("programa");
  const std::string exe = winpath::join(dir, "sonarelo.exe");
  EXPECT_TRUE(CopyFileW(sonarelo::widen(winpath::join(bin, "sonarelo.exe")).c_str(),
                        sonarelo::widen(exe).c_str(), FALSE));
  if (withFFmpeg) {
    EXPECT_TRUE(CopyFileW(sonarelo::widen(testsupport::fakeFFmpeg()).c_str(),
                          sonarelo::widen(winpath::join(dir, "ffmpeg.exe")).c_str(), FALSE));
  }
  testsupport::setEnv("AppData", tmp.dir("perfil"));
  testsupport::setEnv("SONARELO_CACHE_DIR", tmp.dir("cache"));
  return exe;
}

RunningProgram::RunningProgram(const std::string& exe, const std::vector<std::string>& args) {
  start(exe, args);
}

RunningProgram::RunningProgram(sonarelo::test::TempDir& tmp, bool withFFmpeg,
                               const std::vector<std::string>& args) {
  const std::string exe = programCopy(tmp, withFFmpeg);
  if (withFFmpeg) ffmpeg_ = winpath::join(winpath::dir(exe), "ffmpeg.exe");
  start(exe, args);
}

void RunningProgram::start(const std::string& exe, const std::vector<std::string>& args) {
  std::wstring cmd = sonarelo::widen(sonarelo::buildCommandLine(exe, args));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  // Wine, with many processes starting at once, now and then fails to make
  // one at all: that is tried again, a process that ran is never.
  DWORD error = ERROR_SUCCESS;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                       &pi_)) {
      CloseHandle(pi_.hThread);
      return;
    }
    error = GetLastError();
    pi_ = {};
  }
  ADD_FAILURE() << "the program could not be started: error " << error;
}

RunningProgram::~RunningProgram() {
  // Whatever a failed test left running goes now.
  killAll(childrenOf(pi_.dwProcessId));
  TerminateProcess(pi_.hProcess, 1);
  WaitForSingleObject(pi_.hProcess, 5000);
  CloseHandle(pi_.hProcess);
  if (!ffmpeg_.empty()) waitUntil([&] { return fsys::removeFile(ffmpeg_); }, 10);
}

DWORD RunningProgram::exitCode() const {
  DWORD code = 1;
  GetExitCodeProcess(pi_.hProcess, &code);
  return code;
}

}  // namespace apptest
