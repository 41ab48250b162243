// Measuring real files with the real FFmpeg (host build).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/ffmpeg/child_process.h"
#include "engine/ffmpeg/native_path.h"
#include "engine/ffmpeg/runner.h"
#include "engine/files/fsys.h"
#include "engine/loudness/measure.h"
#include "engine/loudness/meter_log.h"
#include "engine/status_text.h"
#include "support/media_files.h"
#include "support/programs.h"
#include "support/temp_dir.h"

using namespace sonarelo;
using sonarelo::test::TempDir;

namespace {

// LAME as the build found it on the host; under Wine a host program cannot
// be run with its streams piped.
#if defined(SONARELO_LAME) && !defined(_WIN32)
const std::string kLame = SONARELO_LAME;
#else
const std::string kLame;
#endif

// Runs LAME to its end; true when it ended well. It is run with --silent:
// nothing fills its pipes.
bool runLame(const std::vector<std::string>& args) {
  auto child = ChildProcess::Start(kLame, args);
  if (!child) return false;
  char sink[4096];
  while ((*child)->Read(ChildProcess::Stream::Out, sink, sizeof sink) > 0) {
  }
  while ((*child)->Read(ChildProcess::Stream::Err, sink, sizeof sink) > 0) {
  }
  return (*child)->Wait() == 0;
}

// The meter's log of path as FFmpeg prints it at its usual level (the
// measuring pass asks for more): what the program read before it looked at
// the decoder's counts.
std::string plainMeterLog(const std::string& path) {
  return testsupport::runMediaFFmpeg({"-hide_banner", "-nostats", "-i", nativePath(path), "-map",
                                      "0:a:0", "-af", kMeterFilter, "-f", "null", "-"})
      .text;
}

class RealMeasure : public ::testing::Test {
 protected:
  void SetUp() override {
    NEED_REAL_FFMPEG(!testsupport::realFFmpeg().empty() && !testsupport::mediaFFmpeg().empty());
    ffmpeg = testsupport::realFFmpeg();
  }
  std::string ffmpeg;
  TempDir tmp;
};

TEST_F(RealMeasure, SineAtMinus23) {
  struct Case {
    const char* name;
    const char* file;
    testsupport::Tone tone;
  };
  const Case cases[] = {
      {"mp3", "tono.mp3", {.dBFS = -23, .rate = 44100}},
      {"mp4 with video", "tono.mp4", {.dBFS = -23, .rate = 44100, .video = true}},
      {"48 kHz", "tono48.mp3", {.dBFS = -23, .rate = 48000}},
#ifdef _WIN32
      // Windows names cannot hold a double quote.
      {"awkward name", "-Canción ñandú 'comillas' & 100% espacio.mp3", {.dBFS = -23}},
#else
      {"awkward name", "-Canción ñandú \"comillas\" 'y' espacio.mp3", {.dBFS = -23}},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = tmp.full(c.file);
    ASSERT_TRUE(testsupport::makeTone(path, c.tone));
    const MeasureResult r = measureFile(ffmpeg, path);
    ASSERT_TRUE(r.has_value()) << messageOf(r);
    EXPECT_NEAR((*r)->I, -23.0, 0.3);
    EXPECT_NEAR((*r)->TP, -23.0, 0.5);
    EXPECT_EQ((*r)->SampleRate, c.tone.rate);
    EXPECT_FALSE((*r)->Silent);
    EXPECT_NEAR((*r)->Duration, c.tone.seconds, 0.1);
  }
}

// MP3s joined end to end change rate and channels midway; FFmpeg starts the
// meter again at each change, and a measure of the last piece alone would
// level a loud intro by tens of dB. The whole is measured as the encoder
// gets it: as FFmpeg's meter measures the same audio decoded into one WAV.
TEST_F(RealMeasure, AudioThatChangesFormatMidwayIsMeasuredWhole) {
  using testsupport::Tone;
  struct Case {
    const char* name;
    std::vector<Tone> pieces;
  };
  const Case cases[] = {
      {"a loud intro, a quiet body",
       {{.dBFS = -6, .rate = 44100, .channels = 2, .seconds = 3},
        {.dBFS = -40, .rate = 48000, .channels = 1, .seconds = 20}}},
      {"a quiet intro, a loud body",
       {{.dBFS = -40, .rate = 48000, .channels = 1, .seconds = 5},
        {.dBFS = -6, .rate = 44100, .channels = 2, .seconds = 10}}},
      {"three pieces of near levels",
       {{.dBFS = -20, .rate = 44100, .channels = 2, .seconds = 6},
        {.dBFS = -26, .rate = 48000, .channels = 1, .seconds = 6},
        {.dBFS = -16, .rate = 32000, .channels = 2, .seconds = 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string joined = tmp.full("unido.mp3");
    const std::string wav = tmp.full("unido.wav");
    ASSERT_TRUE(testsupport::makeJoinedMp3(joined, c.pieces));
    ASSERT_TRUE(testsupport::decodeToWav(joined, wav));
    // The program reads only MP3 and MP4: the WAV goes to FFmpeg's meter directly.
    const MeasureResult whole =
        parseMeasure(testsupport::runMediaFFmpeg({"-hide_banner", "-nostats", "-i", nativePath(wav),
                                                  "-af", kMeterFilter, "-f", "null", "-"})
                         .text);
    ASSERT_TRUE(whole.has_value()) << messageOf(whole);
    const MeasureResult r = measureFile(ffmpeg, joined);
    ASSERT_TRUE(r.has_value()) << messageOf(r);
    EXPECT_NEAR((*r)->I, (*whole)->I, 0.2);
    EXPECT_NEAR((*r)->TP, (*whole)->TP, 0.3);
    EXPECT_EQ((*r)->SampleRate, c.pieces.front().rate);
    // As long as the WAV (each piece keeps its encoder's padding, some 30 ms),
    // where FFmpeg's description of the MP3 guesses from its first piece.
    ASSERT_GT((*whole)->Duration, 0);
    EXPECT_NEAR((*r)->Duration, (*whole)->Duration, 0.1);
    fsys::removeFile(joined);
    fsys::removeFile(wav);
  }
}

// A damaged MP3 whose junk tail FFmpeg decodes as a last piece of another
// format (mono), one frame long, with a burst far over full scale: too short
// for a loudness block, its peak still counts, as in the same audio decoded
// into one WAV.
TEST_F(RealMeasure, ABurstInAJunkTailCountsInThePeak) {
  const std::string damaged = tmp.full("dañado.mp3");
  const std::string wav = tmp.full("dañado.wav");
  // The seed is one of the few whose junk FFmpeg takes for another format.
  ASSERT_TRUE(testsupport::makeJunkTailedMp3(damaged, {.dBFS = -23}, 2469));
  ASSERT_EQ(readMeterLog(plainMeterLog(damaged)).summaryLines, 2u)
      << "FFmpeg no longer reads this junk as a second piece: another seed is needed";
  ASSERT_TRUE(testsupport::decodeToWav(damaged, wav));
  const MeasureResult whole =
      parseMeasure(testsupport::runMediaFFmpeg({"-hide_banner", "-nostats", "-i", nativePath(wav),
                                                "-af", kMeterFilter, "-f", "null", "-"})
                       .text);
  ASSERT_TRUE(whole.has_value()) << messageOf(whole);
  ASSERT_GT((*whole)->TP, 0) << "the burst is over full scale";

  const MeasureResult r = measureFile(ffmpeg, damaged);
  ASSERT_TRUE(r.has_value()) << messageOf(r);
  EXPECT_NEAR((*r)->I, -23.0, 0.3);
  EXPECT_NEAR((*r)->TP, (*whole)->TP, 0.3);
  EXPECT_EQ(measuredStatus(r), "Listo para nivelar");
}

// A free-format MP3 (LAME's --freeformat), which FFmpeg cannot decode: its
// decoder rejects nearly every packet, and what it measures is a frame or two
// it made out of the rest (silence with a peak far over full scale). That is
// an error, never a silence.
TEST_F(RealMeasure, AFileFFmpegCannotDecodeIsAnError) {
  if (kLame.empty()) GTEST_SKIP() << "no LAME here (on Linux: run scripts/setup.sh)";
  const std::string wav = tmp.full("ruido.wav");
  const std::string mp3 = tmp.full("formato libre.mp3");
  // Of the noises tried, this one holds junk that FFmpeg's decoder can make
  // a frame of.
  ASSERT_TRUE(testsupport::runRealFFmpeg(
      {"-f", "lavfi", "-i", "anoisesrc=d=20:c=pink:r=44100:a=0.1:seed=1", nativePath(wav)}));
  ASSERT_TRUE(runLame({"--silent", "--freeformat", "-b", "64", wav, mp3}));
  const MeasureResult plain = parseMeasure(plainMeterLog(mp3));
  ASSERT_TRUE(plain.has_value() && (*plain)->Silent)
      << "FFmpeg no longer measures a frame of this file: another noise is needed";

  const MeasureResult r = measureFile(ffmpeg, mp3);
  ASSERT_FALSE(r.has_value()) << "measured at " << (*r)->I << " LUFS";
  EXPECT_EQ(measuredStatus(r), "Error: no se pudo leer el archivo");
}

TEST_F(RealMeasure, SilenceAndFilesThatAreNotAudio) {
  const std::string silent = tmp.full("silencio.mp3");
  ASSERT_TRUE(testsupport::makeSilence(silent));
  const MeasureResult s = measureFile(ffmpeg, silent);
  ASSERT_TRUE(s.has_value());
  EXPECT_TRUE((*s)->Silent);

  const std::string video = tmp.full("solo video.mp4");
  ASSERT_TRUE(testsupport::makeVideoOnly(video));

  struct Case {
    std::string path;
    const char* message;
  };
  const Case cases[] = {
      {video, "sin pista de audio"},
      {tmp.file("texto.mp3", "esto no es audio\n"), "no se pudo leer el archivo"},
      {tmp.file("vacío.mp3", ""), "no se pudo leer el archivo"},
      {tmp.full("no existe.mp3"), "no se pudo leer el archivo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const MeasureResult r = measureFile(ffmpeg, c.path);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, c.message);
  }
}

// FFmpeg's log shows the file's tags and name: words there that look like
// FFmpeg's own errors must not cost the file its measurement.
TEST_F(RealMeasure, ErrorWordsInTagAndName) {
  const std::string tone = tmp.full("tono.mp3");
  ASSERT_TRUE(testsupport::makeTone(tone, {}));
  const std::string path = tmp.full("Error applying option.mp3");
  ASSERT_TRUE(testsupport::runRealFFmpeg({"-i", nativePath(tone), "-c", "copy", "-metadata",
                                          "title=Error applying option", nativePath(path)}));
  const MeasureResult r = measureFile(ffmpeg, path);
  ASSERT_TRUE(r.has_value()) << messageOf(r);
  EXPECT_NEAR((*r)->I, -23.0, 0.3);
}

TEST_F(RealMeasure, FFmpegThatCannotStart) {
  const std::string path = tmp.full("tono.mp3");
  ASSERT_TRUE(testsupport::makeTone(path, {}));
  const MeasureResult r = measureFile(tmp.full("sin_ffmpeg"), path);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "no se pudo leer el archivo");
}

}  // namespace
