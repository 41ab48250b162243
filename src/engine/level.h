#pragma once
// Leveling one file: one FFmpeg encoding pass with one fixed gain, video and
// metadata copied; and where the result goes.
#include <string>
#include <vector>

#include "engine/analyze.h"
#include "engine/error.h"

namespace sonarelo {

struct ProcessResult {
  Error err;
  double reached = 0;  // the volume reached; 0 whenever there is an error
};

// The audio filter for a gain in dB: "volume=6.00dB:precision=double".
std::string gainFilter(double dB);

// The encoding arguments (without the runner's leading five).
std::vector<std::string> encodeArgs(const std::string& src, const std::string& out,
                                    const std::string& filter);

// Writes a leveled copy of src to out. With no measure, src is measured first.
ProcessResult Process(const std::string& src, const std::string& out, const MeasureRef& measure,
                      double target);

struct ProcessFileResult {
  std::string path;  // the written file: src itself when replacing
  Error err;
  double reached = 0;
};

// Replace mode puts the leveled file in place of src through a temporary and
// a backup file beside it; copy mode writes into outDir, or into a
// "Nivelados" folder beside src when outDir is empty.
ProcessFileResult ProcessFile(const std::string& src, const MeasureRef& measure, bool replace,
                              const std::string& outDir, double target);

// Test-only: a fault injected between the two renames of a replacement.
void setReplaceFaultForTests(bool failSecondRename);

}  // namespace sonarelo
