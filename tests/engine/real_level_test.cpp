// Leveling real files with the real FFmpeg (host build), measured again afterwards.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/utf.h"
#include "engine/ffmpeg/native_path.h"
#include "engine/ffmpeg/runner.h"
#include "engine/files/fsys.h"
#include "engine/files/media.h"
#include "engine/files/winpath.h"
#include "engine/level/level.h"
#include "engine/level/run_book.h"
#include "engine/loudness/measure.h"
#include "engine/loudness/volume.h"
#include "engine/testing/placement_hook.h"
#include "mp4_boxes.h"
#include "support/media_files.h"
#include "support/programs.h"
#include "support/temp_dir.h"

using namespace sonarelo;
using sonarelo::test::TempDir;

namespace {

class RealLevel : public ::testing::Test {
 protected:
  void SetUp() override {
    NEED_REAL_FFMPEG(!testsupport::realFFmpeg().empty() && !testsupport::mediaFFmpeg().empty());
    ffmpeg = testsupport::realFFmpeg();
  }

  // FFmpeg's description of a file's streams and tags.
  static std::string describe(const std::string& path) {
    return testsupport::runMediaFFmpeg({"-hide_banner", "-i", nativePath(path)}).text;
  }
  // The MD5 of each stream's packets, as FFmpeg's streamhash muxer writes it.
  std::string streamHash(const std::string& path, const std::string& which) {
    const std::string out = tmp.full("hash.txt");
    (void)testsupport::runMediaFFmpeg({"-hide_banner", "-y", "-i", nativePath(path), "-map", which,
                                       "-c", "copy", "-f", "streamhash", "-hash", "md5",
                                       nativePath(out)});
    return fsys::readFile(out).bytes;
  }
  std::string ffmpeg;
  TempDir tmp;
};

// A loud intro joined to a quiet body in another format: measured as a whole,
// the leveled file (one format now) reaches its target without clipping, in
// place of the original. Measured by its last piece alone, the intro would
// be raised by some 35 dB.
TEST_F(RealLevel, AudioThatChangesFormatReachesItsTarget) {
  const std::string src = tmp.full("podcast unido.mp3");
  ASSERT_TRUE(testsupport::makeJoinedMp3(
      src, {{.dBFS = -6, .rate = 44100, .channels = 2, .seconds = 3},
            {.dBFS = -40, .rate = 48000, .channels = 1, .seconds = 20}}));
  const MeasureResult before = measureFile(ffmpeg, src);
  ASSERT_TRUE(before.has_value()) << messageOf(before);

  const ProcessFileResult r =
      ProcessFile(ffmpeg, src, *before, Destination::inPlace(), {100, true});
  ASSERT_TRUE(r.has_value()) << messageOf(r);
  const MeasureResult after = measureFile(ffmpeg, src);
  ASSERT_TRUE(after.has_value()) << messageOf(after);
  EXPECT_NEAR((*after)->I, scaleToLUFS(r->plan.reached), 0.5);
  EXPECT_LE((*after)->TP, 0.0);
  EXPECT_EQ((*after)->SampleRate, 44100);
}

TEST_F(RealLevel, ToVolume100WithoutTheLimit) {
  struct Case {
    const char* file;
    testsupport::Tone tone;
  };
  const Case cases[] = {
      {"tono.mp3", {.dBFS = -23, .rate = 48000, .channels = 1, .cover = true}},
      {"vídeo con sonido.mp4", {.dBFS = -23, .rate = 44100, .channels = 2, .video = true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string src = tmp.full(c.file);
    ASSERT_TRUE(testsupport::makeTone(src, c.tone));
    const MeasureResult before = measureFile(ffmpeg, src);
    ASSERT_TRUE(before.has_value());

    const ProcessFileResult r = ProcessFile(ffmpeg, src, *before, Destination(), {100, false});
    ASSERT_TRUE(r.has_value()) << messageOf(r);
    EXPECT_NEAR(r->plan.reached, 100, 1e-9);
    const MeasureResult after = measureFile(ffmpeg, r->path);
    ASSERT_TRUE(after.has_value());
    EXPECT_NEAR((*after)->I, -14, 0.5);
    EXPECT_EQ((*after)->SampleRate, c.tone.rate);

    const std::string info = describe(r->path);
    EXPECT_NE(info.find(c.tone.channels == 1 ? "mono" : "stereo"), std::string::npos) << info;
    if (c.tone.cover) {
      EXPECT_NE(info.find("Canción de prueba"), std::string::npos) << info;
      EXPECT_NE(info.find("(attached pic)"), std::string::npos) << info;
      const std::string head = fsys::readFile(r->path).bytes.substr(0, 4);
      EXPECT_EQ(head, std::string("ID3\x03", 4)) << "ID3v2.3 tags";
    }
    if (c.tone.video) {
      const std::string h = streamHash(src, "0:v");
      ASSERT_FALSE(h.empty());
      EXPECT_EQ(streamHash(r->path, "0:v"), h);
    }
  }
}

// A file already at its target is not encoded again, which would only cost
// quality: a copy holds its very bytes, made through the program's own
// temporary file, and a replaced original is left as it was, not even
// rewritten. The target is taken from the file's own measure; a gain of
// 0.01 dB is encoded like any other. The run's book counts each as leveled.
TEST_F(RealLevel, AFileAtItsTargetIsNotEncodedAgain) {
  const std::string tone = tmp.full("tono.mp3");
  ASSERT_TRUE(testsupport::makeTone(tone, {.seconds = 3}));
  const MeasureResult m = measureFile(ffmpeg, tone);
  ASSERT_TRUE(m.has_value()) << messageOf(m);
  const std::string original = fsys::readFile(tone).bytes;
  struct Case {
    const char* name;
    double dB;  // the gain the rule gives
    bool replace;
    bool encoded;
  };
  const Case cases[] = {
      {"0.00 dB, copy", 0, false, false},        {"0.00 dB, replace", 0, true, false},
      {"-0.004 dB, copy", -0.004, false, false}, {"-0.004 dB, replace", -0.004, true, false},
      {"0.01 dB, copy", 0.01, false, true},      {"0.01 dB, replace", 0.01, true, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = tmp.dir("caso " + std::to_string(++n));
    const std::string src = winpath::join(folder, "en su punto.mp3");
    ASSERT_TRUE(fsys::writeFile(src, original));
    const std::optional<fsys::FileState> before = fsys::fileState(src);
    ASSERT_TRUE(before.has_value());
    const LevelOptions options{lufsToScale((*m)->I + c.dB), true};
    ASSERT_NEAR(GainFor(**m, options).dB, c.dB, 1e-9);

    RunBook book({src});
    const ProcessFileResult r = ProcessFile(
        ffmpeg, src, *m, c.replace ? Destination::inPlace() : Destination(), options, &book);
    ASSERT_TRUE(r.has_value()) << messageOf(r);
    EXPECT_NEAR(r->plan.reached, options.target, 1e-9);
    const std::string out = c.replace ? src : winpath::join(folder, "Nivelados\\en su punto.mp3");
    EXPECT_EQ(winpath::clean(r->path), winpath::clean(out));
    EXPECT_EQ(fsys::readFile(out).bytes == original, !c.encoded);
    if (c.replace && !c.encoded) {
      EXPECT_EQ(fsys::fileState(src), before) << "not rewritten, not even its time";
    } else if (!c.replace) {
      EXPECT_EQ(fsys::readFile(src).bytes, original);
    }
    for (const std::string& f : {folder, winpath::join(folder, "Nivelados")}) {
      for (const auto& e : fsys::listDir(f).entries) {
        EXPECT_FALSE(e.name.starts_with(".sonarelo_")) << e.name;
      }
    }
    const ProcessFileResult again = ProcessFile(
        ffmpeg, src, *m, c.replace ? Destination::inPlace() : Destination(), options, &book);
    EXPECT_EQ(messageOf(again), "el archivo ya se niveló en esta tanda");
  }
}

// With the lossless option, an MP3 gets its frames' gains raised in whole
// steps: same length, its tags as they were, the loudness of its steps
// reached. A name ending in .mp3 that holds another form (AAC in MP4, Layer
// II, which has no gains to raise) is encoded as without the option. A file
// whose steps come to none is copied as it is, or left untouched in place.
TEST_F(RealLevel, LosslessOnlyWhereTheAudioCanBeAdjusted) {
  struct Case {
    const char* name;
    std::vector<std::string> cover;  // a second input, for a cover picture
    std::vector<std::string> form;   // FFmpeg's output arguments
    bool replace;
    double target;  // 0: the file's own volume (no step to take)
    bool inSteps;
  };
  const Case cases[] = {
      {"mp3 con portada.mp3",
       {"-f", "lavfi", "-i", "color=c=red:s=32x32:d=1"},
       {"-map", "0:a", "-map", "1:v", "-c:v", "png", "-disposition:v", "attached_pic", "-metadata",
        "title=Canción", "-c:a", "libmp3lame", "-b:a", "192k", "-id3v2_version", "3"},
       false,
       100,
       true},
      {"en su lugar.mp3", {}, {"-c:a", "libmp3lame", "-b:a", "128k"}, true, 120, true},
      {"sin pasos.mp3", {}, {"-c:a", "libmp3lame", "-b:a", "128k"}, true, 0, true},
      {"aac disfrazado.mp3", {}, {"-c:a", "aac", "-f", "mp4"}, false, 100, false},
      {"capa dos.mp3", {}, {"-c:a", "mp2", "-f", "mp2"}, false, 100, false},
      {"vídeo.mp4", {}, {"-c:a", "aac"}, false, 100, true},
      {"aac en su lugar.mp4", {}, {"-c:a", "aac", "-f", "mp4"}, true, 80, true},
      {"mp3 dentro.mp4", {}, {"-c:a", "libmp3lame", "-f", "mp4"}, false, 100, false},
  };
  // The bytes of an ID3v2 tag at the start (its size is a syncsafe number).
  auto leadingTag = [](const std::string& b) -> std::string {
    if (b.size() < 10 || !b.starts_with("ID3")) return {};
    size_t size = 0;
    for (int i = 6; i < 10; ++i) size = size << 7 | (static_cast<unsigned char>(b[i]) & 0x7F);
    return b.substr(0, 10 + size);
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string src = winpath::join(tmp.dir("caso " + std::to_string(++n)), c.name);
    std::vector<std::string> make = {"-hide_banner", "-y", "-f",
                                     "lavfi",        "-i", "sine=frequency=997:duration=4"};
    make.insert(make.end(), c.cover.begin(), c.cover.end());
    make.insert(make.end(), {"-af", "volume=-20dB", "-ac", "2"});
    make.insert(make.end(), c.form.begin(), c.form.end());
    make.push_back(nativePath(src));
    ASSERT_TRUE(testsupport::runRealFFmpeg(make));
    const std::string original = fsys::readFile(src).bytes;
    const std::optional<fsys::FileState> state = fsys::fileState(src);
    const MeasureResult m = measureFile(ffmpeg, src);
    ASSERT_TRUE(m.has_value()) << messageOf(m);
    const LevelOptions options{c.target > 0 ? c.target : lufsToScale((*m)->I), true, true};

    const ProcessFileResult r =
        ProcessFile(ffmpeg, src, *m, c.replace ? Destination::inPlace() : Destination(), options);
    ASSERT_TRUE(r.has_value()) << messageOf(r);
    EXPECT_EQ(r->plan.inSteps, c.inSteps);
    const std::string written = fsys::readFile(r->path).bytes;
    const MeasureResult after = measureFile(ffmpeg, r->path);
    ASSERT_TRUE(after.has_value()) << messageOf(after);
    if (c.inSteps) {
      const Result<LevelPlan> steps = planOwn(src, **m, options);
      ASSERT_TRUE(steps.has_value() && steps->inSteps);
      EXPECT_EQ(r->plan.reached, steps->reached);
      EXPECT_EQ(written.size(), original.size());
      EXPECT_EQ(leadingTag(written), leadingTag(original));
      EXPECT_NEAR((*after)->I, scaleToLUFS(r->plan.reached), 0.05);
      if (steps->steps == 0) {
        EXPECT_EQ(fsys::fileState(src), state) << "left untouched";
      }
    } else {
      // Encoded in the form its name says.
      EXPECT_EQ((*after)->Format, std::string(c.name).ends_with(".mp3") ? "mp3" : (*m)->Format);
      EXPECT_NEAR((*after)->I, scaleToLUFS(r->plan.reached), 0.5);
    }
    if (!c.replace) {
      EXPECT_EQ(fsys::readFile(src).bytes, original);
    }
  }
}

// A quiet tone with short loud bursts: raising it to volume 100 would push
// its peaks far past full scale, so the limit holds the gain down.
TEST_F(RealLevel, TheLimitKeepsThePeakUnderFullScale) {
  const std::string src = tmp.full("ráfagas.mp3");
  ASSERT_TRUE(testsupport::runRealFFmpeg(
      {"-f", "lavfi", "-i",
       "aevalsrc=0.02*sin(2*PI*997*t)+0.9*lt(mod(t\\,2)\\,0.003)*sin(2*PI*3000*t):s=44100:d=8",
       "-ac", "2", "-c:a", "libmp3lame", "-b:a", "320k", nativePath(src)}));
  const MeasureResult before = measureFile(ffmpeg, src);
  ASSERT_TRUE(before.has_value());
  ASSERT_GT((*before)->TP - (*before)->I, 14) << "the fixture lost its crest";

  const ProcessFileResult r =
      ProcessFile(ffmpeg, src, *before, Destination::intoFolder(tmp.full("salida")), {100, true});
  ASSERT_TRUE(r.has_value()) << messageOf(r);
  EXPECT_LT(r->plan.reached, 99.5);
  const MeasureResult after = measureFile(ffmpeg, r->path);
  ASSERT_TRUE(after.has_value());
  EXPECT_LE((*after)->TP, -0.3 + 0.5);
  EXPECT_NEAR((*after)->I, scaleToLUFS(r->plan.reached), 0.5);
}

// An MP4 as a tagger (MusicBrainz Picard) leaves it, re-encoded: every item
// of its ilst, freeform ones included, is in the copy as it was (the loudness
// figures rewritten for the new level: RealMp4Loudness), the copy's
// moov still before its data, its tracks still where their chunk offsets
// say (it plays at its target, its video packets the original's).
TEST_F(RealLevel, AnMp4KeepsEveryItemOfItsTagger) {
  const std::string cover = tmp.full("portada.png");
  ASSERT_TRUE(
      testsupport::runRealFFmpeg({"-y", "-f", "lavfi", "-i", "color=c=red:s=32x32:d=1", "-frames:v",
                                  "1", "-c:v", "png", "-f", "image2", nativePath(cover)}));
  const std::vector<std::string> tags = {
      itunes::item("\xA9nam", "Canción de prueba"),
      itunes::item("\xA9"
                   "ART",
                   "Artista"),
      itunes::item("\xA9"
                   "alb",
                   "Álbum"),
      itunes::item("trkn", std::string("\0\0\0\3\0\x0C\0\0", 8), 0),
      itunes::item("covr", fsys::readFile(cover).bytes, 14),
      itunes::freeform("MusicBrainz Album Id", "89ad4ac3-39f7-470e-963a-56509c546377"),
      itunes::freeform("MusicBrainz Track Id", "e2d2c5c6-5c2f-4a1b-9a54-0f2d3e4c5b6a"),
      itunes::freeform("ARTISTS", "Artista; Otra Artista"),
      itunes::freeform("replaygain_track_gain", "-3.21 dB"),
      itunes::freeform("iTunNORM",
                       " 00000A3C 00000A3C 00003C1D 00003C1D 00000000 00000000 00007F9A "
                       "00007F9A 00000000 00000000"),
  };
  struct Case {
    const char* name;
    testsupport::Tone tone;
  };
  const Case cases[] = {
      {"picard.m4a.mp4", {.dBFS = -20}},
      {"vídeo etiquetado.mp4", {.dBFS = -20, .video = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string made = tmp.full(std::string("sin etiquetas ") + c.name);
    ASSERT_TRUE(testsupport::makeTone(made, c.tone));
    // FFmpeg wrote the moov last, after the data: the tagger's one takes its
    // place with no chunk offset to move.
    std::string bytes = fsys::readFile(made).bytes;
    const std::vector<itunes::Box> top = itunes::boxes(bytes, 0, bytes.size());
    ASSERT_FALSE(top.empty());
    const itunes::Box moov = top.back();
    ASSERT_EQ(moov.type, "moov") << itunes::layout(bytes);
    ASSERT_EQ(moov.end, bytes.size());
    std::string inner;
    for (const itunes::Box& b : itunes::boxes(bytes, moov.start, moov.end))
      if (b.type != "udta") inner += bytes.substr(b.at, b.end - b.at);
    bytes = bytes.substr(0, moov.at) + itunes::box("moov", inner + itunes::udta(tags));
    const std::string src = tmp.full(c.name);
    ASSERT_TRUE(fsys::writeFile(src, bytes));
    const std::map<std::string, std::string> before = itunes::items(bytes);
    ASSERT_EQ(before.size(), tags.size());

    const MeasureResult m = measureFile(ffmpeg, src);
    ASSERT_TRUE(m.has_value()) << messageOf(m);
    const ProcessFileResult r =
        ProcessFile(ffmpeg, src, *m, Destination::intoFolder(tmp.full("salida")), {100, true});
    ASSERT_TRUE(r.has_value()) << messageOf(r);
    EXPECT_FALSE(r->plan.inSteps);
    const std::string written = fsys::readFile(r->path).bytes;
    const std::map<std::string, std::string> after = itunes::items(written);
    for (const auto& [key, value] : before) {
      const auto found = after.find(key);
      if (found == after.end()) {
        ADD_FAILURE() << key << " lost";
      } else if (key != "----:replaygain_track_gain" && key != "----:iTunNORM") {
        EXPECT_TRUE(found->second == value) << key << " changed";
      }
    }
    EXPECT_TRUE(after.contains("\xA9too")) << "the encoder's name, which the original lacks";
    const std::string order = itunes::layout(written);
    EXPECT_LT(order.find("moov"), order.find("mdat")) << order;
    const MeasureResult leveled = measureFile(ffmpeg, r->path);
    ASSERT_TRUE(leveled.has_value()) << messageOf(leveled);
    EXPECT_NEAR((*leveled)->I, scaleToLUFS(r->plan.reached), 0.5);
    if (c.tone.video) {
      EXPECT_EQ(streamHash(r->path, "0:v"), streamHash(src, "0:v"));
    }
  }
}

// A re-encoded MP3 keeps its ID3 text, its user-defined frames included.
TEST_F(RealLevel, AnMp3KeepsItsUserTextFrames) {
  const std::string src = tmp.full("etiquetado.mp3");
  ASSERT_TRUE(
      testsupport::runRealFFmpeg({"-y",
                                  "-f",
                                  "lavfi",
                                  "-i",
                                  "sine=frequency=997:duration=4",
                                  "-af",
                                  "volume=-20dB",
                                  "-ac",
                                  "2",
                                  "-metadata",
                                  "title=Canción",
                                  "-metadata",
                                  "MusicBrainz Album Id=89ad4ac3-39f7-470e-963a-56509c546377",
                                  "-metadata",
                                  "ARTISTS=Artista; Otra Artista",
                                  "-c:a",
                                  "libmp3lame",
                                  "-b:a",
                                  "192k",
                                  "-id3v2_version",
                                  "3",
                                  nativePath(src)}));
  const std::string original = fsys::readFile(src).bytes;
  ASSERT_NE(original.find("TXXX"), std::string::npos) << "user-defined frames in the source";
  const ProcessFileResult r =
      ProcessFile(ffmpeg, src, nullptr, Destination::intoFolder(tmp.full("salida")), {100, true});
  ASSERT_TRUE(r.has_value()) << messageOf(r);
  EXPECT_FALSE(r->plan.inSteps);
  const std::string written = fsys::readFile(r->path).bytes;
  for (const char* text : {"TXXX", "MusicBrainz Album Id", "89ad4ac3-39f7-470e-963a-56509c546377",
                           "ARTISTS", "Artista; Otra Artista"}) {
    EXPECT_NE(written.find(text), std::string::npos) << text;
  }
}

TEST_F(RealLevel, TargetZeroWritesSilence) {
  const std::string src = tmp.full("tono.mp4");
  ASSERT_TRUE(testsupport::makeTone(src, {.dBFS = -20}));
  const ProcessFileResult r = ProcessFile(ffmpeg, src, nullptr, Destination(), {0, true});
  ASSERT_TRUE(r.has_value()) << messageOf(r);
  EXPECT_EQ(r->plan.reached, 0);
  const MeasureResult after = measureFile(ffmpeg, r->path);
  ASSERT_TRUE(after.has_value());
  EXPECT_TRUE((*after)->Silent);
}

TEST_F(RealLevel, BadInputNeverLosesAFile) {
  const std::string damaged = tmp.file("dañado.mp3", std::string(4096, '\x55'));
  const std::string before = fsys::readFile(damaged).bytes;
  for (bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replace" : "copy");
    const ProcessFileResult r = ProcessFile(
        ffmpeg, damaged, nullptr, replace ? Destination::inPlace() : Destination(), {100, true});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "no se pudo leer el archivo");
    EXPECT_EQ(fsys::readFile(damaged).bytes, before);
  }
  // Measured as a tone, then damaged: the encoder fails and nothing is left.
  const std::string src = tmp.full("cambiado.mp3");
  ASSERT_TRUE(testsupport::makeTone(src, {}));
  const MeasureResult m = measureFile(ffmpeg, src);
  ASSERT_TRUE(m.has_value());
  fsys::writeFile(src, "ya no es audio");
  const ProcessFileResult r = ProcessFile(ffmpeg, src, *m, Destination::inPlace(), {100, true});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message.rfind("error de FFmpeg: ", 0), 0u) << r.error().message;
  EXPECT_GT(r.error().message.size(), std::string("error de FFmpeg: ").size());
  EXPECT_EQ(fsys::readFile(src).bytes, "ya no es audio");
  for (const auto& e : fsys::listDir(tmp.path()).entries) {
    EXPECT_FALSE(e.name.starts_with(".sonarelo_")) << e.name;
  }
}

// One run with the real FFmpeg, by file identity: an output folder that is
// the source's folder under another name, a listed original in the output
// folder, one file listed twice, a failed encoding beside an earlier copy,
// and a replacement that keeps the original in place until its last step.
TEST_F(RealLevel, ARunKeepsEveryFileSafe) {
  testsupport::Tone tone;
  tone.seconds = 4;
  const std::string a = tmp.full("A/tema.mp3"), b = tmp.full("B/tema.mp3");
  tmp.dir("A");
  tmp.dir("B");
  ASSERT_TRUE(testsupport::makeTone(a, tone));
  ASSERT_TRUE(testsupport::makeTone(b, tone));
  const std::string aBefore = fsys::readFile(a).bytes, bBefore = fsys::readFile(b).bytes;
  // A link to B, or (where links cannot be made) B under another drive letter.
  std::string alias = tmp.folderLink(tmp.full("B"), "enlace a B");
  if (alias.empty()) alias = sonarelo::test::otherDriveFor(tmp.full("B"));
  ASSERT_FALSE(alias.empty());
  const std::string aAgain = tmp.full("A/../A/./tema.mp3");

  RunBook copies({a, b});
  struct Row {
    std::string src, outDir;
    const char* error;
  };
  const Row rows[] = {
      {b, alias, "la carpeta de salida es la misma del original"},
      {a, alias, "ya hay otro archivo con ese nombre en la carpeta de salida"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.src);
    const ProcessFileResult r = ProcessFile(
        ffmpeg, row.src, nullptr, Destination::intoFolder(row.outDir), {100, true}, &copies);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, row.error);
  }
  EXPECT_EQ(fsys::readFile(a).bytes, aBefore);
  EXPECT_EQ(fsys::readFile(b).bytes, bBefore);

  // Replaced once: the second spelling is refused; the original stays in
  // place, whole, until the one step.
  std::string atTheStep;
  setBeforePlacementHookForTests([&] { atTheStep = fsys::readFile(a).bytes; });
  RunBook replacing({a, aAgain});
  const ProcessFileResult first =
      ProcessFile(ffmpeg, a, nullptr, Destination::inPlace(), {100, true}, &replacing);
  setBeforePlacementHookForTests({});
  ASSERT_TRUE(first.has_value()) << messageOf(first);
  EXPECT_EQ(atTheStep, aBefore);
  const ProcessFileResult second =
      ProcessFile(ffmpeg, aAgain, nullptr, Destination::inPlace(), {100, true}, &replacing);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().message, "el archivo ya se niveló en esta tanda");
  const MeasureResult once = measureFile(ffmpeg, a);
  ASSERT_TRUE(once.has_value());
  EXPECT_NEAR((*once)->I, -14, 0.5);

  // Measured, then damaged: FFmpeg fails and the earlier copy stays whole.
  const MeasureResult m = measureFile(ffmpeg, b);
  ASSERT_TRUE(m.has_value());
  const std::string earlier = tmp.file("B/Nivelados/tema.mp3", "copia anterior");
  fsys::writeFile(b, "ya no es audio");
  const ProcessFileResult failed = ProcessFile(ffmpeg, b, *m, Destination(), {100, true});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(fsys::readFile(earlier).bytes, "copia anterior");
  EXPECT_EQ(fsys::listDir(tmp.full("B/Nivelados")).entries.size(), 1u);
}

#ifdef _WIN32
// A Windows name may hold an unpaired surrogate (NTFS allows it) beside a
// name with U+FFFD in its place: the surrogate's name is a file of its own,
// listed, measured and leveled as itself (FFmpeg, which reads its words as
// UTF-8, gets the short name), or, where FFmpeg cannot be given a name of it
// or the system cannot hold the name (Wine), an error of its own; never the
// other file.
TEST_F(RealLevel, ANameWithAnUnpairedSurrogateIsItsOwnFile) {
  const std::string folder = tmp.dir("nombres");
  const std::string lone = winpath::join(folder, narrow(L"tono \xD800.mp3"));
  const std::string other = winpath::join(folder, "tono \xEF\xBF\xBD.mp3");
  ASSERT_NE(lone, other);
  // Made under plain names (the tools that make them read UTF-8 too), then renamed.
  const struct {
    std::string path;
    double dBFS;
  } files[] = {{other, -8}, {lone, -30}};
  double loudness[2] = {};
  bool loneExists = false;
  for (int k = 0; k < 2; ++k) {
    const std::string made = tmp.full("hecho " + std::to_string(k) + ".mp3");
    ASSERT_TRUE(testsupport::makeTone(made, {.dBFS = files[k].dBFS, .seconds = 3}));
    const MeasureResult m = measureFile(ffmpeg, made);
    ASSERT_TRUE(m.has_value()) << messageOf(m);
    loudness[k] = (*m)->I;
    const bool renamed = fsys::renameReplace(made, files[k].path);
    if (k == 0) {
      ASSERT_TRUE(renamed);
    }
    loneExists = k == 1 && renamed;
  }
  const std::string otherBefore = fsys::readFile(other).bytes;
  const std::string nivelados = winpath::join(folder, "Nivelados");
  const auto written = [&] {
    std::vector<std::string> names;
    for (const auto& e : fsys::listDir(nivelados).entries) names.push_back(e.name);
    return names;
  };

  const Collected c = collectFiles({lone});
  const MeasureResult m = measureFile(ffmpeg, lone);
  RunBook book({lone, other});
  const ProcessFileResult r = ProcessFile(ffmpeg, lone, nullptr, Destination(), {100, true}, &book);
  EXPECT_EQ(fsys::readFile(other).bytes, otherBefore);
  if (!loneExists) {
    // The system cannot hold the name: it names no file at all.
    EXPECT_TRUE(c.files.empty());
    EXPECT_EQ(c.missing, std::vector<std::string>{lone});
    ASSERT_FALSE(m.has_value()) << "measured another file: " << (*m)->I;
    EXPECT_EQ(m.error().message, kNameFFmpegCannotOpen);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, kNameFFmpegCannotOpen);
    EXPECT_EQ(written(), std::vector<std::string>{});
    return;
  }
  EXPECT_EQ(c.files, std::vector<std::string>{lone});
  EXPECT_EQ(collect({folder}), (std::vector<std::string>{lone, other}));
  if (!fsys::utf8Name(lone)) {
    // No short names on this volume: FFmpeg cannot be told this file's name.
    ASSERT_FALSE(m.has_value());
    EXPECT_EQ(m.error().message, kNameFFmpegCannotOpen);
    return;
  }
  ASSERT_TRUE(m.has_value()) << messageOf(m);
  EXPECT_NEAR((*m)->I, loudness[1], 0.1);
  ASSERT_TRUE(r.has_value()) << messageOf(r);
  const std::string out = winpath::join(nivelados, winpath::base(lone));
  EXPECT_EQ(r->path, out);
  EXPECT_EQ(written(), std::vector<std::string>{winpath::base(out)});
  const MeasureResult after = measureFile(ffmpeg, out);
  ASSERT_TRUE(after.has_value()) << messageOf(after);
  EXPECT_NEAR((*after)->I, -14, 0.5);
}
#endif

}  // namespace
