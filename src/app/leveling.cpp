#include "app/leveling.h"

#include <windows.h>
// windows.h first: commctrl.h needs its types.
#include <commctrl.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "app/busy.h"
#include "app/dialogs.h"
#include "app/handlers.h"
#include "app/volume_controls.h"
#include "app/widgets.h"
#include "base/numfmt.h"
#include "engine/level.h"
#include "engine/run_book.h"
#include "engine/status_text.h"
#include "engine/volume.h"
#include "engine/winpath.h"
#include "gui/check_box.h"
#include "gui/main_window.h"
#include "gui/progress_bar.h"
#include "gui/synchronize.h"

namespace {

bool checked(const gui::CheckBox* box) {
  return box && SendMessageW(box->hwnd(), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void setProgress(int position) {
  if (progressBar) SendMessageW(progressBar->hwnd(), PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void endRun(int leveled, int failed, bool replace, const std::string& folder) {
  setBusy(false);
  showMessage(mainWindow, summaryText(leveled, failed, replace, folder), MB_ICONINFORMATION);
}

}  // namespace

void refreshRows() {
  gui::Synchronize(refreshTable);
}

void levelItems(RunSettings run) {
  std::lock_guard batchLock(batchMu);
  std::vector<std::string> sources;
  sources.reserve(run.items.size());
  for (const ItemRef& it : run.items) sources.push_back(it->Path);
  sonarelo::RunBook book(sources);
  int leveled = 0, failed = 0;
  for (size_t i = 0; i < run.items.size(); ++i) {
    item& it = *run.items[i];
    sonarelo::MeasureRef measure;
    {
      std::lock_guard lock(listMu);
      it.Status = "Nivelando...";
      measure = it.M;
    }
    refreshRows();
    const auto started = std::chrono::steady_clock::now();
    const sonarelo::ProcessFileResult r =
        sonarelo::ProcessFile(it.Path, measure, run.replace, run.outDir, run.target, &book);
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const auto seconds = static_cast<long long>(std::floor(elapsed + 0.5));
    {
      std::lock_guard lock(listMu);
      if (r.err) {
        it.Status = sonarelo::errorStatus(r.err);
        ++failed;
      } else {
        it.Done = true;
        it.Current = sonarelo::formatFixed(r.reached, 0);
        it.Status = leveledStatus(run.target, r.reached, seconds, run.replace, r.path);
        if (run.replace) it.M.reset();
        ++leveled;
      }
    }
    const int position = static_cast<int>(i) + 1;
    gui::Synchronize([position] {
      refreshTable();
      setProgress(position);
    });
  }
  gui::Synchronize([leveled, failed, replace = run.replace, folder = run.outDir] {
    endRun(leveled, failed, replace, folder);
  });
}

void startProcess() {
  if (busy) return;
  if (model.items.empty()) {
    showMessage(mainWindow, "Arrastra archivos MP3 o MP4 a la ventana, o usa \"Agregar archivos\".",
                MB_ICONINFORMATION);
    return;
  }
  const bool replace = checked(replaceCheck);
  sonarelo::avoidClipping = checked(limitCheck);
  if (replace &&
      showMessage(mainWindow, sonarelo::kReplaceQuestion, MB_YESNO | MB_ICONWARNING) != IDYES) {
    return;
  }
  RunSettings run;
  run.target = curVolume();
  run.items = model.items;
  run.replace = replace;
  run.outDir = outDir;
  setBusy(true);
  if (progressBar) {
    SendMessageW(progressBar->hwnd(), PBM_SETRANGE32, 0, static_cast<LPARAM>(run.items.size()));
  }
  setProgress(0);
  std::thread(levelItems, std::move(run)).detach();
}
