// End to end under Wine: the FFmpeg bridge on its own (streams, exit status,
// odd file names, a hanging FFmpeg: the tests make their media through it),
// then the whole window measuring and leveling real files with the ffmpeg.exe
// that ships.
#include "e2e.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

#include "app/adding.h"
#include "app/busy.h"
#include "app/choosers.h"
#include "app/file_list.h"
#include "app/testing/overrides.h"
#include "app/volume_controls.h"
#include "app/widgets.h"
#include "app_test_support.h"
#include "base/numfmt.h"
#include "base/utf.h"
#include "e2e.h"
#include "engine/ffmpeg/runner.h"
#include "engine/files/fsys.h"
#include "engine/files/winpath.h"
#include "engine/loudness/album.h"
#include "engine/loudness/measure.h"
#include "engine/loudness/meter_log.h"
#include "engine/loudness/volume.h"
#include "engine/testing/runner_timings.h"
#include "gui/check_box.h"
#include "gui/main_window.h"
#include "gui/push_button.h"
#include "support/media_files.h"
#include "support/programs.h"
#include "support/summary_text.h"
#include "support/temp_dir.h"

using sonarelo::test::TempDir;

namespace {

#define NEED_HOST_FFMPEG() NEED_REAL_FFMPEG(e2e::haveFFmpeg)

// Host processes whose command line holds marker, read through Wine's Z: drive.
bool hostProcessWith(const std::string& marker) {
  WIN32_FIND_DATAW fd;
  HANDLE find = FindFirstFileW(L"Z:\\proc\\*", &fd);
  if (find == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  do {
    if (fd.cFileName[0] < L'0' || fd.cFileName[0] > L'9') continue;
    const std::wstring path = std::wstring(L"Z:\\proc\\") + fd.cFileName + L"\\cmdline";
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (f == INVALID_HANDLE_VALUE) continue;
    std::string text;
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(f, buf, sizeof buf, &n, nullptr) && n > 0) text.append(buf, n);
    CloseHandle(f);
    if (text.find(marker) != std::string::npos) found = true;
  } while (!found && FindNextFileW(find, &fd));
  FindClose(find);
  return found;
}

bool within(std::chrono::seconds limit, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

class BridgeTest : public ::testing::Test {
 protected:
  void TearDown() override { sonarelo::setRunnerTimingsForTests({}, {}, {}); }
  const std::string ffmpeg = testsupport::mediaFFmpeg();
  TempDir tmp;
};

TEST_F(BridgeTest, RelaysStreamsAndExitStatus) {
  NEED_HOST_FFMPEG();
  const sonarelo::RunResult ok =
      sonarelo::run(ffmpeg, {"-f", "lavfi", "-i", "anullsrc=d=0.5", "-f", "null", "-"});
  EXPECT_TRUE(ok.outcome.has_value()) << sonarelo::messageOf(ok.outcome);
  EXPECT_NE(ok.text.find("anullsrc"), std::string::npos) << ok.text;

  const sonarelo::RunResult missing =
      sonarelo::run(ffmpeg, {"-i", tmp.full("no está.mp3"), "-f", "null", "-"});
  ASSERT_FALSE(missing.outcome.has_value());
  EXPECT_EQ(sonarelo::messageOf(missing.outcome), "FFmpeg terminó con el código 254");
  EXPECT_NE(missing.text.find("No such file or directory"), std::string::npos) << missing.text;
}

TEST_F(BridgeTest, FileNamesThatTheShellWouldReadMeasureLikeAnyOther) {
  NEED_HOST_FFMPEG();
  tmp.dir("carpeta con espacios");
  for (const char* name : {"-canción 'con' comillas y ñ.mp3", "$(echo hola) `x` ; & $HOME.mp4",
                           "carpeta con espacios\\100% ~ !.mp3"}) {
    const std::string file = tmp.full(name);
    testsupport::Tone tone;
    tone.seconds = 3;
    tone.video = file.ends_with(".mp4");
    ASSERT_TRUE(testsupport::makeTone(file, tone)) << name;
    const sonarelo::MeasureResult r = sonarelo::measureFile(ffmpeg, file);
    ASSERT_TRUE(r.has_value()) << name << ": " << sonarelo::messageOf(r);
    EXPECT_NEAR((*r)->I, -23, 0.5) << name;
  }
}

TEST_F(BridgeTest, StallWatchdogEndsAHangingHostFFmpeg) {
  NEED_HOST_FFMPEG();
  sonarelo::setRunnerTimingsForTests(std::chrono::milliseconds(3000),
                                     std::chrono::milliseconds(500),
                                     std::chrono::milliseconds(2000));
  const std::string marker = "sonarelo-stall-" + std::to_string(std::random_device{}());
  // Realtime silence forever, nothing written after the first report.
  std::atomic<bool> ended{false};
  sonarelo::RunResult r;
  std::thread t([&] {
    r = sonarelo::run(ffmpeg,
                      {"-loglevel", "quiet", "-stats_period", "100000", "-re", "-f", "lavfi", "-i",
                       "anullsrc", "-metadata", "comment=" + marker, "-f", "null", "-"});
    ended = true;
  });
  const bool seen =
      within(std::chrono::seconds(30), [&] { return hostProcessWith(marker) || ended; });
  t.join();
  ASSERT_TRUE(seen) << "the host FFmpeg was never seen running";
  EXPECT_TRUE(sonarelo::failedWith(r.outcome, sonarelo::ErrorKind::Stalled));
  EXPECT_TRUE(within(std::chrono::seconds(10), [&] { return !hostProcessWith(marker); }))
      << "a host FFmpeg was left running";
}

// The window with real files: a tone in an MP3, a quieter one in an MP4 with
// video, silence and a damaged file, under names with accents and spaces.
class EndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { apptest::startOnce(); }
  void SetUp() override {
    NEED_REAL_FFMPEG(e2e::haveFFmpeg);
    setFFmpegProgramForTests(testsupport::realFFmpeg());
    apptest::takeMessages();
    clearList();
    setTargetVolume("", 100);
    limitCheck->setChecked(true);
    replaceCheck->setChecked(false);
    losslessCheck->setChecked(false);
    albumCheck->setChecked(false);
  }
  void TearDown() override {
    outDir.clear();
    albumCheck->setChecked(false);
  }

  std::vector<std::string> makeFiles() {
    testsupport::Tone song;  // -23 LUFS, true peak -23
    song.seconds = 8;
    testsupport::Tone clip;
    clip.dBFS = -30;
    clip.seconds = 8;
    clip.video = true;
    clip.rate = 48000;
    std::vector<std::string> files = {tmp.full("Canción de prueba.mp3"),
                                      tmp.full("Vídeo con espacios.mp4"),
                                      tmp.full("Silencio total.mp3"), tmp.full("dañado.mp3")};
    EXPECT_TRUE(testsupport::makeTone(files[0], song));
    EXPECT_TRUE(testsupport::makeTone(files[1], clip));
    EXPECT_TRUE(testsupport::makeSilence(files[2]));
    std::string junk(20000, '\0');
    for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>((i * 7919) % 251);
    sonarelo::fsys::writeFile(files[3], "ID3" + junk);
    return files;
  }

  static void waitMeasured() { ASSERT_TRUE(apptest::waitMeasured()); }
  static gui::MessageBoxCall levelAll() { return apptest::levelAll(); }

  TempDir tmp;
};

TEST_F(EndToEndTest, MeasureThenLevelIntoNivelados) {
  const auto files = makeFiles();
  addFiles(files);
  waitMeasured();

  const auto volumes = apptest::volumes();
  const auto statuses = apptest::statuses();
  for (int i = 0; i < 2; ++i) {
    const sonarelo::MeasureResult direct =
        sonarelo::measureFile(testsupport::realFFmpeg(), files[i]);
    ASSERT_TRUE(direct.has_value());
    EXPECT_EQ(volumes[i], sonarelo::formatFixed(sonarelo::lufsToScale((*direct)->I), 0));
    EXPECT_EQ(statuses[i], "Listo para nivelar");
  }
  EXPECT_EQ(volumes[0], "35") << "-23 LUFS on the scale";
  EXPECT_EQ(volumes[2], "0");
  EXPECT_EQ(statuses[2], "Silencio / sin audio");
  EXPECT_EQ(volumes[3], "\u2014");
  EXPECT_TRUE(statuses[3].starts_with("Error: ")) << statuses[3];

  const gui::MessageBoxCall summary = levelAll();
  // The two that failed are named, in list order, with their reasons.
  EXPECT_TRUE(testsupport::withoutRunTime(summary.text)
                  .starts_with("Proceso terminado.\n\nNivelados: 2\nCon error: 2\n\nNo se "
                               "nivelaron:\nSilencio total.mp3: el archivo está en silencio\n"
                               "dañado.mp3: no se pudo leer el archivo\n\nLos archivos nivelados "
                               "están en la carpeta \"Nivelados\""))
      << summary.text;
  const auto after = apptest::statuses();
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(after[i].starts_with("Nivelado a 100 en ") && after[i].ends_with("  >  Nivelados"))
        << after[i];
    const std::string out = tmp.full("Nivelados\\" + sonarelo::winpath::base(files[i]));
    const sonarelo::MeasureResult m = sonarelo::measureFile(testsupport::realFFmpeg(), out);
    ASSERT_TRUE(m.has_value()) << out;
    EXPECT_NEAR((*m)->I, -14, 0.5) << out;
  }
  EXPECT_TRUE(after[2].starts_with("Error: ")) << "silence cannot be raised: " << after[2];
  EXPECT_TRUE(after[3].starts_with("Error: ")) << after[3];
}

TEST_F(EndToEndTest, ReplaceModeLeavesOnlyLeveledFiles) {
  auto files = makeFiles();
  files.resize(2);
  sonarelo::fsys::removeFile(tmp.full("Silencio total.mp3"));
  sonarelo::fsys::removeFile(tmp.full("dañado.mp3"));
  addFiles(files);
  waitMeasured();
  replaceCheck->setChecked(true);
  apptest::answerMessagesWith(IDYES);
  const gui::MessageBoxCall summary = levelAll();
  EXPECT_TRUE(testsupport::withoutRunTime(summary.text)
                  .starts_with("Proceso terminado.\n\nNivelados: 2\nCon error: 0\n\nwww."))
      << summary.text;

  const sonarelo::fsys::Listing listing = sonarelo::fsys::listDir(tmp.path());
  std::vector<std::string> names;
  for (const auto& e : listing.entries) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Canción de prueba.mp3", "Vídeo con espacios.mp4"}));
  for (const auto& f : files) {
    const sonarelo::MeasureResult m = sonarelo::measureFile(testsupport::realFFmpeg(), f);
    ASSERT_TRUE(m.has_value()) << f;
    EXPECT_NEAR((*m)->I, -14, 0.5) << f;
  }
}

// A library nested past Windows's old 260-character limit, dropped on the
// window and leveled in each output mode with the shipped ffmpeg.exe.
TEST_F(EndToEndTest, LongPathsInEveryMode) {
  const std::string song = testsupport::longSongPath(tmp.path());
  const std::string album = sonarelo::winpath::dir(song);
  ASSERT_GT(song.size(), 300u);
  ASSERT_TRUE(sonarelo::fsys::stat(album).isDir);
  testsupport::Tone tone;
  tone.seconds = 4;
  ASSERT_TRUE(testsupport::makeTone(song, tone));
  const std::string chosen = sonarelo::winpath::join(album, "Salida elegida");
  const std::string name = sonarelo::winpath::base(song);

  struct Mode {
    std::string outDir;
    bool replace;
    std::string output;
  };
  const Mode modes[] = {
      {"", false, sonarelo::winpath::join(sonarelo::winpath::join(album, "Nivelados"), name)},
      {chosen, false, sonarelo::winpath::join(chosen, name)},
      {"", true, song},
  };
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.output);
    clearList();
    addFiles({song});
    waitMeasured();
    outDir = m.outDir;
    replaceCheck->setChecked(m.replace);
    if (m.replace) apptest::answerMessagesWith(IDYES);
    const gui::MessageBoxCall summary = levelAll();
    EXPECT_TRUE(summary.text.starts_with("Proceso terminado.\n\nNivelados: 1\nCon error: 0"))
        << summary.text;
    const sonarelo::MeasureResult m2 = sonarelo::measureFile(testsupport::realFFmpeg(), m.output);
    ASSERT_TRUE(m2.has_value()) << m.output;
    EXPECT_NEAR((*m2)->I, -14, 0.5);
  }
}

// "MP3 y MP4 sin recodificar" in place: the MP3's frames and the MP4's AAC
// audio keep their coding (their length, the loudness of their whole steps)
// and say so.
TEST_F(EndToEndTest, LosslessInPlaceForAnMp3AndAnMp4WithVideo) {
  auto files = makeFiles();
  files.resize(2);
  sonarelo::fsys::removeFile(tmp.full("Silencio total.mp3"));
  sonarelo::fsys::removeFile(tmp.full("dañado.mp3"));
  std::vector<size_t> sizes;
  std::vector<double> before;
  for (const std::string& f : files) {
    sizes.push_back(sonarelo::fsys::readFile(f).bytes.size());
    const sonarelo::MeasureResult m = sonarelo::measureFile(testsupport::realFFmpeg(), f);
    ASSERT_TRUE(m.has_value());
    before.push_back((*m)->I);
  }
  addFiles(files);
  waitMeasured();
  losslessCheck->setChecked(true);
  replaceCheck->setChecked(true);
  apptest::answerMessagesWith(IDYES);
  const gui::MessageBoxCall summary = levelAll();
  EXPECT_TRUE(testsupport::withoutRunTime(summary.text)
                  .starts_with("Proceso terminado.\n\nNivelados: 2\nCon error: 0\n\nwww."))
      << summary.text;

  const auto statuses = apptest::statuses();
  const auto volumes = apptest::volumes();
  const double step = 20 * std::log10(std::pow(2.0, 0.25));
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    EXPECT_TRUE(statuses[i].starts_with("Nivelado a " + volumes[i] + " sin recodificar en ") &&
                statuses[i].ends_with(" s, reemplazado"))
        << statuses[i];
    EXPECT_EQ(sonarelo::fsys::readFile(files[i]).bytes.size(), sizes[i]);
    const sonarelo::MeasureResult after =
        sonarelo::measureFile(testsupport::realFFmpeg(), files[i]);
    ASSERT_TRUE(after.has_value());
    // The whole steps nearest the gain to -14 LUFS (both figures printed to 0.1).
    EXPECT_NEAR((*after)->I, before[i] + std::round((-14 - before[i]) / step) * step, 0.1);
  }
}

// A run by file identity, with the real FFmpeg: an output folder that is the
// sources' own folder under another drive letter, a listed original in the
// output folder, one file listed under two spellings, and a file that fails
// to encode while an earlier leveled copy waits at its output path.
TEST_F(EndToEndTest, ARunNeverOverwritesWhatItListsAndLevelsAFileOnce) {
  testsupport::Tone tone;
  tone.seconds = 4;
  const std::string a = tmp.full("A\\tema.mp3"), b = tmp.full("B\\tema.mp3");
  tmp.dir("A");
  tmp.dir("B");
  ASSERT_TRUE(testsupport::makeTone(a, tone));
  ASSERT_TRUE(testsupport::makeTone(b, tone));
  const std::string bBefore = sonarelo::fsys::readFile(b).bytes;
  const std::string alias = sonarelo::test::otherDriveFor(tmp.full("B"));
  ASSERT_FALSE(alias.empty());

  addFiles({a, b});
  waitMeasured();
  outDir = alias;
  gui::MessageBoxCall summary = levelAll();
  EXPECT_TRUE(testsupport::withoutRunTime(summary.text)
                  .starts_with("Proceso terminado.\n\nNivelados: 0\nCon error: 2"))
      << summary.text;
  EXPECT_EQ(
      apptest::statuses(),
      (std::vector<std::string>{"Error: ya hay otro archivo con ese nombre en la carpeta de salida",
                                "Error: la carpeta de salida es la misma del original"}));
  EXPECT_EQ(sonarelo::fsys::readFile(b).bytes, bBefore);

  // Replacing: the same file under a second spelling is leveled once.
  clearList();
  outDir.clear();
  std::string aAgain = a;
  std::replace(aAgain.begin(), aAgain.end(), '\\', '/');
  addFiles({a, aAgain});
  waitMeasured();
  replaceCheck->setChecked(true);
  apptest::answerMessagesWith(IDYES);
  summary = levelAll();
  EXPECT_TRUE(testsupport::withoutRunTime(summary.text)
                  .starts_with("Proceso terminado.\n\nNivelados: 1\nCon error: 1"))
      << summary.text;
  EXPECT_EQ(apptest::statuses()[1], "Error: el archivo ya se niveló en esta tanda");
  const sonarelo::MeasureResult once = sonarelo::measureFile(testsupport::realFFmpeg(), a);
  ASSERT_TRUE(once.has_value());
  EXPECT_NEAR((*once)->I, -14, 0.5) << "the gain was applied twice";
  EXPECT_EQ(sonarelo::fsys::listDir(tmp.full("A")).entries.size(), 1u);

  // Measured, then damaged: the encoding fails, the earlier copy stays whole.
  clearList();
  replaceCheck->setChecked(false);
  addFiles({b});
  waitMeasured();
  const std::string earlier = tmp.full("B\\Nivelados\\tema.mp3");
  tmp.dir("B/Nivelados");
  ASSERT_TRUE(sonarelo::fsys::writeFile(earlier, "copia anterior"));
  ASSERT_TRUE(sonarelo::fsys::writeFile(b, "ya no es audio"));
  summary = levelAll();
  EXPECT_TRUE(apptest::statuses()[0].starts_with("Error: error de FFmpeg: "))
      << apptest::statuses()[0];
  EXPECT_EQ(sonarelo::fsys::readFile(earlier).bytes, "copia anterior");
  EXPECT_EQ(sonarelo::fsys::listDir(tmp.full("B\\Nivelados")).entries.size(), 1u);
}

// What users have, made with the host's full FFmpeg, leveled by the window
// with the shipped ffmpeg.exe: each output reaches the target, keeps its
// video or cover bit for bit, its tags, channels and sample rate.
TEST_F(EndToEndTest, UsersFilesKeepVideoCoversAndTags) {
  struct Kind {
    const char* name;
    std::vector<std::string> make;  // inputs and codecs, after the tone input
    const char* mustShow;           // in FFmpeg's description of the output
    bool video;
  };
  const std::string color = "color=c=teal:s=96x96:r=1:d=1";
  const Kind kinds[] = {
      {"portada png.mp3",
       {"-f", "lavfi", "-i", color, "-map", "0:a", "-map", "1:v", "-c:v", "png", "-disposition:v",
        "attached_pic", "-c:a", "libmp3lame", "-id3v2_version", "3"},
       "png",
       true},
      {"portada jpeg id3v24.mp3",
       {"-f",
        "lavfi",
        "-i",
        color,
        "-map",
        "0:a",
        "-map",
        "1:v",
        "-c:v",
        "mjpeg",
        "-disposition:v",
        "attached_pic",
        "-metadata",
        "title=Título ñandú",
        "-metadata",
        "artist=Intérprete",
        "-metadata",
        "album=Álbum",
        "-id3v2_version",
        "4",
        "-c:a",
        "libmp3lame"},
       "Intérprete",
       true},
      {"vídeo h264.mp4",
       {"-f", "lavfi", "-i", "testsrc=s=160x120:r=25:d=4", "-map", "0:a", "-map", "1:v", "-c:v",
        "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"},
       "h264",
       true},
      {"vídeo ac3.mp4",
       {"-f", "lavfi", "-i", "testsrc=s=160x120:r=25:d=4", "-map", "0:a", "-map", "1:v", "-c:v",
        "mpeg4", "-c:a", "ac3"},
       "mpeg4",
       true},
      {"5.1 aac.mp4",
       {"-af", "pan=5.1|c0=c0|c1=c1|c2=c0|c3=c1|c4=c0|c5=c1", "-c:a", "aac"},
       "5.1",
       false},
      {"solo audio.mp4", {"-c:a", "aac", "-metadata", "title=Sin vídeo"}, "Sin vídeo", false},
      {"mono 48 kHz.mp3",
       {"-ac", "1", "-ar", "48000", "-c:a", "libmp3lame"},
       "48000 Hz, mono",
       false},
  };
  std::vector<std::string> files;
  for (const Kind& k : kinds) {
    const std::string path = tmp.full(k.name);
    std::vector<std::string> args = {
        "-hide_banner", "-loglevel",
        "error",        "-y",
        "-f",           "lavfi",
        "-i",           "aevalsrc=0.0708*sin(2*PI*997*t)|0.0708*sin(2*PI*997*t):s=44100:d=4"};
    args.insert(args.end(), k.make.begin(), k.make.end());
    args.push_back(path);
    const sonarelo::RunResult made = testsupport::runMediaFFmpeg(args);
    ASSERT_TRUE(made.outcome.has_value()) << k.name << ": " << made.text;
    files.push_back(path);
  }
  limitCheck->setChecked(false);
  addFiles(files);
  waitMeasured();
  const gui::MessageBoxCall summary = levelAll();
  EXPECT_TRUE(testsupport::withoutRunTime(summary.text)
                  .starts_with("Proceso terminado.\n\nNivelados: 7\nCon error: 0"))
      << summary.text << "\n"
      << testing::PrintToString(apptest::statuses());

  auto describe = [](const std::string& path) {
    return testsupport::runMediaFFmpeg({"-hide_banner", "-i", path}).text;
  };
  auto videoHash = [&](const std::string& path) {
    const std::string out = tmp.full("hash.txt");
    (void)testsupport::runMediaFFmpeg({"-hide_banner", "-y", "-i", path, "-map", "0:v", "-c",
                                       "copy", "-f", "streamhash", "-hash", "md5", out});
    return sonarelo::fsys::readFile(out).bytes;
  };
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(kinds[i].name);
    const std::string out = tmp.full(std::string("Nivelados\\") + kinds[i].name);
    const sonarelo::MeasureResult m = sonarelo::measureFile(testsupport::realFFmpeg(), out);
    ASSERT_TRUE(m.has_value()) << sonarelo::messageOf(m);
    EXPECT_NEAR((*m)->I, -14, 0.5);
    EXPECT_NE(describe(out).find(kinds[i].mustShow), std::string::npos) << describe(out);
    if (kinds[i].video) {
      const std::string before = videoHash(files[i]);
      EXPECT_FALSE(before.empty());
      EXPECT_EQ(videoHash(out), before);
    }
  }
}

// The integrated loudness of files played one after another, by the host's
// FFmpeg: an album measured as one program, without the program's own pooling.
double loudnessInSequence(const std::vector<std::string>& files) {
  std::vector<std::string> args = {"-hide_banner", "-nostats"};
  std::string graph;
  for (size_t i = 0; i < files.size(); ++i) {
    args.insert(args.end(), {"-i", files[i]});
    graph += "[" + std::to_string(i) + ":a]aresample=48000,aformat=channel_layouts=stereo[a" +
             std::to_string(i) + "];";
  }
  for (size_t i = 0; i < files.size(); ++i) graph += "[a" + std::to_string(i) + "]";
  graph += "concat=n=" + std::to_string(files.size()) + ":v=0:a=1,ebur128";
  args.insert(args.end(), {"-filter_complex", graph, "-f", "null", "-"});
  const sonarelo::RunResult r = testsupport::runMediaFFmpeg(args);
  const sonarelo::MeterLog log = sonarelo::readMeterLog(r.text);
  EXPECT_EQ(log.summaries.size(), 1u) << r.text;
  return log.summaries.empty() || !log.summaries.front().I ? NAN : *log.summaries.front().I;
}

// The number in text right after label ("álbum: " in a tool tip), NaN when
// there is none.
double numberAfter(const std::string& text, const std::string& label) {
  const size_t at = text.find(label);
  if (at == std::string::npos) return NAN;
  return std::strtod(text.c_str() + at + label.size(), nullptr);
}

// Two album folders of tracks of unequal loudness and length (a sine in an
// MP3, in an MP4 with video, pink noise) and a file alone in a third folder,
// leveled by album with the shipped ffmpeg.exe, re-encoded and in exact
// steps: inside each album the tracks keep their differences, and each album
// as a whole (its tracks played one after the other) moves as its tips said,
// to the target when re-encoded; the file alone is leveled by itself.
TEST_F(EndToEndTest, AlbumsLeveledWholeKeepTheirSpread) {
  tmp.dir("Disco uno");
  tmp.dir("Disco dos");
  tmp.dir("Sueltos");
  struct Track {
    std::string name;
    double dBFS;  // a sine's peak, or with noise the noise's amplitude
    double seconds;
    bool video = false;
    bool noise = false;
  };
  const std::vector<std::vector<Track>> albums = {
      {{"Disco uno\\1 obertura.mp3", -20, 10},
       {"Disco uno\\2 preludio.mp3", -30, 5},
       {"Disco uno\\3 en vídeo.mp4", -26, 7, true}},
      {{"Disco dos\\1 fuerte.mp3", -8, 6}, {"Disco dos\\2 ruido.mp3", -3, 9, false, true}},
  };
  std::vector<std::string> files;
  std::vector<std::vector<std::string>> albumFiles;
  for (const auto& album : albums) {
    albumFiles.emplace_back();
    for (const Track& t : album) {
      const std::string path = tmp.full(t.name);
      if (t.noise) {
        const std::string amp = sonarelo::formatFixed(std::pow(10.0, t.dBFS / 20), 6);
        const sonarelo::RunResult made = testsupport::runMediaFFmpeg(
            {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
             "anoisesrc=color=pink:seed=7:amplitude=" + amp +
                 ":duration=" + sonarelo::formatFixed(t.seconds, 0),
             "-ac", "2", "-c:a", "libmp3lame", "-b:a", "320k", path});
        ASSERT_TRUE(made.outcome.has_value()) << made.text;
      } else {
        testsupport::Tone tone;
        tone.dBFS = t.dBFS;
        tone.seconds = t.seconds;
        tone.video = t.video;
        tone.rate = t.video ? 48000 : 44100;
        ASSERT_TRUE(testsupport::makeTone(path, tone)) << t.name;
      }
      files.push_back(path);
      albumFiles.back().push_back(path);
    }
  }
  const std::string alone = tmp.full("Sueltos\\suelto.mp3");
  testsupport::Tone tone;
  tone.dBFS = -28;
  tone.seconds = 4;
  ASSERT_TRUE(testsupport::makeTone(alone, tone));
  files.push_back(alone);

  addFiles(files);
  waitMeasured();
  std::vector<double> before;
  std::vector<std::string> ownTips;
  for (size_t row = 0; row < files.size(); ++row) {
    std::lock_guard lock(listMu);
    ASSERT_EQ(model.items[row]->Path, files[row]);
    ASSERT_TRUE(model.items[row]->M) << files[row];
    before.push_back(model.items[row]->M->I);
  }
  // With the box off, the tip is the file's own: what leveling it alone does.
  for (size_t row = 0; row < files.size(); ++row) {
    const std::string tip = model.Tip(static_cast<int>(row), 1);
    EXPECT_EQ(tip.find("álbum"), std::string::npos) << tip;
    EXPECT_NEAR(numberAfter(tip, "al nivelar a 100: "), -14 - before[row], 0.051) << tip;
    ownTips.push_back(tip.substr(0, tip.find(" · al nivelar")));
  }

  albumCheck->setChecked(true);
  // The volume column stays each file's own.
  const auto volumes = apptest::volumes();
  for (size_t r = 0; r < files.size(); ++r) {
    EXPECT_EQ(volumes[r], sonarelo::formatFixed(sonarelo::lufsToScale(before[r]), 0)) << files[r];
  }
  std::vector<double> albumBefore;   // of the tracks played one after another
  std::vector<double> albumFigures;  // the program's, pooling the tracks' measures
  size_t row = 0;
  for (const auto& album : albumFiles) {
    albumBefore.push_back(loudnessInSequence(album));
    std::vector<sonarelo::MeasureRef> measures;
    {
      std::lock_guard lock(listMu);
      for (size_t k = 0; k < album.size(); ++k) measures.push_back(model.items[row + k]->M);
    }
    albumFigures.push_back(sonarelo::albumLoudness(measures).I);
    // The meter prints its figure to 0.1; the joins add a few blocks of both tracks.
    EXPECT_NEAR(albumFigures.back(), albumBefore.back(), 0.15) << "the album as one program";
    for (size_t k = 0; k < album.size(); ++k, ++row) {
      const std::string tip = model.Tip(static_cast<int>(row), 1);
      SCOPED_TRACE(tip);
      // The file's own figures, then its album's and the album's gain.
      EXPECT_TRUE(tip.starts_with(ownTips[row] + " · álbum: " +
                                  sonarelo::formatFixed(albumFigures.back(), 1) + " LUFS · "));
      const double figure = albumFigures.back();
      EXPECT_NEAR(numberAfter(tip, "al nivelar a 100: "), -14 - figure, 0.051);
    }
  }
  EXPECT_EQ(model.Tip(static_cast<int>(row), 1),
            ownTips[row] + " · álbum: " + sonarelo::formatFixed(before[row], 1) + " LUFS · " +
                "al nivelar a 100: " + (before[row] < -14 ? "+" : "") +
                sonarelo::formatFixed(-14 - before[row], 1) + " dB")
      << "a folder of one file is an album of one";

  // Re-encoded, then in exact steps (every track of an album the same
  // number): each time as the tips said, the album's gain on all its tracks.
  struct Mode {
    bool lossless;
    std::string outDir;  // empty: each folder's "Nivelados"
  };
  for (const Mode& mode : {Mode{false, ""}, Mode{true, tmp.full("Sin recodificar")}}) {
    SCOPED_TRACE(mode.lossless ? "in exact steps" : "re-encoded");
    losslessCheck->setChecked(mode.lossless);
    outDir = mode.outDir;
    std::vector<double> gains;  // what each row's tip says leveling will do
    for (size_t r = 0; r < files.size(); ++r) {
      gains.push_back(numberAfter(model.Tip(static_cast<int>(r), 1), "al nivelar a 100: "));
    }
    const gui::MessageBoxCall summary = levelAll();
    EXPECT_TRUE(testsupport::withoutRunTime(summary.text)
                    .starts_with("Proceso terminado.\n\nNivelados: 6\nCon error: 0\n\nLos "))
        << summary.text;

    auto leveled = [&](const std::string& path) {
      const std::string folder =
          mode.outDir.empty() ? sonarelo::winpath::join(sonarelo::winpath::dir(path), "Nivelados")
                              : mode.outDir;
      return sonarelo::winpath::join(folder, sonarelo::winpath::base(path));
    };
    if (mode.lossless) {
      for (const std::string& status : apptest::statuses()) {
        EXPECT_NE(status.find(" sin recodificar en "), std::string::npos) << status;
      }
    }
    std::vector<double> after;
    for (const std::string& f : files) {
      const sonarelo::MeasureResult m =
          sonarelo::measureFile(testsupport::realFFmpeg(), leveled(f));
      ASSERT_TRUE(m.has_value()) << f << ": " << sonarelo::messageOf(m);
      after.push_back((*m)->I);
    }
    row = 0;
    for (size_t a = 0; a < albumFiles.size(); ++a) {
      const size_t first = row;
      double low = 1e9, high = -1e9, lowAfter = 1e9, highAfter = -1e9;
      std::vector<std::string> outputs;
      for (; row < first + albumFiles[a].size(); ++row) {
        SCOPED_TRACE(files[row]);
        EXPECT_EQ(gains[row], gains[first]) << "one gain for the whole album";
        // Each track's change is the album's: the differences stay.
        EXPECT_NEAR(after[row] - after[first], before[row] - before[first], 0.1);
        low = std::min(low, before[row]);
        high = std::max(high, before[row]);
        lowAfter = std::min(lowAfter, after[row]);
        highAfter = std::max(highAfter, after[row]);
        outputs.push_back(leveled(files[row]));
      }
      const double albumAfter = loudnessInSequence(outputs);
      EXPECT_NEAR(albumAfter, albumBefore[a] + gains[first], 0.2) << "album " << a + 1;
      if (!mode.lossless) {
        EXPECT_NEAR(albumAfter, -14, 0.2) << "album " << a + 1;
      }
      std::printf(
          "%s album %zu: %.2f LUFS (as one program %.1f), spread %.2f LU; leveled by %+.1f dB: "
          "%.1f LUFS, spread %.2f LU\n",
          mode.lossless ? "steps" : "re-encoded", a + 1, albumFigures[a], albumBefore[a],
          high - low, gains[first], albumAfter, highAfter - lowAfter);
      EXPECT_NEAR(highAfter - lowAfter, high - low, 0.1) << "album " << a + 1;
      EXPECT_GT(high - low, 5) << "tracks that leveling one by one would bring together";
    }
    EXPECT_NEAR(after[row], before[row] + gains[row], 0.2) << "the file alone, by its own loudness";
    if (!mode.lossless) {
      EXPECT_NEAR(after[row], -14, 0.5);
    }
  }
}

}  // namespace
