#pragma once
// Leveling one file: one FFmpeg encoding pass with one fixed gain, video and
// metadata copied; and where the result goes.
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "engine/files/fsys.h"
#include "engine/level/destination.h"
#include "engine/level/plan.h"
#include "engine/loudness/measure.h"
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

// The plan for src, so measured, by its own measure: in exact steps when
// options ask for it and an exact editor accepts the file.
[[nodiscard]] Result<LevelPlan> planOwn(const std::string& src, const Measure& m,
                                        const LevelOptions& options);

// Writes a leveled copy of src to out with FFmpeg's encoder, by the plan's
// gain (silence for LevelWay::Silence); the volume the plan reaches.
[[nodiscard]] ProcessResult Process(const std::string& ffmpeg, const std::string& src,
                                    const std::string& out, const LevelPlan& plan);
// The same by the plan of the file's own measure, re-encoded whatever it is.
[[nodiscard]] ProcessResult Process(const std::string& ffmpeg, const std::string& src,
                                    const std::string& out, const Measure& m,
                                    const LevelOptions& options);

struct LeveledFile {
  std::string path;  // the written file: src itself when replacing
  LevelPlan plan;    // the plan carried out: re-encoding when the exact
                     // editor refused the file's form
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

// Levels src into the place destination gives it, carrying out its plan
// (planOwn): the leveled file is written to a temporary file beside the
// final name, which takes that name in one step once it is complete. With no
// measure, src is measured first. A file left as it is (LevelWay::AsItIs) is
// never encoded again, which would only cost quality: a copy gets its bytes
// as they are (through the temporary file all the same), a file in place is
// left untouched. In exact steps, one whose form the editor cannot adjust
// exactly is planned again and encoded, while a failed read or write of the
// edited copy is the file's error (never a reason to re-encode). Every way answers to the thread's
// stop (StopSignal): a stopped run ends the file with ErrorKind::Stopped, its temporary file
// removed and nothing placed. With a run's book, the run never overwrites a file it lists or wrote
// itself, and levels a file once. basis: the figures the gain is computed from; none for the file's
// own measure.
[[nodiscard]] ProcessFileResult ProcessFile(const std::string& ffmpeg, const std::string& src,
                                            const MeasureRef& measure,
                                            const Destination& destination,
                                            const LevelOptions& options, RunBook* book = nullptr,
                                            const std::optional<GainBasis>& basis = std::nullopt);

// One file leveled for a front end's row: ProcessFile, timed, and the text
// its row shows afterwards (the error, or leveledStatus with whole seconds).
struct LeveledRow {
  ProcessFileResult result;
  std::string status;
};
[[nodiscard]] LeveledRow levelForRow(const std::string& ffmpeg, const std::string& src,
                                     const MeasureRef& measure, const Destination& destination,
                                     const LevelOptions& options, RunBook* book,
                                     const std::optional<GainBasis>& basis = std::nullopt);

}  // namespace sonarelo
