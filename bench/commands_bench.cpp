// Runs the program's own measuring and encoding commands (the engine's
// measureArgs and encodeArgs, through its runner, as the program runs them)
// over every media file of a folder with the FFmpeg given, and prints the
// seconds each kind took. Built for both systems, so that the shipped
// ffmpeg.exe under Wine and the Linux FFmpeg natively do the same work. Also
// the time FFmpeg takes to start and end with nothing to do (-version).
//
//   commands_bench FFMPEG FOLDER OUTPUT_FOLDER
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/ffmpeg/native_path.h"
#include "engine/ffmpeg/runner.h"
#include "engine/files/fsys.h"
#include "engine/files/media.h"
#include "engine/files/winpath.h"
#include "engine/level/level.h"
#include "engine/loudness/measure.h"

using namespace sonarelo;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: commands_bench FFMPEG FOLDER OUTPUT_FOLDER\n");
    return 2;
  }
  const std::string ffmpeg = argv[1];
  const std::vector<std::string> files = collect({argv[2]});
  const std::string outDir = argv[3];
  fsys::createDirs(outDir);
  using Clock = std::chrono::steady_clock;
  double measure = 0, encode = 0;
  for (const std::string& f : files) {
    auto t0 = Clock::now();
    const RunResult m = run(ffmpeg, measureArgs(nativePath(f)));
    measure += std::chrono::duration<double>(Clock::now() - t0).count();
    if (!m.outcome && m.text.find("Summary:") == std::string::npos) {
      std::fprintf(stderr, "measuring %s failed\n", f.c_str());
      return 1;
    }
    const std::string out = winpath::join(outDir, winpath::base(f));
    t0 = Clock::now();
    const RunResult e = run(ffmpeg, encodeArgs(nativePath(f), nativePath(out), gainFilter(-3)));
    encode += std::chrono::duration<double>(Clock::now() - t0).count();
    fsys::removeFile(out);
    if (!e.outcome) {
      std::fprintf(stderr, "encoding %s failed\n", f.c_str());
      return 1;
    }
  }
  // FFmpeg's start-up alone, the fixed cost of every command.
  constexpr int kStarts = 10;
  const auto s0 = Clock::now();
  for (int i = 0; i < kStarts; ++i) (void)run(ffmpeg, {"-hide_banner", "-version"});
  const double startup = std::chrono::duration<double>(Clock::now() - s0).count() / kStarts;
  std::printf("files %zu\nmeasure %.3f\nencode %.3f\nstartup %.4f\n", files.size(), measure, encode,
              startup);
  return 0;
}
