#include <functional>

#include "engine/fsys.h"
#include "engine/level.h"
#include "engine/run_book.h"
#include "engine/testing/placement_hook.h"
#include "engine/unicode_case.h"
#include "engine/winpath.h"
#include "engine/work_in_progress.h"

namespace sonarelo {

namespace {

std::function<void()> beforePlacementHook;

// The leveled file goes in beside its final name first: FFmpeg never writes
// the final name itself, so a failed or interrupted encoding leaves whatever
// stood there (an earlier leveled copy, or the original) as it was.
std::string temporaryFor(const std::string& folder, const std::string& base) {
  return winpath::join(folder, ".sonarelo_tmp_" + base);
}

}  // namespace

void setBeforePlacementHookForTests(std::function<void()> hook) {
  beforePlacementHook = std::move(hook);
}

ProcessFileResult ProcessFile(const std::string& ffmpeg, const std::string& src,
                              const MeasureRef& measure, bool replace, const std::string& outDir,
                              const LevelOptions& options, RunBook* book) {
  const winpath::Parts parts = winpath::split(src);
  const std::optional<fsys::FileId> srcId = fsys::fileId(src);
  if (book && srcId && book->wasHandled(*srcId)) {
    return fail("el archivo ya se niveló en esta tanda");
  }

  std::string folder, out;
  if (replace) {
    folder = parts.folder;
    out = src;
  } else {
    folder = outDir.empty() ? winpath::join(parts.folder, "Nivelados") : outDir;
    if (!fsys::createDirs(folder)) return fail("no se pudo crear la carpeta de salida");
    out = winpath::join(folder, parts.base);
    // The text first (no file needed), then what the file system says: a
    // link, a junction, another drive letter or a short name for the
    // source's own folder names the source itself.
    const std::optional<fsys::FileId> outId = fsys::fileId(out);
    if (equalFold(winpath::clean(out), winpath::clean(src)) || (outId && outId == srcId)) {
      return fail("la carpeta de salida es la misma del original");
    }
    // An output left by an earlier run is overwritten; a listed original or
    // a file this run wrote is not.
    if (book && outId && (book->isSource(*outId) || book->wasWritten(*outId))) {
      return fail("ya hay otro archivo con ese nombre en la carpeta de salida");
    }
  }

  const std::string tmp = temporaryFor(folder, parts.base);
  PartialFile partial(tmp);
  ProcessResult p = Process(ffmpeg, src, tmp, measure, options);
  if (!p) return std::unexpected(std::move(p).error());  // Process has removed what it wrote

  {
    const auto placing = placementLock();
    if (beforePlacementHook) beforePlacementHook();
    std::string refusal;
    if (replace) {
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
    } else if (!fsys::renameReplace(tmp, out)) {
      refusal = "no se pudo escribir el archivo de salida (¿archivo en uso?)";
    }
    if (!refusal.empty()) {
      fsys::removeFile(tmp);
      partial.dismiss();
      return fail(refusal);
    }
    partial.dismiss();
  }

  if (book) {
    if (srcId) book->markHandled(*srcId);
    if (const auto written = fsys::fileId(out)) {
      book->markHandled(*written);
      book->markWritten(*written);
    }
  }
  return LeveledFile{out, *p};
}

}  // namespace sonarelo
