#include "engine/loudness/album.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace sonarelo {

namespace {

constexpr double kMinusInf = -std::numeric_limits<double>::infinity();

// The mean square of a block of loudness lufs (BS.1770's -0.691 dB of the
// K-weighting's gain at 1 kHz cancels out of every mean, but keeps the
// figures in their usual scale).
double energy(double lufs) {
  return std::pow(10.0, (lufs + 0.691) / 10.0);
}

// The energy and count of the pooled blocks above gate.
struct Sum {
  double energy = 0;
  double count = 0;
};
Sum above(std::span<const BlockHistogram* const> files, double gate) {
  Sum s;
  for (const BlockHistogram* h : files) {
    if (!h) continue;
    h->forEach([&](double lufs, std::uint64_t count) {
      if (lufs > gate) {
        s.energy += static_cast<double>(count) * energy(lufs);
        s.count += static_cast<double>(count);
      }
    });
  }
  return s;
}

double loudnessOf(const Sum& s) {
  return s.count == 0 ? kMinusInf : -0.691 + 10.0 * std::log10(s.energy / s.count);
}

}  // namespace

double pooledLoudness(std::span<const BlockHistogram* const> files) {
  const Sum absolute = above(files, -70);
  if (absolute.count == 0) return kMinusInf;
  // A block must pass both gates: blocks lowered past -70 LUFS (a file
  // leveled down by steps) stay out however quiet the pool.
  return loudnessOf(above(files, std::max(-70.0, loudnessOf(absolute) - 10)));
}

AlbumLoudness albumLoudness(std::span<const MeasureRef> files) {
  std::vector<const BlockHistogram*> blocks;
  AlbumLoudness a{kMinusInf, kMinusInf};
  for (const MeasureRef& m : files) {
    if (!m) continue;
    blocks.push_back(&m->Blocks);
    a.TP = std::max(a.TP, m->TP);
  }
  a.I = pooledLoudness(blocks);
  return a;
}

}  // namespace sonarelo
