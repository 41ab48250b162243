// One window for many starts of the real program: Explorer starts it once per
// selected file, and every start after the first hands its file to the first
// window and ends, however close together they come. While a run keeps the
// list, a handed-over file is not added (as a drop is not).
#include <windows.h>
// windows.h first: commctrl.h needs its types.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/utf.h"
#include "engine/files/winpath.h"
#include "program_process.h"
#include "support/programs.h"
#include "support/temp_dir.h"

using namespace apptest;
using sonarelo::test::TempDir;
namespace winpath = sonarelo::winpath;

namespace {

// The rows of the window's file table (a control at any depth).
int rowsIn(HWND window) {
  HWND list = nullptr;
  EnumChildWindows(
      window,
      [](HWND w, LPARAM found) -> BOOL {
        if (classOf(w) != WC_LISTVIEWW) return TRUE;
        *reinterpret_cast<HWND*>(found) = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&list));
  return list ? static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)) : -1;
}

TEST(SingleInstance, TwentyStartsEndInOneWindowAndABusyOneIgnoresMore) {
  TempDir tmp;
  const std::string exe = programCopy(tmp, true);
  const std::string music = tmp.dir("Música");
  // Measured at once; leveling takes a minute (the run is stopped long before).
  auto song = [&](int i) {
    return testsupport::fakeMediaFile(
        winpath::join(music, "canción " + std::to_string(i) + ".mp3"),
        {"analyze: measure -20 -10", "level: progress 60 1000", "level: encode"});
  };

  std::vector<std::unique_ptr<RunningProgram>> starts;
  for (int i = 0; i < 19; ++i) {
    starts.push_back(std::make_unique<RunningProgram>(exe, std::vector<std::string>{song(i)}));
  }
  // One start names its file relative to its own folder, as from a console.
  song(19);
  wchar_t here[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, here);
  ASSERT_TRUE(SetCurrentDirectoryW(sonarelo::widen(music).c_str()));
  starts.push_back(
      std::make_unique<RunningProgram>(exe, std::vector<std::string>{"canción 19.mp3"}));
  SetCurrentDirectoryW(here);
  // Every start but one hands its file over and ends well.
  auto running = [&] {
    std::vector<RunningProgram*> left;
    for (auto& s : starts) {
      if (!s->ended(0)) left.push_back(s.get());
    }
    return left;
  };
  ASSERT_TRUE(waitUntil([&] { return running().size() == 1; }, 120)) << [&] {
    int windows = 0;
    for (RunningProgram* p : running()) windows += p->window() != nullptr;
    return std::to_string(running().size()) + " starts still running, " + std::to_string(windows) +
           " with a window";
  }();
  for (auto& s : starts) {
    if (s->ended(0)) {
      EXPECT_EQ(s->exitCode(), 0u);
    }
  }
  RunningProgram& first = *running().front();
  HWND window = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (window = first.window()) != nullptr; }));
  ASSERT_TRUE(waitUntil([&] { return rowsIn(window) == 20; }, 30)) << rowsIn(window) << " rows";
  EXPECT_NE(childWithText(window, L"20 archivo(s) en la lista"), nullptr);

  // A run keeps the list: a file handed over meanwhile is not added.
  ASSERT_TRUE(waitUntil([&] { return childWithText(window, L"NIVELAR TODO") != nullptr; }));
  PostMessageW(childWithText(window, L"NIVELAR TODO"), BM_CLICK, 0, 0);
  HWND stop = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (stop = childWithText(window, L"DETENER")) != nullptr; }));
  RunningProgram late(exe, {song(20)});
  ASSERT_TRUE(late.ended(30000)) << "the late start did not hand over";
  EXPECT_EQ(late.exitCode(), 0u);
  // Whatever the late start queued is handled before this click: the run
  // ends with the list as it was.
  PostMessageW(stop, BM_CLICK, 0, 0);
  HWND summary = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (summary = messageBoxOf(first.pid())) != nullptr; }));
  EXPECT_EQ(rowsIn(window), 20);
  PostMessageW(GetDlgItem(summary, IDOK), BM_CLICK, 0, 0);

  // With no file at all, a start still only brings the window back.
  RunningProgram again(exe, {});
  ASSERT_TRUE(again.ended(30000));
  EXPECT_EQ(again.exitCode(), 0u);
  EXPECT_EQ(rowsIn(window), 20);
}

}  // namespace
