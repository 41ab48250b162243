// An album's loudness: the 400 ms blocks of all its files gated together,
// from the few hundred bytes each file's measure keeps of them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ffmpeg/native_path.h"
#include "engine/ffmpeg/runner.h"
#include "engine/loudness/album.h"
#include "engine/loudness/measure.h"
#include "engine/store/measure_store.h"
#include "support/media_files.h"
#include "support/programs.h"
#include "support/temp_dir.h"

using namespace sonarelo;
using sonarelo::test::TempDir;

namespace {

constexpr double kMinusInf = -std::numeric_limits<double>::infinity();

double energy(double lufs) {
  return std::pow(10.0, (lufs + 0.691) / 10.0);
}

// BS.1770's gating over every block itself, at full precision: what the
// histograms must come within 0.05 LU of.
double exactGating(const std::vector<std::vector<double>>& files) {
  auto mean = [&](double gate) {
    double sum = 0, n = 0;
    for (const auto& f : files) {
      for (const double b : f) {
        if (b > gate) sum += energy(b), ++n;
      }
    }
    return n == 0 ? kMinusInf : -0.691 + 10 * std::log10(sum / n);
  };
  const double absolute = mean(-70);
  return std::isinf(absolute) ? kMinusInf : mean(std::max(-70.0, absolute - 10));
}

// n blocks around lufs, spread evenly by up to spread LU either way.
std::vector<double> blocksAround(double lufs, std::size_t n, double spread, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> d(-spread, spread);
  std::vector<double> v(n);
  for (double& b : v) b = lufs + d(random);
  return v;
}

std::vector<double> joined(std::vector<std::vector<double>> parts) {
  std::vector<double> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

double pooled(const std::vector<std::vector<double>>& files) {
  std::vector<BlockHistogram> h;
  for (const auto& f : files) h.push_back(BlockHistogram::of(f));
  std::vector<const BlockHistogram*> p;
  for (const auto& x : h) p.push_back(&x);
  return pooledLoudness(p);
}

// The pooled gating of the histograms against the exact gating of the very
// blocks, on tables of blocks of known loudness.
TEST(AlbumLoudness, PoolsTheBlocksOfAllFilesAsExactGatingDoes) {
  struct Case {
    const char* name;
    std::vector<std::vector<double>> files;
    double expected;  // the figure itself, where it is known without gating; NaN when not
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {"one file alone", {blocksAround(-14.3, 2400, 6, 1)}, nan},
      {"one steady file", {std::vector<double>(500, -18.27)}, -18.27},
      // The quiet file's blocks are more than 10 LU below the pool's mean:
      // the relative gate leaves them out, and the album is the loud file's
      // loudness. Averaging the files' figures would give -14.
      {"a quiet file gated out",
       {std::vector<double>(6000, -8), std::vector<double>(600, -20)},
       -8},
      // Within 10 LU of the mean, the quieter file counts by its blocks.
      {"files of unequal loudness and length",
       {std::vector<double>(97, -8), std::vector<double>(57, -13)},
       -0.691 + 10 * std::log10((97 * energy(-8) + 57 * energy(-13)) / 154)},
      {"silence below -70 never counts",
       {joined({std::vector<double>(300, -120.7), std::vector<double>(200, -75),
                std::vector<double>(100, -16)}),
        std::vector<double>(50, -70)},
       -16},
      {"only silence", {std::vector<double>(300, -120.7), {}}, kMinusInf},
      {"no files", {}, kMinusInf},
      {"blocks across the whole range",
       {blocksAround(-35, 3000, 34.9, 2), blocksAround(-10, 2000, 20, 3), blocksAround(5, 90, 4, 4)},
       nan},
      {"a relative gate in a crowd of blocks",
       {blocksAround(-20, 4000, 3, 5), blocksAround(-31, 4000, 3, 6), blocksAround(-9, 300, 1, 7)},
       nan},
      {"many tracks of a live album",
       [] {
         std::vector<std::vector<double>> f;
         for (unsigned k = 0; k < 40; ++k) f.push_back(blocksAround(-12.0 - (k % 9), 1800, 8, 10 + k));
         return f;
       }(),
       nan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double exact = exactGating(c.files);
    const double got = pooled(c.files);
    if (std::isinf(exact)) {
      EXPECT_EQ(got, kMinusInf);
    } else {
      EXPECT_NEAR(got, exact, 0.05);
    }
    if (!std::isnan(c.expected)) {
      if (std::isinf(c.expected)) {
        EXPECT_EQ(exact, c.expected);
      } else {
        EXPECT_NEAR(exact, c.expected, 1e-9) << "the table itself";
      }
    }
  }
}

// The album's peak is its files' highest; a file without one, or none at
// all, leaves it at minus infinity.
TEST(AlbumLoudness, ThePeakIsTheHighestOfTheFiles) {
  auto measure = [](double TP, double lufs) {
    Measure m;
    m.TP = TP;
    m.Blocks = BlockHistogram::of(std::vector<double>(100, lufs));
    return std::make_shared<const Measure>(m);
  };
  const std::vector<MeasureRef> album = {measure(-3.2, -10), nullptr, measure(-0.4, -10),
                                         measure(kMinusInf, -10)};
  const AlbumLoudness a = albumLoudness(album);
  EXPECT_EQ(a.TP, -0.4);
  EXPECT_NEAR(a.I, -10, 1e-9);
  EXPECT_EQ(albumLoudness({}).TP, kMinusInf);
  EXPECT_EQ(albumLoudness({}).I, kMinusInf);
}

// The bytes a histogram takes do not grow with the file's length, only with
// the levels its blocks reach; 10,000 files of music cost a few MB.
TEST(BlockHistogramMemory, StaysSmallWhateverTheLength) {
  // Four minutes of blocks spread over 40 LU, as a song with a quiet intro.
  const BlockHistogram song = BlockHistogram::of(blocksAround(-16, 2400, 20, 11));
  EXPECT_LE(song.bytes(), 1000u);
  EXPECT_LE(10'000 * (song.bytes() + sizeof(BlockHistogram) + 64), 12'000'000u) << "a few MB";
  // Ten hours of the same: more blocks a level, no more levels.
  const BlockHistogram day = BlockHistogram::of(blocksAround(-16, 360'000, 20, 12));
  EXPECT_EQ(day.blocks(), 360'000u);
  EXPECT_LE(day.bytes(), 1400u);
  // Every level there is, each with a huge count: the bound itself.
  std::vector<double> every;
  for (int k = BlockHistogram::kLowest; k <= BlockHistogram::kHighest; ++k) {
    every.insert(every.end(), 200, k * BlockHistogram::kStep);
  }
  every.insert(every.end(), 1'000'000, -14.0);
  every.push_back(1e9);  // past the top: counted at the top
  const BlockHistogram all = BlockHistogram::of(every);
  EXPECT_EQ(all.blocks(), every.size());
  EXPECT_LE(all.bytes(), BlockHistogram::kMaxBytes);
}

// A histogram's stored form gives back the same blocks; any bytes of
// another shape are refused.
TEST(BlockHistogramForm, GivesBackWhatItHoldsAndRefusesTheRest) {
  const BlockHistogram h =
      BlockHistogram::of(
          joined({std::vector<double>(3, -120.7), {-20.04}, {-20.06, -19.96, -69.98, 29.99, 31}}))
          .raised(-2.5);
  std::vector<std::pair<double, std::uint64_t>> levels;
  h.forEach([&](double lufs, std::uint64_t n) { levels.emplace_back(lufs, n); });
  ASSERT_EQ(levels.size(), 4u);
  EXPECT_NEAR(levels[0].first, -69.9 - 2.5, 1e-9);
  EXPECT_EQ(levels[0].second, 1u);
  EXPECT_NEAR(levels[1].first, -20.1 - 2.5, 1e-9);
  EXPECT_EQ(levels[1].second, 1u);
  EXPECT_NEAR(levels[2].first, -20.0 - 2.5, 1e-9);
  EXPECT_EQ(levels[2].second, 2u);
  EXPECT_NEAR(levels[3].first, 30.0 - 2.5, 1e-9);
  EXPECT_EQ(levels[3].second, 2u);

  const std::optional<BlockHistogram> back = BlockHistogram::decode(h.offset(), h.encoded());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, h);
  EXPECT_TRUE(BlockHistogram::decode(0, ""));

  struct Case {
    const char* name;
    double offset;
    std::string bytes;
  };
  const Case bad[] = {
      {"a level twice", 0, std::string("\x05\x01\x00\x01", 4)},
      {"past the highest level", 0, std::string("\x80\x08\x01", 3)},
      {"a count of none", 0, std::string("\x05\x00", 2)},
      {"a number cut short", 0, std::string("\x05\x81", 2)},
      {"a level without its count", 0, std::string("\x05", 1)},
      {"a number written long", 0, std::string("\x85\x00\x01", 3)},
      {"a number past any count", 0, std::string("\x05\xff\xff\xff\xff\x7f", 6)},
      {"an offset not a number", std::nan(""), std::string("\x05\x01", 2)},
      {"an offset past reason", 2000, std::string("\x05\x01", 2)},
      {"more bytes than any histogram", 0, std::string(BlockHistogram::kMaxBytes + 2, '\x01')},
  };
  for (const Case& c : bad) {
    EXPECT_FALSE(BlockHistogram::decode(c.offset, c.bytes)) << c.name;
  }
}

// The measuring pass keeps every block the meter printed above the absolute
// gate, and the summary's figures as they were.
TEST(ParseAnalysis, KeepsTheBlocksOfTheMeter) {
  std::string log = "  Stream #0:0: Audio: mp3, 44100 Hz, stereo, fltp, 128 kb/s\n";
  for (const char* m : {"-120.7", "-120.7", "-120.7", "-20.1", " -9.5", "-75.0", "-20.1"}) {
    log += std::string("[Parsed_ebur128_0 @ 0x55] t: 0.4   TARGET:-23 LUFS    M:") + m +
           " S:-120.7     I: -70.0 LUFS       LRA:   0.0 LU  FTPK: -24.3 dBFS  TPK: -24.3 dBFS\n";
  }
  log +=
      "[Parsed_ebur128_0 @ 0x55] Summary:\n\n  Integrated loudness:\n    I:         -14.7 LUFS\n"
      "    Threshold: -24.9 LUFS\n\n  Loudness range:\n    LRA:         2.0 LU\n\n"
      "  True peak:\n    Peak:       -1.5 dBFS";
  const MeasureResult r = parseMeasure(log);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ((*r)->I, -14.7);
  EXPECT_EQ((*r)->TP, -1.5);
  EXPECT_EQ((*r)->LRA, 2.0);
  EXPECT_EQ((*r)->Blocks, BlockHistogram::of(std::vector<double>{-20.1, -9.5, -20.1}));
  EXPECT_EQ((*r)->Blocks.blocks(), 3u);
}

class RealAlbum : public ::testing::Test {
 protected:
  void SetUp() override {
    NEED_REAL_FFMPEG(!testsupport::realFFmpeg().empty() && !testsupport::mediaFFmpeg().empty());
    ffmpeg = testsupport::realFFmpeg();
  }
  std::string ffmpeg;
  TempDir tmp;
};

// FFmpeg's own integrated loudness of the files joined end to end, each
// resampled to 48 kHz: one program made of the album. Its summary rounds to
// 0.1 LU; the meter's running figure on the last frame has it in full.
double joinedLoudness(const std::vector<std::string>& files) {
  std::vector<std::string> args = {"-hide_banner", "-nostats"};
  std::string graph, inputs;
  for (std::size_t k = 0; k < files.size(); ++k) {
    args.insert(args.end(), {"-i", nativePath(files[k])});
    const std::string n = std::to_string(k);
    graph +=
        "[" + n + ":a]aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo[a" + n + "];";
    inputs += "[a" + n + "]";
  }
  graph += inputs + "concat=n=" + std::to_string(files.size()) +
           ":v=0:a=1,ebur128=framelog=quiet:metadata=1,ametadata=mode=print:key=lavfi.r128.I[out]";
  args.insert(args.end(), {"-filter_complex", graph, "-map", "[out]", "-f", "null", "-"});
  const std::string text = testsupport::runMediaFFmpeg(args).text;
  static constexpr std::string_view kKey = "lavfi.r128.I=";
  const std::size_t at = text.rfind(kKey);
  if (at == std::string::npos) return std::nan("");
  return std::strtod(text.c_str() + at + kKey.size(), nullptr);
}

// A real album of tracks of unequal loudness and length, one of them at
// another rate: its figure is FFmpeg's of the tracks joined into one (which
// also gates the few blocks that span two tracks: the tracks are long enough
// for those to count little), and each track alone is its own loudness. The tracks' own figures are
// those of the meter without its values every 100 ms.
TEST_F(RealAlbum, IsTheLoudnessOfItsTracksJoined) {
  using testsupport::Tone;
  struct Track {
    const char* name;
    Tone tone;
  };
  const Track tracks[] = {
      {"1 alto.mp3", {.dBFS = -8, .rate = 44100, .seconds = 30}},
      {"2 medio.mp3", {.dBFS = -13, .rate = 32000, .seconds = 12}},
      {"3 corto.mp4", {.dBFS = -11, .rate = 48000, .seconds = 6}},
      {"4 bajo.mp3", {.dBFS = -22, .rate = 48000, .seconds = 4}},
  };
  std::vector<std::string> paths;
  std::vector<MeasureRef> measures;
  for (const Track& t : tracks) {
    SCOPED_TRACE(t.name);
    paths.push_back(tmp.full(t.name));
    ASSERT_TRUE(testsupport::makeTone(paths.back(), t.tone));
    const MeasureResult m = measureFile(ffmpeg, paths.back());
    ASSERT_TRUE(m) << m.error().message;
    measures.push_back(*m);

    const MeasureResult quiet = parseMeasure(
        run(ffmpeg, measureArgs(nativePath(paths.back()), "ebur128=peak=true:framelog=quiet"))
            .text);
    ASSERT_TRUE(quiet) << quiet.error().message;
    EXPECT_EQ((*m)->I, (*quiet)->I);
    EXPECT_EQ((*m)->TP, (*quiet)->TP);
    EXPECT_EQ((*m)->LRA, (*quiet)->LRA);
    EXPECT_EQ((*m)->SampleRate, (*quiet)->SampleRate);
    EXPECT_FALSE((*m)->Blocks.empty());
    EXPECT_NEAR(albumLoudness({&measures.back(), 1}).I, (*m)->I, 0.05) << "alone";
  }
  const AlbumLoudness album = albumLoudness(measures);
  const double whole = joinedLoudness(paths);
  ASSERT_FALSE(std::isnan(whole));
  EXPECT_NEAR(album.I, whole, 0.1);
  // Far from what averaging the tracks' figures gives: the quiet track is
  // gated out, the others count by their length.
  EXPECT_NEAR(album.I, -9.1, 0.3);
  double highest = kMinusInf;
  for (const MeasureRef& m : measures) highest = std::max(highest, m->TP);
  EXPECT_EQ(album.TP, highest);
}

// A file whose audio changes format midway is measured whole in a second
// pass: its blocks are those of every piece, and alone it is its own loudness.
TEST_F(RealAlbum, AFileMeasuredWholeKeepsTheBlocksOfEveryPiece) {
  using testsupport::Tone;
  const std::string path = tmp.full("unido.mp3");
  ASSERT_TRUE(testsupport::makeJoinedMp3(
      path, {{.dBFS = -9, .rate = 44100, .seconds = 4},
             {.dBFS = -19, .rate = 22050, .channels = 1, .seconds = 5}}));
  const MeasureResult m = measureFile(ffmpeg, path);
  ASSERT_TRUE(m) << m.error().message;
  EXPECT_GT((*m)->Blocks.blocks(), 80u);
  const MeasureRef alone[] = {*m};
  EXPECT_NEAR(albumLoudness(alone).I, (*m)->I, 0.05);
}

// A file leveled by exact steps keeps its blocks moved by the same gain;
// those lowered past the absolute gate no longer count, however quiet the
// rest (a relative gate below -70 LUFS lets none of them back in).
TEST(AlbumLoudness, StepsMoveEveryBlock) {
  Measure m;
  m.I = -20;
  m.Blocks = BlockHistogram::of(std::vector<double>(40, -20.0));
  const Measure up = measureAfterSteps(m, 3);
  const MeasureRef album[] = {std::make_shared<const Measure>(up)};
  EXPECT_NEAR(albumLoudness(album).I, up.I, 1e-9);

  Measure quiet;
  quiet.I = -64;
  quiet.Blocks = BlockHistogram::of(
      joined({std::vector<double>(100, -61.99), std::vector<double>(100, -67.99)}));
  const Measure down = measureAfterSteps(quiet, -2);  // by 3.01 dB: to -65 and -71
  const BlockHistogram* lowered[] = {&down.Blocks};
  EXPECT_NEAR(pooledLoudness(lowered), -62 - 3.0103, 1e-6);
}

}  // namespace
