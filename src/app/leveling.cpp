#include "app/leveling.h"

#include <windows.h>

#include <optional>
#include <thread>

#include "app/busy.h"
#include "app/dialogs.h"
#include "app/handlers.h"
#include "app/startup.h"
#include "app/volume_controls.h"
#include "app/widgets.h"
#include "base/numfmt.h"
#include "engine/debug_log.h"
#include "engine/keep_awake.h"
#include "engine/level.h"
#include "engine/run_book.h"
#include "engine/status_text.h"
#include "engine/volume.h"
#include "engine/winpath.h"
#include "gui/check_box.h"
#include "gui/main_window.h"
#include "gui/progress_bar.h"
#include "gui/synchronize.h"
#include "gui/taskbar.h"

namespace {

bool checked(const gui::CheckBox* box) {
  return box && box->isChecked();
}

// The files of the run under way, for its progress on the taskbar.
int runTotal = 0;

// The run's progress, in the window and on its taskbar button.
void setProgress(int position) {
  if (progressBar) progressBar->setPosition(position);
  if (mainWindow && !gui::Taskbar(mainWindow->hwnd()).setProgress(position, runTotal)) {
    sonarelo::dbg("taskbar progress refused");
  }
}

void endRun(int leveled, int failed, bool replace, const std::string& folder) {
  setBusy(false);
  if (mainWindow) {
    gui::Taskbar taskbar(mainWindow->hwnd());
    if (!taskbar.clearProgress()) sonarelo::dbg("taskbar progress not cleared");
    // The user looking elsewhere is called back.
    taskbar.flashUnlessForeground();
  }
  showMessage(mainWindow, summaryText(leveled, failed, replace, folder), MB_ICONINFORMATION);
}

}  // namespace

void levelItems(RunSettings run) {
  std::optional<sonarelo::KeepAwake> awake(std::in_place);  // until the last file is done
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
    refreshItemLater(run.items[i]);
    sonarelo::LeveledRow r = sonarelo::levelForRow(run.ffmpeg, it.Path, measure, run.replace,
                                                   run.outDir, {run.target, run.avoidClipping},
                                                   &book);
    {
      std::lock_guard lock(listMu);
      it.Status = std::move(r.status);
      if (!r.result) {
        ++failed;
      } else {
        it.Done = true;
        it.Current = sonarelo::formatFixed(r.result->reached, 0);
        if (run.replace) it.M.reset();
        ++leveled;
      }
    }
    const int position = static_cast<int>(i) + 1;
    gui::Synchronize([position, done = run.items[i]] {
      refreshItem(done);
      setProgress(position);
    });
  }
  awake.reset();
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
  RunSettings run;
  run.replace = checked(replaceCheck);
  // Both boxes as they stood at the click, before the question.
  run.avoidClipping = checked(limitCheck);
  if (run.replace &&
      showMessage(mainWindow, sonarelo::kReplaceQuestion, MB_YESNO | MB_ICONWARNING) != IDYES) {
    return;
  }
  run.target = curVolume();
  run.items = model.items;
  run.outDir = outDir;
  run.ffmpeg = ffmpegProgram();
  setBusy(true);
  runTotal = static_cast<int>(run.items.size());
  if (progressBar) progressBar->setRange(0, runTotal);
  setProgress(0);
  std::thread(levelItems, std::move(run)).detach();
}
