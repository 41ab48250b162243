#pragma once
// The program's volume scale (100 stands for -14 LUFS; 0 and below for
// silence) and the gain rule.
#include <optional>
#include <string_view>
#include <utility>

#include "engine/loudness/measure.h"

namespace sonarelo {

// The volume a stored-volume file holds: a number from 0 to 200 between
// blanks; none when the text is anything else.
std::optional<double> parseStoredVolume(std::string_view text);

double scaleToLUFS(double volume);
double lufsToScale(double lufs);

struct Gain {
  double dB;       // the gain for the whole file
  double reached;  // the volume the file will reach with it
};

// What a run asks of every file it levels; each front end fills it from its
// user's choices when the run starts.
struct LevelOptions {
  double target = 100;      // on the volume scale
  bool peakLimit = true;    // a raising gain is held down so that the true
                            // peak stays at or under -0.3 dBTP
  bool exactSteps = false;  // an MP3 is leveled by raising its frames' gains
                            // in whole steps, without re-encoding it
  bool byAlbum = false;     // the files of one folder get one gain, their
                            // album's (engine/level/albums.h)
};

// FFmpeg's meter prints the true peak to a tenth of a dB: the real peak may
// lie up to this much above the figure, and the peak limit allows for it.
inline constexpr double kPeakRounding = 0.05;

// The peak limit's ceiling: -0.3 dBTP.
inline constexpr double kPeakCeiling = -0.3;

// The gain rule. With the peak limit on, a raising gain is held at or under
// the largest one that keeps the highest true peak the measure allows (its
// figure plus kPeakRounding) at or under kPeakCeiling, in whole hundredths of
// a dB (as the volume filter is given it), never below 0.
Gain GainFor(const Measure& m, const LevelOptions& options);

}  // namespace sonarelo
