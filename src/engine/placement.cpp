#include <atomic>

#include "engine/fsys.h"
#include "engine/level.h"
#include "engine/unicode_case.h"
#include "engine/winpath.h"

namespace sonarelo {

namespace {
std::atomic<bool> failSecondRename{false};
}  // namespace

void setReplaceFaultForTests(bool fail) { failSecondRename = fail; }

ProcessFileResult ProcessFile(const std::string& src, const MeasureRef& measure, bool replace,
                              const std::string& outDir, double target) {
  const winpath::Parts parts = winpath::split(src);

  if (replace) {
    const std::string tmp = winpath::join(parts.folder, ".sonarelo_tmp_" + parts.base);
    ProcessResult p = Process(src, tmp, measure, target);
    if (p.err) return {"", p.err, 0};

    const std::string bak = winpath::join(parts.folder, ".sonarelo_bak_" + parts.base);
    if (!fsys::renameReplace(src, bak)) {
      fsys::removeFile(tmp);
      return {"", makeError("no se pudo reemplazar (¿archivo en uso?)"), 0};
    }
    if (failSecondRename || !fsys::renameReplace(tmp, src)) {
      fsys::renameReplace(bak, src);
      fsys::removeFile(tmp);
      return {"", makeError("no se pudo reemplazar el original"), 0};
    }
    fsys::removeFile(bak);
    return {src, nullptr, p.reached};
  }

  const std::string folder = outDir.empty() ? winpath::join(parts.folder, "Nivelados") : outDir;
  if (!fsys::createDirs(folder)) {
    return {"", makeError("no se pudo crear la carpeta de salida"), 0};
  }
  const std::string out = winpath::join(folder, parts.base);
  if (equalFold(winpath::clean(out), winpath::clean(src))) {
    return {"", makeError("la carpeta de salida es la misma del original"), 0};
  }
  ProcessResult p = Process(src, out, measure, target);
  return {out, p.err, p.err ? 0 : p.reached};
}

}  // namespace sonarelo
