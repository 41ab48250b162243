// The real program closed while it works: the process ends at once, without
// waiting for its background work, and takes its FFmpeg children with it;
// nothing half-written is left and no original is touched.
#include <windows.h>
// windows.h first: tlhelp32.h needs its types.
#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <chrono>
#include <functional>
#include <thread>

#include "base/utf.h"
#include "engine/ffmpeg/cmdline.h"
#include "engine/files/fsys.h"
#include "engine/files/winpath.h"
#include "support/programs.h"
#include "support/temp_dir.h"

using sonarelo::test::TempDir;
namespace fsys = sonarelo::fsys;
namespace winpath = sonarelo::winpath;

namespace {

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

// A visible top-level window of the process that satisfies want.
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

// Processes whose parent is pid (Wine and Windows both report the parent).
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

bool waitUntil(const std::function<bool()>& done, int seconds = 60) {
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

// A copy of the program in a folder of its own, with the fake FFmpeg beside it
// or none, started on the given files.
class RunningProgram {
 public:
  RunningProgram(TempDir& tmp, bool withFFmpeg, const std::vector<std::string>& args) {
    const std::string bin = winpath::dir(fsys::executablePath());
    const std::string dir = tmp.dir("programa");
    const std::string exe = winpath::join(dir, "sonarelo.exe");
    EXPECT_TRUE(CopyFileW(sonarelo::widen(winpath::join(bin, "sonarelo.exe")).c_str(),
                          sonarelo::widen(exe).c_str(), FALSE));
    if (withFFmpeg) {
      ffmpeg_ = winpath::join(dir, "ffmpeg.exe");
      EXPECT_TRUE(CopyFileW(sonarelo::widen(testsupport::fakeFFmpeg()).c_str(),
                            sonarelo::widen(ffmpeg_).c_str(), FALSE));
    }
    testsupport::setEnv("AppData", tmp.dir("perfil"));
    std::wstring cmd = sonarelo::widen(sonarelo::buildCommandLine(exe, args));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    EXPECT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &si, &pi_));
    CloseHandle(pi_.hThread);
  }
  ~RunningProgram() {
    // Whatever a failed test left running goes now.
    killAll(childrenOf(pi_.dwProcessId));
    TerminateProcess(pi_.hProcess, 1);
    WaitForSingleObject(pi_.hProcess, 5000);
    CloseHandle(pi_.hProcess);
    if (!ffmpeg_.empty()) waitUntil([&] { return fsys::removeFile(ffmpeg_); }, 10);
  }
  DWORD pid() const { return pi_.dwProcessId; }
  HWND window() const { return mainWindowOf(pi_.dwProcessId); }
  // True when the process ended within the time given.
  bool ended(DWORD ms) const { return WaitForSingleObject(pi_.hProcess, ms) == WAIT_OBJECT_0; }
  DWORD exitCode() const {
    DWORD code = 1;
    GetExitCodeProcess(pi_.hProcess, &code);
    return code;
  }

 private:
  PROCESS_INFORMATION pi_{};
  std::string ffmpeg_;
};

class Closing : public ::testing::Test {
 protected:
  void SetUp() override {
    trace = tmp.full("trace.txt");
    testsupport::setEnv("FAKE_FFMPEG_TRACE", trace);
    folder = tmp.dir("Música");
  }
  void TearDown() override { testsupport::setEnv("FAKE_FFMPEG_TRACE", ""); }
  int traced(const std::string& word) {
    const std::string t = fsys::readFile(trace).bytes;
    int n = 0;
    for (size_t p = 0; (p = t.find(word, p)) != std::string::npos; ++p) ++n;
    return n;
  }
  int runsStarted() { return traced("start "); }
  int runsEnded() { return traced("end "); }
  TempDir tmp;
  std::string trace, folder;
};

enum class Moment { Measuring, LevelingACopy, Replacing };

TEST_F(Closing, EndsAtOnceAndLeavesNothingHalfDone) {
  struct Case {
    const char* name;
    Moment moment;
  };
  const Case cases[] = {
      {"while FFmpeg measures", Moment::Measuring},
      {"while FFmpeg writes a leveled copy", Moment::LevelingACopy},
      {"while FFmpeg writes the file that replaces the original", Moment::Replacing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    folder = tmp.dir(std::string("Música/") + c.name);
    const std::string song = testsupport::fakeMediaFile(
        winpath::join(folder, "canción.mp3"),
        c.moment == Moment::Measuring
            ? std::vector<std::string>{"analyze: sleep 60000", "analyze: measure -14 -1"}
            : std::vector<std::string>{"analyze: measure -20 -9", "level: encode",
                                       "level: sleep 60000"});
    const std::string original = fsys::readFile(song).bytes;
    fsys::writeFile(trace, "");
    RunningProgram program(tmp, true, {song});

    HWND window = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (window = program.window()) != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return runsStarted() >= 1; }));
    if (c.moment != Moment::Measuring) {
      if (c.moment == Moment::Replacing) {
        PostMessageW(childWithText(window, L"Reemplazar archivos originales"), BM_CLICK, 0, 0);
      }
      PostMessageW(childWithText(window, L"NIVELAR TODO"), BM_CLICK, 0, 0);
      if (c.moment == Moment::Replacing) {
        HWND question = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (question = messageBoxOf(program.pid())) != nullptr; }));
        PostMessageW(GetDlgItem(question, IDYES), BM_CLICK, 0, 0);
      }
      // The program's own file, under a random name.
      const std::string into =
          c.moment == Moment::Replacing ? folder : winpath::join(folder, "Nivelados");
      ASSERT_TRUE(waitUntil([&] {
        for (const auto& e : fsys::listDir(into).entries) {
          if (e.name.starts_with(".sonarelo_tmp_")) return true;
        }
        return false;
      }));
      // The file is made before FFmpeg starts: the encoding's run is the second.
      ASSERT_TRUE(waitUntil([&] { return runsStarted() >= 2; }));
    }
    // FFmpeg works: it is a child of the program until the window closes.
    ASSERT_FALSE(childrenOf(program.pid()).empty());

    PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(program.ended(20000));
    EXPECT_EQ(program.exitCode(), 0u);
    // The 60 s run was neither waited for nor let run on.
    EXPECT_EQ(runsEnded(), runsStarted() - 1);
    EXPECT_TRUE(childrenOf(program.pid()).empty()) << "an FFmpeg child outlived the program";
    EXPECT_EQ(fsys::readFile(song).bytes, original);
    EXPECT_EQ(namesIn(folder), (c.moment == Moment::LevelingACopy
                                    ? std::vector<std::string>{"Nivelados", "canción.mp3"}
                                    : std::vector<std::string>{"canción.mp3"}));
    if (c.moment == Moment::LevelingACopy) {
      EXPECT_TRUE(namesIn(winpath::join(folder, "Nivelados")).empty());
    }
  }
}

// Closed while the start-up's warning is still open (before the message loop
// runs): the program ends instead of waiting without a window.
TEST_F(Closing, BeforeTheMessageLoopEndsTheProgram) {
  const std::string song =
      testsupport::fakeMediaFile(winpath::join(folder, "tema.mp3"), {"analyze: measure -14 -1"});
  RunningProgram program(tmp, false, {song});
  HWND warning = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (warning = messageBoxOf(program.pid())) != nullptr; }));
  EXPECT_NE(
      childWithText(warning, L"No se encontró ffmpeg.exe junto al programa. Reinstala Sonarelo."),
      nullptr);
  HWND window = program.window();
  ASSERT_NE(window, nullptr);
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_TRUE(program.ended(20000)) << "the program waits with no window";
  EXPECT_EQ(runsStarted(), 0);
}

}  // namespace
