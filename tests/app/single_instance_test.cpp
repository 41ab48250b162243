// One window for many starts of the real program: Explorer starts it once per
// selected file, and every start after the first hands its file to the first
// window and ends, however close together they come. While the window is busy
// (a run, a message box, the replace question) the handed-over files wait and
// are added, together, once it is free.
#include <windows.h>
// windows.h first: commctrl.h needs its types.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/utf.h"
#include "engine/files/fsys.h"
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

TEST(SingleInstance, TwentyStartsEndInOneWindowAndOneDuringARunWaitsForItsEnd) {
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

  // A run keeps the list: a file handed over meanwhile waits for its end.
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
  // Then it is listed.
  ASSERT_TRUE(waitUntil([&] { return rowsIn(window) == 21; }, 30)) << rowsIn(window) << " rows";

  // With no file at all, a start still only brings the window back.
  RunningProgram again(exe, {});
  ASSERT_TRUE(again.ended(30000));
  EXPECT_EQ(again.exitCode(), 0u);
  EXPECT_EQ(rowsIn(window), 21);
}

// The user confirms replacing the files listed when "NIVELAR TODO" was
// pressed: a file handed over while the question is open is not replaced
// with them, and is listed once the run is over.
TEST(SingleInstance, AStartDuringTheReplaceQuestionIsNotReplaced) {
  TempDir tmp;
  const std::string exe = programCopy(tmp, true);
  const std::string music = tmp.dir("Música");
  auto song = [&](const std::string& name) {
    return testsupport::fakeMediaFile(winpath::join(music, name),
                                      {"analyze: measure -20 -10", "level: encode"});
  };
  const std::string a = song("a.mp3"), b = song("b.mp3");
  const std::string aBefore = sonarelo::fsys::readFile(a).bytes;
  const std::string bBefore = sonarelo::fsys::readFile(b).bytes;

  RunningProgram first(exe, {a});
  HWND window = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (window = first.window()) != nullptr; }));
  ASSERT_TRUE(waitUntil([&] { return rowsIn(window) == 1; }, 30));
  HWND replace = childWithText(window, L"Reemplazar archivos originales");
  ASSERT_NE(replace, nullptr);
  SendMessageW(replace, BM_CLICK, 0, 0);
  ASSERT_EQ(SendMessageW(replace, BM_GETCHECK, 0, 0), BST_CHECKED);
  PostMessageW(childWithText(window, L"NIVELAR TODO"), BM_CLICK, 0, 0);
  HWND question = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (question = messageBoxOf(first.pid())) != nullptr; }));
  EXPECT_EQ(messageTextOf(question),
            L"Se van a REEMPLAZAR los archivos originales.\n¿Deseas continuar?");

  RunningProgram late(exe, {b});
  ASSERT_TRUE(late.ended(30000)) << "the late start did not hand over";
  EXPECT_EQ(late.exitCode(), 0u);
  // Whatever the hand-over queued runs inside the question's loop before this click.
  PostMessageW(GetDlgItem(question, IDYES), BM_CLICK, 0, 0);
  HWND summary = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    summary = messageBoxOf(first.pid());
    return summary && messageTextOf(summary).starts_with(L"Proceso terminado.");
  }));
  EXPECT_TRUE(messageTextOf(summary).starts_with(L"Proceso terminado.\n\nNivelados: 1\n"))
      << sonarelo::narrow(messageTextOf(summary));
  EXPECT_EQ(sonarelo::fsys::readFile(b).bytes, bBefore) << "b.mp3 was not confirmed";
  EXPECT_NE(sonarelo::fsys::readFile(a).bytes, aBefore) << "a.mp3 was";
  PostMessageW(GetDlgItem(summary, IDOK), BM_CLICK, 0, 0);
  ASSERT_TRUE(waitUntil([&] { return rowsIn(window) == 2; }, 30)) << rowsIn(window) << " rows";
  EXPECT_EQ(sonarelo::fsys::readFile(b).bytes, bBefore);
}

// Each start of a burst (Explorer starts one per selected item) hands over a
// path that holds no media. The window shows one message box at a time, never
// one inside another, each naming ten paths at most; those that arrive while
// a box is open are told together in the next one; and the window lives on.
TEST(SingleInstance, ABurstOfStartsWithNothingToAddShowsOneMessageAtATime) {
  TempDir tmp;
  const std::string exe = programCopy(tmp, true);
  constexpr int kStarts = 300;
  auto missing = [&](int i) { return tmp.full("falta " + std::to_string(i) + ".mp3"); };

  RunningProgram first(exe, {});
  HWND window = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (window = first.window()) != nullptr; }));
  size_t mostBoxes = 0;
  auto countBoxes = [&] {
    const std::vector<HWND> boxes = messageBoxesOf(first.pid());
    mostBoxes = std::max(mostBoxes, boxes.size());
    return boxes;
  };
  // A few starts at once, as many as the machine runs well; each waits its
  // turn for the one window anyway.
  const size_t atOnce = std::clamp<size_t>(std::thread::hardware_concurrency(), 2, 8);
  std::vector<std::unique_ptr<RunningProgram>> running;
  int started = 0, ended = 0;
  bool allWell = true;
  ASSERT_TRUE(waitUntil(
      [&] {
        countBoxes();
        std::erase_if(running, [&](const std::unique_ptr<RunningProgram>& p) {
          if (!p->ended(0)) return false;
          allWell = allWell && p->exitCode() == 0;
          ++ended;
          return true;
        });
        while (running.size() < atOnce && started < kStarts) {
          running.push_back(
              std::make_unique<RunningProgram>(exe, std::vector<std::string>{missing(started++)}));
        }
        return ended == kStarts || mostBoxes > 1;
      },
      300))
      << ended << " of " << kStarts << " starts ended";
  ASSERT_EQ(mostBoxes, 1u) << "a box inside another, after " << ended << " starts";
  EXPECT_TRUE(allWell) << "every start hands over and ends well";
  ASSERT_TRUE(waitUntil([&] { return !countBoxes().empty(); }));
  EXPECT_EQ(countBoxes().size(), 1u) << "the first hand-over's message, and no other";

  // Each box is answered as it comes; a last start, with a file, shows the
  // window has handled everything before it.
  const std::string song =
      testsupport::fakeMediaFile(tmp.full("canción.mp3"), {"analyze: measure -20 -10"});
  std::unique_ptr<RunningProgram> last;
  std::vector<std::wstring> texts;
  ASSERT_TRUE(waitUntil(
      [&] {
        for (HWND box : countBoxes()) {
          texts.push_back(messageTextOf(box));
          SendMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
        }
        if (!last && !texts.empty()) {
          last = std::make_unique<RunningProgram>(exe, std::vector<std::string>{song});
        }
        return rowsIn(window) == 1;
      },
      120))
      << texts.size() << " messages";
  EXPECT_EQ(mostBoxes, 1u) << "never one box inside another";
  EXPECT_LE(texts.size(), 2u) << "the first hand-over's, then one for all the others";
  for (const std::wstring& text : texts) {
    EXPECT_TRUE(text.starts_with(L"No exist")) << sonarelo::narrow(text);
    EXPECT_LE(std::count(text.begin(), text.end(), L'\n'), 11) << sonarelo::narrow(text);
  }
  ASSERT_TRUE(last && last->ended(30000));
  EXPECT_FALSE(first.ended(0)) << "the window lives";
}

}  // namespace
