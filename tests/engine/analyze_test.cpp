// Reading the loudness meter's summary, and measuring through the runner.
#include "engine/analyze.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "engine/fsys.h"
#include "engine/runner.h"
#include "engine/testing/runner_timings.h"
#include "engine/winpath.h"
#include "support/programs.h"
#include "support/temp_dir.h"

using namespace sonarelo;
using sonarelo::test::TempDir;
using namespace std::chrono_literals;

namespace {

constexpr double kNegInf = -std::numeric_limits<double>::infinity();

std::string summary(const std::string& i, const std::string& lra, const std::string& peaks) {
  return "[Parsed_ebur128_0 @ 0x1] Summary:\n\n  Integrated loudness:\n    I:         " + i +
         " LUFS\n    Threshold: -33.0 LUFS\n\n  Loudness range:\n    LRA:         " + lra +
         " LU\n    Threshold:   0.0 LUFS\n\n  True peak:\n" + peaks;
}

std::string peak(const std::string& v) { return "    Peak:      " + v + " dBFS\n"; }

const std::string kAudio44 = "  Stream #0:0: Audio: mp3 (mp3float), 44100 Hz, stereo, fltp\n";
const std::string kAudio48 = "  Stream #0:0: Audio: aac (LC) (mp4a / 0x6134706D), 48000 Hz, stereo\n";

TEST(ParseAnalysis, SummaryRules) {
  struct Case {
    const char* name;
    std::string text;
    const char* error;  // "" when a measure is expected
    double I, TP, LRA;
    long long rate;
    bool silent;
  };
  const Case cases[] = {
      {"ordinary", kAudio44 + summary("-23.0", "5.2", peak("-1.5")), "", -23, -1.5, 5.2, 44100,
       false},
      {"two summaries: values from the second, rate from the first Audio line",
       kAudio48 + summary("-10.0", "1.0", peak("-2.0")) + kAudio44 +
           summary("-30.5", "7.0", peak("-9.0")),
       "", -30.5, -9, 7, 48000, false},
      {"minus infinity loudness is silent", kAudio44 + summary("-inf", "0.0", peak("-inf")), "",
       kNegInf, kNegInf, 0, 44100, true},
      {"-70 is silent", summary("-70.0", "0.0", peak("-50.0")), "", -70, -50, 0, 44100, true},
      {"-69 exactly is not silent", summary("-69.0", "0.0", peak("-50.0")), "", -69, -50, 0,
       44100, false},
      {"no peak line leaves minus infinity", summary("-20.0", "3.0", ""), "", -20, kNegInf, 3,
       44100, false},
      {"several peak lines: the last", summary("-20.0", "3.0", peak("-6.0") + peak("-4.0")), "",
       -20, -4, 3, 44100, false},
      {"a lone point reads as 0", summary(".", "0.0", peak("-1.0")), "", 0, -1, 0, 44100, false},
      {"no rate on the Audio line: 44100", "  Stream #0:0: Audio: none\n" + summary("-20.0", "0.0", ""),
       "", -20, kNegInf, 0, 44100, false},
      {"no summary, no stream", "Stream map '0:a:0' matches no streams.\n", "sin pista de audio", 0,
       0, 0, 0, false},
      {"no summary, output without streams", "Output file does not contain any stream\n",
       "sin pista de audio", 0, 0, 0, 0, false},
      {"no summary otherwise", "x.mp3: Invalid data found when processing input\n",
       "no se pudo leer el archivo", 0, 0, 0, 0, false},
      {"empty text (FFmpeg never started)", "", "no se pudo leer el archivo", 0, 0, 0, 0, false},
      {"summary without an I line", "[x] Summary:\n  nothing here\n", "medición inválida", 0, 0, 0,
       0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const AnalyzeResult r = parseAnalysis(c.text);
    if (*c.error) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message, c.error);
      EXPECT_FALSE(r.has_value());
      continue;
    }
    ASSERT_TRUE(r.has_value()) << messageOf(r);
    ASSERT_NE(*r, nullptr);
    EXPECT_EQ((*r)->I, c.I);
    EXPECT_EQ((*r)->TP, c.TP);
    EXPECT_EQ((*r)->LRA, c.LRA);
    EXPECT_EQ((*r)->SampleRate, c.rate);
    EXPECT_EQ((*r)->Silent, c.silent);
    EXPECT_EQ((*r)->Thresh, 0);
  }
}

// An FFmpeg too old for the command line rejects the meter's options and then
// prints a summary of nothing ("I: 0.0 LUFS"): that is no measurement.
TEST(ParseAnalysis, SummaryOfAMeterThatCouldNotStartIsInvalid) {
  const fsys::Contents log =
      fsys::readFile(winpath::join(SONARELO_TEST_DATA, "old_ffmpeg_meter_failed.log"));
  ASSERT_TRUE(log.ok);
  ASSERT_NE(log.bytes.find("I:           0.0 LUFS"), std::string::npos);
  const AnalyzeResult r = parseAnalysis(log.bytes);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "medición inválida");
}

// Only FFmpeg's own error lines say the meter failed; the same words in a tag
// or in the file's name belong to the file.
TEST(ParseAnalysis, MeterFailureMarksCountOnlyOnFFmpegsOwnLines) {
  struct Case {
    const char* name;
    std::string before;  // log text before the summary
    bool failed;
  };
  const Case cases[] = {
      {"at the start of a line", "Error reinitializing filters!\n", true},
      {"at the very start of the log", "Error parsing a filter description\n", true},
      {"after a context", "[AVFilterGraph @ 0x5641e542e880] Error initializing filter 'x'\n", true},
      {"after a context as Windows prints it",
       "[AVFilterGraph @ 000001e0f5c0d0c0] Error initializing filter 'x'\n", true},
      {"after two contexts", "[ebur128 @ 0x1] [Eval @ 0x7fff2] Error applying option\n", true},
      {"in a title tag", "    title           : Error applying option\n", false},
      {"in a tag's second line",
       "    comment         : uno\n                    : Error configuring filter\n", false},
      {"in the input's name", "Input #0, mp3, from 'Error applying option.mp3':\n", false},
      {"later on a context's line", "[mp3 @ 0x1] Skipping Error applying option\n", false},
      {"after a bracket that is no context", "[x] Error applying option\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const AnalyzeResult r =
        parseAnalysis(c.before + kAudio44 + summary("-20.0", "2.0", peak("-3.0")));
    EXPECT_EQ(messageOf(r), c.failed ? "medición inválida" : "");
  }
}

// The rate is what "Audio:.*?(\d{4,6}) Hz" finds on the first "Audio:" line
// where it finds anything, "." stopping at a line feed or carriage return.
TEST(ParseAnalysis, SampleRateOfTheAudioLine) {
  struct Case {
    const char* name;
    std::string lines;
    long long rate;
  };
  const Case cases[] = {
      {"after the codec", kAudio48, 48000},
      {"four digits", "Audio: x 8000 Hz\n", 8000},
      {"right after the mark", "Audio:11025 Hz\n", 11025},
      {"of a longer run, its last six digits", "Audio: x 1234567 Hz\n", 234567},
      {"three digits are no rate", "Audio: x 800 Hz, 22050 Hz\n", 22050},
      {"the leftmost of two", "Audio: 32000 Hz 16000 Hz\n", 32000},
      {"no space before Hz", "Audio: x 48000Hz\n", 44100},
      {"two marks on one line", "Audio: Audio: 24000 Hz\n", 24000},
      {"digits before the mark are not its", "96000Audio: Hz\n", 44100},
      {"a line without one passes to the next mark", "Audio: none\nAudio: x 22050 Hz\n", 22050},
      {"not past a line feed", "  Audio: mp3\n 48000 Hz\n", 44100},
      {"not past a carriage return", "  Audio: mp3\r 48000 Hz\n", 44100},
      {"a rate without a mark", "  Stream #0:0: Video: 96000 Hz\n", 44100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const AnalyzeResult r = parseAnalysis(c.lines + summary("-20.0", "2.0", peak("-3.0")));
    ASSERT_TRUE(r.has_value()) << messageOf(r);
    EXPECT_EQ((*r)->SampleRate, c.rate);
  }
}

// A line of any length is read without a crash: matching a regular
// expression along a line took stack in proportion to its length, and some
// tens of kilobytes overflowed it. Each case runs on a thread of its own,
// whose stack has a fixed size even where the main thread's may grow.
TEST(ParseAnalysis, MegabyteLines) {
  const std::string filler(1 << 20, 'x');
  std::string marks;
  while (marks.size() < filler.size()) marks += "Audio:";
  struct Case {
    const char* name;
    std::string before;
    long long rate;
  };
  const Case cases[] = {
      {"an Audio line without a rate", "  Stream #0:0: Audio: " + filler + "\n" + kAudio48, 48000},
      {"an Audio line with the rate at its end", "  Stream #0:0: Audio: " + filler + " 22050 Hz\n",
       22050},
      {"a line of marks", marks + "\n" + kAudio48, 48000},
      {"another line", kAudio48 + filler + "\n", 48000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AnalyzeResult r;
    std::thread([&] {
      r = parseAnalysis(c.before + summary("-20.0", "2.0", peak("-3.0")));
    }).join();
    ASSERT_TRUE(r.has_value()) << messageOf(r);
    EXPECT_EQ((*r)->SampleRate, c.rate);
  }
}

TEST(ParseDB, Numbers) {
  struct Case {
    const char* text;
    double want;
  };
  const Case cases[] = {
      {"-23.5", -23.5}, {"0.0", 0}, {"-inf", kNegInf}, {"inf", kNegInf},
      {".", 0},         {"1.2.3", 0}, {"-", 0},         {"12", 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseDB(c.text), c.want);
  }
  EXPECT_EQ(parseDB(std::string(400, '9')), std::numeric_limits<double>::infinity());
  EXPECT_EQ(parseDB("-" + std::string(400, '9')), kNegInf);
}

// A damaged file makes FFmpeg print a warning per frame: the log grows to many
// megabytes, and reading it must stay correct.
TEST(ParseAnalysis, HugeLogOfWarnings) {
  std::string text = kAudio48;
  const std::string warning =
      "[mp3float @ 0x55d0c8a4e0c0] Header missing\nError while decoding stream #0:0: Invalid data "
      "found when processing input\n";
  while (text.size() < 20u * 1024 * 1024) text += warning;
  text += summary("-18.2", "4.0", peak("-0.7"));
  const AnalyzeResult r = parseAnalysis(text);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ((*r)->I, -18.2);
  EXPECT_EQ((*r)->TP, -0.7);
  EXPECT_EQ((*r)->SampleRate, 48000);
}

class AnalyzeWithFake : public ::testing::Test {
 protected:
  void SetUp() override { setRunnerTimingsForTests(1000ms, 200ms, 1000ms); }
  void TearDown() override { setRunnerTimingsForTests(0ms, 0ms, 0ms); }
  const std::string ffmpeg = testsupport::fakeFFmpeg();
  TempDir tmp;
};

TEST_F(AnalyzeWithFake, OneStallIsRetriedTwoAreReported) {
  const std::string marker = tmp.full("stalled-once");
  const std::string once = testsupport::fakeMediaFile(
      tmp.file("once.mp3"), {"analyze: hang-once " + marker, "analyze: measure -20 -3 48000"});
  const AnalyzeResult r = Analyze(ffmpeg, once);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ((*r)->I, -20);
  EXPECT_EQ((*r)->TP, -3);
  EXPECT_EQ((*r)->SampleRate, 48000);
  EXPECT_TRUE(fsys::stat(marker).ok);

  const std::string always = testsupport::fakeMediaFile(tmp.file("always.mp3"), {"hang"});
  EXPECT_TRUE(failedWith(Analyze(ffmpeg, always), ErrorKind::Stalled));
}

TEST_F(AnalyzeWithFake, ExitStatusIsIgnoredTheTextDecides) {
  const std::string f = testsupport::fakeMediaFile(tmp.file("f.mp4"),
                                                   {"measure -14 -1", "exit 1"});
  const AnalyzeResult r = Analyze(ffmpeg, f);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ((*r)->I, -14);
}

}  // namespace
