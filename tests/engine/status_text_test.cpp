// Where leveled files go (Destination) and the texts both front ends show
// for a leveled file and a finished or stopped run.
#include "engine/status_text.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/level/destination.h"
#include "engine/sites.h"
#include "support/summary_text.h"

using namespace sonarelo;

namespace {

using testsupport::sitesLine;

TEST(Destination, WhereEachModePutsAFile) {
  const std::string src = "C:\\Música\\Álbum\\tema.mp3";
  const struct {
    Destination destination;
    const char* folder;
    const char* output;
    const char* label;
  } cases[] = {
      {Destination(), "C:\\Música\\Álbum\\Nivelados", "C:\\Música\\Álbum\\Nivelados\\tema.mp3",
       "Guardar en: carpeta \"Nivelados\" junto a cada archivo"},
      {Destination::intoFolder("D:\\Salida"), "D:\\Salida", "D:\\Salida\\tema.mp3",
       "Guardar en: D:\\Salida"},
      {Destination::inPlace(), "C:\\Música\\Álbum\\", src.c_str(),
       "Los originales serán reemplazados"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.destination.folderFor(src), c.folder);
    EXPECT_EQ(c.destination.outputFor(src), c.output);
    EXPECT_EQ(c.destination.label(), c.label);
  }
  // Files of two folders write one output only when a folder is chosen.
  const std::string other = "C:\\Otra\\TEMA.mp3";
  EXPECT_NE(Destination().outputKey(src), Destination().outputKey(other));
  EXPECT_EQ(Destination::intoFolder("D:\\Salida").outputKey(src),
            Destination::intoFolder("D:\\Salida").outputKey(other));
  EXPECT_NE(Destination::inPlace().outputKey(src), Destination::inPlace().outputKey(other));
}

// The row formats the plan carried out: the target, the volume reached
// when the peak limit held it down, the whole seconds and where it went.
TEST(LeveledStatus, TargetSuffixSecondsAndFolder) {
  const auto encoded = [](double target, double reached, bool held) {
    return LevelPlan{
        .way = LevelWay::Reencode, .target = target, .reached = reached, .heldDown = held};
  };
  struct Case {
    LevelPlan plan;
    long long seconds;
    Destination destination;
    const char* want;
  } cases[] = {
      {encoded(100, 100, false), 3, Destination(), "Nivelado a 100 en 3 s  >  Nivelados"},
      {encoded(100, 87, true), 3, Destination(),
       "Nivelado a 100 (máx. sin saturar: 87) en 3 s  >  Nivelados"},
      {encoded(100, 99.4, true), 1, Destination(),
       "Nivelado a 100 (máx. sin saturar: 99) en 1 s  >  Nivelados"},
      {{.way = LevelWay::Silence, .target = 0},
       0,
       Destination::inPlace(),
       "Nivelado a 0 en 0 s, reemplazado"},
      {encoded(150, 120.5, true), 12, Destination::inPlace(),
       "Nivelado a 150 (máx. sin saturar: 120) en 12 s, reemplazado"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(leveledStatus({"C:\\M\\Nivelados\\a.mp3", c.plan}, c.seconds, c.destination), c.want);
  }
  EXPECT_EQ(leveledStatus({"D:\\Salida\\a.mp3", encoded(100, 100, false)}, 2,
                          Destination::intoFolder("D:\\Salida")),
            "Nivelado a 100 en 2 s  >  Salida");
}

// A file adjusted in steps shows the volume its steps reached (rarely the
// target itself), and the target beside it only when the peak limit held it.
TEST(LeveledStatus, FilesLeveledWithoutReencoding) {
  const LevelPlan plain{
      .way = LevelWay::ExactSteps, .target = 100, .reached = 95.2, .inSteps = true};
  EXPECT_EQ(leveledStatus({"C:\\M\\Nivelados\\a.mp3", plain}, 0, Destination()),
            "Nivelado a 95 sin recodificar en 0 s  >  Nivelados");
  const LevelPlan held{.way = LevelWay::ExactSteps,
                       .target = 150,
                       .reached = 61.2,
                       .heldDown = true,
                       .inSteps = true};
  EXPECT_EQ(leveledStatus({"C:\\M\\a.mp3", held}, 2, Destination::inPlace()),
            "Nivelado a 150 (máx. sin saturar: 61) sin recodificar en 2 s, reemplazado");
  const LevelPlan asItIs{.way = LevelWay::AsItIs, .target = 100, .reached = 92.3, .inSteps = true};
  EXPECT_EQ(leveledStatus({"C:\\M\\Nivelados\\a.mp3", asItIs}, 1, Destination()),
            "Nivelado a 92 sin recodificar en 1 s  >  Nivelados");
}

// By album, a file shows the volume it reached with its album's gain: the
// album, not the file, went to the target.
TEST(LeveledStatus, FilesLeveledByAlbum) {
  struct Case {
    LevelPlan plan;
    const char* want;
  } cases[] = {
      {{.way = LevelWay::Reencode, .target = 100, .reached = 126.2, .byAlbum = true},
       "Nivelado por álbum a 126 en 1 s  >  Nivelados"},
      {{.way = LevelWay::Reencode,
        .target = 100,
        .reached = 63.4,
        .heldDown = true,
        .byAlbum = true},
       "Nivelado por álbum a 63 (álbum al máx. sin saturar) en 1 s  >  Nivelados"},
      {{.way = LevelWay::ExactSteps,
        .target = 100,
        .reached = 88.9,
        .inSteps = true,
        .byAlbum = true},
       "Nivelado por álbum a 89 sin recodificar en 1 s  >  Nivelados"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(leveledStatus({"C:\\M\\Nivelados\\a.mp3", c.plan}, 1, Destination()), c.want);
  }
}

TEST(Summary, ParagraphOnlyWhenCopiesWereWritten) {
  const std::string tail = "\n\n" + sitesLine();
  const Destination chosen = Destination::intoFolder("D:\\Salida");
  EXPECT_EQ(summaryText(2, 1, Destination(), ""),
            "Proceso terminado.\n\nNivelados: 2\nCon error: 1\n\nLos archivos nivelados están en "
            "la carpeta \"Nivelados\" junto a cada original." +
                tail);
  EXPECT_EQ(summaryText(1, 0, chosen, chosen.folder()),
            "Proceso terminado.\n\nNivelados: 1\nCon error: 0\n\nLos archivos nivelados están "
            "en:\nD:\\Salida" +
                tail);
  EXPECT_EQ(summaryText(1, 0, chosen, "D:\\Sal\\x01ida"),
            "Proceso terminado.\n\nNivelados: 1\nCon error: 0\n\nLos archivos nivelados están "
            "en:\nD:\\Sal\\x01ida" +
                tail)
      << "the folder as the front end shows it";
  EXPECT_EQ(summaryText(3, 0, Destination::inPlace(), ""),
            "Proceso terminado.\n\nNivelados: 3\nCon error: 0" + tail);
  EXPECT_EQ(summaryText(0, 4, Destination(), ""),
            "Proceso terminado.\n\nNivelados: 0\nCon error: 4" + tail);
  EXPECT_EQ(stoppedSummaryText(1, 2, 3, chosen, chosen.folder()),
            "Proceso detenido.\n\nNivelados: 1\nCon error: 2\nSin nivelar: 3\n\nLos archivos "
            "nivelados están en:\nD:\\Salida" +
                tail);
  EXPECT_EQ(stoppedSummaryText(0, 0, 5, Destination(), ""),
            "Proceso detenido.\n\nNivelados: 0\nCon error: 0\nSin nivelar: 5" + tail);
}

// After the counts: the files the peak limit held below the target, the
// run's time, and the failed files by name and reason (ten, then the rest
// counted), before the folder paragraph.
TEST(Summary, DetailsAfterTheCounts) {
  RunDetails d;
  d.heldDown = 1;
  d.seconds = 125.4;
  for (int i = 1; i <= 12; ++i) {
    d.failures.push_back({"f" + std::to_string(i) + ".mp3", "no se pudo leer el archivo"});
  }
  std::string failures;
  for (int i = 1; i <= 10; ++i) {
    failures += "\nf" + std::to_string(i) + ".mp3: no se pudo leer el archivo";
  }
  EXPECT_EQ(summaryText(3, 12, Destination(), "", d),
            "Proceso terminado.\n\nNivelados: 3\nCon error: 12\nSin llegar al volumen pedido, "
            "para no saturar: 1\nTiempo total: 2 min 05 s\n\nNo se nivelaron:" +
                failures +
                "\ny 2 más\n\nLos archivos nivelados están en la carpeta \"Nivelados\" junto a "
                "cada original.\n\n" +
                sitesLine());
  EXPECT_EQ(stoppedSummaryText(0, 0, 2, Destination(), "", {.seconds = 3725}),
            "Proceso detenido.\n\nNivelados: 0\nCon error: 0\nSin nivelar: 2\nTiempo total: 1 h "
            "02 min\n\n" +
                sitesLine());
  EXPECT_EQ(detailsText({.seconds = 44.6}), "\nTiempo total: 45 s");
  EXPECT_EQ(detailsText({}), "");
}

}  // namespace

namespace {

TEST(VolumeTip, LoudnessPeakAndWhatLevelingWillDo) {
  const auto measure = [](double I, double TP, const char* format = "") {
    Measure m;
    m.I = I;
    m.TP = TP;
    m.Format = format;
    return m;
  };
  const Measure quiet = measure(-27.7, -18.4);
  const Measure peaky = measure(-16, -3.6, "mp3");
  const Measure loud = measure(-8, 0.5);
  Measure silent = measure(-70, -80);
  silent.Silent = true;
  const LevelOptions at100{100, true, false};
  const LevelOptions at150{150, true, false};
  const LevelOptions at150Free{150, false, false};
  const LevelOptions steps100{100, true, true};
  const LevelOptions steps150{150, true, true};
  const struct {
    const char* name;
    const char* path;
    Measure m;
    LevelOptions options;
    const char* tip;
  } cases[] = {
      {"raised", "a.mp4", quiet, at100,
       "-27.7 LUFS · pico -18.4 dBTP · al nivelar a 100: +13.7 dB"},
      {"held down by the peak", "a.mp4", peaky, at150,
       "-16.0 LUFS · pico -3.6 dBTP · al nivelar a 150: +3.2 dB, limitado a 115 por el pico"},
      {"the limit off", "a.mp4", peaky, at150Free,
       "-16.0 LUFS · pico -3.6 dBTP · al nivelar a 150: +5.5 dB"},
      {"lowered, a peak over 0", "a.mp4", loud, at100,
       "-8.0 LUFS · pico 0.5 dBTP · al nivelar a 100: -6.0 dB"},
      {"silenced", "a.mp4", quiet, LevelOptions{0, true, false},
       "-27.7 LUFS · pico -18.4 dBTP · al nivelar a 0: silencio"},
      {"silent", "a.mp4", silent, at100, ""},
      // 1 step of 1.5 dB is the nearest to the 2.0 dB asked for; it reaches 94.
      {"in steps, missing the target", "a.mp3", peaky, steps100,
       "-16.0 LUFS · pico -3.6 dBTP · al nivelar a 100: +1.5 dB sin recodificar, llega a 94"},
      // 2 steps keep the peak at -0.55 at most; a third would pass -0.3.
      {"in steps, held down", "a.MP3", peaky, steps150,
       "-16.0 LUFS · pico -3.6 dBTP · al nivelar a 150: +3.0 dB sin recodificar, "
       "limitado a 112 por el pico"},
      {"steps asked of an MP3 FFmpeg read as MP4", "a.mp3", measure(-16, -3.6, "mov,mp4"), steps100,
       "-16.0 LUFS · pico -3.6 dBTP · al nivelar a 100: +2.0 dB"},
      {"steps asked of an MP4", "a.mp4", peaky, steps100,
       "-16.0 LUFS · pico -3.6 dBTP · al nivelar a 100: +2.0 dB"},
  };
  for (const auto& c : cases) EXPECT_EQ(volumeTip(c.path, c.m, c.options), c.tip) << c.name;
}

TEST(Summary, TheSitesLineNeverBreaksBesideADot) {
  const std::string summary = summaryText(1, 0, Destination(), "");
  const std::string last = summary.substr(summary.rfind('\n') + 1);
  EXPECT_EQ(last, sitesLine());
  EXPECT_EQ(last.find(' '), std::string::npos) << "a plain blank lets the box break the line";
}

}  // namespace
