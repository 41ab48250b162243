#include "engine/status_text.h"

#include <algorithm>
#include <cmath>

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
  if (heldBelowTarget(target, {writtenPath, reached})) {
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

bool heldBelowTarget(double target, const LeveledFile& file) {
  if (file.way == LevelWay::GainSteps) return file.heldDown;
  return target > 0 && target > file.reached + 0.5;
}

namespace {

// "45 s", "2 min 05 s", "1 h 02 min".
std::string durationText(double seconds) {
  const auto s = static_cast<long long>(std::llround(std::max(seconds, 0.0)));
  auto two = [](long long v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  if (s < 60) return std::to_string(s) + " s";
  if (s < 3600) return std::to_string(s / 60) + " min " + two(s % 60) + " s";
  return std::to_string(s / 3600) + " h " + two(s / 60 % 60) + " min";
}

// The failures named in a summary; the rest are counted.
constexpr size_t kFailuresNamed = 10;

}  // namespace

std::string detailsText(const RunDetails& details) {
  std::string text;
  if (details.heldDown > 0) {
    text += "\nSin llegar al volumen pedido, para no saturar: " + std::to_string(details.heldDown);
  }
  if (details.seconds >= 0) text += "\nTiempo total: " + durationText(details.seconds);
  if (!details.failures.empty()) {
    text += "\n\nNo se nivelaron:";
    for (size_t i = 0; i < details.failures.size() && i < kFailuresNamed; ++i) {
      text += "\n" + details.failures[i].name + ": " + details.failures[i].reason;
    }
    if (details.failures.size() > kFailuresNamed) {
      text += "\ny " + std::to_string(details.failures.size() - kFailuresNamed) + " más";
    }
  }
  return text;
}

std::string summaryText(int leveled, int failed, const Destination& destination,
                        const std::string& folderShown, const RunDetails& details) {
  return "Proceso terminado.\n\nNivelados: " + std::to_string(leveled) +
         "\nCon error: " + std::to_string(failed) + detailsText(details) +
         destination.summaryParagraph(leveled, folderShown) + sitesLine();
}

std::string stoppedSummaryText(int leveled, int failed, int notLeveled,
                               const Destination& destination, const std::string& folderShown,
                               const RunDetails& details) {
  return "Proceso detenido.\n\nNivelados: " + std::to_string(leveled) +
         "\nCon error: " + std::to_string(failed) + "\nSin nivelar: " + std::to_string(notLeveled) +
         detailsText(details) + destination.summaryParagraph(leveled, folderShown) + sitesLine();
}

}  // namespace sonarelo
