#pragma once
// Measuring one file with FFmpeg's EBU R 128 meter (true peak on).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "engine/loudness/block_histogram.h"

namespace sonarelo {

struct Measure {
  double I = 0;                 // integrated loudness, LUFS; may be minus infinity
  double TP = 0;                // true peak, dBFS; minus infinity when none is shown
  double LRA = 0;               // loudness range, LU
  double Thresh = 0;            // kept for the record's shape; always 0
  std::int64_t SampleRate = 0;  // Hz, from FFmpeg's stream line; 44100 when none
  bool Silent = false;          // I below -69 LUFS
  double Duration = 0;          // seconds of audio measured; 0 when unknown
  std::string Format{};         // FFmpeg's name for the file's form ("mp3"); empty when unknown
  BlockHistogram Blocks{};      // the loudness of its 400 ms blocks, for gating an album's together
};

// Made only by measureFile, never changed afterwards, shared by reference.
using MeasureRef = std::shared_ptr<const Measure>;

// The measure (never null), or why there is none.
using MeasureResult = Result<MeasureRef>;

// Measures path with the FFmpeg program ffmpeg.
[[nodiscard]] MeasureResult measureFile(const std::string& ffmpeg, const std::string& path);

// The meter as the measuring pass runs it.
// Its values of every 100 ms (the loudness of the last 400 ms among them)
// give each block's loudness; they change none of the summary's figures.
inline constexpr const char* kMeterFilter = "ebur128=peak=true:framelog=verbose";

// The measuring arguments for a file (without the runner's leading five).
std::vector<std::string> measureArgs(const std::string& path,
                                     const std::string& filter = kMeterFilter);

// Why a file whose audio changes format midway has no figure: the meter
// measured each piece apart, and the whole could not be measured.
inline constexpr const char* kFormatChanges = "el audio cambia de formato dentro del archivo";

// Reads the meter's summary out of FFmpeg's error text (no FFmpeg involved).
// More than one summary (the meter started again on a change of format) is
// an error of kind FormatChanges: no summary is the whole file's.
[[nodiscard]] MeasureResult parseMeasure(std::string_view text);

struct AudioFormat;

// The meter for measuring a file whose audio changes format as a whole: the
// audio converted to format (as the encoder receives it), values every 100 ms.
std::string wholeMeterFilter(const AudioFormat& format);

// The measure of a whole file out of the log of a pass with
// wholeMeterFilter: the loudness gated over every piece's 400 ms blocks (and
// those blocks kept), the highest true peak of all, rate as given.
[[nodiscard]] MeasureResult parseWholeMeasure(std::string_view text, std::int64_t rate);

// A number of the summary: anything holding "inf" is minus infinity; a
// malformed number is 0; one beyond the range of a double is infinite.
double parseDB(std::string_view text);

}  // namespace sonarelo
