// Times the engine's own cost around FFmpeg: measuring and leveling a
// 3-minute file through the runner against the same FFmpeg command run bare
// (output to the null device, nothing read), interleaved so the machine's
// drift cancels; and the reading of FFmpeg logs of 1 MB and 20 MB.
//
//   engine_bench FFMPEG [ROUNDS]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/ffmpeg/runner.h"
#include "engine/level/level.h"
#include "engine/loudness/measure.h"
#include "engine/loudness/volume.h"
#include "median.h"
#include "spawn_bare.h"

using namespace sonarelo;
using Clock = std::chrono::steady_clock;
using bench::median;

namespace {

double parseTime = 0;

// The same command as the runner would start, with nobody reading its output.
bool runBare(const std::string& exe, const std::vector<std::string>& args) {
  std::vector<std::string> all = {exe, "-nostdin", "-progress", "pipe:1", "-stats_period", "2"};
  all.insert(all.end(), args.begin(), args.end());
  return bench::spawnBare(std::move(all));
}

double seconds(const std::function<void()>& f) {
  const auto t0 = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Runs a and b alternately, rounds times; returns the medians.
std::pair<double, double> interleaved(int rounds, const std::function<void()>& a,
                                      const std::function<void()>& b) {
  std::vector<double> ta, tb;
  for (int i = 0; i < rounds; ++i) {
    if (i % 2) {
      tb.push_back(seconds(b));
      ta.push_back(seconds(a));
    } else {
      ta.push_back(seconds(a));
      tb.push_back(seconds(b));
    }
  }
  return {median(ta), median(tb)};
}

void line(const char* what, double ours, double bare, const char* target) {
  std::printf("%-44s %8.3f s %8.3f s   ratio %.3f   (target %s)\n", what, ours, bare, ours / bare,
              target);
}

std::string makeLog(size_t bytes) {
  std::string text = "  Stream #0:0: Audio: mp3 (mp3float), 44100 Hz, stereo, fltp, 320 kb/s\n";
  const std::string warning =
      "[mp3float @ 0x55d0c8a4e0c0] Header missing\nError while decoding stream #0:0: Invalid data "
      "found when processing input\n";
  while (text.size() < bytes) text += warning;
  text +=
      "[Parsed_ebur128_0 @ 0x1] Summary:\n\n  Integrated loudness:\n    I:         -18.2 LUFS\n"
      "    Threshold: -28.2 LUFS\n\n  Loudness range:\n    LRA:         4.0 LU\n\n  True peak:\n"
      "    Peak:       -0.7 dBFS\n";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FFMPEG [ROUNDS]\n", argv[0]);
    return 2;
  }
  const std::string ffmpeg = argv[1];
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;

  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("sonarelo-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string mp3 = (dir / "tres minutos.mp3").string();
  const std::string mp4 = (dir / "tres minutos.mp4").string();
  const std::string tone = "aevalsrc=0.1*sin(2*PI*440*t)|0.1*sin(2*PI*660*t):s=44100:d=180";
  runBare(ffmpeg, {"-y", "-f", "lavfi", "-i", tone, "-c:a", "libmp3lame", "-b:a", "320k", mp3});
  runBare(ffmpeg, {"-y", "-f", "lavfi", "-i", tone, "-f", "lavfi", "-i",
                   "testsrc=s=320x240:r=25:d=180", "-c:v", "mpeg4", "-c:a", "aac", mp4});

  std::printf("%d rounds each, medians, ours / bare FFmpeg\n", rounds);
  auto [a, b] = interleaved(
      rounds, [&] { (void)measureFile(ffmpeg, mp3); }, [&] { runBare(ffmpeg, measureArgs(mp3)); });
  line("measureFile, 3-minute MP3", a, b, "<= 1.03");

  for (const std::string& src : {mp3, mp4}) {
    const MeasureResult m = measureFile(ffmpeg, src);
    const std::string outDir = (dir / "salida").string();
    const std::string out = (dir / "salida" / std::filesystem::path(src).filename()).string();
    const std::vector<std::string> encode =
        encodeArgs(src, out, gainFilter(GainFor(**m, {100, true}).dB));
    auto [p, q] = interleaved(
        rounds,
        [&] {
          (void)ProcessFile(ffmpeg, src, *m, Destination::intoFolder(outDir), {100, true});
        },
        [&] { runBare(ffmpeg, encode); });
    line(src == mp3 ? "ProcessFile, 3-minute MP3" : "ProcessFile, 3-minute MP4 with video", p, q,
         "<= 1.03");
  }

  // Both logs are read from memory, not from the cache: a 1 MB log would
  // otherwise sit in the cache and a 20 MB one never.
  const std::string small = makeLog(1u << 20), big = makeLog(20u << 20);
  std::vector<char> evict(64u << 20, 1);
  auto cold = [&](const std::string& log) {
    return [&] {
      for (size_t i = 0; i < evict.size(); i += 64) evict[i] = static_cast<char>(evict[i] + 1);
      const auto t0 = Clock::now();
      (void)parseMeasure(log);
      parseTime = std::chrono::duration<double>(Clock::now() - t0).count();
    };
  };
  std::vector<double> t1, t20;
  for (int i = 0; i < rounds * 4; ++i) {
    cold(small)();
    t1.push_back(parseTime);
    cold(big)();
    t20.push_back(parseTime);
  }
  const double s1 = median(t1), s20 = median(t20);
  std::printf("%-44s %8.4f s %8.4f s   ratio %.1f   (target <= 25)\n", "reading a 1 MB / 20 MB log",
              s1, s20, s20 / s1);

  std::filesystem::remove_all(dir);
  return 0;
}
