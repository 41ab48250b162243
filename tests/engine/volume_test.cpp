// The volume scale and the gain rule.
#include "engine/loudness/volume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/numfmt.h"

using namespace sonarelo;

namespace {

constexpr double kNegInf = -std::numeric_limits<double>::infinity();

TEST(VolumeScale, VolumesAndTheirLoudness) {
  struct Case {
    double volume;
    const char* lufs;
  };
  const Case cases[] = {{50, "-20.02"},  {80, "-15.94"},  {90, "-14.92"},  {100, "-14.00"},
                        {110, "-13.17"}, {120, "-12.42"}, {150, "-10.48"}, {200, "-7.98"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.volume);
    EXPECT_EQ(formatFixed(scaleToLUFS(c.volume), 2), c.lufs);
    EXPECT_NEAR(lufsToScale(scaleToLUFS(c.volume)), c.volume, 1e-9);
  }
  EXPECT_EQ(scaleToLUFS(100), -14.0);
  EXPECT_EQ(scaleToLUFS(0), kNegInf);
  EXPECT_EQ(scaleToLUFS(-5), kNegInf);
  EXPECT_EQ(lufsToScale(-14), 100.0);
  EXPECT_EQ(lufsToScale(kNegInf), 0);
  EXPECT_EQ(lufsToScale(std::nan("")), 0);
  EXPECT_EQ(formatFixed(lufsToScale(-70), 2), "0.16");
  EXPECT_EQ(formatFixed(lufsToScale(-20), 0), "50");
}

TEST(GainRule, WorkedGains) {
  struct Case {
    double I, TP, target;
    bool limit;
    const char* gain;
    const char* reached;
  };
  const Case cases[] = {
      {-20, -2, 100, false, "6.00", "100.00"},
      // The real peak may be up to 0.05 dB above the figure: -1.95 at most.
      {-20, -2, 100, true, "1.65", "60.60"},
      {-20, -8, 100, true, "6.00", "100.00"},
      {-20, 0.5, 100, true, "0.00", "50.12"},
      {-10, -1, 100, true, "-4.00", "100.00"},
      {-23, -5, 150, false, "12.52", "150.00"},
      {-23, -5, 150, true, "4.65", "60.60"},
      // In whole hundredths, rounded down: the filter is given two decimals.
      {-20, -2.013, 100, true, "1.66", "60.67"},
      {-20, -2.017, 100, true, "1.66", "60.67"},
      {-20, kNegInf, 100, true, "6.00", "100.00"},
      // A figure of -0.3 (or -0.35) leaves no room to raise.
      {-20, -0.3, 100, true, "0.00", "50.12"},
      {-20, -0.35, 100, true, "0.00", "50.12"},
      {-20, -0.4, 100, true, "0.05", "50.41"},
      // A lowering gain is never limited, whatever the peak.
      {-5, 3, 100, true, "-9.00", "100.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "I=" << c.I << " TP=" << c.TP << " target=" << c.target
                                    << " limit=" << c.limit);
    Measure m;
    m.I = c.I;
    m.TP = c.TP;
    const Gain g = GainFor(m, {c.target, c.limit});
    EXPECT_EQ(formatFixed(g.dB, 2), c.gain);
    EXPECT_EQ(formatFixed(g.reached, 2), c.reached);
  }
}

TEST(GainRule, GainEqualToTheCeilingStaysAndNoLimitIgnoresPeak) {
  Measure m;
  m.I = -20;     // volume 100 needs 6 dB
  m.TP = -6.35;  // and the ceiling is -0.3 - (-6.35 + 0.05) = 6 dB as well
  EXPECT_DOUBLE_EQ(GainFor(m, {100, true}).dB, 6.0);
  for (double tp : {kNegInf, -30.0, -0.3, 0.0, 5.0}) {
    m.TP = tp;
    EXPECT_DOUBLE_EQ(GainFor(m, {100, false}).dB, 6.0);
  }
}

// A value that rounds to zero shows no minus sign (as a number edit shows it).
TEST(NumberText, FixedPointRoundsTheExactValueTiesToEven) {
  struct Case {
    double v;
    int decimals;
    const char* text;
  };
  const Case cases[] = {
      {0.125, 2, "0.12"}, {1.005, 2, "1.00"},  {-12.5, 2, "-12.50"},  {6, 2, "6.00"},
      {1.7, 2, "1.70"},   {-4, 2, "-4.00"},    {0.5, 0, "0"},         {1.5, 0, "2"},
      {2.5, 0, "2"},      {99.6, 0, "100"},    {-10.475, 1, "-10.5"}, {-14, 1, "-14.0"},
      {99.9, 0, "100"},   {3.5, 0, "4"},       {-0.4, 0, "0"},        {-3.25, 1, "-3.2"},
      {200, 0, "200"},    {1.5, 1, "1.5"},     {-0.04, 1, "0.0"},     {-0.0, 2, "0.00"},
      {NAN, 1, "NaN"},    {-1e-9, 3, "0.000"}, {INFINITY, 0, "+Inf"}, {-INFINITY, 0, "-Inf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(formatFixed(c.v, c.decimals), c.text);
  }
}

}  // namespace
