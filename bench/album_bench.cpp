// An album's loudness from the measuring pass's block histograms, and what
// keeping the blocks costs that pass (see bench/album.sh).
//
//   album_bench FFMPEG figure FOLDER...
//     measures the .mp3 and .mp4 files of each folder as the program does
//     and prints, per folder, one line:
//       album=FOLDER files=N I=… TP=… bytes_max=… bytes_mean=… blocks=…
//     after one line per file: I=… TP=… bytes=… blocks=… file=NAME
//   album_bench FFMPEG cost ROUNDS FILE...
//     runs the measuring pass on every file three ways, interleaved, each
//     round in another order: with the meter's values every 100 ms off (as
//     before: quiet), on (as now: blocks), and with the blocks' loudness as
//     frame metadata instead (metadata); prints per way the medians of the
//     per-round sums of wall time and FFmpeg's CPU, their ratios to quiet's,
//     the log's extra bytes a second of audio, and the reading of the log:
//       files=… rounds=… parse_ms_per_file=… quiet_wall_s=… quiet_wall_ratio=…
//       quiet_cpu_s=… quiet_cpu_ratio=… quiet_log_bytes_per_s=… blocks_… metadata_…
//     (a way the FFmpeg given cannot run is left out)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/ffmpeg/native_path.h"
#include "engine/ffmpeg/runner.h"
#include "engine/loudness/album.h"
#include "engine/loudness/measure.h"
#include "median.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace sonarelo;

namespace {

double since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// CPU seconds of every child waited for so far.
double childrenCpu() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int figure(const std::string& ffmpeg, int argc, char** argv) {
  for (int a = 0; a < argc; ++a) {
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(argv[a])) {
      const std::string ext = e.path().extension().string();
      if (ext == ".mp3" || ext == ".mp4") files.push_back(e.path().string());
    }
    std::sort(files.begin(), files.end());
    std::vector<MeasureRef> measures;
    std::size_t most = 0, total = 0;
    std::uint64_t blocks = 0;
    for (const std::string& f : files) {
      const MeasureResult m = measureFile(ffmpeg, f);
      if (!m) {
        std::fprintf(stderr, "%s: %s\n", f.c_str(), m.error().message.c_str());
        return 1;
      }
      measures.push_back(*m);
      most = std::max(most, (*m)->Blocks.bytes());
      total += (*m)->Blocks.bytes();
      blocks += (*m)->Blocks.blocks();
      std::printf("I=%.3f TP=%.3f bytes=%zu blocks=%llu file=%s\n", (*m)->I, (*m)->TP,
                  (*m)->Blocks.bytes(), static_cast<unsigned long long>((*m)->Blocks.blocks()),
                  fs::path(f).filename().string().c_str());
    }
    const AlbumLoudness album = albumLoudness(measures);
    std::printf(
        "album=%s files=%zu I=%.3f TP=%.3f bytes_max=%zu bytes_mean=%.0f blocks=%llu\n", argv[a],
        files.size(), album.I, album.TP, most,
        files.empty() ? 0.0 : static_cast<double>(total) / static_cast<double>(files.size()),
        static_cast<unsigned long long>(blocks));
  }
  return 0;
}

// The measuring pass's command with the meter's filter given.
std::vector<std::string> passArgs(const std::string& file, const char* filter) {
  std::vector<std::string> args = measureArgs(fileArgument(file).value_or(file));
  for (std::string& a : args) {
    if (a == kMeterFilter) a = filter;
  }
  return args;
}

int cost(const std::string& ffmpeg, int rounds, int argc, char** argv) {
  const std::vector<std::string> files(argv, argv + argc);
  // The pass as it was, as it is, and the other way FFmpeg has of giving
  // each block's loudness (in full precision, as frame metadata printed).
  const char* const filters[] = {
      "ebur128=peak=true:framelog=quiet", kMeterFilter,
      "ebur128=peak=true:framelog=quiet:metadata=1,ametadata=mode=print:key=lavfi.r128.M"};
  constexpr int kWays = 3;
  std::vector<double> wall[kWays], cpu[kWays], wallRatio[kWays], cpuRatio[kWays], parse;
  double logBytes[kWays] = {0, 0, 0}, seconds = 0;
  // A way this FFmpeg cannot run (a build without ametadata) is left out.
  bool runs[kWays] = {true, true, true};
  for (int way = 0; way < kWays; ++way) {
    runs[way] = !files.empty() && parseMeasure(run(ffmpeg, passArgs(files[0], filters[way])).text);
  }
  for (int r = 0; r < rounds; ++r) {
    double w[kWays] = {0, 0, 0}, c[kWays] = {0, 0, 0};
    for (int k = 0; k < kWays; ++k) {
      const int way = (k + r) % kWays;  // each round in another order
      if (!runs[way]) continue;
      for (const std::string& f : files) {
        const double cpu0 = childrenCpu();
        const Clock::time_point t0 = Clock::now();
        const RunResult out = run(ffmpeg, passArgs(f, filters[way]));
        w[way] += since(t0);
        c[way] += childrenCpu() - cpu0;
        if (r == 0) logBytes[way] += static_cast<double>(out.text.size());
        if (way == 1 && r == 0) {
          const Clock::time_point p0 = Clock::now();
          const MeasureResult m = parseMeasure(out.text);
          parse.push_back(since(p0) * 1000);
          if (m) seconds += (*m)->Duration;
        }
      }
    }
    for (int way = 0; way < kWays; ++way) {
      wall[way].push_back(w[way]), cpu[way].push_back(c[way]);
      wallRatio[way].push_back(w[way] / w[0]), cpuRatio[way].push_back(c[way] / c[0]);
    }
  }
  std::printf("files=%zu rounds=%d parse_ms_per_file=%.2f", files.size(), rounds,
              bench::median(parse));
  const char* const names[] = {"quiet", "blocks", "metadata"};
  for (int way = 0; way < kWays; ++way) {
    if (!runs[way]) continue;
    std::printf(
        " %s_wall_s=%.3f %s_wall_ratio=%.3f %s_cpu_s=%.3f %s_cpu_ratio=%.3f "
        "%s_log_bytes_per_s=%.0f",
        names[way], bench::median(wall[way]), names[way], bench::median(wallRatio[way]), names[way],
        bench::median(cpu[way]), names[way], bench::median(cpuRatio[way]), names[way],
        seconds > 0 ? (logBytes[way] - logBytes[0]) / seconds : 0.0);
  }
  std::printf("\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[2]) == "figure") return figure(argv[1], argc - 3, argv + 3);
  if (argc >= 5 && std::string(argv[2]) == "cost") {
    return cost(argv[1], std::atoi(argv[3]), argc - 4, argv + 4);
  }
  std::fprintf(stderr,
               "usage: album_bench FFMPEG figure FOLDER...\n"
               "       album_bench FFMPEG cost ROUNDS FILE...\n");
  return 2;
}
