#pragma once
// How one file is leveled, decided in one place: from the loudness and true
// peak its gain is computed from and the run's options, the way its audio
// changes, by how much, and the volume it reaches. ProcessFile carries a plan
// out; the row texts, the summary and the volume tool tip only format one.
#include "base/error.h"
#include "engine/loudness/measure.h"
#include "engine/loudness/volume.h"

namespace sonarelo {

// One step of an exact editor: an MP3's or an AAC stream's global_gain
// raised by one multiplies the decoded signal by 2^(1/4).
inline constexpr double kExactStepDb = 1.5051499783199060;  // 20*log10(2^(1/4))

// The figures a file's gain is computed from: its own measure's, or those of
// a group of files leveled alike (every file of the group then gets the
// same gain).
struct GainBasis {
  double I = 0;         // integrated loudness (LUFS)
  double TP = 0;        // the highest true peak (dBTP); minus infinity when none is known
  bool Silent = false;  // no loudness to level from

  // The file's own measure.
  static GainBasis own(const Measure& m) { return {m.I, m.TP, m.Silent}; }
};

// How a file's audio changes.
enum class LevelWay {
  AsItIs,      // its gain reads 0.00 (or no step to take): its bytes stay as they are
  ExactSteps,  // an exact editor raises its coded gains by whole steps, no re-encoding
  Reencode,    // decoded, multiplied by the gain and encoded again by FFmpeg
  Silence,     // a target of 0 or below: encoded again as silence
};

struct LevelPlan {
  LevelWay way = LevelWay::Reencode;
  double target = 100;    // the volume the run asks for
  double dB = 0;          // the gain: the rule's, or the steps' (0 for silence)
  int steps = 0;          // inSteps: the exact editor's steps (0 for AsItIs)
  double reached = 0;     // the volume the file reaches (0 for silence)
  bool heldDown = false;  // the peak limit held it below the target
  bool inSteps = false;   // counted in an exact editor's steps: ExactSteps, or
                          // AsItIs when the nearest number of steps is none
  bool byAlbum = false;   // the gain is its album's: reached is the file's own
                          // volume with it, not the target
};

// The plan for a file with that basis under options. exactEditable: an exact
// editor takes the file's form (exactEditorFor); with options.exactSteps the
// file is then leveled in steps. Fails only for a silent basis with a target
// above 0 ("el archivo está en silencio").
//
// The rules: the gain is GainFor's; in steps, the nearest whole number of
// steps to it, and with the peak limit on never more raising steps than keep
// the highest true peak the basis allows (its figure plus kPeakRounding) at or
// under the ceiling. A gain that reads 0.00, or no step, leaves the file as it
// is. Held down: re-encoded (or as it is), more than half a point below the
// target; in steps, fewer steps than the target asks for without the limit.
[[nodiscard]] Result<LevelPlan> planLevel(const GainBasis& basis, const LevelOptions& options,
                                          bool exactEditable);

}  // namespace sonarelo
