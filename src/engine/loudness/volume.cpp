#include "engine/loudness/volume.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/trim.h"

namespace sonarelo {

std::optional<double> parseStoredVolume(std::string_view text) {
  std::string_view s = trimSpace(text);
  if (s.empty()) return std::nullopt;
  if (s.front() == '+') s.remove_prefix(1);
  double v = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  if (!(v >= 0 && v <= 200)) return std::nullopt;  // also NaN
  return v;
}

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
  if (options.peakLimit && gain > 0 && !(std::isinf(m.TP) && m.TP < 0)) {
    // The largest gain that keeps the peak at or under the ceiling, rounded
    // down to the hundredths the volume filter is written with (the slack
    // keeps a figure one ulp below a whole hundredth at that hundredth); the
    // limit never lowers a file.
    const double ceiling = std::floor((kPeakCeiling - (m.TP + kPeakRounding)) * 100 + 1e-6) / 100;
    if (gain > ceiling) gain = std::max(ceiling, 0.0);
  }
  return {gain, lufsToScale(gain + m.I)};
}

}  // namespace sonarelo
