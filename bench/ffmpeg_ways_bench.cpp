// The program's measuring and leveling of a corpus against what a user could
// run instead with FFmpeg alone: the same ebur128 commands one after another,
// and the two-pass loudnorm method. Runs are interleaved (the order rotates
// every round) so the machine's drift cancels; the table gives medians, the
// ratios as medians of each round's own ratio.
//
//   ffmpeg_ways_bench FFMPEG CORPUS_DIR ROUNDS MARKDOWN_OUT
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/ffmpeg/runner.h"
#include "engine/level/level.h"
#include "engine/loudness/measure.h"
#include "engine/loudness/volume.h"
#include "engine/run/worker_pool.h"
#include "median.h"
#include "spawn_bare.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::median;

namespace {

std::string ffmpeg;

// Runs FFmpeg bare: standard input and output to the null device, standard
// error to errFile (or the null device). True on exit status 0.
bool bare(const std::vector<std::string>& args, const std::string& errFile = "/dev/null") {
  std::vector<std::string> all = {ffmpeg, "-nostdin"};
  all.insert(all.end(), args.begin(), args.end());
  return bench::spawnBare(std::move(all), errFile);
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One of the program's own commands (measureArgs, encodeArgs) with another
// audio filter in place of its own: the FFmpeg-only ways read and write the same
// streams with the same codecs, only the filter differs.
std::vector<std::string> withFilter(std::vector<std::string> args, const std::string& filter) {
  const auto af = std::find(args.begin(), args.end(), "-af");
  if (af != args.end() && af + 1 != args.end()) af[1] = filter;
  return args;
}

// loudnorm's first pass: its measured values, as its JSON block gives them.
std::map<std::string, std::string> loudnormMeasure(const std::string& src, const std::string& log) {
  bare(withFilter(sonarelo::measureArgs(src), "loudnorm=I=-14:TP=-1:LRA=11:print_format=json"),
       log);
  std::map<std::string, std::string> v;
  const std::string text = readAll(log);
  static const std::regex field(
      "\"(input_i|input_tp|input_lra|input_thresh|target_offset)\"\\s*:\\s*\"([^\"]*)\"");
  for (std::sregex_iterator it(text.begin(), text.end(), field), end; it != end; ++it) {
    v[(*it)[1]] = (*it)[2];
  }
  return v;
}

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

long peakKB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: ffmpeg_ways_bench FFMPEG CORPUS_DIR ROUNDS MARKDOWN_OUT\n");
    return 2;
  }
  ffmpeg = argv[1];
  const fs::path corpus = argv[2];
  const int rounds = std::max(1, std::atoi(argv[3]));
  const std::string markdown = argv[4];

  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(corpus)) {
    const std::string p = e.path().string();
    if (e.is_regular_file() && (p.ends_with(".mp3") || p.ends_with(".mp4"))) files.push_back(p);
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) return 2;
  const fs::path work =
      fs::temp_directory_path() / ("sonarelo-ffmpeg-ways-" + std::to_string(getpid()));
  fs::create_directories(work / "out");
  const std::string log = (work / "log.txt").string();
  auto outPath = [&](const std::string& src) {
    return (work / "out" / fs::path(src).filename()).string();
  };

  const int logical = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const int programWorkers = std::clamp(logical / 2, 1, 4);
  const int twoWorkers = 2;

  // The measures the program's leveling starts from (it measured at adding).
  std::vector<sonarelo::MeasureRef> measures(files.size());
  std::vector<std::map<std::string, std::string>> passOne(files.size());

  using Task = std::function<void()>;
  auto ourMeasuring = [&](int workers) -> Task {
    return [&, workers] {
      sonarelo::HandOutInOrder(files.size(), workers, [&](size_t i) {
        measures[i] = sonarelo::measureFile(ffmpeg, files[i]).value_or(nullptr);
      });
    };
  };
  const std::map<std::string, Task> measuring = {
      {"a ours, 1 worker", ourMeasuring(1)},
      {"b ours, 2 workers", ourMeasuring(twoWorkers)},
      {"c ebur128 commands, one after another",
       [&] {
         // The program's own measuring command, less what the runner adds.
         for (const auto& f : files) bare(sonarelo::measureArgs(f));
       }},
      {"e ebur128 commands, two at a time",
       [&] {
         // What this machine gives two FFmpeg processes at once: the
         // reference for the program's own scaling.
         sonarelo::HandOutInOrder(files.size(), twoWorkers,
                                  [&](size_t i) { bare(sonarelo::measureArgs(files[i])); });
       }},
      {"d loudnorm first pass",
       [&] {
         for (size_t i = 0; i < files.size(); ++i) passOne[i] = loudnormMeasure(files[i], log);
       }},
  };
  const double target = 100;
  const std::map<std::string, Task> leveling = {
      {"a ours",
       [&] {
         for (size_t i = 0; i < files.size(); ++i) {
           (void)sonarelo::ProcessFile(ffmpeg, files[i], measures[i],
                                       sonarelo::Destination::intoFolder((work / "out").string()),
                                       {target, true});
         }
       }},
      {"b loudnorm second pass",
       [&] {
         for (size_t i = 0; i < files.size(); ++i) {
           auto& m = passOne[i];
           const std::string filter = "loudnorm=I=-14:TP=-1:LRA=11:measured_I=" + m["input_i"] +
                                      ":measured_TP=" + m["input_tp"] +
                                      ":measured_LRA=" + m["input_lra"] +
                                      ":measured_thresh=" + m["input_thresh"] +
                                      ":offset=" + m["target_offset"] + ":linear=true";
           bare(sonarelo::encodeArgs(files[i], outPath(files[i]), filter));
         }
       }},
      {"c the same encodings, bare",
       [&] {
         for (size_t i = 0; i < files.size(); ++i) {
           const sonarelo::Gain g = sonarelo::GainFor(*measures[i], {target, true});
           bare(sonarelo::encodeArgs(files[i], outPath(files[i]), sonarelo::gainFilter(g.dB)));
         }
       }},
  };

  std::map<std::string, std::vector<double>> times;
  long memMeasuring = 0, memLeveling = 0;
  const long memStart = peakKB();
  for (int r = 0; r < rounds; ++r) {
    for (const auto* group : {&measuring, &leveling}) {
      std::vector<std::pair<std::string, Task>> order(group->begin(), group->end());
      std::rotate(order.begin(), order.begin() + (r % order.size()), order.end());
      for (const auto& [name, task] : order) {
        // Leveling needs the measures of both methods; they come first in round 0.
        // Every leveling starts with an empty output folder: otherwise the
        // first run of a round writes new files and the others overwrite.
        if (group == &leveling) {
          for (const auto& e : fs::directory_iterator(work / "out")) fs::remove(e.path());
        }
        const auto t0 = Clock::now();
        task();
        times[(group == &measuring ? "measuring: " : "leveling: ") + name].push_back(
            seconds(Clock::now() - t0));
        std::fprintf(stderr, ".");
      }
      (group == &measuring ? memMeasuring : memLeveling) = peakKB();
    }
  }
  std::fprintf(stderr, "\n");
  fs::remove_all(work);

  // Per round: each round ran every task once, close together in time, so the
  // ratio of one round's two times is free of the drift between rounds.
  using Series = std::vector<double>;
  auto t = [&](const std::string& k) { return times[k]; };
  auto plus = [](const Series& a, const Series& b) {
    Series s(a.size());
    for (size_t r = 0; r < a.size(); ++r) s[r] = a[r] + b[r];
    return s;
  };
  const Series ours1 = t("measuring: a ours, 1 worker"), ours2 = t("measuring: b ours, 2 workers");
  const Series ebur = t("measuring: c ebur128 commands, one after another");
  const Series ebur2 = t("measuring: e ebur128 commands, two at a time");
  const Series ln1 = t("measuring: d loudnorm first pass");
  const Series levOurs = t("leveling: a ours"), ln2 = t("leveling: b loudnorm second pass");
  const Series levBare = t("leveling: c the same encodings, bare");
  const Series oursProgram = programWorkers >= 2 ? ours2 : ours1;

  std::ostringstream md;
  char line[1024];
  md << "| what | ours | theirs | ratio (ours / theirs) | ratio per round | target |\n"
        "|---|---|---|---|---|---|\n";
  auto row = [&](const char* what, const Series& ours, const Series& theirs, const char* goal) {
    Series ratios(ours.size());
    for (size_t r = 0; r < ours.size(); ++r) ratios[r] = ours[r] / theirs[r];
    const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
    std::snprintf(line, sizeof line, "| %s | %.1f s | %.1f s | %.3f | %.3f to %.3f | %s |\n", what,
                  median(ours), median(theirs), median(ratios), *lo, *hi, goal);
    md << line;
  };
  row("measuring, 1 worker, vs the same ebur128 commands one after another", ours1, ebur, "≤ 1.03");
  char goal[64];
  std::snprintf(goal, sizeof goal, "≤ %.3f (1/2 within 15 %%)", 1.15 / 2);
  row("measuring, 2 workers, vs the same ebur128 commands", ours2, ebur, goal);
  row("measuring, 2 workers, vs the same ebur128 commands two at a time", ours2, ebur2, "≤ 1.03");
  row("the machine itself: ebur128 commands two at a time vs one after another", ebur2, ebur,
      "0.5 with two free cores");
  row("measuring (the program's worker count) vs loudnorm's first pass", oursProgram, ln1, "—");
  row("leveling vs the same encoding commands run bare", levOurs, levBare, "≤ 1.03");
  row("leveling vs loudnorm's second pass", levOurs, ln2, "—");
  row("measuring + leveling vs ebur128 + encoding as two bare commands per file",
      plus(oursProgram, levOurs), plus(ebur, levBare), "—");
  row("measuring + leveling vs the two-pass loudnorm method", plus(oursProgram, levOurs),
      plus(ln1, ln2), "≤ 1");
  std::snprintf(
      line, sizeof line,
      "\n%zu files, %d rounds; times and ratios are medians (the ratio's median is taken over the "
      "rounds, each round's ratio from two runs close in time). %d logical processors (the program "
      "would use %d worker%s). Peak memory of the bench process: %ld KB at start, %ld KB after "
      "measuring, %ld KB after leveling.\n",
      files.size(), rounds, logical, programWorkers, programWorkers == 1 ? "" : "s", memStart,
      memMeasuring, memLeveling);
  md << line;
  std::fputs(md.str().c_str(), stdout);
  std::ofstream(markdown) << md.str();
  // For the measuring through the window, which bench/run adds after.
  std::ofstream(markdown + ".ebur128") << median(ebur) << "\n";
  return 0;
}
