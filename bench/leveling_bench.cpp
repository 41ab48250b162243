// Where the leveling's time goes beyond FFmpeg: every file of a corpus leveled
// by the engine (ProcessFile) and by the same encoding command run bare, file
// by file, interleaved (the order rotates every round), into the same output
// folder with no output file left from before. Two variants between them
// split the difference: the bare command with the runner's progress report
// added, and the runner alone (no temporary name, no rename). For each it
// takes the wall time, the CPU of FFmpeg (the children's user + system time)
// and the CPU of this process itself. With "existing", every run finds a file
// of the source's size at the output's name (an earlier leveled copy), and
// only the engine and the bare command are compared.
//
//   leveling_bench FFMPEG CORPUS_DIR ROUNDS [existing]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/ffmpeg/native_path.h"
#include "engine/ffmpeg/runner.h"
#include "engine/files/media.h"
#include "engine/level/level.h"
#include "engine/loudness/measure.h"
#include "engine/loudness/volume.h"
#include "median.h"
#include "spawn_bare.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::median;

namespace {

double cpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  auto s = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return s(u.ru_utime) + s(u.ru_stime);
}

struct Sample {
  double wall = 0, children = 0, self = 0;
};

Sample timed(const std::function<void()>& f) {
  const double c0 = cpuSeconds(RUSAGE_CHILDREN), s0 = cpuSeconds(RUSAGE_SELF);
  const auto t0 = Clock::now();
  f();
  Sample s;
  s.wall = std::chrono::duration<double>(Clock::now() - t0).count();
  s.children = cpuSeconds(RUSAGE_CHILDREN) - c0;
  s.self = cpuSeconds(RUSAGE_SELF) - s0;
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: leveling_bench FFMPEG CORPUS_DIR ROUNDS\n");
    return 2;
  }
  const std::string ffmpeg = argv[1];
  const int rounds = std::max(1, std::atoi(argv[3]));
  const bool existing = argc > 4 && std::string(argv[4]) == "existing";

  // The corpus's media files, as the program would collect them.
  std::vector<std::string> files;
  for (const std::string& f : sonarelo::collect({argv[2]}))
    files.push_back(sonarelo::nativePath(f));
  if (files.empty()) return 2;
  const fs::path work =
      fs::temp_directory_path() / ("sonarelo-leveling-" + std::to_string(getpid()));
  const std::string outDir = (work / "out").string();
  fs::create_directories(outDir);

  std::vector<sonarelo::MeasureRef> measures;
  for (const auto& f : files) {
    sonarelo::MeasureResult m = sonarelo::measureFile(ffmpeg, f);
    if (!m) {
      std::fprintf(stderr, "measuring %s failed\n", f.c_str());
      return 1;
    }
    measures.push_back(*m);
  }
  const sonarelo::LevelOptions options{100, true};

  using Variant = std::function<void(size_t)>;
  auto outOf = [&](size_t i) {
    return (fs::path(outDir) / fs::path(files[i]).filename()).string();
  };
  auto encode = [&](size_t i) {
    return sonarelo::encodeArgs(files[i], outOf(i),
                                sonarelo::gainFilter(sonarelo::GainFor(*measures[i], options).dB));
  };
  auto bare = [&](std::vector<std::string> head, size_t i) {
    const std::vector<std::string> args = encode(i);
    head.insert(head.end(), args.begin(), args.end());
    if (!bench::spawnBare(std::move(head))) std::fprintf(stderr, "bare run failed\n");
  };
  std::vector<std::pair<std::string, Variant>> variants = {
      {"ours (ProcessFile)",
       [&](size_t i) {
         if (!sonarelo::ProcessFile(ffmpeg, files[i], measures[i],
                                    sonarelo::Destination::intoFolder(outDir), options)) {
           std::fprintf(stderr, "leveling failed\n");
         }
       }},
      {"bare",
       [&](size_t i) {
         bare({ffmpeg, "-nostdin"}, i);
       }},
      {"bare + progress report",
       [&](size_t i) {
         bare({ffmpeg, "-nostdin", "-progress", "pipe:1", "-stats_period", "2"}, i);
       }},
      {"the runner alone", [&](size_t i) { (void)sonarelo::run(ffmpeg, encode(i)); }},
  };

  if (existing) variants.resize(2);

  // samples[variant][file][round]
  std::vector<std::vector<std::vector<Sample>>> samples(
      variants.size(), std::vector<std::vector<Sample>>(files.size()));
  for (int r = 0; r < rounds; ++r) {
    for (size_t i = 0; i < files.size(); ++i) {
      for (size_t k = 0; k < variants.size(); ++k) {
        const size_t v = (k + r + i) % variants.size();
        std::error_code ec;
        fs::remove(outOf(i), ec);  // every run starts with the same file, or none, there
        if (existing) fs::copy_file(files[i], outOf(i), ec);
        samples[v][i].push_back(timed([&] { variants[v].second(i); }));
      }
      std::fprintf(stderr, ".");
    }
  }
  std::fprintf(stderr, "\n");
  fs::remove_all(work);

  const size_t base = 1;  // bare
  std::printf("%zu files, %d rounds, %s; ratios to the bare command, medians over the rounds\n\n",
              files.size(), rounds,
              existing ? "an earlier copy at every output's name" : "no output file before a run");
  std::printf("%-28s %10s %24s %12s %12s\n", "file", "bare wall", "variant", "wall ratio",
              "FFmpeg CPU");
  for (size_t i = 0; i < files.size(); ++i) {
    std::vector<double> bw;
    for (const Sample& s : samples[base][i]) bw.push_back(s.wall);
    for (size_t v = 0; v < variants.size(); ++v) {
      if (v == base) continue;
      std::vector<double> wall, cpu;
      for (int r = 0; r < rounds; ++r) {
        wall.push_back(samples[v][i][r].wall / samples[base][i][r].wall);
        cpu.push_back(samples[v][i][r].children / samples[base][i][r].children);
      }
      std::printf("%-28s %8.2f s %24.24s %12.3f %12.3f\n",
                  fs::path(files[i]).filename().string().c_str(), median(bw),
                  variants[v].first.c_str(), median(wall), median(cpu));
    }
  }
  std::printf("\nthe whole corpus, per round (sums over the files):\n");
  std::printf("%-26s %10s %12s %12s %10s %16s\n", "variant", "wall", "wall ratio", "FFmpeg CPU",
              "CPU ratio", "own CPU / file");
  for (size_t v = 0; v < variants.size(); ++v) {
    std::vector<double> wall, cpu, wallRatio, cpuRatio, self;
    for (int r = 0; r < rounds; ++r) {
      Sample sum, sumBase;
      for (size_t i = 0; i < files.size(); ++i) {
        sum.wall += samples[v][i][r].wall;
        sum.children += samples[v][i][r].children;
        sum.self += samples[v][i][r].self;
        sumBase.wall += samples[base][i][r].wall;
        sumBase.children += samples[base][i][r].children;
      }
      wall.push_back(sum.wall);
      cpu.push_back(sum.children);
      self.push_back(sum.self / static_cast<double>(files.size()));
      wallRatio.push_back(sum.wall / sumBase.wall);
      cpuRatio.push_back(sum.children / sumBase.children);
    }
    const auto [lo, hi] = std::minmax_element(wallRatio.begin(), wallRatio.end());
    std::printf("%-26s %8.2f s %12.3f %10.2f s %10.3f %13.1f ms   (wall ratio %.3f to %.3f)\n",
                variants[v].first.c_str(), median(wall), median(wallRatio), median(cpu),
                median(cpuRatio), median(self) * 1000, *lo, *hi);
  }
  return 0;
}
