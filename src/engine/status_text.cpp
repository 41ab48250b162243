#include "engine/status_text.h"

#include <algorithm>
#include <cmath>

#include "base/numfmt.h"
#include "engine/level/albums.h"
#include "engine/level/exact_editor.h"
#include "engine/sites.h"

namespace sonarelo {

std::string errorStatus(const Error& err) {
  return "Error: " + err.message;
}

std::string measuredStatus(const MeasureResult& r) {
  if (!r) return errorStatus(r.error());
  if ((*r)->Silent) return std::string(kSilentStatus);
  return std::string(kReadyStatus);
}

std::string leveledStatus(const LeveledFile& file, long long seconds,
                          const Destination& destination) {
  const LevelPlan& plan = file.plan;
  const std::string suffix = (plan.inSteps ? " sin recodificar" : "") + std::string(" en ") +
                             std::to_string(seconds) + " s" + destination.rowSuffix(file.path);
  // By album the file reaches a volume of its own: the album went to the target.
  if (plan.byAlbum) {
    return "Nivelado por álbum a " + formatFixed(plan.reached, 0) +
           (plan.heldDown ? " (álbum al máx. sin saturar)" : "") + suffix;
  }
  const std::string held = " (máx. sin saturar: " + formatFixed(plan.reached, 0) + ")";
  // In steps the volume reached rarely is the target itself: it is the one shown.
  const std::string volume = plan.inSteps && !plan.heldDown
                                 ? formatFixed(plan.reached, 0)
                                 : formatFixed(plan.target, 0) + (plan.heldDown ? held : "");
  return "Nivelado a " + volume + suffix;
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

std::string levelingTip(const LevelPlan& plan) {
  std::string text = "al nivelar a " + formatFixed(plan.target, 0) + ": ";
  if (plan.way == LevelWay::Silence) return text + "silencio";
  text += signedDb(plan.dB) + " dB";
  if (plan.inSteps) text += " sin recodificar";
  if (plan.heldDown) return text + ", limitado a " + formatFixed(plan.reached, 0) + " por el pico";
  if (plan.inSteps && formatFixed(plan.reached, 0) != formatFixed(plan.target, 0)) {
    text += ", llega a " + formatFixed(plan.reached, 0);
  }
  return text;
}

std::string volumeTip(const std::string& path, const Measure& m, const LevelOptions& options,
                      const std::optional<GainBasis>& album) {
  if (m.Silent || !std::isfinite(m.I)) return {};
  const Result<LevelPlan> plan =
      album ? planFrom(*album, m, options, options.exactSteps && exactEditorFor(path, m))
            : planOwn(path, m, options);
  if (!plan) return {};
  std::string text = formatFixed(m.I, 1) + " LUFS";
  if (std::isfinite(m.TP)) text += " · pico " + formatFixed(m.TP, 1) + " dBTP";
  if (album) text += " · álbum: " + formatFixed(album->I, 1) + " LUFS";
  return text + " · " + levelingTip(*plan);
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
  if (details.albumsShort > 0) {
    text += "\nÁlbumes nivelados sin los archivos que no se pudieron medir: " +
            std::to_string(details.albumsShort);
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
