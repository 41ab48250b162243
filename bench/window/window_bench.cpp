// The window with a long list: 10,000 files dropped on it until the table is
// painted, and a repaint of that table against one of 10 files (the table asks
// only for the rows it shows, so the two should cost about the same).
// Runs under Wine; the measuring of the dropped files is held back, since it
// is FFmpeg's time, not the list's.
#include <windows.h>
// windows.h first: shlobj.h (DROPFILES) needs its types.
#include <shlobj.h>
// psapi.h after windows.h too.
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/analysis.h"
#include "app/file_list.h"
#include "app/startup.h"
#include "app/testing/overrides.h"
#include "app/widgets.h"
#include "base/unique_handle.h"
#include "base/utf.h"
#include "engine/media.h"
#include "engine/runner.h"
#include "gui/application.h"
#include "gui/main_window.h"
#include "gui/message_box.h"
#include "gui/table_view.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// A folder of n empty ".mp3" files, 100 to a subfolder.
std::wstring makeTree(const std::wstring& root, int n) {
  std::filesystem::create_directories(root);
  for (int i = 0; i < n; ++i) {
    const std::wstring dir = root + L"\\disco " + std::to_wstring(i / 100);
    if (i % 100 == 0) CreateDirectoryW(dir.c_str(), nullptr);
    const std::wstring file = dir + L"\\pista " + std::to_wstring(i) + L".mp3";
    // Made empty and closed at once.
    sonarelo::UniqueFileHandle(
        CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  }
  return root;
}

// Explorer's drop of one folder: a WM_DROPFILES message with an HDROP.
void drop(const std::wstring& folder) {
  const size_t bytes = sizeof(DROPFILES) + (folder.size() + 2) * sizeof(wchar_t);
  HGLOBAL mem = GlobalAlloc(GHND, bytes);
  auto* df = static_cast<DROPFILES*>(GlobalLock(mem));
  df->pFiles = sizeof(DROPFILES);
  df->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(df) + sizeof(DROPFILES), folder.c_str(),
              folder.size() * sizeof(wchar_t));
  GlobalUnlock(mem);
  SendMessageW(mainWindow->hwnd(), WM_DROPFILES, reinterpret_cast<WPARAM>(mem), 0);
}

void paintNow() {
  RedrawWindow(tableView->hwnd(), nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

struct Timing {
  double dropToPaint;  // ms, median
  double collectOnly;  // ms, median
  double repaint;      // ms, median of many
};

Timing measure(const std::wstring& folder, int runs) {
  std::vector<double> drops, collects, repaints;
  for (int r = 0; r < runs; ++r) {
    clearList();
    pump();
    const auto c0 = Clock::now();
    const auto found = sonarelo::collect({sonarelo::narrow(folder)});
    collects.push_back(ms(Clock::now() - c0));
    const auto t0 = Clock::now();
    drop(folder);
    paintNow();
    drops.push_back(ms(Clock::now() - t0));
    pump();
    for (int k = 0; k < 20; ++k) {
      const auto p0 = Clock::now();
      paintNow();
      repaints.push_back(ms(Clock::now() - p0));
    }
    if (found.size() != model.items.size()) std::fprintf(stderr, "listed %zu of %zu\n",
                                                         model.items.size(), found.size());
  }
  return {median(drops), median(collects), median(repaints)};
}

// Committed memory of the process, as Windows reports it (the commit charge;
// Wine fills this field, not PrivateUsage).
size_t privateBytes() {
  PROCESS_MEMORY_COUNTERS c{};
  c.cb = sizeof c;
  GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c);
  return c.PagefileUsage;
}

// The program's own measuring of a folder through the window: dropped, then
// messages dispatched until no row waits for its measurement. Seconds.
double measureFolder(const std::wstring& folder) {
  const auto t0 = Clock::now();
  drop(folder);
  for (;;) {
    bool waiting = false;
    for (int row = 0; row < model.RowCount() && !waiting; ++row) {
      waiting = model.Value(row, 2) == "Analizando volumen...";
    }
    if (!waiting) break;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    pump();
  }
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

//   window_bench [RUNS]                  the long list
//   window_bench --measure FOLDER FFMPEG  measuring FOLDER through the window
int wmain(int argc, wchar_t** argv) {
  auto app = gui::Application::Start();
  if (!app) return 1;
  gui::SetMessageBoxHook([](const gui::MessageBoxCall&) { return IDOK; });
  if (!startProgram({})) return 1;
  pump();
  if (argc == 4 && std::wstring(argv[1]) == L"--measure") {
    setFFmpegProgramForTests(sonarelo::narrow(argv[3]));
    std::printf("window, %d worker(s): %.2f s\n", workerCount(logicalProcessors()),
                measureFolder(argv[2]));
    std::fflush(stdout);
    std::_Exit(0);
  }
  const int runs = argc > 1 ? std::max(1, _wtoi(argv[1])) : 5;
  std::unique_lock holdMeasuring(batchMu);

  wchar_t tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  const std::wstring base = std::wstring(tmp) + L"sonarelo-window-bench";
  const std::wstring big = base + L"\\diez mil", small = base + L"\\diez";
  if (GetFileAttributesW(big.c_str()) == INVALID_FILE_ATTRIBUTES) makeTree(big, 10000);
  if (GetFileAttributesW(small.c_str()) == INVALID_FILE_ATTRIBUTES) makeTree(small, 10);

  // Memory: the list emptied, then 10,000 files listed and painted.
  clearList();
  pump();
  const double before = static_cast<double>(privateBytes());
  drop(big);
  paintNow();
  pump();
  const double after = static_cast<double>(privateBytes());

  const Timing t10 = measure(small, runs);
  const Timing t10k = measure(big, runs);
  std::printf("files    drop->painted   of it collect   repaint\n");
  std::printf("10       %10.1f ms  %10.1f ms  %7.2f ms\n", t10.dropToPaint, t10.collectOnly,
              t10.repaint);
  std::printf("10000    %10.1f ms  %10.1f ms  %7.2f ms\n", t10k.dropToPaint, t10k.collectOnly,
              t10k.repaint);
  std::printf("repaint ratio 10000/10 files: %.2f (virtual rows: about 1)\n",
              t10k.repaint / t10.repaint);
  std::printf("drop->painted beyond collecting, per file: %.1f us\n",
              (t10k.dropToPaint - t10k.collectOnly) * 1000.0 / 10000.0);
  std::printf("memory: %.0f KB with the list empty, %.0f KB with 10000 files: %.2f KB per file "
              "(target < 2)\n",
              before / 1024.0, after / 1024.0, (after - before) / 1024.0 / 10000);
  std::fflush(stdout);
  std::_Exit(0);
}
