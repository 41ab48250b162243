#include "cli/run.h"

#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "base/printable.h"
#include "cli/report.h"
#include "cli/terminal.h"
#include "engine/ffmpeg/ffmpeg_version.h"
#include "engine/ffmpeg/native_path.h"
#include "engine/ffmpeg/runner.h"
#include "engine/files/fsys.h"
#include "engine/files/media.h"
#include "engine/files/unicode_case.h"
#include "engine/level/albums.h"
#include "engine/level/level.h"
#include "engine/loudness/measure.h"
#include "engine/loudness/volume.h"
#include "engine/run/leveling_run.h"
#include "engine/run/run_tally.h"
#include "engine/run/work_in_progress.h"
#include "engine/run/worker_pool.h"
#include "engine/status_text.h"
#include "engine/store/measure_store.h"

namespace sonarelo::cli {

namespace {

std::optional<double> finite(double v) {
  return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

Row measuredRow(const std::string& path, const MeasureResult& a) {
  Row row;
  row.path = nativePath(path);
  row.status = measuredStatus(a);
  if (a) {
    const Measure& m = **a;
    row.volume = lufsToScale(m.I);
    row.lufs = finite(m.I);
    row.peak = finite(m.TP);
  }
  return row;
}

// One run's shared state: results arrive in any order and are printed in
// list order; the progress line follows them on a terminal.
class Run {
 public:
  Run(const Options& o, std::string ffmpeg, std::vector<std::string> files)
      : o_(o),
        ffmpeg_(std::move(ffmpeg)),
        files_(std::move(files)),
        results_(files_.size()),
        // The files are measured as they come: the time left goes by file count.
        tally_(std::vector<double>(files_.size(), 0.0)),
        report_(stdout, o.format, o.command, widest(), o.level.byAlbum),
        progress_(stderrIsTerminal()) {
    // The leveling run has its own order; by album, every file is measured first.
    if (o.command == Command::Level && !o.level.byAlbum) return;
    // The work of a file grows with its size: the largest start first, so
    // that no long file is left to end alone on one worker.
    order_ = LargestFilesFirst(files_);
  }

  int execute() {
    report_.begin();
    drawProgress();
    const int workers = o_.jobs > 0 ? o_.jobs : usableProcessors();
    if (o_.command == Command::Level) {
      if (o_.level.byAlbum) measureAlbums(workers);
      LevelingRun leveling(files_, o_.destination());
      leveling_ = &leveling;
      leveling.execute(workers, [this](size_t i) { levelOne(i); });
      leveling_ = nullptr;
    } else {
      HandOutInOrder(files_.size(), workers, [this](size_t k) { measureOne(order_[k]); });
    }
    std::unique_lock lock(mu_);
    // An interruption reports and ends the process by itself.
    while (interrupted_) heldUntilExit_.wait(lock);
    return finish(false);
  }

  // Ctrl-C: nothing more is recorded, every child dies and its partial file
  // goes, and what had finished is reported.
  [[noreturn]] void interrupt() {
    {
      std::lock_guard lock(mu_);
      interrupted_ = true;
    }
    endWork();
    // What was measured before the interruption is kept.
    saveMeasureStore();
    std::lock_guard lock(mu_);
    finish(true);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(kExitInterrupted);
  }

 private:
  size_t widest() const {
    size_t w = 0;
    for (const std::string& f : files_) w = std::max(w, displayWidth(printable(nativePath(f))));
    return w;
  }

  void measureOne(size_t i) {
    const MeasureResult a = measureRemembered(ffmpeg_, files_[i]);
    record(i, measuredRow(files_[i], a), !a);
  }

  // By album: every file measured, then each album's figures from its
  // measured files (a file that failed is left out, and the summary says so).
  void measureAlbums(int workers) {
    measures_.resize(files_.size());
    HandOutInOrder(files_.size(), workers, [this](size_t k) {
      const size_t i = order_[k];
      MeasureResult a = measureRemembered(ffmpeg_, files_[i]);
      std::lock_guard lock(mu_);
      measures_[i] = std::move(a);
      ++measured_;
      clearProgress();
      drawProgress();
    });
    std::vector<MeasureRef> measured(files_.size());
    for (size_t i = 0; i < files_.size(); ++i) {
      if (measures_[i] && *measures_[i]) measured[i] = **measures_[i];
    }
    const Albums albums = groupAlbums(files_, measured);
    bases_ = albums.bases();
    std::lock_guard lock(mu_);
    tally_.albumsShort(albums.leftShort());
    measuring_ = false;
  }

  void levelOne(size_t i) {
    const MeasureResult a = i < measures_.size() && measures_[i]
                                ? *measures_[i]
                                : measureRemembered(ffmpeg_, files_[i]);
    Row row = measuredRow(files_[i], a);
    if (!a) {
      row.error = a.error().message;
      record(i, std::move(row), true);
      return;
    }
    // Never false here: Ctrl-C ends the whole process instead.
    if (!leveling_->waitForTurn(i)) return;
    const std::optional<GainBasis> basis = i < bases_.size() ? bases_[i] : std::nullopt;
    LeveledRow r =
        levelForRow(ffmpeg_, files_[i], *a, o_.destination(), o_.level, &leveling_->book(), basis);
    row.status = std::move(r.status);
    if (basis) row.albumLufs = finite(basis->I);
    if (r.result) {
      if (o_.level.byAlbum) row.gain = r.result->plan.dB;
      row.output = nativePath(r.result->path);
      row.reached = r.result->plan.reached;
      row.mode = r.result->plan.inSteps ? "sin recodificar" : "recodificado";
      row.heldDown = r.result->plan.heldDown;
    } else {
      row.error = r.result.error().message;
    }
    record(i, std::move(row), !r.result);
  }

  void record(size_t i, Row row, bool failed) {
    std::lock_guard lock(mu_);
    if (interrupted_) return;
    // Names and reasons as the table shows them: control characters spelled out.
    if (failed) {
      tally_.failed(i, {printable(row.path), printable(row.error)});
    } else {
      tally_.leveled(i, row.heldDown);
    }
    results_[i] = std::move(row);
    clearProgress();
    while (printed_ < results_.size() && results_[printed_]) report_.row(*results_[printed_++]);
    drawProgress();
  }

  // Prints what is left (after an interruption, the finished files past a
  // gap) and the closing lines; returns the exit status.
  int finish(bool interrupted) {
    clearProgress();
    for (size_t i = printed_; i < results_.size(); ++i) {
      if (results_[i]) report_.row(*results_[i]);
    }
    printed_ = results_.size();
    report_.end();
    // Scripts read standard output: the closing words go to standard error.
    std::FILE* words = o_.format == Format::Text ? stdout : stderr;
    if (interrupted) {
      const std::string note = "Interrumpido: " + std::to_string(tally_.done()) + " de " +
                               std::to_string(tally_.total()) + " archivos terminados.\n";
      writeText(stderr, note);
    }
    if (o_.command == Command::Level) {
      // The folder is the user's text: shown with its control characters spelled out.
      writeText(words,
                "\n" +
                    tally_.summary(o_.destination(), printable(o_.destination().folder()), false) +
                    "\n");
    }
    std::fflush(stdout);
    if (interrupted) return kExitInterrupted;
    return tally_.failedCount() > 0 ? kExitFailed : kExitOk;
  }

  void clearProgress() {
    if (!progress_) return;
    // A console not sure to read escapes gets the line covered with blanks.
    writeText(stderr, stderrReadsEscapes() ? "\r\x1b[K" : "\r" + std::string(drawn_, ' ') + "\r");
  }

  static std::string clock(long long seconds) {
    const long long s = seconds % 60;
    return std::to_string(seconds / 60) + (s < 10 ? ":0" : ":") + std::to_string(s);
  }

  void drawProgress() {
    if (!progress_) return;
    const size_t total = tally_.total();
    if (measuring_) {
      const std::string line = "Midiendo " + std::to_string(measured_) + "/" +
                               std::to_string(total) + "  " +
                               clock(static_cast<long long>(tally_.seconds()));
      drawn_ = line.size();
      writeText(stderr, line);
      std::fflush(stderr);
      return;
    }
    const size_t done = tally_.done();
    constexpr size_t width = 30;
    const size_t filled = total ? done * width / total : width;
    std::string line = "[" + std::string(filled, '#') + std::string(width - filled, '-') + "] " +
                       std::to_string(done) + "/" + std::to_string(total) + "  " +
                       clock(static_cast<long long>(tally_.seconds()));
    if (const std::optional<double> left = tally_.secondsLeft()) {
      line += "  quedan ~" + clock(static_cast<long long>(*left + 0.5));
    }
    drawn_ = line.size();
    writeText(stderr, line);
    std::fflush(stderr);
  }

  const Options& o_;
  const std::string ffmpeg_;  // the FFmpeg program every file is measured and leveled with
  std::vector<std::string> files_;
  std::mutex mu_;
  std::condition_variable heldUntilExit_;  // never notified: an interruption ends the process
  std::vector<std::optional<Row>> results_;
  RunTally tally_;             // the counts, the failures, the time and the time left
  std::vector<size_t> order_;  // the order in which files are measured
  Report report_;
  LevelingRun* leveling_ = nullptr;
  // By album: every file's measure, taken before any is leveled, and the
  // figures of its album.
  std::vector<std::optional<MeasureResult>> measures_;
  std::vector<std::optional<GainBasis>> bases_;
  size_t measured_ = 0;
  bool measuring_ = o_.level.byAlbum && o_.command == Command::Level;
  size_t printed_ = 0;
  size_t drawn_ = 0;  // the length of the progress line on the terminal
  bool interrupted_ = false;
  const bool progress_;
};

std::mutex activeMu;
Run* active = nullptr;

bool confirmReplacement(const Options& o) {
  if (o.yes) return true;
  if (!stdinIsTerminal()) {
    writeText(stderr,
              "No se reemplazan los originales sin confirmación. Sin una terminal que pueda "
              "preguntar, añade --si para confirmarlo.\n");
    return false;
  }
  writeText(stderr, std::string(kReplaceQuestion) + " [s/N] ");
  std::fflush(stderr);
  const std::string answer = toLower(readAnswer());
  if (answer == "s" || answer == "si" || answer == "sí") return true;
  writeText(stderr, "No se reemplazó ningún archivo.\n");
  return false;
}

// The FFmpeg to run: the one named with --ffmpeg, else the one the
// environment names (the user's choice too, for every run of a session),
// else the one beside the program, else the PATH's.
std::string chosenFFmpeg(const Options& o) {
  if (!o.ffmpeg.empty()) return o.ffmpeg;
  if (std::string named = fsys::getEnv(kFFmpegVariable); !named.empty()) return named;
  return locateFFmpeg().program;
}

}  // namespace

void installInterruptHandling() {
  onInterrupt([] {
    std::unique_lock lock(activeMu);
    if (active) {
      Run* run = active;
      lock.unlock();
      run->interrupt();
    }
    endWork();
    writeText(stderr, "Interrumpido.\n");
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(kExitInterrupted);
  });
}

int runCommand(const Options& o) {
  if (o.command == Command::Level && o.destination().replaces() && !confirmReplacement(o)) {
    return kExitFailed;
  }
  std::string ffmpeg = chosenFFmpeg(o);
  if (const Result<void> checked = checkFFmpegVersion(ffmpeg); !checked) {
    writeText(stderr, printable(checked.error().message) + "\n");
    return kExitFailed;
  }
  Collected collected = collectFiles(o.paths);
  if (collected.files.empty()) {
    writeText(stderr, nothingFoundMessage(collected) + "\n");
    return kExitFailed;
  }
  if (!o.noMemory) useUserMeasureStore();
  Run run(o, std::move(ffmpeg), std::move(collected.files));
  {
    std::lock_guard lock(activeMu);
    active = &run;
  }
  const int status = run.execute();
  saveMeasureStore();
  std::lock_guard lock(activeMu);
  active = nullptr;
  return status;
}

}  // namespace sonarelo::cli
