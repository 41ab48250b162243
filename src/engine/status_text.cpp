#include "engine/status_text.h"

#include "base/numfmt.h"
#include "engine/sites.h"

namespace sonarelo {

std::string errorStatus(const Error& err) {
  return "Error: " + err.message;
}

std::string measuredStatus(const AnalyzeResult& r) {
  if (!r) return errorStatus(r.error());
  if ((*r)->Silent) return std::string(kSilentStatus);
  return std::string(kReadyStatus);
}

std::string leveledStatus(double target, double reached, long long seconds,
                          const Destination& destination, const std::string& writtenPath) {
  std::string suffix;
  if (target > 0 && target > reached + 0.5) {
    suffix = " (máx. sin saturar: " + formatFixed(reached, 0) + ")";
  }
  std::string text =
      "Nivelado a " + formatFixed(target, 0) + suffix + " en " + std::to_string(seconds) + " s";
  return text + destination.rowSuffix(writtenPath);
}

std::string leveledStatus(double target, const LeveledFile& file, long long seconds,
                          const Destination& destination) {
  if (file.way == LevelWay::Reencoded) {
    return leveledStatus(target, file.reached, seconds, destination, file.path);
  }
  const std::string volume =
      file.heldDown
          ? formatFixed(target, 0) + " (máx. sin saturar: " + formatFixed(file.reached, 0) + ")"
          : formatFixed(file.reached, 0);
  return "Nivelado a " + volume + " sin recodificar en " + std::to_string(seconds) + " s" +
         destination.rowSuffix(file.path);
}

namespace {

// The sites, after a run's counts and where the copies are.
std::string sitesLine() {
  std::string text = "\n\n";
  for (size_t i = 0; i < sites.size(); ++i) {
    if (i > 0) text += "  ·  ";
    text += sites[i].longCaption;
  }
  return text;
}

}  // namespace

std::string summaryText(int leveled, int failed, const Destination& destination,
                        const std::string& folderShown) {
  return "Proceso terminado.\n\nNivelados: " + std::to_string(leveled) +
         "\nCon error: " + std::to_string(failed) +
         destination.summaryParagraph(leveled, folderShown) + sitesLine();
}

std::string stoppedSummaryText(int leveled, int failed, int notLeveled,
                               const Destination& destination, const std::string& folderShown) {
  return "Proceso detenido.\n\nNivelados: " + std::to_string(leveled) +
         "\nCon error: " + std::to_string(failed) + "\nSin nivelar: " + std::to_string(notLeveled) +
         destination.summaryParagraph(leveled, folderShown) + sitesLine();
}

}  // namespace sonarelo
