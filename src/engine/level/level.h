#pragma once
// Leveling one file: one FFmpeg encoding pass with one fixed gain, video and
// metadata copied; and where the result goes.
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "engine/files/fsys.h"
#include "engine/level/destination.h"
#include "engine/level/step_gain.h"
#include "engine/loudness/analyze.h"
#include "engine/loudness/volume.h"

namespace sonarelo {

// The volume the leveled file reaches, or why there is none.
using ProcessResult = Result<double>;

// The audio filter for a gain in dB: "volume=6.00dB:precision=double".
std::string gainFilter(double dB);

// The extension of the form a source is leveled in: ".mp3" for an MP3
// source (by its name, in any letter case), ".mp4" for every other.
std::string formExtension(const std::string& src);

// The encoding arguments (without the runner's leading five). src and out are
// the names as FFmpeg is given them (fileArgument, native_path.h).
std::vector<std::string> encodeArgs(const std::string& src, const std::string& out,
                                    const std::string& filter);

// True when leveling a file so measured leaves its audio as it is: the gain
// written into the filter reads 0.00. Silencing (a target of 0 or below) and
// a silent file never do.
bool leavesAudioAsIs(const Measure& m, const LevelOptions& options);

// The whole steps src is leveled by without re-encoding when the options ask
// for it: only for a file FFmpeg itself read as an MP3 stream (a name ending
// in .mp3 may hold another form, whose bytes the editor must never touch).
// None when it is to be encoded.
std::optional<StepGain> losslessStepsFor(const std::string& src, const Measure& m,
                                         const LevelOptions& options);

// Writes a leveled copy of src, so measured, to out with FFmpeg's encoder.
[[nodiscard]] ProcessResult Process(const std::string& ffmpeg, const std::string& src,
                                    const std::string& out, const Measure& m,
                                    const LevelOptions& options);

// How a leveled file's audio was changed.
enum class LevelWay {
  Reencoded,  // decoded, multiplied by the gain and encoded again by FFmpeg
  GainSteps,  // an MP3 whose frames' gains were raised in whole steps, its
              // coded sound untouched (or copied as it was: no step to take)
};

struct LeveledFile {
  std::string path;  // the written file: src itself when replacing
  double reached = 0;
  LevelWay way = LevelWay::Reencoded;
  bool heldDown = false;  // GainSteps: the peak limit took steps away
};
using ProcessFileResult = Result<LeveledFile>;

class RunBook;

// Where one file's leveled file goes: the folder that receives it (the
// temporary file is made there) and its final path.
struct OutputPlace {
  std::string folder;
  std::string path;
};

// The place of src's leveled file under destination, the output folder made
// when missing, or why src cannot be leveled there: the output would be the
// original itself, or (with a run's book) a file the run lists or wrote.
[[nodiscard]] Result<OutputPlace> chooseOutput(const std::string& src,
                                               const std::optional<fsys::FileId>& srcId,
                                               const Destination& destination, const RunBook* book);

// Levels src into the place destination gives it. FFmpeg writes a temporary
// file beside the final name, which takes that name in one step once FFmpeg
// has succeeded. With no measure, src is measured first. A file already at
// its target (leavesAudioAsIs) is never encoded again, which would only cost
// quality: a copy gets its bytes as they are (through the temporary file all
// the same), a file in place is left untouched. With losslessMp3, an MP3 gets
// the whole steps of StepGainFor written into its frames instead (none to
// take: as a file at its target); one whose form the editor cannot adjust
// exactly, and any file StepGainFor gives no steps for, is encoded as without
// it, while a failed read or write of the edited copy is the file's error
// (never a reason to re-encode). Every way answers to the thread's stop
// (StopSignal): a stopped run ends the file with ErrorKind::Stopped, its
// temporary file removed and nothing placed. With a run's book, the run never
// overwrites a file it lists or wrote itself, and levels a file once.
[[nodiscard]] ProcessFileResult ProcessFile(const std::string& ffmpeg, const std::string& src,
                                            const MeasureRef& measure,
                                            const Destination& destination,
                                            const LevelOptions& options, RunBook* book = nullptr);

// One file leveled for a front end's row: ProcessFile, timed, and the text
// its row shows afterwards (the error, or leveledStatus with whole seconds).
struct LeveledRow {
  ProcessFileResult result;
  std::string status;
};
[[nodiscard]] LeveledRow levelForRow(const std::string& ffmpeg, const std::string& src,
                                     const MeasureRef& measure, const Destination& destination,
                                     const LevelOptions& options, RunBook* book);

}  // namespace sonarelo
