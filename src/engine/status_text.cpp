#include "engine/status_text.h"

#include <chrono>
#include <cmath>

#include "base/numfmt.h"
#include "engine/sites.h"
#include "engine/winpath.h"

namespace sonarelo {

std::string errorStatus(const Error& err) {
  return "Error: " + err.message;
}

std::string measuredStatus(const AnalyzeResult& r) {
  if (!r) return errorStatus(r.error());
  if ((*r)->Silent) return std::string(kSilentStatus);
  return std::string(kReadyStatus);
}

std::string leveledStatus(double target, double reached, long long seconds, bool replace,
                          const std::string& writtenPath) {
  std::string suffix;
  if (target > 0 && target > reached + 0.5) {
    suffix = " (máx. sin saturar: " + formatFixed(reached, 0) + ")";
  }
  std::string text =
      "Nivelado a " + formatFixed(target, 0) + suffix + " en " + std::to_string(seconds) + " s";
  if (replace) return text + ", reemplazado";
  return text + "  >  " + winpath::base(winpath::dir(writtenPath));
}

LeveledRow levelForRow(const std::string& ffmpeg, const std::string& src,
                       const MeasureRef& measure, bool replace, const std::string& outDir,
                       const LevelOptions& options, RunBook* book) {
  const auto started = std::chrono::steady_clock::now();
  LeveledRow row{ProcessFile(ffmpeg, src, measure, replace, outDir, options, book), {}};
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const auto seconds = static_cast<long long>(std::floor(elapsed + 0.5));
  row.status = row.result ? leveledStatus(options.target, row.result->reached, seconds, replace,
                                          row.result->path)
                          : errorStatus(row.result.error());
  return row;
}

namespace {

// Where the copies are (when copies were written) and the sites, after a
// run's counts.
std::string summaryTail(int leveled, bool replace, const std::string& folder) {
  std::string text;
  if (!replace && leveled > 0) {
    if (folder.empty()) {
      text += "\n\nLos archivos nivelados están en la carpeta \"Nivelados\" junto a cada original.";
    } else {
      text += "\n\nLos archivos nivelados están en:\n" + folder;
    }
  }
  text += "\n\n";
  for (size_t i = 0; i < sites.size(); ++i) {
    if (i > 0) text += "  ·  ";
    text += sites[i].longCaption;
  }
  return text;
}

}  // namespace

std::string summaryText(int leveled, int failed, bool replace, const std::string& folder) {
  return "Proceso terminado.\n\nNivelados: " + std::to_string(leveled) +
         "\nCon error: " + std::to_string(failed) + summaryTail(leveled, replace, folder);
}

std::string stoppedSummaryText(int leveled, int failed, int notLeveled, bool replace,
                               const std::string& folder) {
  return "Proceso detenido.\n\nNivelados: " + std::to_string(leveled) +
         "\nCon error: " + std::to_string(failed) + "\nSin nivelar: " +
         std::to_string(notLeveled) + summaryTail(leveled, replace, folder);
}

}  // namespace sonarelo
