// Measuring real files with the real FFmpeg (host build).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/ffmpeg/native_path.h"
#include "engine/ffmpeg/runner.h"
#include "engine/files/fsys.h"
#include "engine/loudness/analyze.h"
#include "support/media_files.h"
#include "support/programs.h"
#include "support/temp_dir.h"

using namespace sonarelo;
using sonarelo::test::TempDir;

namespace {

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
    const AnalyzeResult r = Analyze(ffmpeg, path);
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
    const AnalyzeResult whole = parseAnalysis(
        testsupport::runMediaFFmpeg({"-hide_banner", "-nostats", "-i", nativePath(wav), "-af",
                                     kMeterFilter, "-f", "null", "-"})
            .text);
    ASSERT_TRUE(whole.has_value()) << messageOf(whole);
    const AnalyzeResult r = Analyze(ffmpeg, joined);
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

TEST_F(RealMeasure, SilenceAndFilesThatAreNotAudio) {
  const std::string silent = tmp.full("silencio.mp3");
  ASSERT_TRUE(testsupport::makeSilence(silent));
  const AnalyzeResult s = Analyze(ffmpeg, silent);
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
    const AnalyzeResult r = Analyze(ffmpeg, c.path);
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
  const AnalyzeResult r = Analyze(ffmpeg, path);
  ASSERT_TRUE(r.has_value()) << messageOf(r);
  EXPECT_NEAR((*r)->I, -23.0, 0.3);
}

TEST_F(RealMeasure, FFmpegThatCannotStart) {
  const std::string path = tmp.full("tono.mp3");
  ASSERT_TRUE(testsupport::makeTone(path, {}));
  const AnalyzeResult r = Analyze(tmp.full("sin_ffmpeg"), path);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "no se pudo leer el archivo");
}

}  // namespace
