// Leveling by album: which files make an album, the figures it is leveled
// from, and the plan of each of its files: one gain for all, the volume each
// reaches its own.
#include "engine/level/albums.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "base/numfmt.h"

using namespace sonarelo;

namespace {

constexpr double kNegInf = -std::numeric_limits<double>::infinity();
constexpr double kStep = 1.5051499783199060;

// A measured file whose blocks all sit at one loudness: blocks of 100 ms.
MeasureRef steady(double lufs, double tp, int blocks) {
  auto m = std::make_shared<Measure>();
  m->I = lufs;
  m->TP = tp;
  m->Silent = lufs < -69;
  m->Blocks = BlockHistogram::of(std::vector<double>(static_cast<size_t>(blocks), lufs));
  return m;
}

TEST(Albums, TheFilesOfOneFolderLetterCaseAside) {
  const std::vector<std::string> paths = {
      "C:\\Música\\Disco 1\\a.mp3", "C:\\Música\\Disco 2\\a.mp3", "c:\\música\\DISCO 1\\b.mp3",
      "C:/Música/Disco 1/c.m4a",    "C:\\Música\\d.mp3",          "C:\\Música\\Disco 2\\b.mp3"};
  const MeasureRef m = steady(-20, -3, 50);
  const std::vector<MeasureRef> measures = {m, m, m, nullptr, m, nullptr};
  const Albums albums = groupAlbums(paths, measures);
  ASSERT_EQ(albums.albums.size(), 3u);
  EXPECT_EQ(albums.of, (std::vector<size_t>{0, 1, 0, 0, 2, 1}));
  EXPECT_EQ(albums.albums[0].files, 3u);
  EXPECT_EQ(albums.albums[0].unmeasured, 1u);
  EXPECT_EQ(albums.albums[1].files, 2u);
  EXPECT_EQ(albums.albums[2].files, 1u);
  EXPECT_EQ(albums.leftShort(), 2) << "two albums leveled without a file";

  // A sounding file whose blocks are unknown cannot be pooled: its album's
  // files go by their own measures.
  auto noBlocks = std::make_shared<Measure>(*steady(-20, -3, 50));
  noBlocks->Blocks = BlockHistogram();
  const Albums unknown =
      groupAlbums({"C:\\x\\a.mp3", "C:\\x\\b.mp3"}, {steady(-20, -3, 50), noBlocks});
  EXPECT_FALSE(unknown.albums[0].basis().has_value());

  // An album of which no file was measured has nothing to level from.
  const Albums none = groupAlbums({"C:\\x\\a.mp3", "C:\\x\\b.mp3"}, {nullptr, nullptr});
  EXPECT_FALSE(none.albums[0].basis().has_value());
  EXPECT_EQ(none.leftShort(), 0);
}

TEST(Albums, TheBasisPoolsTheBlocksAndTakesTheHighestPeak) {
  // Ten minutes at -8 with one at -20: the quiet file's blocks fall under
  // the relative gate, so the album is the loud file's loudness (an average
  // of the files' figures would give -9.1).
  const Albums albums = groupAlbums({"C:\\x\\largo.mp3", "C:\\x\\corto.mp3"},
                                    {steady(-8, -1.5, 6000), steady(-20, -0.5, 600)});
  const std::optional<GainBasis> basis = albums.albums[0].basis();
  ASSERT_TRUE(basis.has_value());
  EXPECT_NEAR(basis->I, -8, 0.05);
  EXPECT_DOUBLE_EQ(basis->TP, -0.5);
  EXPECT_FALSE(basis->Silent);

  const Albums silent = groupAlbums({"C:\\x\\a.mp3"}, {steady(-80, -60, 50)});
  ASSERT_TRUE(silent.albums[0].basis().has_value());
  EXPECT_TRUE(silent.albums[0].basis()->Silent);
}

TEST(Albums, EveryFileTakesTheAlbumsGainAndReachesItsOwnVolume) {
  struct Case {
    const char* name;
    GainBasis album;
    MeasureRef file;
    LevelOptions options;
    bool exact;
    LevelWay way;
    const char* dB;
    const char* reached;
    bool held;
  };
  const GainBasis album{-20, -10};  // 6 dB to 100, room for 9.65
  const LevelOptions at100{100, true, false}, steps100{100, true, true};
  // clang-format off
  const Case cases[] = {
      {"the album's gain on a louder track", album, steady(-16, -4, 10), at100, false, LevelWay::Reencode, "6.00", "158.49", false},
      {"the album's gain on a quieter track", album, steady(-26, -12, 10), at100, false, LevelWay::Reencode, "6.00", "50.12", false},
      {"held by the album's peak, not the file's", {-20, -2}, steady(-26, -20, 10), at100, false, LevelWay::Reencode, "1.65", "30.37", true},
      {"in steps: the album's steps", album, steady(-26, -12, 10), steps100, true, LevelWay::ExactSteps, "6.02", "50.24", false},
      {"in steps, a file the editors refuse: encoded by the steps' gain", album, steady(-26, -12, 10), steps100, false, LevelWay::Reencode, "6.02", "50.24", false},
      {"in steps, held by the album's peak", {-20, -2}, steady(-26, -20, 10), steps100, false, LevelWay::Reencode, "1.51", "29.87", true},
      {"in steps, no step fits under the album's peak", {-20, -1}, steady(-26, -20, 10), steps100, false, LevelWay::AsItIs, "0.00", "25.12", true},
      {"at the album's target: left as it is", {-14, -3}, steady(-17, -6, 10), at100, false, LevelWay::AsItIs, "0.00", "70.79", false},
      {"target 0", album, steady(-26, -12, 10), {0, true, false}, false, LevelWay::Silence, "0.00", "0.00", false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<LevelPlan> plan = planFrom(c.album, *c.file, c.options, c.exact);
    ASSERT_TRUE(plan.has_value()) << plan.error().message;
    EXPECT_EQ(plan->way, c.way);
    EXPECT_EQ(formatFixed(plan->dB, 2), c.dB);
    EXPECT_EQ(formatFixed(plan->reached, 2), c.reached);
    EXPECT_EQ(plan->heldDown, c.held);
    if (c.way == LevelWay::ExactSteps) {
      EXPECT_NEAR(plan->dB, plan->steps * kStep, 1e-12);
    }
  }

  // A silent file of an album is planned as it would be alone.
  const Result<LevelPlan> silent = planFrom(album, *steady(-80, kNegInf, 0), at100, false);
  ASSERT_FALSE(silent.has_value());
  EXPECT_EQ(silent.error().message, "el archivo está en silencio");
}

}  // namespace
