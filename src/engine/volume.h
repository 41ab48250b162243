#pragma once
// The program's volume scale (100 stands for -14 LUFS; 0 and below for
// silence) and the gain rule.
#include <utility>

#include "engine/analyze.h"

namespace sonarelo {

// When true, a raising gain is held down so that the true peak stays at or
// under -0.3 dBTP. Written on the GUI thread when a run is accepted, before
// the run's task starts; read only by GainFor.
extern bool avoidClipping;

double scaleToLUFS(double volume);
double lufsToScale(double lufs);

struct Gain {
  double dB;       // the gain for the whole file
  double reached;  // the volume the file will reach with it
};

Gain GainFor(const Measure& m, double target);

}  // namespace sonarelo
