#include <chrono>
#include <cmath>
#include <functional>
#include <limits>

#include "engine/aac/gain_file.h"
#include "engine/ffmpeg/stop_signal.h"
#include "engine/files/fsys.h"
#include "engine/files/unicode_case.h"
#include "engine/files/winpath.h"
#include "engine/level/level.h"
#include "engine/level/run_book.h"
#include "engine/level/step_gain.h"
#include "engine/mp3/gain_editor.h"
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

// The volume a file reaches when leveling leaves its audio as it is (no step
// to take, or a gain that reads 0.00); none when its audio must change.
std::optional<double> reachedAsIs(const Measure& m, const LevelOptions& options,
                                  const std::optional<StepGain>& steps) {
  if (steps) return steps->steps == 0 ? std::optional(steps->reached) : std::nullopt;
  if (leavesAudioAsIs(m, options)) return GainFor(m, options).reached;
  return std::nullopt;
}

// The exact editor of src's form writes its copy raised by steps: the MP3
// frames' gains, or those of an MP4's AAC audio.
Result<void> writeInSteps(const std::string& src, fsys::OwnFile& tmp, int steps,
                          const fsys::StopAsked& stop) {
  if (formExtension(src) == ".mp3") {
    if (auto r = mp3::writeWithGain(src, tmp, steps, stop); !r) return std::unexpected(r.error());
  } else if (auto r = aac::writeWithGain(src, tmp, steps, stop); !r) {
    return std::unexpected(r.error());
  }
  return {};
}

// FFmpeg's encoding of an MP4 into a file of its own, then copied into tmp
// with the original's iTunes items put back (FFmpeg's muxer keeps only those
// it knows).
ProcessResult encodeKeepingItems(const std::string& ffmpeg, const std::string& src,
                                 const std::string& folder, fsys::OwnFile& tmp, const Measure& m,
                                 const LevelOptions& options, const fsys::StopAsked& stopAsked) {
  std::vector<std::string> items;
  if (const std::optional<std::uint64_t> size = fsys::fileSize(src)) {
    items = mp4::metadataItems(*size, [&](std::uint64_t at, std::size_t n, std::string& out) {
      return fsys::readAt(src, at, n, out);
    });
  }
  if (items.empty()) return Process(ffmpeg, src, tmp.path(), m, options);
  fsys::OwnFile encoded = fsys::createOwnFile(folder, ".sonarelo_tmp_", ".mp4", true);
  if (!encoded) return fail("no se pudo escribir en la carpeta de salida");
  PartialFile partial(encoded.path());
  ProcessResult p = Process(ffmpeg, src, encoded.path(), m, options);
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

// Writes src's leveled form into tmp: its bytes as they are when its audio
// stays as it is, its frames' gains raised by the steps, or FFmpeg's encoding
// (also when the editor refuses the file's form). leveled says which way it
// went. The copies answer to the thread's stop as FFmpeg does: asked before
// each piece, they end with ErrorKind::Stopped.
ProcessResult writeLeveled(const std::string& ffmpeg, const std::string& src,
                           const std::string& folder, fsys::OwnFile& tmp, const Measure& m,
                           const LevelOptions& options, std::optional<StepGain> steps,
                           LeveledFile& leveled) {
  StopSignal* const signal = StopSignal::current();
  const fsys::StopAsked stopAsked = [signal] {
    if (stopAskedHook) stopAskedHook();
    return signal != nullptr && signal->stopped();
  };
  if (steps && steps->steps != 0) {
    const Result<void> edited = writeInSteps(src, tmp, steps->steps, stopAsked);
    if (edited) return steps->reached;
    // The user asked for no re-encoding: only a form the editor cannot adjust
    // is encoded instead; a failed read or write is the file's error.
    if (!failedWith(edited, ErrorKind::FormRefused)) return std::unexpected(edited.error());
    steps.reset();
    leveled.way = LevelWay::Reencoded;
    leveled.heldDown = false;
  }
  if (const std::optional<double> reached = reachedAsIs(m, options, steps)) {
    switch (fsys::copyInto(src, tmp, stopAsked)) {
      case fsys::CopyOutcome::Copied:
        return *reached;
      case fsys::CopyOutcome::Stopped:
        return fail("detenido", ErrorKind::Stopped);
      default:
        return fail("no se pudo copiar el archivo");
    }
  }
  if (formExtension(src) == ".mp4") {
    return encodeKeepingItems(ffmpeg, src, folder, tmp, m, options, stopAsked);
  }
  return Process(ffmpeg, src, tmp.path(), m, options);
}

// The gain the leveled copy's audio took, in dB: the steps written into its
// frames, or the one FFmpeg's filter was given (minus infinity when it
// silenced the file); none when its bytes were copied as they are.
std::optional<double> appliedGain(const Measure& m, const LevelOptions& options,
                                  const std::optional<StepGain>& steps,
                                  const LeveledFile& leveled) {
  if (leveled.way == LevelWay::GainSteps) {
    if (!steps || steps->steps == 0) return std::nullopt;
    return steps->steps * mp3::kGainStepDb;
  }
  if (reachedAsIs(m, options, std::nullopt)) return std::nullopt;
  if (options.target <= 0) return -std::numeric_limits<double>::infinity();
  return std::round(GainFor(m, options).dB * 100) / 100;
}

// The loudness tags of a leveled MP3 in tmp made to describe its new sound,
// so that a ReplayGain player plays it as it played the original.
Result<void> retagLeveled(const std::string& src, const std::string& folder, fsys::OwnFile& tmp,
                          const Measure& m, const LevelOptions& options,
                          const std::optional<StepGain>& steps, const LeveledFile& leveled) {
  const std::optional<double> gain = appliedGain(m, options, steps, leveled);
  if (!gain || formExtension(src) != ".mp3") return {};
  StopSignal* const signal = StopSignal::current();
  return tags::rewriteMp3LoudnessTags(tmp, folder, *gain,
                                      [signal] { return signal != nullptr && signal->stopped(); });
}

}  // namespace

std::optional<StepGain> losslessStepsFor(const std::string& src, const Measure& m,
                                         const LevelOptions& options) {
  // The form FFmpeg read must be the one the name says: the editor of an
  // MP4 (FFmpeg's mov demuxer) refuses what it cannot adjust, and the file is
  // then encoded.
  const bool mp3 = formExtension(src) == ".mp3";
  if (!options.losslessMp3 ||
      (mp3 ? m.Format != "mp3" : m.Format.find("mp4") == std::string::npos)) {
    return std::nullopt;
  }
  return StepGainFor(m, options);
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
                              const LevelOptions& options, RunBook* book) {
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
    AnalyzeResult a = measureRemembered(ffmpeg, src);
    if (!a) return std::unexpected(std::move(a).error());
    m = *a;
  }
  const std::optional<StepGain> steps = losslessStepsFor(src, *m, options);
  LeveledFile leveled{out, 0, steps ? LevelWay::GainSteps : LevelWay::Reencoded,
                      steps && steps->heldDown};
  if (const std::optional<double> reached = reachedAsIs(*m, options, steps); reached && replace) {
    // Already at its target: the original stays as it is, not even touched.
    if (!srcBefore) return fail("no se pudo leer el archivo");
    if (book && srcId) book->markHandled(*srcId, src);
    leveled.path = src;
    leveled.reached = *reached;
    return leveled;
  }

  fsys::OwnFile tmp = temporaryFor(folder, src, replace);
  if (!tmp) {
    return fail(replace ? "no se pudo escribir en la carpeta del original"
                        : "no se pudo escribir en la carpeta de salida");
  }
  PartialFile partial(tmp.path());
  ProcessResult p = writeLeveled(ffmpeg, src, folder, tmp, *m, options, steps, leveled);
  if (!p) {
    // Process removes what FFmpeg wrote; the file is gone as well when
    // FFmpeg never ran (a silent file) or the copy failed.
    if (tmp.stillAtItsName()) fsys::removeFile(tmp.path());
    return std::unexpected(std::move(p).error());
  }
  if (Result<void> tagged = retagLeveled(src, folder, tmp, *m, options, steps, leveled); !tagged) {
    if (tmp.stillAtItsName()) fsys::removeFile(tmp.path());
    return std::unexpected(std::move(tagged).error());
  }

  {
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
    if (!refusal.empty()) {
      // Only the program's own file goes: a link or another file that took
      // its name is left alone.
      if (tmp.stillAtItsName()) fsys::removeFile(tmp.path());
      partial.dismiss();
      return fail(refusal);
    }
    partial.dismiss();
  }
  // Raised by whole steps (or copied): its new figures are known exactly.
  if (steps && leveled.way == LevelWay::GainSteps) {
    rememberLeveledBySteps(ffmpeg, out, tmp.id(), *m, steps->steps);
  }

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
  leveled.reached = *p;
  return leveled;
}

LeveledRow levelForRow(const std::string& ffmpeg, const std::string& src, const MeasureRef& measure,
                       const Destination& destination, const LevelOptions& options, RunBook* book) {
  const auto started = std::chrono::steady_clock::now();
  LeveledRow row{ProcessFile(ffmpeg, src, measure, destination, options, book), {}};
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const auto seconds = static_cast<long long>(std::floor(elapsed + 0.5));
  row.status = row.result ? leveledStatus(options.target, *row.result, seconds, destination)
                          : errorStatus(row.result.error());
  return row;
}

}  // namespace sonarelo
