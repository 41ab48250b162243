#include "engine/level/plan.h"

#include <cmath>

#include "base/numfmt.h"

namespace sonarelo {

namespace {

int nearestSteps(double dB) {
  return static_cast<int>(std::lround(dB / kExactStepDb));
}

// The steps nearest to the rule's gain, held down by the peak limit.
LevelPlan inSteps(const GainBasis& basis, const LevelOptions& options, double dB) {
  LevelPlan plan{.way = LevelWay::ExactSteps, .target = options.target, .inSteps = true};
  plan.steps = nearestSteps(dB);
  if (options.peakLimit && std::isfinite(basis.TP)) {
    // The highest peak the figure allows may land on the ceiling itself,
    // whatever the rounding of the sum.
    constexpr double kCeiling = kPeakCeiling + 1e-9;
    while (plan.steps > 0 && basis.TP + kPeakRounding + plan.steps * kExactStepDb > kCeiling) {
      --plan.steps;
    }
  }
  LevelOptions free = options;
  free.peakLimit = false;
  plan.heldDown = plan.steps < nearestSteps(GainFor({.I = basis.I}, free).dB);
  plan.dB = plan.steps * kExactStepDb;
  plan.reached = lufsToScale(basis.I + plan.dB);
  if (plan.steps == 0) plan.way = LevelWay::AsItIs;
  return plan;
}

}  // namespace

Result<LevelPlan> planLevel(const GainBasis& basis, const LevelOptions& options,
                            bool exactEditable) {
  if (options.target <= 0) {
    // No number of steps reaches silence: it is encoded, whatever the file holds.
    return LevelPlan{.way = LevelWay::Silence, .target = options.target};
  }
  if (basis.Silent) return fail("el archivo está en silencio");
  Measure m;
  m.I = basis.I;
  m.TP = basis.TP;
  const Gain gain = GainFor(m, options);
  if (options.exactSteps && exactEditable && std::isfinite(basis.I)) {
    return inSteps(basis, options, gain.dB);
  }
  LevelPlan plan{.way = LevelWay::Reencode, .target = options.target, .dB = gain.dB};
  plan.reached = gain.reached;
  plan.heldDown = options.target > plan.reached + 0.5;
  // A gain the filter would write as 0.00 would only cost quality.
  if (formatFixed(gain.dB, 2) == formatFixed(0, 2)) plan.way = LevelWay::AsItIs;
  return plan;
}

}  // namespace sonarelo
