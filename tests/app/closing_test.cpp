// The real program closed while FFmpeg is still measuring: the process ends at
// once, without waiting for its background work or its children.
#include <windows.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/cmdline.h"
#include "engine/fsys.h"
#include "engine/utf.h"
#include "engine/winpath.h"
#include "support/programs.h"
#include "support/temp_dir.h"

using sonarelo::test::TempDir;

namespace {

struct FindWindowOf {
  DWORD pid;
  HWND found = nullptr;
};

HWND visibleWindowOf(DWORD pid) {
  FindWindowOf search{pid};
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto& f = *reinterpret_cast<FindWindowOf*>(p);
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner != f.pid || !IsWindowVisible(w)) return TRUE;
        f.found = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool waitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

TEST(Closing, EndsTheProcessAtOnceWhileFFmpegRuns) {
  TempDir tmp;
  const std::string bin = sonarelo::winpath::dir(sonarelo::fsys::executablePath());
  const std::string exe = tmp.full("sonarelo.exe");
  ASSERT_TRUE(CopyFileW(sonarelo::widen(sonarelo::winpath::join(bin, "sonarelo.exe")).c_str(),
                        sonarelo::widen(exe).c_str(), FALSE));
  ASSERT_TRUE(CopyFileW(sonarelo::widen(testsupport::fakeFFmpeg()).c_str(),
                        sonarelo::widen(tmp.full("ffmpeg.exe")).c_str(), FALSE));
  const std::string song =
      testsupport::fakeMediaFile(tmp.full("canción.mp3"), {"analyze: sleep 30000",
                                                            "analyze: measure -14 -1"});
  const std::string trace = tmp.full("trace.txt");
  testsupport::setEnv("FAKE_FFMPEG_TRACE", trace);
  testsupport::setEnv("AppData", tmp.dir("perfil"));

  // Everything the program starts belongs to one job, ended with the test.
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  ASSERT_TRUE(job);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);

  std::wstring cmd = sonarelo::widen(sonarelo::buildCommandLine(exe, {song}));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                             nullptr, nullptr, &si, &pi));
  AssignProcessToJobObject(job, pi.hProcess);
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);

  // Closed once its window shows and FFmpeg is measuring the file.
  HWND window = nullptr;
  EXPECT_TRUE(waitUntil([&] { return (window = visibleWindowOf(pi.dwProcessId)) != nullptr; }));
  EXPECT_TRUE(waitUntil([&] { return !sonarelo::fsys::readFile(trace).bytes.empty(); }));
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(sonarelo::fsys::readFile(trace).bytes.find("end "), std::string::npos)
      << "the 30 s measurement was not waited for";

  TerminateJobObject(job, 0);
  CloseHandle(job);
  CloseHandle(pi.hProcess);
  testsupport::setEnv("FAKE_FFMPEG_TRACE", "");
  // The ended children let go of the folder.
  waitUntil([&] { return sonarelo::fsys::removeFile(tmp.full("ffmpeg.exe")); });
}

}  // namespace
