// MP4s leveled without re-encoding (the AAC editor raising every channel's
// global_gain by K steps) against FFmpeg re-encoding the same file to the same
// gain with the program's own command: the median time of each over the
// rounds, their ratio, and whether the copy kept the file's size.
//   aac_steps_bench FFMPEG ROUNDS FILE...
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/aac/gain_file.h"
#include "engine/ffmpeg/native_path.h"
#include "engine/ffmpeg/runner.h"
#include "engine/files/fsys.h"
#include "engine/files/winpath.h"
#include "engine/level/level.h"
#include "engine/mp3/gain_editor.h"
#include "median.h"

using namespace sonarelo;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: aac_steps_bench FFMPEG ROUNDS FILE...\n");
    return 2;
  }
  const std::string ffmpeg = argv[1];
  const int rounds = std::max(1, std::atoi(argv[2]));
  constexpr int kSteps = 4;  // +6.02 dB
  std::printf(
      "| file | size (MB) | without re-encoding (s) | re-encoded (s) | ratio | same size |\n");
  std::printf("|---|---:|---:|---:|---:|---|\n");
  for (int f = 3; f < argc; ++f) {
    const std::string src = argv[f];
    const std::string folder = winpath::dir(src);
    std::vector<double> edits, encodes;
    bool sameSize = true;
    for (int r = 0; r < rounds; ++r) {
      fsys::OwnFile copy = fsys::createOwnFile(folder, ".bench_", ".mp4", false);
      if (!copy) return 1;
      const Clock::time_point start = Clock::now();
      const Result<aac::GainEditReport> edited = aac::writeWithGain(src, copy, kSteps);
      edits.push_back(secondsSince(start));
      if (!edited) {
        std::fprintf(stderr, "aac_steps_bench: %s: %s\n", src.c_str(),
                     edited.error().message.c_str());
        fsys::removeFile(copy.path());
        return 1;
      }
      sameSize = sameSize && fsys::fileSize(copy.path()) == fsys::fileSize(src);
      fsys::removeFile(copy.path());

      const std::string out = winpath::join(folder, ".bench_encoded.mp4");
      const Clock::time_point encodeStart = Clock::now();
      const RunResult encoded = run(ffmpeg, encodeArgs(*fileArgument(src), *fileArgument(out),
                                                       gainFilter(kSteps * mp3::kGainStepDb)));
      encodes.push_back(secondsSince(encodeStart));
      fsys::removeFile(out);
      if (!encoded.outcome) {
        std::fprintf(stderr, "aac_steps_bench: FFmpeg failed on %s\n", src.c_str());
        return 1;
      }
    }
    const double edit = bench::median(edits), encode = bench::median(encodes);
    std::printf("| %s | %.1f | %.3f | %.2f | %.4f (1/%.0f) | %s |\n", winpath::base(src).c_str(),
                static_cast<double>(fsys::fileSize(src).value_or(0)) / 1e6, edit, encode,
                edit / encode, encode / edit, sameSize ? "yes" : "no");
  }
  return 0;
}
