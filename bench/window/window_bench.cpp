// The window with a long list: 10,000 files dropped on it until the table is
// painted, and a repaint of that table against one of 10 files (the table asks
// only for the rows it shows, so the two should cost about the same).
// Runs under Wine; the measuring of the dropped files is held back, since it
// is FFmpeg's time, not the list's.
// Also, on a folder of real media: its measuring through the window, and the
// leveling run with 2 workers against 1 (next to the same encoding commands
// run bare, two at a time against one after another: what the machine
// allows), and the time from "DETENER" to the last FFmpeg child gone.
#include <windows.h>
// windows.h first: shlobj.h (DROPFILES) needs its types.
#include <shlobj.h>
// psapi.h after windows.h too.
#include <psapi.h>
// tlhelp32.h after windows.h too.
#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/busy.h"
#include "app/file_list.h"
#include "app/measuring.h"
#include "app/startup.h"
#include "app/testing/overrides.h"
#include "app/widgets.h"
#include "base/unique_handle.h"
#include "base/utf.h"
#include "engine/ffmpeg/native_path.h"
#include "engine/ffmpeg/runner.h"
#include "engine/files/media.h"
#include "engine/level/level.h"
#include "engine/loudness/volume.h"
#include "engine/run/worker_pool.h"
#include "gui/application.h"
#include "gui/main_window.h"
#include "gui/message_box.h"
#include "gui/push_button.h"
#include "gui/table_view.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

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
    if (found.size() != model.items.size())
      std::fprintf(stderr, "listed %zu of %zu\n", model.items.size(), found.size());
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

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

void pumpUntil(const std::function<bool()>& done) {
  while (!done()) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
    pump();
  }
}

// The processes this one started that are still running (the FFmpeg children).
int childProcesses() {
  const sonarelo::UniqueFileHandle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snap) return -1;
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  int n = 0;
  for (BOOL more = Process32FirstW(snap.get(), &e); more; more = Process32NextW(snap.get(), &e)) {
    if (e.th32ParentProcessID == GetCurrentProcessId()) ++n;
  }
  return n;
}

void removeTree(const std::wstring& folder) {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

// "NIVELAR TODO" over the listed files with `workers` workers, until the
// summary. Seconds; the copies are removed afterwards.
double levelRun(int workers, const std::wstring& folder) {
  setLogicalProcessorsForTests(workers);
  const auto t0 = Clock::now();
  SendMessageW(levelButton->hwnd(), BM_CLICK, 0, 0);
  pumpUntil([] { return !busy; });
  const double s = seconds(Clock::now() - t0);
  removeTree(folder + L"\\Nivelados");
  return s;
}

// The same encoding commands the run gives FFmpeg, run bare by `workers`
// threads. Seconds.
double bareRun(int workers, const std::string& ffmpeg, const std::wstring& out) {
  std::filesystem::create_directories(out);
  std::vector<std::pair<std::string, sonarelo::MeasureRef>> files;
  for (const auto& it : model.items) files.emplace_back(it->Path, it->M);
  const auto t0 = Clock::now();
  sonarelo::HandOutInOrder(files.size(), workers, [&](size_t i) {
    const auto& [src, m] = files[i];
    const std::string dst =
        sonarelo::narrow(out) + "\\" + std::to_string(i) + sonarelo::formExtension(src);
    const double dB = m ? sonarelo::GainFor(*m, {100, true}).dB : 0;
    (void)sonarelo::run(ffmpeg, sonarelo::encodeArgs(sonarelo::fileArgument(src).value_or(src),
                                                     sonarelo::fileArgument(dst).value_or(dst),
                                                     sonarelo::gainFilter(dB)));
  });
  const double s = seconds(Clock::now() - t0);
  removeTree(out);
  return s;
}

struct Spread {
  double median, low, high;
};
Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

int levelBench(const std::wstring& folder, const std::string& ffmpeg, int rounds) {
  setFFmpegProgramForTests(ffmpeg);
  const double measured = measureFolder(folder);
  std::printf("measured %zu files through the window in %.1f s\n", model.items.size(), measured);
  wchar_t tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  const std::wstring bare = std::wstring(tmp) + L"sonarelo-bench-bare";

  // Interleaved: each round runs all four, the order turned every round.
  std::vector<double> w1, w2, b1, b2, windowRatio, machineRatio;
  for (int r = 0; r < rounds; ++r) {
    const bool twoFirst = r % 2 == 1;
    const double a = levelRun(twoFirst ? 2 : 1, folder);
    const double b = levelRun(twoFirst ? 1 : 2, folder);
    const double c = bareRun(twoFirst ? 2 : 1, ffmpeg, bare);
    const double d = bareRun(twoFirst ? 1 : 2, ffmpeg, bare);
    w1.push_back(twoFirst ? b : a);
    w2.push_back(twoFirst ? a : b);
    b1.push_back(twoFirst ? d : c);
    b2.push_back(twoFirst ? c : d);
    windowRatio.push_back(w2.back() / w1.back());
    machineRatio.push_back(b2.back() / b1.back());
    std::fprintf(stderr, "round %d: window %.1f s / %.1f s, bare %.1f s / %.1f s\n", r + 1,
                 w2.back(), w1.back(), b2.back(), b1.back());
  }
  const Spread wr = spread(windowRatio), mr = spread(machineRatio);
  std::printf("| what | 2 workers | 1 worker | ratio (2 / 1) | ratio per round | target |\n");
  std::printf("|---|---|---|---|---|---|\n");
  std::printf(
      "| the window's leveling run, %zu files | %.1f s | %.1f s | %.3f | %.3f to %.3f | "
      "\u2264 0.70 |\n",
      model.items.size(), spread(w2).median, spread(w1).median, wr.median, wr.low, wr.high);
  std::printf(
      "| the machine itself: the same encoding commands run bare | %.1f s | %.1f s | "
      "%.3f | %.3f to %.3f | 0.5 with two free cores |\n",
      spread(b2).median, spread(b1).median, mr.median, mr.low, mr.high);

  // "DETENER" while both workers encode, ten times.
  std::vector<double> toChildrenGone, toSummary;
  for (int k = 0; k < 10; ++k) {
    setLogicalProcessorsForTests(2);
    SendMessageW(levelButton->hwnd(), BM_CLICK, 0, 0);
    pumpUntil([] { return childProcesses() >= 2 || !busy; });
    const auto settle = Clock::now() + std::chrono::milliseconds(300);
    pumpUntil([&] { return Clock::now() >= settle; });
    const int before = childProcesses();
    const auto t0 = Clock::now();
    SendMessageW(levelButton->hwnd(), BM_CLICK, 0, 0);
    while (childProcesses() > 0) Sleep(1);
    toChildrenGone.push_back(ms(Clock::now() - t0));
    pumpUntil([] { return !busy; });
    toSummary.push_back(ms(Clock::now() - t0));
    removeTree(folder + L"\\Nivelados");
    if (before < 2) std::fprintf(stderr, "stop %d: only %d children were running\n", k + 1, before);
  }
  const Spread gone = spread(toChildrenGone), summary = spread(toSummary);
  std::printf(
      "\n| from pressing DETENER (10 stops, 2 workers encoding) | median | max | target |\n");
  std::printf("|---|---|---|---|\n");
  std::printf("| to the last FFmpeg child gone | %.0f ms | %.0f ms | < 1000 ms |\n", gone.median,
              gone.high);
  std::printf("| to the summary | %.0f ms | %.0f ms | \u2014 |\n", summary.median, summary.high);
  std::fflush(stdout);
  std::_Exit(0);
}

}  // namespace

//   window_bench [RUNS]                  the long list
//   window_bench --measure FOLDER FFMPEG  measuring FOLDER through the window
//   window_bench --level FOLDER FFMPEG ROUNDS
//                                        leveling FOLDER with 2 workers against 1, and stopping
int wmain(int argc, wchar_t** argv) {
  auto app = gui::Application::Start();
  if (!app) return 1;
  gui::SetMessageBoxHook([](const gui::MessageBoxCall&) { return IDOK; });
  if (!startProgram({})) return 1;
  pump();
  if (argc == 4 && std::wstring(argv[1]) == L"--measure") {
    setFFmpegProgramForTests(sonarelo::narrow(argv[3]));
    std::printf("window, %d worker(s): %.2f s\n",
                sonarelo::workerCount(sonarelo::logicalProcessors()), measureFolder(argv[2]));
    std::fflush(stdout);
    std::_Exit(0);
  }
  if (argc == 5 && std::wstring(argv[1]) == L"--level") {
    return levelBench(argv[2], sonarelo::narrow(argv[3]), std::max(1, _wtoi(argv[4])));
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
  std::printf(
      "memory: %.0f KB with the list empty, %.0f KB with 10000 files: %.2f KB per file "
      "(target < 2)\n",
      before / 1024.0, after / 1024.0, (after - before) / 1024.0 / 10000);
  std::fflush(stdout);
  std::_Exit(0);
}
