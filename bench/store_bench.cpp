// A measured library added again against measuring it the first time: the
// store of measures (engine/store) with the real FFmpeg.
//
//   store_bench FFMPEG [FILES] [WORKERS]
//     makes FILES short MP3s (default 1000; one 3-second tone, copied), then
//     measures them all as the front ends do (measureRemembered, WORKERS at a
//     time, default 6) with an empty store, saves it; then, as after a new
//     start, opens the store from its file and measures them all again and
//     saves. Prints both times and their ratio:
//       files=… first_s=… again_s=… ratio=… runs_again=0
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/ffmpeg/runner.h"
#include "engine/files/fsys.h"
#include "engine/run/worker_pool.h"
#include "engine/store/measure_store.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace sonarelo;

namespace {

double since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Measures every file through the store in use; the files that failed.
int measureAll(const std::string& ffmpeg, const std::vector<std::string>& files, int workers) {
  std::atomic<int> failed{0};
  HandOutInOrder(files.size(), workers, [&](size_t i) {
    if (!measureRemembered(ffmpeg, files[i])) ++failed;
  });
  saveMeasureStore();
  return failed.load();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: store_bench FFMPEG [FILES] [WORKERS]\n");
    return 2;
  }
  const std::string ffmpeg = argv[1];
  const int count = argc > 2 ? std::atoi(argv[2]) : 1000;
  const int workers = argc > 3 ? std::atoi(argv[3]) : 6;
  const fs::path work = fs::temp_directory_path() / ("store_bench." + std::to_string(::getpid()));
  fs::create_directories(work / "biblioteca");
  const std::string tone = (work / "tono.mp3").string();
  const RunResult made = run(
      ffmpeg, {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
               "sine=f=997:r=44100:d=3", "-ac", "2", "-c:a", "libmp3lame", "-b:a", "192k", tone});
  if (!fsys::fileSize(tone)) {
    std::fprintf(stderr, "store_bench: FFmpeg could not make the tone\n%s\n", made.text.c_str());
    return 1;
  }
  const std::string bytes = fsys::readFile(tone).bytes;
  std::vector<std::string> files;
  for (int i = 0; i < count; ++i) {
    files.push_back((work / "biblioteca" / ("pista " + std::to_string(i) + ".mp3")).string());
    fsys::writeFile(files.back(), bytes);
  }
  const std::string storeFile = (work / "cache" / "medidas.bin").string();

  useMeasureStore(std::make_shared<MeasureStore>(storeFile));
  auto t0 = Clock::now();
  const int failedFirst = measureAll(ffmpeg, files, workers);
  const double first = since(t0);

  // A new start: the store as its file holds it.
  t0 = Clock::now();
  useMeasureStore(std::make_shared<MeasureStore>(storeFile));
  const int failedAgain = measureAll(ffmpeg, files, workers);
  const double again = since(t0);

  std::printf(
      "files=%d workers=%d first_s=%.3f again_s=%.4f ratio=%.5f (1/%.0f) failed=%d "
      "store_bytes=%llu\n",
      count, workers, first, again, again / first, first / again, failedFirst + failedAgain,
      static_cast<unsigned long long>(fsys::fileSize(storeFile).value_or(0)));
  fs::remove_all(work);
  return failedFirst + failedAgain == 0 ? 0 : 1;
}
