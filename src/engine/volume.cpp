#include "engine/volume.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sonarelo {

double scaleToLUFS(double v) {
  if (v <= 0) return -std::numeric_limits<double>::infinity();
  return 20 * std::log10(v / 100) - 14;
}

double lufsToScale(double lufs) {
  if (std::isnan(lufs) || (std::isinf(lufs) && lufs < 0)) return 0;
  return 100 * std::pow(10.0, (lufs + 14) / 20);
}

Gain GainFor(const Measure& m, const LevelOptions& options) {
  double gain = scaleToLUFS(options.target) - m.I;
  if (options.avoidClipping && gain > 0 && !(std::isinf(m.TP) && m.TP < 0)) {
    // The largest gain that keeps the measured peak at or under -0.3 dBTP;
    // the limit never lowers a file.
    const double ceiling = -0.3 - m.TP;
    if (gain > ceiling) gain = std::max(ceiling, 0.0);
  }
  return {gain, lufsToScale(gain + m.I)};
}

}  // namespace sonarelo
