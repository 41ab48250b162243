#pragma once
// The gain of an MP3 leveled without re-encoding: a whole number of the
// editor's steps (2^(1/4), 1.50515 dB each), the nearest to the gain rule's.
#include <optional>

#include "engine/loudness/analyze.h"
#include "engine/loudness/volume.h"

namespace sonarelo {

struct StepGain {
  int steps = 0;          // raised by steps × 1.50515 dB (lowered when negative)
  double reached = 0;     // the volume the file reaches with them
  bool heldDown = false;  // the peak limit took steps away
};

// The steps nearest to GainFor's gain; with the peak limit on, never more
// raising steps than keep the highest true peak the measure allows (its
// figure plus kPeakRounding) at or under -0.3 dBTP (the limit never lowers a
// file). None for silencing (a target of 0 or below:
// no number of steps reaches silence) and for a silent file: those are
// re-encoded.
std::optional<StepGain> StepGainFor(const Measure& m, const LevelOptions& options);

}  // namespace sonarelo
