#pragma once
// Measuring one file with FFmpeg's EBU R 128 meter (true peak on).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace sonarelo {

struct Measure {
  double I = 0;                 // integrated loudness, LUFS; may be minus infinity
  double TP = 0;                // true peak, dBFS; minus infinity when none is shown
  double LRA = 0;               // loudness range, LU
  double Thresh = 0;            // kept for the record's shape; always 0
  std::int64_t SampleRate = 0;  // Hz, from FFmpeg's stream line; 44100 when none
  bool Silent = false;          // I below -69 LUFS
};

// Made only by Analyze, never changed afterwards, shared by reference.
using MeasureRef = std::shared_ptr<const Measure>;

// The measure (never null), or why there is none.
using AnalyzeResult = Result<MeasureRef>;

// Measures path with the FFmpeg program ffmpeg.
[[nodiscard]] AnalyzeResult Analyze(const std::string& ffmpeg, const std::string& path);

// The measuring arguments for a file (without the runner's leading five).
std::vector<std::string> measureArgs(const std::string& path);

// Reads the meter's summary out of FFmpeg's error text (no FFmpeg involved).
[[nodiscard]] AnalyzeResult parseAnalysis(std::string_view text);

// A number of the summary: anything holding "inf" is minus infinity; a
// malformed number is 0; one beyond the range of a double is infinite.
double parseDB(std::string_view text);

}  // namespace sonarelo
