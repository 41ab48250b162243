// The MP3 gain editor's exact write (mp3::writeWithGain, file to file, as the
// program levels an MP3 without re-encoding) over crafted files, against a
// file of as many zeros (the cheapest bytes there are: no sync, no tag):
//
//   lyrics3-chain   20-byte Lyrics3 v1 blocks end to end ("LYRICSBEGIN" +
//                   "LYRICSEND"), the tail scan's former worst case;
//   ff-bytes        0xFF bytes only: a frame sync at every byte, no header;
//   id3-junk        "ID3" at every fourth byte, never a whole tag header;
//   false-headers   a valid Layer III header every 4 bytes, none followed by
//                   the next frame of its stream;
//   free-maze       free-format headers of all 27 streams (version, layer,
//                   rate) spread so that none finds the next header of its
//                   stream within the longest free-format frame looked for:
//                   each costs a look at 8 KB.
//
// Each file starts with eight real frames (so that the editor takes it for an
// MP3). Times are medians of interleaved rounds; the ratio is the case's time
// over the zeros' (1 is as cheap as zeros).
//
//   mp3_worst_bench [MEGABYTES] [ROUNDS] [FOLDER]   (defaults: 32, 3, the current folder)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/files/fsys.h"
#include "engine/mp3/gain_editor.h"
#include "median.h"

using namespace sonarelo;
using Clock = std::chrono::steady_clock;

namespace {

std::string realFrames() {
  std::string f(417, '\x5A');
  f.replace(0, 4, "\xFF\xFB\x90\x00", 4);
  std::string all;
  for (int i = 0; i < 8; ++i) all += f;
  return all;
}

// size bytes: the real frames, pattern repeated whole (after a few zeros
// that make the count come out), then quiet bytes of zeros.
std::string filled(const std::string& pattern, std::size_t size, std::size_t quiet = 0) {
  std::string s = realFrames();
  const std::size_t room = size - quiet - s.size();
  s.reserve(size);
  s.append(room % pattern.size(), '\0');
  for (std::size_t i = 0; i < room / pattern.size(); ++i) s += pattern;
  s.append(quiet, '\0');
  return s;
}

std::string freeMaze(std::size_t size) {
  // One free-format header of each stream per stretch of 8,200 bytes, at
  // even spacing: the next one of its stream is 8,200 bytes on, past the
  // 8,192 the editor looks.
  std::vector<std::string> headers;
  for (const int version : {3, 2, 0}) {  // MPEG-1, 2, 2.5
    for (const int layer : {1, 2, 3}) {  // the bits of Layer III, II, I
      for (const int rate : {0, 1, 2}) {
        const char b1 = static_cast<char>(0xE0 | version << 3 | layer << 1 | 1);
        headers.push_back(std::string{'\xFF', b1, static_cast<char>(rate << 2), '\0'});
      }
    }
  }
  std::string stretch(8200, '\0');
  for (std::size_t i = 0; i < headers.size(); ++i) stretch.replace(i * 300, 4, headers[i]);
  // Zeros at the end: a header within 8 KB of the end would be taken for the
  // last frame, lasting to the end.
  return filled(stretch, size, 16 << 10);
}

double secondsOf(const std::string& folder, const std::string& src) {
  fsys::OwnFile out = fsys::createOwnFile(folder, ".mp3_worst_", ".mp3", false);
  if (!out) {
    std::fprintf(stderr, "mp3_worst_bench: cannot make a file in %s\n", folder.c_str());
    std::exit(1);
  }
  const auto t0 = Clock::now();
  const auto r = mp3::writeWithGain(src, out, 2);
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  fsys::removeFile(out.path());
  if (!r) {
    std::fprintf(stderr, "mp3_worst_bench: %s: %s\n", src.c_str(), r.error().message.c_str());
    std::exit(1);
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 32;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::string folder = argc > 3 ? argv[3] : ".";
  const std::size_t size = megabytes << 20;
  struct Case {
    const char* name;
    std::string bytes;
    std::string path;
    std::vector<double> times;
  };
  std::vector<Case> cases = {
      {"zeros", filled(std::string(1, '\0'), size), "", {}},
      {"lyrics3-chain", filled("LYRICSBEGINLYRICSEND", size), "", {}},
      {"ff-bytes", filled("\xFF", size), "", {}},
      {"id3-junk", filled("ID3\xFF", size), "", {}},
      {"false-headers", filled(std::string("\xFF\xFB\x90\x00", 4), size), "", {}},
      {"free-maze", freeMaze(size), "", {}},
  };
  for (Case& c : cases) {
    c.path = folder + "/mp3_worst_" + c.name + ".mp3";
    if (!fsys::writeFile(c.path, c.bytes)) {
      std::fprintf(stderr, "mp3_worst_bench: cannot write %s\n", c.path.c_str());
      return 1;
    }
    c.bytes.clear();
    c.bytes.shrink_to_fit();
  }
  for (int round = 0; round < rounds; ++round) {
    // Each round in another order, so that no case always follows another.
    for (std::size_t k = 0; k < cases.size(); ++k) {
      Case& c = cases[(k + static_cast<std::size_t>(round)) % cases.size()];
      c.times.push_back(secondsOf(folder, c.path));
    }
  }
  const double zeros = bench::median(cases[0].times);
  std::printf("| file (%zu MB, %d rounds) | seconds | against zeros |\n|---|---:|---:|\n",
              megabytes, rounds);
  for (const Case& c : cases) {
    const double t = bench::median(c.times);
    std::printf("| %s | %.3f | %.2f |\n", c.name, t, t / zeros);
    fsys::removeFile(c.path);
  }
  return 0;
}
