#include <chrono>
#include <cmath>
#include <functional>
#include <limits>

#include "engine/ffmpeg/stop_signal.h"
#include "engine/files/fsys.h"
#include "engine/files/unicode_case.h"
#include "engine/files/winpath.h"
#include "engine/level/albums.h"
#include "engine/level/exact_editor.h"
#include "engine/level/level.h"
#include "engine/level/run_book.h"
#include "engine/mp4/loudness_items.h"
#include "engine/mp4/metadata_items.h"
#include "engine/run/work_in_progress.h"
#include "engine/status_text.h"
#include "engine/store/measure_store.h"
#include "engine/tags/loudness_tags.h"
#include "engine/testing/copy_hook.h"
#include "engine/testing/placement_hook.h"

namespace sonarelo {

namespace {

std::function<void()> beforePlacementHook;
std::function<void()> stopAskedHook;

// The leveled file goes in beside its final name first: FFmpeg never writes
// the final name itself, so a failed or interrupted encoding leaves whatever
// stood there (an earlier leveled copy, or the original) as it was. The
// program makes that file itself, new, under a name nobody can guess (so no
// link planted beforehand is ever written through), short (so any name that
// fits its folder can be leveled) and with the extension that tells FFmpeg
// the form to write.
fsys::OwnFile temporaryFor(const std::string& folder, const std::string& src, bool replace) {
  // Beside an original, the file stays its owner's alone until it takes the
  // original's place (and its permissions).
  return fsys::createOwnFile(folder, ".sonarelo_tmp_", formExtension(src), replace);
}

// The gain a leveled file's audio got by its plan: none when its bytes stayed
// as they were, minus infinity when it was made silence.
std::optional<double> appliedGain(const LevelPlan& plan) {
  switch (plan.way) {
    case LevelWay::AsItIs:
      return std::nullopt;
    case LevelWay::Silence:
      return -std::numeric_limits<double>::infinity();
    case LevelWay::ExactSteps:
      return plan.steps * kExactStepDb;
    case LevelWay::Reencode:
      break;
  }
  // As the volume filter is given it.
  return std::round(plan.dB * 100) / 100;
}

// FFmpeg's encoding of an MP4 into a file of its own, then copied into tmp
// with the original's iTunes items put back (FFmpeg's muxer keeps only those
// it knows), their loudness figures made the encoding's.
ProcessResult encodeKeepingItems(const std::string& ffmpeg, const std::string& src,
                                 const std::string& folder, fsys::OwnFile& tmp,
                                 const LevelPlan& plan, const fsys::StopAsked& stopAsked) {
  std::vector<std::string> items;
  if (const std::optional<std::uint64_t> size = fsys::fileSize(src)) {
    items = mp4::metadataItems(*size, [&](std::uint64_t at, std::size_t n, std::string& out) {
      return fsys::readAt(src, at, n, out);
    });
  }
  // Silenced audio has no gain the items could describe: they take none.
  const std::optional<double> gain = appliedGain(plan);
  items = mp4::itemsForGain(items, gain && std::isfinite(*gain) ? gain : std::nullopt);
  if (items.empty()) return Process(ffmpeg, src, tmp.path(), plan);
  fsys::OwnFile encoded = fsys::createOwnFile(folder, ".sonarelo_tmp_", ".mp4", true);
  if (!encoded) return fail("no se pudo escribir en la carpeta de salida");
  PartialFile partial(encoded.path());
  ProcessResult p = Process(ffmpeg, src, encoded.path(), plan);
  fsys::CopyOutcome copied = fsys::CopyOutcome::Copied;
  if (p) {
    mp4::ItemsFilter filter(std::move(items));
    copied = fsys::copyInto(encoded.path(), tmp, filter, stopAsked);
  }
  if (encoded.stillAtItsName()) fsys::removeFile(encoded.path());
  partial.dismiss();
  if (!p) return p;
  switch (copied) {
    case fsys::CopyOutcome::Copied:
      return p;
    case fsys::CopyOutcome::Stopped:
      return fail("detenido", ErrorKind::Stopped);
    default:
      return fail("no se pudieron copiar las etiquetas del original");
  }
}

// The plan for src from its album's figures when given, else from its own.
Result<LevelPlan> planFor(const Measure& m, const std::optional<GainBasis>& basis,
                          const LevelOptions& options, bool exactEditable) {
  if (basis) return planFrom(*basis, m, options, exactEditable);
  return planLevel(GainBasis::own(m), options, exactEditable);
}

// Writes src's leveled form into tmp by plan: its bytes as they are, its
// coded gains raised by the editor, or FFmpeg's encoding. When the editor
// refuses the file's form, the file is planned again without it
// and encoded (plan says so afterwards). The copies answer to the thread's
// stop as FFmpeg does: asked before each piece, they end with ErrorKind::Stopped.
ProcessResult writeLeveled(const std::string& ffmpeg, const std::string& src,
                           const std::string& folder, fsys::OwnFile& tmp, const ExactEditor* editor,
                           const Measure& m, const std::optional<GainBasis>& basis,
                           const LevelOptions& options, LevelPlan& plan) {
  StopSignal* const signal = StopSignal::current();
  const fsys::StopAsked stopAsked = [signal] {
    if (stopAskedHook) stopAskedHook();
    return signal != nullptr && signal->stopped();
  };
  if (plan.way == LevelWay::ExactSteps && editor != nullptr) {
    const Result<ExactEditReport> edited = editor->write(src, tmp, plan.steps, stopAsked);
    if (edited) return plan.reached;
    // The user asked for no re-encoding: only a form the editor cannot adjust
    // exactly is encoded instead; a failed read or write is the file's error.
    if (!failedWith(edited, ErrorKind::FormRefused)) return std::unexpected(edited.error());
    Result<LevelPlan> encoded = planFor(m, basis, options, false);
    if (!encoded) return std::unexpected(std::move(encoded).error());
    plan = *encoded;
  }
  if (plan.way == LevelWay::AsItIs) {
    switch (fsys::copyInto(src, tmp, stopAsked)) {
      case fsys::CopyOutcome::Copied:
        return plan.reached;
      case fsys::CopyOutcome::Stopped:
        return fail("detenido", ErrorKind::Stopped);
      default:
        return fail("no se pudo copiar el archivo");
    }
  }
  if (formExtension(src) == ".mp4") {
    return encodeKeepingItems(ffmpeg, src, folder, tmp, plan, stopAsked);
  }
  return Process(ffmpeg, src, tmp.path(), plan);
}

// Puts the finished temporary file in out's place: over the original when
// replacing (unless it changed since srcBefore), else at out. Why not, when
// it was not placed; the temporary file is then gone.
Result<void> placeLeveled(const std::string& src, const std::string& out, fsys::OwnFile& tmp,
                          bool replace, const std::optional<fsys::FileState>& srcBefore,
                          PartialFile& partial) {
  const auto placing = placementLock();
  if (beforePlacementHook) beforePlacementHook();
  std::string refusal;
  if (replace) {
    // Another program may have saved a new version meanwhile: it stays.
    if (!srcBefore || fsys::fileState(src) != srcBefore) {
      refusal = "el original cambió mientras se nivelaba";
    } else {
      switch (fsys::replaceFile(out, tmp)) {
        case fsys::ReplaceOutcome::Replaced:
          break;
        case fsys::ReplaceOutcome::InUse:
          refusal = "no se pudo reemplazar (¿archivo en uso?)";
          break;
        case fsys::ReplaceOutcome::Failed:
          refusal = "no se pudo reemplazar el original";
          break;
      }
    }
  } else if (fsys::placeFile(out, tmp) != fsys::ReplaceOutcome::Replaced) {
    refusal = "no se pudo escribir el archivo de salida (¿archivo en uso?)";
  }
  partial.dismiss();
  if (refusal.empty()) return {};
  // Only the program's own file goes: a link or another file that took its
  // name is left alone.
  if (tmp.stillAtItsName()) fsys::removeFile(tmp.path());
  return fail(refusal);
}

// The loudness tags of a leveled MP3 in tmp made to describe its new sound,
// so that a ReplayGain player plays it as it played the original.
Result<void> retagLeveled(const std::string& src, const std::string& folder, fsys::OwnFile& tmp,
                          const LevelPlan& plan) {
  const std::optional<double> gain = appliedGain(plan);
  if (!gain || formExtension(src) != ".mp3") return {};
  StopSignal* const signal = StopSignal::current();
  return tags::rewriteMp3LoudnessTags(tmp, folder, *gain,
                                      [signal] { return signal != nullptr && signal->stopped(); });
}

}  // namespace

Result<LevelPlan> planOwn(const std::string& src, const Measure& m, const LevelOptions& options) {
  return planLevel(GainBasis::own(m), options, exactEditorFor(src, m) != nullptr);
}

Result<OutputPlace> chooseOutput(const std::string& src, const std::optional<fsys::FileId>& srcId,
                                 const Destination& destination, const RunBook* book) {
  OutputPlace place{destination.folderFor(src), destination.outputFor(src)};
  if (destination.replaces()) return place;
  if (!fsys::createDirs(place.folder)) return fail("no se pudo crear la carpeta de salida");
  // The text first (no file needed), then what the file system says: a
  // link, a junction, another drive letter or a short name for the
  // source's own folder names the source itself.
  const std::optional<fsys::FileId> outId = fsys::fileId(place.path);
  if (equalFold(winpath::clean(place.path), winpath::clean(src)) || (outId && outId == srcId)) {
    return fail("la carpeta de salida es la misma del original");
  }
  // An output left by an earlier run is overwritten; a listed original or
  // a file this run wrote is not.
  if (book && outId && (book->isSource(*outId) || book->wasWritten(*outId))) {
    return fail("ya hay otro archivo con ese nombre en la carpeta de salida");
  }
  return place;
}

void setBeforePlacementHookForTests(std::function<void()> hook) {
  beforePlacementHook = std::move(hook);
}

void setStopAskedHookForTests(std::function<void()> hook) {
  stopAskedHook = std::move(hook);
}

ProcessFileResult ProcessFile(const std::string& ffmpeg, const std::string& src,
                              const MeasureRef& measure, const Destination& destination,
                              const LevelOptions& options, RunBook* book,
                              const std::optional<GainBasis>& basis) {
  const std::optional<fsys::FileId> srcId = fsys::fileId(src);
  if (book && srcId) {
    switch (book->handled(*srcId, src)) {
      case RunBook::Handled::No:
        break;
      case RunBook::Handled::UnderThisName:
        return fail("el archivo ya se niveló en esta tanda");
      case RunBook::Handled::UnderAnotherName:
        return fail("es otro nombre de un archivo ya nivelado en esta tanda");
    }
  }
  const Result<OutputPlace> place = chooseOutput(src, srcId, destination, book);
  if (!place) return std::unexpected(place.error());
  const std::string& folder = place->folder;
  const std::string& out = place->path;
  const bool replace = destination.replaces();

  // What the original is now: in replace mode it must still be that file
  // when the leveled one takes its place.
  const std::optional<fsys::FileState> srcBefore = fsys::fileState(src);
  // Measured before anything is written: the measure decides whether FFmpeg
  // runs at all.
  MeasureRef m = measure;
  if (!m) {
    MeasureResult a = measureRemembered(ffmpeg, src);
    if (!a) return std::unexpected(std::move(a).error());
    m = *a;
  }
  const ExactEditor* const editor = options.exactSteps ? exactEditorFor(src, *m) : nullptr;
  const Result<LevelPlan> plan = planFor(*m, basis, options, editor != nullptr);
  if (!plan) return std::unexpected(plan.error());
  LeveledFile leveled{out, *plan};
  if (plan->way == LevelWay::AsItIs && replace) {
    // Already at its target: the original stays as it is, not even touched.
    if (!srcBefore) return fail("no se pudo leer el archivo");
    if (book && srcId) book->markHandled(*srcId, src);
    leveled.path = src;
    return leveled;
  }

  fsys::OwnFile tmp = temporaryFor(folder, src, replace);
  if (!tmp) {
    return fail(replace ? "no se pudo escribir en la carpeta del original"
                        : "no se pudo escribir en la carpeta de salida");
  }
  PartialFile partial(tmp.path());
  ProcessResult p =
      writeLeveled(ffmpeg, src, folder, tmp, editor, *m, basis, options, leveled.plan);
  if (!p) {
    // Process removes what FFmpeg wrote; the file is gone as well when
    // the copy failed.
    if (tmp.stillAtItsName()) fsys::removeFile(tmp.path());
    return std::unexpected(std::move(p).error());
  }
  if (Result<void> tagged = retagLeveled(src, folder, tmp, leveled.plan); !tagged) {
    if (tmp.stillAtItsName()) fsys::removeFile(tmp.path());
    return std::unexpected(std::move(tagged).error());
  }

  if (Result<void> placed = placeLeveled(src, out, tmp, replace, srcBefore, partial); !placed) {
    return std::unexpected(std::move(placed).error());
  }
  // Raised by whole steps (or copied): its new figures are known exactly.
  if (leveled.plan.inSteps) rememberLeveledBySteps(ffmpeg, out, tmp.id(), *m, leveled.plan.steps);

  if (book) {
    // A replaced original is no longer leveled under any name: another hard
    // link of it still holds its bytes as they were, a file of its own now,
    // which is leveled when its turn comes.
    if (srcId && !replace) book->markHandled(*srcId, src);
    if (const auto written = fsys::fileId(out)) {
      book->markHandled(*written, out);
      book->markWritten(*written);
    }
  }
  return leveled;
}

LeveledRow levelForRow(const std::string& ffmpeg, const std::string& src, const MeasureRef& measure,
                       const Destination& destination, const LevelOptions& options, RunBook* book,
                       const std::optional<GainBasis>& basis) {
  const auto started = std::chrono::steady_clock::now();
  LeveledRow row{ProcessFile(ffmpeg, src, measure, destination, options, book, basis), {}};
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const auto seconds = static_cast<long long>(std::floor(elapsed + 0.5));
  row.status = row.result ? leveledStatus(*row.result, seconds, destination)
                          : errorStatus(row.result.error());
  return row;
}

}  // namespace sonarelo
