#include "engine/status_text.h"

#include <algorithm>
#include <cmath>

#include "base/numfmt.h"
#include "engine/mp3/gain_editor.h"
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

// The sites, after a run's counts and where the copies are. The blanks are
// no-break spaces: a message box too narrow for the line widens for it
// instead of breaking it beside a "·" and leaving that dot alone at a line's
// end or start.
std::string sitesLine() {
  std::string text = "\n\n";
  for (size_t i = 0; i < sites.size(); ++i) {
    if (i > 0) text += "\u00A0\u00A0·\u00A0\u00A0";
    text += sites[i].longCaption;
  }
  return text;
}

// A gain in dB with its sign: "+13.7", "-2.0", "0.0".
std::string signedDb(double dB) {
  std::string text = formatFixed(dB, 1);
  if (text.front() != '-' && text != "0.0") text.insert(0, "+");
  return text;
}

}  // namespace

std::string volumeTip(const std::string& path, const Measure& m, const LevelOptions& options) {
  if (m.Silent || !std::isfinite(m.I)) return {};
  std::string text = formatFixed(m.I, 1) + " LUFS";
  if (std::isfinite(m.TP)) text += " · pico " + formatFixed(m.TP, 1) + " dBTP";
  text += " · al nivelar a " + formatFixed(options.target, 0) + ": ";
  if (options.target <= 0) return text + "silencio";
  const auto limited = [](double reached) {
    return ", limitado a " + formatFixed(reached, 0) + " por el pico";
  };
  if (const std::optional<StepGain> steps = losslessStepsFor(path, m, options)) {
    text += signedDb(steps->steps * mp3::kGainStepDb) + " dB sin recodificar";
    if (steps->heldDown) return text + limited(steps->reached);
    if (formatFixed(steps->reached, 0) != formatFixed(options.target, 0)) {
      text += ", llega a " + formatFixed(steps->reached, 0);
    }
    return text;
  }
  const Gain gain = GainFor(m, options);
  text += signedDb(gain.dB) + " dB";
  if (heldBelowTarget(options.target, {path, gain.reached})) text += limited(gain.reached);
  return text;
}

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
