#include "app/leveling.h"

#include <windows.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "app/busy.h"
#include "app/choices.h"
#include "app/dialogs.h"
#include "app/file_list.h"
#include "app/testing/overrides.h"
#include "app/volume_controls.h"
#include "app/widgets.h"
#include "base/numfmt.h"
#include "engine/debug_log.h"
#include "engine/files/winpath.h"
#include "engine/level/albums.h"
#include "engine/level/level.h"
#include "engine/loudness/volume.h"
#include "engine/run/keep_awake.h"
#include "engine/run/leveling_run.h"
#include "engine/run/run_tally.h"
#include "engine/run/time_left.h"
#include "engine/run/worker_pool.h"
#include "engine/status_text.h"
#include "engine/store/measure_store.h"
#include "gui/label.h"
#include "gui/main_window.h"
#include "gui/progress_bar.h"
#include "gui/push_button.h"
#include "gui/synchronize.h"
#include "gui/taskbar.h"

namespace {

// The files of the run under way, for its progress on the taskbar.
int runTotal = 0;

// The run under way, for "DETENER": set by the run once it has the batch
// lock; a stop asked for before then is kept in stopAsked.
std::mutex runMu;
sonarelo::LevelingRun* activeRun = nullptr;
bool stopAsked = false;

// What the runs asked of the taskbar, for the tests.
TaskbarCalls taskbarCalls;

// The run's progress, in the window and on its taskbar button.
void setProgress(int position) {
  if (progressBar) progressBar->setPosition(position);
  if (!mainWindow) return;
  ++taskbarCalls.progress;
  taskbarCalls.lastProgress = position;
  if (!gui::Taskbar(mainWindow->hwnd()).setProgress(position, runTotal)) {
    sonarelo::dbg("taskbar progress refused");
  }
}

void endRun(const std::string& summary) {
  setBusy(false);
  updateInfo();
  if (mainWindow) {
    gui::Taskbar taskbar(mainWindow->hwnd());
    ++taskbarCalls.cleared;
    if (!taskbar.clearProgress()) sonarelo::dbg("taskbar progress not cleared");
    // The user looking elsewhere is called back.
    taskbar.flashUnlessForeground();
  }
  showMessage(mainWindow, summary, MB_ICONINFORMATION);
}

}  // namespace

void levelItems(RunSettings run) {
  std::optional<sonarelo::KeepAwake> awake(std::in_place);  // until the last file is done
  std::lock_guard batchLock(batchMu);
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::string> sources;
  std::vector<double> durations;
  sources.reserve(run.items.size());
  durations.reserve(run.items.size());
  {
    std::lock_guard lock(listMu);
    for (const ItemRef& it : run.items) {
      sources.push_back(it->Path);
      durations.push_back(it->M ? it->M->Duration : 0);
    }
  }
  sonarelo::LevelingRun leveling(std::move(sources), run.destination);
  {
    std::lock_guard lock(runMu);
    activeRun = &leveling;
    if (stopAsked) leveling.stop();
  }

  std::mutex countMu;  // guards the tally
  sonarelo::RunTally tally(std::move(durations), started);
  // By album: the figures of each file's album, from the measures the list
  // holds now that every batch is measured.
  std::vector<std::optional<sonarelo::GainBasis>> bases(run.items.size());
  if (run.options.byAlbum) {
    std::vector<std::string> paths;
    std::vector<sonarelo::MeasureRef> measures;
    {
      std::lock_guard lock(listMu);
      for (const ItemRef& it : run.items) {
        paths.push_back(it->Path);
        measures.push_back(it->M);
      }
    }
    const sonarelo::Albums albums = sonarelo::groupAlbums(paths, measures);
    bases = albums.bases();
    tally.albumsShort(albums.leftShort());
  }
  leveling.execute(sonarelo::logicalProcessors(), [&](size_t i) {
    const ItemRef& ref = run.items[i];
    item& it = *ref;
    if (!leveling.waitForTurn(i)) return;
    sonarelo::MeasureRef measure;
    std::string before;
    {
      std::lock_guard lock(listMu);
      before = std::exchange(it.Status, "Nivelando...");
      measure = it.M;
    }
    refreshItemLater(ref);
    sonarelo::LeveledRow r = sonarelo::levelForRow(run.ffmpeg, it.Path, measure, run.destination,
                                                   run.options, &leveling.book(), bases[i]);
    if (sonarelo::failedWith(r.result, sonarelo::ErrorKind::Stopped)) {
      // Cut short: the row is as it was before the run reached it.
      {
        std::lock_guard lock(listMu);
        it.Status = std::move(before);
      }
      refreshItemLater(ref);
      return;
    }
    {
      std::lock_guard lock(listMu);
      it.Status = std::move(r.status);
      if (r.result) {
        it.Done = true;
        it.Current = sonarelo::formatFixed(r.result->plan.reached, 0);
        if (run.destination.replaces()) it.M.reset();
      }
    }
    std::string countText;
    int position = 0;
    {
      std::lock_guard lock(countMu);
      if (r.result) {
        tally.leveled(i, r.result->plan.heldDown);
      } else {
        tally.failed(i, {sonarelo::winpath::base(it.Path), r.result.error().message});
      }
      position = static_cast<int>(tally.done());
      countText = sonarelo::runProgressText(tally.done(), tally.total(), tally.secondsLeft());
    }
    gui::Synchronize([position, done = ref, countText = std::move(countText)] {
      refreshItem(done);
      setProgress(position);
      if (countLabel) countLabel->setText(countText);
    });
  });
  {
    std::lock_guard lock(runMu);
    activeRun = nullptr;
  }
  // The files leveled by steps, with their new figures.
  sonarelo::saveMeasureStore();
  awake.reset();
  std::string summary =
      tally.summary(run.destination, run.destination.folder(), leveling.stopped());
  gui::Synchronize([summary = std::move(summary)] { endRun(summary); });
}

TaskbarCalls taskbarCallsForTests() {
  return taskbarCalls;
}

void stopProcess() {
  if (!busy) return;
  // Pressed once: the run ends as soon as its children are gone.
  if (levelButton) levelButton->setEnabled(false);
  std::lock_guard lock(runMu);
  stopAsked = true;
  if (activeRun) activeRun->stop();
}

void onLevelButton() {
  if (busy) {
    stopProcess();
  } else {
    startProcess();
  }
}

void startProcess() {
  if (busy) return;
  if (model.items.empty()) {
    showMessage(mainWindow, "Arrastra archivos MP3 o MP4 a la ventana, o usa \"Agregar archivos\".",
                MB_ICONINFORMATION);
    return;
  }
  RunSettings run;
  // The files and both boxes as they stood at the click, before the question:
  // the user confirms replacing the files listed then, and only those (paths
  // handed over while the question is open wait for the run's end).
  run.items = model.items;
  run.destination = chosenDestination();
  run.options = shownLevelOptions();
  if (run.destination.replaces() &&
      showMessage(mainWindow, sonarelo::kReplaceQuestion, MB_YESNO | MB_ICONWARNING) != IDYES) {
    return;
  }
  run.options.target = targetVolume();
  run.ffmpeg = ffmpegProgram();
  {
    std::lock_guard lock(runMu);
    stopAsked = false;
  }
  setBusy(true);
  runTotal = static_cast<int>(run.items.size());
  if (countLabel) countLabel->setText(sonarelo::runProgressText(0, run.items.size(), std::nullopt));
  if (progressBar) progressBar->setRange(0, runTotal);
  setProgress(0);
  std::thread(levelItems, std::move(run)).detach();
}
