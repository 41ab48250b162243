#pragma once
// Leveling one file: one FFmpeg encoding pass with one fixed gain, video and
// metadata copied; and where the result goes.
#include <functional>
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

class RunBook;

// Copy mode writes into outDir, or into a "Nivelados" folder beside src when
// outDir is empty; replace mode puts the leveled file in place of src. Either
// way FFmpeg writes a temporary file beside the final name, which takes that
// name in one step once FFmpeg has succeeded. With a run's book, the run
// never overwrites a file it lists or wrote itself, and levels a file once.
ProcessFileResult ProcessFile(const std::string& src, const MeasureRef& measure, bool replace,
                              const std::string& outDir, double target, RunBook* book = nullptr);

// Test-only: runs just before the finished file is put in place (an empty
// function removes it).
void setBeforePlacementHookForTests(std::function<void()> hook);

}  // namespace sonarelo
