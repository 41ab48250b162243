// The plan of one file: the way it is leveled, its gain or steps, the volume
// it reaches and whether the peak limit held it down, from a gain basis and
// the run's options alone.
#include "engine/level/plan.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "base/numfmt.h"
#include "engine/level/exact_editor.h"

using namespace sonarelo;

namespace {

constexpr double kNegInf = -std::numeric_limits<double>::infinity();
constexpr double kStep = 1.5051499783199060;

TEST(LevelPlan, WayGainReachedAndHeldFromTheBasis) {
  struct Case {
    const char* name;
    GainBasis basis;
    LevelOptions options;
    bool exact;  // an exact editor takes the file's form
    LevelWay way;
    const char* dB;       // two decimals, as the volume filter is written
    int steps;            // the editor's, when in steps
    const char* reached;  // two decimals
    bool held, inSteps;
  };
  const LevelOptions at100{100, true, false}, free100{100, false, false};
  const LevelOptions steps100{100, true, true}, steps110{110, true, true};
  // clang-format off
  const Case cases[] = {
      // Re-encoded, by the gain rule (the peak limit allows for the meter's
      // tenth of a dB: -2 dBTP may be -1.95, so 1.65 dB of room, not 1.70).
      {"raised, the limit off", {-20, -2}, free100, false, LevelWay::Reencode, "6.00", 0, "100.00", false, false},
      {"raised, held by the peak", {-20, -2}, at100, false, LevelWay::Reencode, "1.65", 0, "60.60", true, false},
      {"raised, room enough", {-20, -8}, at100, false, LevelWay::Reencode, "6.00", 0, "100.00", false, false},
      {"lowered, never limited", {-10, -1}, at100, false, LevelWay::Reencode, "-4.00", 0, "100.00", false, false},
      {"a higher target, the limit off", {-23, -5}, {150, false, false}, false, LevelWay::Reencode, "12.52", 0, "150.00", false, false},
      {"a higher target, held", {-23, -5}, {150, true, false}, false, LevelWay::Reencode, "4.65", 0, "60.60", true, false},
      {"no peak known", {-20, kNegInf}, at100, false, LevelWay::Reencode, "6.00", 0, "100.00", false, false},
      // The rounding allowance: held more than half a point below the target
      // counts as held, less does not (the room is 5.95 and 5.96 dB).
      {"held to 99.43", {-20, -6.3}, at100, false, LevelWay::Reencode, "5.95", 0, "99.43", true, false},
      {"held to 99.54, within half a point", {-20, -6.31}, at100, false, LevelWay::Reencode, "5.96", 0, "99.54", false, false},
      // A gain that reads 0.00 leaves the file as it is.
      {"at the target", {-14, -1}, at100, false, LevelWay::AsItIs, "0.00", 0, "100.00", false, false},
      {"a gain that rounds to 0.00", {-14.004, -1}, at100, false, LevelWay::AsItIs, "0.00", 0, "100.00", false, false},
      {"a peak over the ceiling: the limit never lowers", {-20, 0.5}, at100, false, LevelWay::AsItIs, "0.00", 0, "50.12", true, false},
      // Silence, whatever the file or the editor.
      {"target 0", {-20, -10}, {0, true, true}, true, LevelWay::Silence, "0.00", 0, "0.00", false, false},
      {"target 0 of a silent file", {-80, -90, true}, {0, true, false}, false, LevelWay::Silence, "0.00", 0, "0.00", false, false},
      // In whole steps: the nearest to the rule's gain, never more raising
      // steps than the highest peak the figure allows.
      {"6 dB: 3.99 steps", {-20, -30}, steps100, true, LevelWay::ExactSteps, "6.02", 4, "100.24", false, true},
      {"6.83 dB: 4.54 steps, the nearest is 5", {-20, -30}, steps110, true, LevelWay::ExactSteps, "7.53", 5, "119.20", false, true},
      {"0.7 dB rounds to none", {-14.7, -30}, steps100, true, LevelWay::AsItIs, "0.00", 0, "92.26", false, true},
      {"0.8 dB rounds to one", {-14.8, -30}, steps100, true, LevelWay::ExactSteps, "1.51", 1, "108.46", false, true},
      {"lowering, never limited", {-10, -1}, steps100, true, LevelWay::ExactSteps, "-4.52", -3, "94.24", false, true},
      {"lowering a peak over 0", {-5, 3}, steps100, true, LevelWay::ExactSteps, "-9.03", -6, "99.64", false, true},
      {"6 dB asked, 1.65 of room: one step", {-20, -2}, steps100, true, LevelWay::ExactSteps, "1.51", 1, "59.60", true, true},
      {"two steps would pass 2.65 dB of room", {-20, -3}, steps100, true, LevelWay::ExactSteps, "1.51", 1, "59.60", true, true},
      {"a peak over the ceiling leaves no step", {-20, 0.5}, steps100, true, LevelWay::AsItIs, "0.00", 0, "50.12", true, true},
      {"the limit off reads no peak", {-20, 0.5}, {100, false, true}, true, LevelWay::ExactSteps, "6.02", 4, "100.24", false, true},
      {"a step onto the ceiling itself", {-20, -0.35 - 2 * kStep}, steps100, true, LevelWay::ExactSteps, "3.01", 2, "70.88", true, true},
      {"0.01 dB past it", {-20, -0.34 - 2 * kStep}, steps100, true, LevelWay::ExactSteps, "1.51", 1, "59.60", true, true},
      {"-15.4 may be -15.35: ten steps would reach -0.2985", {-30, -15.4}, steps110, true, LevelWay::ExactSteps, "13.55", 9, "75.39", true, true},
      {"steps, no peak known", {-20, kNegInf}, steps100, true, LevelWay::ExactSteps, "6.02", 4, "100.24", false, true},
      // Steps only when asked for and an editor takes the form.
      {"steps asked, no editor for the form", {-20, -30}, steps100, false, LevelWay::Reencode, "6.00", 0, "100.00", false, false},
      {"an editor, steps not asked", {-20, -30}, at100, true, LevelWay::Reencode, "6.00", 0, "100.00", false, false},
      // A group's basis: the gain follows its figures, not any one file's.
      {"a group's basis", {-17.2, -1.0}, at100, false, LevelWay::Reencode, "0.65", 0, "74.56", true, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<LevelPlan> plan = planLevel(c.basis, c.options, c.exact);
    ASSERT_TRUE(plan.has_value()) << plan.error().message;
    EXPECT_EQ(plan->way, c.way);
    EXPECT_EQ(plan->target, c.options.target);
    EXPECT_EQ(formatFixed(plan->way == LevelWay::Silence ? 0 : plan->dB, 2), c.dB);
    EXPECT_EQ(plan->steps, c.steps);
    if (c.inSteps) {
      EXPECT_DOUBLE_EQ(plan->dB, c.steps * kStep);
    }
    EXPECT_EQ(formatFixed(plan->reached, 2), c.reached);
    EXPECT_EQ(plan->heldDown, c.held);
    EXPECT_EQ(plan->inSteps, c.inSteps);
  }
}

// A silent file cannot be raised to any volume, in either way.
TEST(LevelPlan, ASilentBasisIsRefusedAboveZero) {
  for (const bool steps : {false, true}) {
    const Result<LevelPlan> plan = planLevel({-80, -90, true}, {100, true, steps}, steps);
    ASSERT_FALSE(plan.has_value());
    EXPECT_EQ(plan.error().message, "el archivo está en silencio");
  }
}

// An exact editor takes a file only when its name and the form FFmpeg read
// agree: the MP3 editor an MP3 by name and stream, the AAC editor every other
// name (all are leveled in the MP4 form) that FFmpeg read as an MP4.
TEST(ExactEditors, ChosenByTheNameAndTheFormRead) {
  const auto read = [](const char* format) {
    Measure m;
    m.Format = format;
    return m;
  };
  const char* const mov = "mov,mp4,m4a,3gp,3g2,mj2";
  const ExactEditor* const mp3 = exactEditorFor("C:\\M\\a.mp3", read("mp3"));
  const ExactEditor* const aac = exactEditorFor("C:\\M\\a.mp4", read(mov));
  ASSERT_NE(mp3, nullptr);
  ASSERT_NE(aac, nullptr);
  EXPECT_NE(mp3, aac);
  const struct {
    const char* path;
    const char* format;
    const ExactEditor* editor;
  } cases[] = {
      {"C:\\M\\A.MP3", "mp3", mp3},
      {"C:\\M\\a.m4a.mp4", mov, aac},
      {"C:\\M\\sin extensión", mov, aac},
      {"C:\\a.mp3\\sin extensión", mov, aac},
      {"C:\\M\\a.mp3", mov, nullptr},    // an MP4 named .mp3
      {"C:\\M\\a.mp4", "mp3", nullptr},  // an MP3 named .mp4
      {"C:\\a.mp3\\sin extensión", "mp3", nullptr},
      {"C:\\M\\a.mp3", "", nullptr},  // form unknown
  };
  for (const auto& c : cases) {
    EXPECT_EQ(exactEditorFor(c.path, read(c.format)), c.editor) << c.path << " " << c.format;
  }
}

}  // namespace
