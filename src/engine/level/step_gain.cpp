#include "engine/level/step_gain.h"

#include <cmath>

#include "engine/mp3/gain_editor.h"

namespace sonarelo {

namespace {

int nearestSteps(double dB) {
  return static_cast<int>(std::lround(dB / mp3::kGainStepDb));
}

}  // namespace

std::optional<StepGain> StepGainFor(const Measure& m, const LevelOptions& options) {
  if (options.target <= 0 || m.Silent || !std::isfinite(m.I)) return std::nullopt;
  StepGain g;
  g.steps = nearestSteps(GainFor(m, options).dB);
  if (options.avoidClipping && std::isfinite(m.TP)) {
    // The highest peak the figure allows may land on the ceiling itself,
    // whatever the rounding of the sum.
    constexpr double kCeiling = kPeakCeiling + 1e-9;
    while (g.steps > 0 && m.TP + kPeakRounding + g.steps * mp3::kGainStepDb > kCeiling) {
      --g.steps;
    }
  }
  // Held down: fewer steps than the target asks for without the limit.
  LevelOptions free = options;
  free.avoidClipping = false;
  g.heldDown = g.steps < nearestSteps(GainFor(m, free).dB);
  g.reached = lufsToScale(m.I + g.steps * mp3::kGainStepDb);
  return g;
}

}  // namespace sonarelo
