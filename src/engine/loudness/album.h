#pragma once
// The loudness of an album: its files measured as one program, by gating
// the 400 ms blocks of all of them together.
#include <span>

#include "engine/loudness/block_histogram.h"
#include "engine/loudness/measure.h"

namespace sonarelo {

// BS.1770's integrated loudness of the blocks of every histogram pooled:
// the blocks above the absolute gate (-70 LUFS), then of those the ones above
// the relative gate (10 LU below their mean loudness). Files of different
// sample rates pool alike: a block is 400 ms whatever the rate. Minus
// infinity when no block passes.
double pooledLoudness(std::span<const BlockHistogram* const> files);

struct AlbumLoudness {
  double I = 0;   // integrated loudness of the pooled blocks, LUFS; may be minus infinity
  double TP = 0;  // the highest true peak of the files, dBFS; minus infinity when none
};

// The album of the measures given (null ones are left out).
AlbumLoudness albumLoudness(std::span<const MeasureRef> files);

}  // namespace sonarelo
