// The MP3 gain editor timed in-process, and the error of a leveled copy
// against the exact gain: the two measurements of bench/lossless.sh that need
// the engine itself or more arithmetic than a script does quickly.
//
//   lossless_bench edit SOURCE STEPS OUT
//     writes OUT, SOURCE with every global_gain raised by STEPS, as the program
//     does (mp3::writeWithGain into its own file, from file to file), and
//     prints the seconds it took; then the same edit again over the file
//     held in memory (mp3::editInMemory, the reading left out), its seconds,
//     and what the editor reports:
//       write_s=… memory_s=… frames=… clamped=… same=1
//     (same: both ways gave the same bytes).
//
//   lossless_bench ser FFMPEG REFERENCE COPY STEPS
//     decodes both with FFmpeg's float MP3 decoder (-c:a mp3float, -f f32le)
//     and compares COPY with REFERENCE × 2^(STEPS/4), sample by sample:
//       ser_db=… max_error=… samples=… copy_samples=… differing=…
//     ser_db is 10·log10(Σ ref² / Σ (copy − ref)²); "inf" when no sample differs.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/files/fsys.h"
#include "engine/mp3/gain_editor.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace sonarelo;

namespace {

double since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

int edit(const std::string& source, int steps, const std::string& out) {
  const fs::path target = fs::absolute(out);
  fsys::OwnFile file = fsys::createOwnFile(target.parent_path().string(), ".edit-", ".mp3", false);
  if (!file) {
    std::fprintf(stderr, "lossless_bench: cannot make a file beside %s\n", out.c_str());
    return 1;
  }
  const auto t0 = Clock::now();
  const auto report = mp3::writeWithGain(source, file, steps);
  const double writeSeconds = since(t0);
  if (!report) {
    std::fprintf(stderr, "lossless_bench: the editor refused %s\n", source.c_str());
    return 1;
  }
  if (fsys::placeFile(target.string(), file) != fsys::ReplaceOutcome::Replaced) {
    std::fprintf(stderr, "lossless_bench: cannot put the copy at %s\n", out.c_str());
    return 1;
  }

  std::ifstream in(source, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto t1 = Clock::now();
  const mp3::EditedBytes edited = mp3::editInMemory(bytes, steps);
  const double memorySeconds = since(t1);

  std::ifstream back(target, std::ios::binary);
  const std::string onDisk((std::istreambuf_iterator<char>(back)), std::istreambuf_iterator<char>());
  std::printf("write_s=%.6f memory_s=%.6f frames=%llu clamped=%llu same=%d\n", writeSeconds,
              memorySeconds, static_cast<unsigned long long>(report->frames),
              static_cast<unsigned long long>(report->clamped), onDisk == edited.bytes ? 1 : 0);
  return 0;
}

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (const char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::FILE* decode(const std::string& ffmpeg, const std::string& file) {
  const std::string cmd = quoted(ffmpeg) + " -nostdin -v error -c:a mp3float -i " + quoted(file) +
                          " -f f32le -";
  return popen(cmd.c_str(), "r");
}

int ser(const std::string& ffmpeg, const std::string& reference, const std::string& copy,
        int steps) {
  std::FILE* a = decode(ffmpeg, reference);
  std::FILE* b = decode(ffmpeg, copy);
  if (!a || !b) return 1;
  const double scale = std::exp2(steps / 4.0);
  std::vector<float> x(65536), y(65536);
  double signal = 0, error = 0, maxError = 0;
  unsigned long long na = 0, nb = 0, differing = 0;
  for (;;) {
    const size_t ra = std::fread(x.data(), sizeof(float), x.size(), a);
    const size_t rb = std::fread(y.data(), sizeof(float), y.size(), b);
    na += ra;
    nb += rb;
    const size_t n = std::min(ra, rb);
    for (size_t i = 0; i < n; ++i) {
      const double want = x[i] * scale;
      const double e = y[i] - want;
      signal += want * want;
      error += e * e;
      if (e != 0) ++differing;
      maxError = std::max(maxError, std::abs(e));
    }
    if (ra == 0 && rb == 0) break;
  }
  const int sa = pclose(a), sb = pclose(b);
  if (sa != 0 || sb != 0) {
    std::fprintf(stderr, "lossless_bench: FFmpeg could not decode both files\n");
    return 1;
  }
  std::ostringstream s;
  if (error == 0) {
    s << "inf";
  } else {
    s.precision(2);
    s << std::fixed << 10 * std::log10(signal / error);
  }
  std::printf("ser_db=%s max_error=%.3g samples=%llu copy_samples=%llu differing=%llu\n",
              s.str().c_str(), maxError, na, nb, differing);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 4 && a[0] == "edit") return edit(a[1], std::atoi(a[2].c_str()), a[3]);
  if (a.size() == 5 && a[0] == "ser") return ser(a[1], a[2], a[3], std::atoi(a[4].c_str()));
  std::fprintf(stderr,
               "usage: lossless_bench edit SOURCE STEPS OUT\n"
               "       lossless_bench ser FFMPEG REFERENCE COPY STEPS\n");
  return 2;
}
