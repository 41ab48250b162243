// Reading the loudness meter's summary, and measuring through the runner.
#include "engine/loudness/measure.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "engine/ffmpeg/runner.h"
#include "engine/files/fsys.h"
#include "engine/files/winpath.h"
#include "engine/loudness/meter_log.h"
#include "engine/testing/runner_timings.h"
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

std::string peak(const std::string& v) {
  return "    Peak:      " + v + " dBFS\n";
}

const std::string kAudio44 = "  Stream #0:0: Audio: mp3 (mp3float), 44100 Hz, stereo, fltp\n";
const std::string kAudio48 =
    "  Stream #0:0: Audio: aac (LC) (mp4a / 0x6134706D), 48000 Hz, stereo\n";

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
      {"minus infinity loudness is silent", kAudio44 + summary("-inf", "0.0", peak("-inf")), "",
       kNegInf, kNegInf, 0, 44100, true},
      {"-70 is silent", summary("-70.0", "0.0", peak("-50.0")), "", -70, -50, 0, 44100, true},
      {"-69 exactly is not silent", summary("-69.0", "0.0", peak("-50.0")), "", -69, -50, 0, 44100,
       false},
      {"no peak line leaves minus infinity", summary("-20.0", "3.0", ""), "", -20, kNegInf, 3,
       44100, false},
      {"several peak lines: the last", summary("-20.0", "3.0", peak("-6.0") + peak("-4.0")), "",
       -20, -4, 3, 44100, false},
      {"a lone point reads as 0", summary(".", "0.0", peak("-1.0")), "", 0, -1, 0, 44100, false},
      {"no rate on the Audio line: 44100",
       "  Stream #0:0: Audio: none\n" + summary("-20.0", "0.0", ""), "", -20, kNegInf, 0, 44100,
       false},
      {"no summary, no stream", "Stream map '0:a:0' matches no streams.\n", "sin pista de audio", 0,
       0, 0, 0, false},
      {"no summary, output without streams", "Output file does not contain any stream\n",
       "sin pista de audio", 0, 0, 0, 0, false},
      {"no summary otherwise", "x.mp3: Invalid data found when processing input\n",
       "no se pudo leer el archivo", 0, 0, 0, 0, false},
      {"empty text (FFmpeg never started)", "", "no se pudo leer el archivo", 0, 0, 0, 0, false},
      {"summary without an I line", "[Parsed_ebur128_0 @ 0x1] Summary:\n  nothing here\n",
       "medición inválida", 0, 0, 0, 0, false},
      {"two summaries: the meter started again midway",
       kAudio48 + summary("-10.0", "1.0", peak("-2.0")) + summary("-30.5", "7.0", peak("-9.0")),
       "el audio cambia de formato dentro del archivo", 0, 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MeasureResult r = parseMeasure(c.text);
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
  const MeasureResult r = parseMeasure(log.bytes);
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
    const MeasureResult r =
        parseMeasure(c.before + kAudio44 + summary("-20.0", "2.0", peak("-3.0")));
    EXPECT_EQ(messageOf(r), c.failed ? "medición inválida" : "");
  }
}

// A summary is the meter's only on a line that starts with the meter's own
// prefix, and its values are on the lines right after it: a tag or a name
// holding the same words is the file's.
TEST(ParseAnalysis, OnlyTheMetersOwnLinesCount) {
  const std::string noStream = "Stream map '0:a:0' matches no streams.\n";
  const std::string madeUp = "Summary:\n I: -5.0 LUFS\n LRA: 1.0 LU\n Peak: 0.0 dBFS\n";
  struct Case {
    const char* name;
    std::string text;
    const char* error;  // "" when a measure of -20 LUFS, -3 dBFS is expected
  };
  const Case cases[] = {
      {"a summary in a title tag", "    title           : " + madeUp + noStream,
       "sin pista de audio"},
      {"a summary on a tag's second line",
       "    comment         : x\n                    : " + madeUp + noStream, "sin pista de audio"},
      {"another filter's summary", "[Parsed_volume_0 @ 0x1] " + madeUp + noStream,
       "sin pista de audio"},
      {"a prefix without an address", "[Parsed_ebur128_0 @ ] " + madeUp + noStream,
       "sin pista de audio"},
      {"a prefix without an instance", "[Parsed_ebur128_ @ 0x1] " + madeUp + noStream,
       "sin pista de audio"},
      {"the meter's prefix as Windows prints it",
       "[Parsed_ebur128_0 @ 000001e0f5c0d0c0] Summary:\n    I: -20.0 LUFS\n    Peak: -3.0 dBFS\n",
       ""},
      {"the meter's own summary after a made-up one",
       "    title           : " + madeUp + summary("-20.0", "2.0", peak("-3.0")), ""},
      {"a tag after the summary's lines is not its peak",
       summary("-20.0", "2.0", peak("-3.0")) + std::string(30, '\n') + "    Peak: 0.0 dBFS\n", ""},
      {"values far below the summary are not its own",
       "[Parsed_ebur128_0 @ 0x1] Summary:\n" + std::string(30, '\n') + "    I: -5.0 LUFS\n",
       "medición inválida"},
      {"another message of the meter ends its summary",
       "[Parsed_ebur128_0 @ 0x1] Summary:\n[Parsed_ebur128_0 @ 0x1] x\n    I: -5.0 LUFS\n",
       "medición inválida"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MeasureResult r = parseMeasure(c.text);
    EXPECT_EQ(messageOf(r), c.error);
    if (r) {
      EXPECT_EQ((*r)->I, -20);
      EXPECT_EQ((*r)->TP, -3);
    }
  }
}

// The seconds of audio: the meter's own latest time where it prints its
// values every 100 ms, else the length in FFmpeg's description of the input,
// but only from a line no tag or name could have added to.
TEST(ParseAnalysis, DurationOfTheAudio) {
  const std::string own = "  Duration: 00:03:25.12, start: 0.025057, bitrate: 320 kb/s\n";
  const std::string frame =
      "[Parsed_ebur128_0 @ 0x1] t: 61.4999    TARGET:-23 LUFS    M: -20.1 S: -20.3\n";
  struct Case {
    const char* name;
    std::string text;
    double seconds;
  };
  const Case cases[] = {
      {"the input's length", own, 205.12},
      {"hours", "  Duration: 01:02:03.50, start: 0.000000, bitrate: 92 kb/s\n", 3723.5},
      {"as Windows ends its lines", "  Duration: 00:00:07.30, start: 0.000000\r\n", 7.3},
      {"none given", "  Duration: N/A, bitrate: N/A\n", 0},
      {"no line", "", 0},
      {"the meter's time first", own + frame + "[Parsed_ebur128_0 @ 0x1] t: 0.0999  M: -20\n",
       61.4999},
      {"a tag named Duration", "    Duration        : 09:00:00.00\n" + own, 205.12},
      {"a tag's second line",
       "    comment         : x\n                    :   Duration: 09:00:00.00\n" + own, 205.12},
      {"a tag's name that breaks the line",
       "    x\n  Duration: 09:00:00.00, start: 0.000000, bitrate: 1 kb/s\n  y: z\n" + own, 0},
      {"in the input's name",
       "Input #0, mp3, from 'a\n  Duration: 09:00:00.00, start: 0.000000\n.mp3':\n" + own, 0},
      {"the meter's time on another filter's line", "[Parsed_volume_0 @ 0x1] t: 99.0\n" + own,
       205.12},
      {"a malformed length", "  Duration: 00:3x:25.12, start: 0\n", 0},
      {"a length without its fields", "  Duration: 205.12, start: 0\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MeasureResult r = parseMeasure(kAudio44 + c.text + summary("-20.0", "2.0", peak("-3.0")));
    ASSERT_TRUE(r.has_value()) << messageOf(r);
    EXPECT_NEAR((*r)->Duration, c.seconds, 1e-9);
  }
}

// FFmpeg's own log of a file whose tags pretend to give its length: a tag
// named "Duration", and a tag whose name holds a line break and a line of
// FFmpeg's form, which FFmpeg prints as it is. Neither counts; once the
// pretending name is gone, FFmpeg's own line does.
TEST(ParseAnalysis, ATagPretendingToBeTheDurationDoesNotCount) {
  const fsys::Contents log =
      fsys::readFile(winpath::join(SONARELO_TEST_DATA, "forged_duration_tag.log"));
  ASSERT_TRUE(log.ok);
  const std::string pretender = "\n  Duration: 09:00:00.00, start: 0.000000, bitrate: 1 kb/s\n";
  ASSERT_NE(log.bytes.find(pretender), std::string::npos);
  MeasureResult r = parseMeasure(log.bytes);
  ASSERT_TRUE(r.has_value()) << messageOf(r);
  EXPECT_EQ((*r)->I, -23.1);
  EXPECT_EQ((*r)->Duration, 0) << "unknown, never nine hours";

  std::string without = log.bytes;
  for (size_t at; (at = without.find(pretender)) != std::string::npos;) {
    without.erase(at, pretender.size() - 1);
  }
  r = parseMeasure(without);
  ASSERT_TRUE(r.has_value()) << messageOf(r);
  EXPECT_NEAR((*r)->Duration, 6.03, 1e-9);
}

// The file's form is FFmpeg's first description of it: a tag that forges
// another description (here the forged-duration log's title) comes later.
TEST(ParseAnalysis, TheFilesFormIsTheFirstDescription) {
  const fsys::Contents log =
      fsys::readFile(winpath::join(SONARELO_TEST_DATA, "forged_duration_tag.log"));
  ASSERT_TRUE(log.ok);
  MeasureResult r = parseMeasure(log.bytes);
  ASSERT_TRUE(r.has_value()) << messageOf(r);
  EXPECT_EQ((*r)->Format, "mp3");
  std::string forged = log.bytes;
  const size_t title = forged.find("\n  Duration: 09:00:00.00");
  ASSERT_NE(title, std::string::npos);
  forged.insert(title, "\nInput #0, mov,mp4,m4a,3gp,3g2,mj2, from 'x.mp4':");
  EXPECT_EQ((*parseMeasure(forged))->Format, "mp3");
  EXPECT_EQ(inputFormat("Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'C:\\a.mp4':\n"),
            "mov,mp4,m4a,3gp,3g2,mj2");
  EXPECT_EQ(inputFormat("no description\n"), "");
}

// A file whose audio changes format midway (two MP3s joined end to end: a
// loud 44.1 kHz stereo piece, then a quiet 48 kHz mono one). FFmpeg starts
// the meter again on each change, so the first pass has one summary per
// piece; the second pass converts the whole to the first piece's format and
// prints the meter's values every 100 ms. Both logs are FFmpeg's own. The
// same audio converted to one WAV measures -24.6 LUFS with a true peak of
// -24.3 dBFS; the last piece alone would read -62.2 LUFS.
TEST(ParseAnalysis, AudioThatChangesFormatIsMeasuredWhole) {
  const fsys::Contents first =
      fsys::readFile(winpath::join(SONARELO_TEST_DATA, "joined_first_pass.log"));
  const fsys::Contents whole =
      fsys::readFile(winpath::join(SONARELO_TEST_DATA, "joined_whole_pass.log"));
  ASSERT_TRUE(first.ok && whole.ok);

  const MeasureResult pieces = parseMeasure(first.bytes);
  EXPECT_TRUE(failedWith(pieces, ErrorKind::FormatChanges));
  EXPECT_EQ(messageOf(pieces), "el audio cambia de formato dentro del archivo");

  const std::optional<AudioFormat> format = firstAudioFormat(first.bytes);
  ASSERT_TRUE(format.has_value());
  EXPECT_EQ(format->rate, 44100);
  EXPECT_EQ(format->layout, "stereo");
  EXPECT_EQ(wholeMeterFilter(*format),
            "aformat=sample_rates=44100:channel_layouts=stereo,ebur128=peak=true:framelog=info");

  const MeasureResult r = parseWholeMeasure(whole.bytes, format->rate);
  ASSERT_TRUE(r.has_value()) << messageOf(r);
  EXPECT_NEAR((*r)->I, -24.6, 0.2);
  // One meter in between was started again before its first 100 ms and
  // printed a made-up peak of 0.0 dBFS.
  EXPECT_EQ((*r)->TP, -24.3);
  EXPECT_EQ((*r)->SampleRate, 44100);
  EXPECT_FALSE((*r)->Silent);
  // 3 s and 20 s joined: the meter's own time, where FFmpeg's description
  // estimates 16.41 s from the first piece's bit rate.
  EXPECT_NEAR((*r)->Duration, 23.06, 0.01);
}

// The peak of a file whose audio changes format is the highest of every
// piece the meter was given: the last, however short (a burst decoded from a
// damaged file's junk tail), and every one that showed values; a meter started
// again before its first 100 ms was given nothing, and its 0.0 is made up.
TEST(ParseAnalysis, ThePeakOfEveryPieceTheMeterWasGiven) {
  auto values = [](int n) {
    std::string t;
    for (int k = 1; k <= n; ++k) {
      t += "[Parsed_ebur128_1 @ 0x1] t: " + std::to_string(k) +
           ".0   TARGET:-23 LUFS    M: -23.0 S: -23.0     I: -23.0 LUFS\n";
    }
    return t;
  };
  const std::string piece = values(30) + summary("-23.0", "0.0", peak("-23.0"));
  const std::string shortPiece = summary("-70.0", "0.0", peak("12.2"));
  const std::string madeUp = summary("-70.0", "0.0", peak("0.0"));
  struct Case {
    const char* name;
    std::string text;
    double peak;
  };
  const Case cases[] = {
      {"a short last piece", piece + shortPiece, 12.2},
      {"a short piece in between", piece + madeUp + piece, -23.0},
      {"a short piece in between, then a short last one", piece + madeUp + shortPiece, 12.2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MeasureResult r = parseWholeMeasure(c.text, 44100);
    ASSERT_TRUE(r.has_value()) << messageOf(r);
    EXPECT_EQ((*r)->TP, c.peak);
    EXPECT_NEAR((*r)->I, -23.0, 0.01);
  }
}

// The measuring pass runs verbose, and FFmpeg ends its log with the counts
// of the audio's packets it decoded and rejected: a file whose packets were
// mostly rejected is an error whatever the meter made of the rest. The
// counts are the last such line's: a name printed before it may hold a line
// of its own.
TEST(ParseAnalysis, AudioTheDecoderMostlyRejectedIsUnreadable) {
  auto counts = [](const std::string& frames, const std::string& errors) {
    return "[in#0/mp3 @ 0x55556c5a2e80]   Input stream #0:0 (audio): 53 packets read (160495 "
           "bytes); " +
           frames + " frames decoded; " + errors + " decode errors (384 samples); \n";
  };
  const std::string silentBurst = summary("-70.0", "0.0", peak("16.2"));
  struct Case {
    const char* name;
    std::string text;
    const char* error;  // "" when measured
  };
  const Case cases[] = {
      {"a frame decoded, 52 rejected", silentBurst + counts("1", "52"),
       "no se pudo leer el archivo"},
      {"as many decoded as rejected", silentBurst + counts("26", "26"), ""},
      {"a junk tail: most decoded", silentBurst + counts("232", "46"), ""},
      {"no counts (FFmpeg's usual level)", silentBurst, ""},
      {"counts of another stream",
       silentBurst +
           "[in#0/mov @ 0x1]   Input stream #0:1 (video): 9 packets read (9 bytes); 0 frames "
           "decoded; 9 decode errors; \n",
       ""},
      {"a name that pretends, before FFmpeg's own line",
       silentBurst + "[in#0/mp3 @ 0x1] Input file #0 (x\n" + counts("0", "99") + "):\n" +
           counts("230", "0"),
       ""},
      {"a name that pretends the other way",
       silentBurst + "[in#0/mp3 @ 0x1] Input file #0 (x\n" + counts("230", "0") + "):\n" +
           counts("1", "52"),
       "no se pudo leer el archivo"},
      {"counts without their numbers", silentBurst + counts("", "52"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(messageOf(parseMeasure(c.text)), c.error);
  }
}

// Verbose, FFmpeg's other threads print while the meter prints its summary:
// their words may follow the peak (which the meter ends without a line
// break) on its line, and the meter's own prefix then comes on a line of its
// own.
TEST(ParseAnalysis, OtherThreadsWordsInTheMetersSummary) {
  const std::string head =
      "[Parsed_ebur128_0 @ 0x7f14ec004700] Summary:\n\n  Integrated "
      "loudness:\n    I:         -23.0 LUFS\n";
  const std::string cases[] = {
      head +
          "\n  True peak:\n    Peak:      -3.5 dBFSEncoder thread received EOF\n"
          "[aost#0:0/pcm_s16le @ 0x1] Terminating thread with return code 0 (success)\n"
          "[Parsed_ebur128_0 @ 0x7f14ec004700] \n",
      head +
          "[aost#0:0/pcm_s16le @ 0x1] Encoder thread received EOF\n"
          "[Parsed_ebur128_0 @ 0x7f14ec004700] \n\n  True peak:\n    Peak:      -3.5 dBFS\n",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    const MeasureResult r = parseMeasure(text);
    ASSERT_TRUE(r.has_value()) << messageOf(r);
    EXPECT_EQ((*r)->I, -23);
    EXPECT_EQ((*r)->TP, -3.5);
  }
}

// The gate over the meter's 100 ms values, against figures worked out by hand.
TEST(MeterLog, GatedLoudness) {
  auto piece = [](std::vector<double> m) { return MeterPiece{std::move(m), {}}; };
  struct Case {
    const char* name;
    std::vector<MeterPiece> pieces;
    std::optional<double> want;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"no values", {}, std::nullopt},
      {"one level", {piece({-120.7, -120.7, -120.7, -20, -20})}, -20.0},
      {"only silence", {piece({-120.7, -80, -75})}, -inf},
      // Energies of -20 and -30: mean -22.59; gate at -32.59 keeps both.
      {"two levels, two pieces", {piece({-20}), piece({-30})}, -22.596373},
      // -10 and -40: mean of energies -13.01; the gate at -23.01 drops -40.
      {"the relative gate", {piece({-10, -40})}, -10.0},
      {"minus infinity is below every gate", {piece({-inf, -18})}, -18.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<double> got = gatedLoudness(c.pieces);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    if (std::isinf(*c.want)) {
      EXPECT_EQ(*got, *c.want);
    } else {
      EXPECT_NEAR(*got, *c.want, 1e-4);
    }
  }
}

// The format of the first audio stream, only from FFmpeg's stream lines, and
// only in words that cannot change the filter it goes into.
TEST(MeterLog, FirstAudioFormat) {
  struct Case {
    const char* name;
    std::string text;
    long long rate;  // 0: none
    const char* layout;
  };
  const Case cases[] = {
      {"stereo", kAudio44, 44100, "stereo"},
      {"surround", "  Stream #0:1[0x2](und): Audio: aac (LC), 48000 Hz, 5.1(side), fltp\n", 48000,
       "5.1(side)"},
      {"a count without a layout", "  Stream #0:0: Audio: pcm_s16le, 8000 Hz, 3 channels, s16\n",
       8000, "3c"},
      {"the first of two", kAudio48 + kAudio44, 48000, "stereo"},
      {"a video stream first", "  Stream #0:0: Video: h264, 44100 Hz, mono\n" + kAudio48, 48000,
       "stereo"},
      {"not from a tag", "    title : Stream #0:0: Audio: x, 8000 Hz, mono\n" + kAudio48, 48000,
       "stereo"},
      {"a layout that would add a filter",
       "  Stream #0:0: Audio: mp3, 44100 Hz, stereo:x=1;volume=9\n", 0, ""},
      {"a layout with a comma's worth of words", "  Stream #0:0: Audio: mp3, 44100 Hz, [a]\n", 0,
       ""},
      {"no rate", "  Stream #0:0: Audio: mp3, stereo\n", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<AudioFormat> f = firstAudioFormat(c.text);
    ASSERT_EQ(f.has_value(), c.rate != 0);
    if (!f) continue;
    EXPECT_EQ(f->rate, c.rate);
    EXPECT_EQ(f->layout, c.layout);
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
      {"nor are zeros", "Audio: x 0000 Hz\nAudio: x 1000000 Hz, 16000 Hz\n", 16000},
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
    const MeasureResult r = parseMeasure(c.lines + summary("-20.0", "2.0", peak("-3.0")));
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
      {"a title of the summary's words and a megabyte of blanks",
       kAudio48 + "    title           : Summary: I:" + std::string(1 << 20, ' ') + "\n", 48000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MeasureResult r;
    std::thread([&] { r = parseMeasure(c.before + summary("-20.0", "2.0", peak("-3.0"))); }).join();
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
      {"-23.5", -23.5}, {"0.0", 0},   {"-inf", kNegInf}, {"inf", kNegInf},
      {".", 0},         {"1.2.3", 0}, {"-", 0},          {"12", 12},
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
  const MeasureResult r = parseMeasure(text);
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
  const MeasureResult r = measureFile(ffmpeg, once);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ((*r)->I, -20);
  EXPECT_EQ((*r)->TP, -3);
  EXPECT_EQ((*r)->SampleRate, 48000);
  EXPECT_TRUE(fsys::stat(marker).ok);

  const std::string always = testsupport::fakeMediaFile(tmp.file("always.mp3"), {"hang"});
  EXPECT_TRUE(failedWith(measureFile(ffmpeg, always), ErrorKind::Stalled));
}

// Two summaries in both passes and no values every 100 ms: no whole figure
// can be had, and the file has none (it is never leveled).
TEST_F(AnalyzeWithFake, NoWholeFigureForAudioThatChangesFormatIsAnError) {
  const std::string f = testsupport::fakeMediaFile(
      tmp.file("unido.mp3"), {"analyze: measure -20 -3 48000", "analyze: measure -40 -30 44100"});
  const MeasureResult r = measureFile(ffmpeg, f);
  EXPECT_EQ(messageOf(r), "el audio cambia de formato dentro del archivo");
}

TEST_F(AnalyzeWithFake, ExitStatusIsIgnoredTheTextDecides) {
  const std::string f = testsupport::fakeMediaFile(tmp.file("f.mp4"), {"measure -14 -1", "exit 1"});
  const MeasureResult r = measureFile(ffmpeg, f);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ((*r)->I, -14);
}

}  // namespace
