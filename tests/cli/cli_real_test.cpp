// sonarelo-cli run as a user runs it, with the real FFmpeg on real files:
// measured figures, leveled files measured again, and the data-safety rules.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string_view>

#include "base/numfmt.h"
#include "base/printable.h"
#include "base/utf.h"
#include "cli/options.h"
#include "cli_process.h"
#include "engine/ffmpeg/native_path.h"
#include "engine/ffmpeg/runner.h"
#include "engine/files/fsys.h"
#include "engine/files/winpath.h"
#include "engine/loudness/measure.h"
#include "engine/loudness/volume.h"
#include "engine/mp3/gain_editor.h"
#include "support/media_files.h"
#include "support/programs.h"
#include "support/summary_text.h"
#include "support/temp_dir.h"

using namespace sonarelo;
using clitest::Json;
using clitest::runCli;
using sonarelo::test::TempDir;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

class CliReal : public ::testing::Test {
 protected:
  void SetUp() override {
    NEED_REAL_FFMPEG(!testsupport::realFFmpeg().empty() && !testsupport::mediaFFmpeg().empty());
    music = tmp.dir("música");
    ASSERT_TRUE(testsupport::makeTone(winpath::join(music, "uno.mp3"), {.dBFS = -23}));
    ASSERT_TRUE(
        testsupport::makeTone(winpath::join(music, "dos ñ.mp4"), {.dBFS = -30, .video = true}));
  }

  clitest::Outcome cli(std::vector<std::string> args) {
    args.insert(args.begin() + 1, {"--ffmpeg", testsupport::realFFmpeg()});
    return runCli(args);
  }

  static double measured(const std::string& path) {
    const MeasureResult a = measureFile(testsupport::realFFmpeg(), path);
    return a ? (*a)->I : NAN;
  }

  static std::string bytes(const std::string& path) { return fsys::readFile(path).bytes; }

  // Names in a folder that the program writes only while it works.
  static std::vector<std::string> leftovers(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& e : fsys::listDir(folder).entries) {
      if (e.name.starts_with(".sonarelo_")) found.push_back(e.name);
    }
    return found;
  }

  TempDir tmp;
  std::string music;
};

// Figures of one file in the three formats: JSON's numbers, TSV's
// identical ones, and the table's rounded ones, all from one measuring.
TEST_F(CliReal, MeasureGivesTheSameFiguresInEveryFormat) {
  ASSERT_TRUE(testsupport::makeSilence(winpath::join(music, "silencio.mp3")));
  tmp.file("música/roto.mp3", "no es audio");
  const clitest::Outcome json = cli({"medir", "--formato", "json", music});
  const clitest::Outcome tsv = cli({"medir", "--formato", "tsv", "--trabajos", "1", music});
  const clitest::Outcome text = cli({"medir", music});
  for (const auto* o : {&json, &tsv, &text}) EXPECT_EQ(o->status, cli::kExitFailed) << o->err;

  const Json rows = clitest::parseJson(json.out);
  const auto lines = clitest::parseTsv(tsv.out);
  ASSERT_EQ(rows.items.size(), 4u) << json.out;
  ASSERT_EQ(lines.size(), 5u) << tsv.out;
  EXPECT_EQ(lines[0],
            (std::vector<std::string>{"archivo", "volumen", "lufs", "pico_dbtp", "estado"}));
  const std::vector<std::string> names = {"dos ñ.mp4", "roto.mp3", "silencio.mp3", "uno.mp3"};
  std::map<std::string, std::string> statusOf;
  for (size_t i = 0; i < names.size(); ++i) {
    const Json& r = rows.items[i];
    const std::vector<std::string>& t = lines[i + 1];
    ASSERT_EQ(t.size(), 5u);
    EXPECT_THAT(r["archivo"].text, EndsWith(names[i]));
    EXPECT_EQ(t[0], r["archivo"].text);
    EXPECT_EQ(t[4], r["estado"].text);
    statusOf[names[i]] = r["estado"].text;
    const char* keys[] = {"volumen", "lufs", "pico_dbtp"};
    for (int k = 0; k < 3; ++k) {
      const Json& v = r[keys[k]];
      EXPECT_EQ(t[1 + k], v.kind == Json::Kind::Null ? "" : v.text) << names[i] << " " << keys[k];
    }
    // The table's line for the file shows the same figures rounded.
    const size_t at = text.out.find(r["archivo"].text);
    ASSERT_NE(at, std::string::npos) << text.out;
    const std::string line = text.out.substr(at, text.out.find('\n', at) - at);
    EXPECT_THAT(line, EndsWith(r["estado"].text));
    if (r["lufs"].kind == Json::Kind::Number) {
      EXPECT_THAT(line, HasSubstr(formatFixed(lufsToScale(r["lufs"].number), 0)));
      EXPECT_THAT(line, HasSubstr(formatFixed(r["lufs"].number, 1)));
      EXPECT_THAT(line, HasSubstr(formatFixed(r["pico_dbtp"].number, 1)));
      EXPECT_NEAR(r["lufs"].number, measured(winpath::join(music, names[i])), 1e-9);
      // One decimal, as the loudness it comes from.
      EXPECT_EQ(r["volumen"].number, std::round(lufsToScale(r["lufs"].number) * 10) / 10);
    }
  }
  EXPECT_EQ(statusOf["uno.mp3"], "Listo para nivelar");
  EXPECT_EQ(statusOf["dos ñ.mp4"], "Listo para nivelar");
  EXPECT_EQ(statusOf["silencio.mp3"], "Silencio / sin audio");
  EXPECT_THAT(statusOf["roto.mp3"], StartsWith("Error: "));
  EXPECT_EQ(rows.items[1]["lufs"].kind, Json::Kind::Null);
}

TEST_F(CliReal, LevelsIntoNiveladosBesideEachOriginal) {
  const std::string before = bytes(winpath::join(music, "uno.mp3"));
  const clitest::Outcome o = cli({"nivelar", "--formato", "json", "--trabajos", "2", music});
  ASSERT_EQ(o.status, cli::kExitOk) << o.err;
  const Json rows = clitest::parseJson(o.out);
  ASSERT_EQ(rows.items.size(), 2u);
  for (const Json& r : rows.items) {
    const std::string base = winpath::base(r["archivo"].text);
    EXPECT_EQ(winpath::clean(r["salida"].text), winpath::join(music, "Nivelados\\" + base));
    EXPECT_NEAR(measured(r["salida"].text), -14, 0.5) << base;
    EXPECT_NEAR(r["alcanzado"].number, 100, 0.5);
    EXPECT_THAT(r["estado"].text, StartsWith("Nivelado a 100 en "));
    EXPECT_THAT(r["estado"].text, EndsWith(" s  >  Nivelados"));
  }
  EXPECT_THAT(testsupport::withoutRunTime(o.err),
              HasSubstr("Proceso terminado.\n\nNivelados: 2\nCon error: 0\n\nLos archivos "
                        "nivelados están en la carpeta \"Nivelados\" junto a cada original."));
  EXPECT_EQ(bytes(winpath::join(music, "uno.mp3")), before);
  EXPECT_THAT(leftovers(winpath::join(music, "Nivelados")), ::testing::IsEmpty());
  // Standard error is no terminal here: no progress line.
  EXPECT_THAT(o.err, ::testing::Not(HasSubstr("] 2/2")));
}

TEST_F(CliReal, LevelsIntoAGivenFolderWithTheTableAndSummary) {
  const std::string out = tmp.full("salida");
  const clitest::Outcome o = cli({"nivelar", "--volumen", "80", "--salida", out, music});
  ASSERT_EQ(o.status, cli::kExitOk) << o.err;
  for (const char* name : {"uno.mp3", "dos ñ.mp4"}) {
    EXPECT_NEAR(measured(winpath::join(out, name)), scaleToLUFS(80), 0.5) << name;
  }
  EXPECT_THAT(o.out, HasSubstr("Nivelado a 80 en "));
  EXPECT_THAT(
      testsupport::withoutRunTime(o.out),
      HasSubstr("Nivelados: 2\nCon error: 0\n\nLos archivos nivelados están en:\n" + out + "\n"));
  EXPECT_FALSE(fsys::stat(winpath::join(music, "Nivelados")).ok);
}

TEST_F(CliReal, ReplacesOnlyOnceConfirmed) {
  const std::string uno = winpath::join(music, "uno.mp3");
  const std::string before = bytes(uno);
  const clitest::Outcome refused = cli({"nivelar", "--reemplazar", music});
  EXPECT_EQ(refused.status, cli::kExitFailed);
  EXPECT_THAT(refused.err, HasSubstr("--si"));
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(bytes(uno), before);
  EXPECT_EQ(fsys::listDir(music).entries.size(), 2u);

  const clitest::Outcome o = cli({"nivelar", "--reemplazar", "--si", "--formato", "tsv", music});
  ASSERT_EQ(o.status, cli::kExitOk) << o.err;
  const auto lines = clitest::parseTsv(o.out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].back(), "modo");
  for (size_t i = 1; i < lines.size(); ++i) {
    EXPECT_THAT(lines[i][4], EndsWith(" s, reemplazado"));
    EXPECT_EQ(lines[i][5], lines[i][0]);
    EXPECT_EQ(lines[i][7], "recodificado");
    EXPECT_NEAR(measured(lines[i][0]), -14, 0.5);
  }
  EXPECT_THAT(leftovers(music), ::testing::IsEmpty());
  EXPECT_EQ(fsys::listDir(music).entries.size(), 2u);
}

// --sin-recodificar: the MP3 gets whole steps of 1.5 dB written into its
// frames (same length, the volume of its steps reached exactly); the MP4 is
// encoded as ever. Each row says which way it went.
TEST_F(CliReal, LosslessMp3sAndMp4sAreAdjustedInSteps) {
  const std::string uno = winpath::join(music, "uno.mp3");
  const double before = measured(uno);
  const clitest::Outcome o =
      cli({"nivelar", "--sin-recodificar", "--sin-limite", "--formato", "json", music});
  ASSERT_EQ(o.status, cli::kExitOk) << o.err;
  std::map<std::string, Json> rowOf;
  for (const Json& r : clitest::parseJson(o.out).items) rowOf[winpath::base(r["archivo"].text)] = r;
  ASSERT_EQ(rowOf.size(), 2u) << o.out;

  const Json& mp3 = rowOf["uno.mp3"];
  EXPECT_EQ(mp3["modo"].text, "sin recodificar");
  const double steps = std::round((-14 - before) / mp3::kGainStepDb);
  const double reached = lufsToScale(before + steps * mp3::kGainStepDb);
  EXPECT_EQ(mp3["alcanzado"].number, std::round(reached * 10) / 10);
  EXPECT_THAT(mp3["estado"].text,
              StartsWith("Nivelado a " + formatFixed(reached, 0) + " sin recodificar en "));
  EXPECT_THAT(mp3["estado"].text, EndsWith(" s  >  Nivelados"));
  const std::string out = mp3["salida"].text;
  EXPECT_EQ(bytes(out).size(), bytes(uno).size());
  EXPECT_NEAR(measured(out), before + steps * mp3::kGainStepDb, 0.05);

  const Json& mp4 = rowOf["dos ñ.mp4"];
  EXPECT_EQ(mp4["modo"].text, "sin recodificar");
  EXPECT_THAT(mp4["estado"].text, HasSubstr(" sin recodificar en "));
  const std::string dos = winpath::join(music, "dos ñ.mp4");
  EXPECT_EQ(bytes(mp4["salida"].text).size(), bytes(dos).size());
  EXPECT_NEAR(measured(mp4["salida"].text), -14, 0.8);
}

// The true peak of path in dBTP to a thousandth of a dB, by FFmpeg's own
// meter: its summary gives tenths, its per-frame values three decimals of
// the linear peak, read here 30 dB up.
double finePeak(const std::string& path) {
  const RunResult r = testsupport::runMediaFFmpeg(
      {"-hide_banner", "-nostats", "-i", nativePath(path), "-af",
       "volume=30dB:precision=double,ebur128=peak=true:framelog=quiet:metadata=1,"
       "ametadata=mode=print:key=lavfi.r128.true_peak",
       "-f", "null", "-"});
  static constexpr std::string_view kKey = "lavfi.r128.true_peak=";
  double highest = 0;
  for (size_t at = r.text.find(kKey); at != std::string::npos; at = r.text.find(kKey, at + 1)) {
    highest = std::max(highest, std::strtod(r.text.c_str() + at + kKey.size(), nullptr));
  }
  return 20 * std::log10(highest) - 30;
}

// A quiet tone (-50 dBFS) with a short smooth louder swell in the middle (50 ms), both of
// 997 Hz and in phase: the true peak is theirs summed, peakDBFS.
bool makeSwell(const std::string& path, double peakDBFS) {
  const double base = std::pow(10.0, -50.0 / 20);
  const std::string swell = formatFixed(std::pow(10.0, peakDBFS / 20) - base, 8);
  const std::string wave = formatFixed(base, 8) + "*sin(2*PI*997*t)+" + swell +
                           "*sin(2*PI*997*t)*between(t\\,2\\,2.05)*(0.5-0.5*cos(2*PI*(t-2)/0.05))";
  return testsupport::runRealFFmpeg({"-f", "lavfi", "-i",
                                     "aevalsrc=" + wave + "|" + wave + ":s=44100:d=6", "-c:a",
                                     "libmp3lame", "-b:a", "320k", nativePath(path)});
}

// The peak limit on files whose true peak lies just above the figure FFmpeg
// prints (-20.7 for -20.67): a gain or a number of steps that took the figure
// to -0.3 would take the real peak over it. Leveled both ways, the copy's
// true peak stays at or under -0.30 dBTP.
TEST_F(CliReal, ThePeakLimitHoldsOnTheRoundingBoundary) {
  struct Case {
    const char* name;
    double peak;  // the source's true peak, dBTP
    bool steps;
  };
  const Case cases[] = {
      {"re-encoded", -20.67, false},
      {"re-encoded, another tenth", -17.46, false},
      // 19 steps (28.60 dB) would take a figure of -28.9 to -0.30, this peak to -0.27.
      {"in whole steps", -28.875, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string song = tmp.full(std::string("pico ") + c.name + ".mp3");
    const std::string out = tmp.dir(std::string("salida ") + c.name);
    ASSERT_TRUE(makeSwell(song, c.peak));
    const double source = finePeak(song);
    std::vector<std::string> args = {"nivelar", "--formato", "json", "--salida", out};
    if (c.steps) args.push_back("--sin-recodificar");
    args.push_back(song);
    const clitest::Outcome o = cli(args);
    ASSERT_EQ(o.status, cli::kExitOk) << o.err;
    const Json rows = clitest::parseJson(o.out);
    ASSERT_EQ(rows.items.size(), 1u) << o.out;
    const Json& row = rows.items[0];
    EXPECT_EQ(row["modo"].text, c.steps ? "sin recodificar" : "recodificado");
    // On the boundary: the real peak is above the printed figure.
    const double figure = row["pico_dbtp"].number;
    ASSERT_GT(source, figure + 0.01) << "the source is not on the boundary";
    const double leveled = finePeak(row["salida"].text);
    EXPECT_LE(leveled, -0.30) << "from a figure of " << figure << " and a peak of " << source;
    // And the limit took no more than the rounding needs.
    EXPECT_GE(leveled, c.steps ? -0.30 - mp3::kGainStepDb : -0.42);
  }
}

// A damaged MP3 whose junk tail decodes as a one-frame burst far over full
// scale: its row shows the burst's peak, and with the peak limit on the copy
// is not raised (the burst is not raised with it).
TEST_F(CliReal, ABurstInAJunkTailHoldsTheGainDown) {
  const std::string damaged = winpath::join(tmp.dir("dañado"), "dañado.mp3");
  ASSERT_TRUE(testsupport::makeJunkTailedMp3(damaged, {.dBFS = -23}, 2469));
  const clitest::Outcome o =
      cli({"nivelar", "--formato", "json", "--salida", tmp.dir("salida"), damaged});
  ASSERT_EQ(o.status, cli::kExitOk) << o.err;
  const Json rows = clitest::parseJson(o.out);
  ASSERT_EQ(rows.items.size(), 1u) << o.out;
  const Json& r = rows.items[0];
  EXPECT_NEAR(r["lufs"].number, -23, 0.3);
  EXPECT_GT(r["pico_dbtp"].number, 0);
  EXPECT_NEAR(r["alcanzado"].number, lufsToScale(r["lufs"].number), 0.1) << "held at gain 0";
  EXPECT_THAT(r["estado"].text, StartsWith("Nivelado a 100 (máx. sin saturar: "));
  const MeasureResult copy = measureFile(testsupport::realFFmpeg(), r["salida"].text);
  ASSERT_TRUE(copy.has_value()) << messageOf(copy);
  EXPECT_LE((*copy)->TP, r["pico_dbtp"].number + 0.5);
}

// Scripts get each figure with one decimal, as FFmpeg prints the loudness
// and peak they come from: the loudness gated over the pieces of a joined MP3,
// and the volume the peak limit let a file reach, are worked out in full.
TEST_F(CliReal, FiguresForScriptsHaveOneDecimal) {
  using testsupport::Tone;
  ASSERT_TRUE(
      testsupport::makeJoinedMp3(winpath::join(music, "unido.mp3"),
                                 {{.dBFS = -20, .rate = 44100, .channels = 2, .seconds = 3},
                                  {.dBFS = -26, .rate = 48000, .channels = 1, .seconds = 4}}));
  ASSERT_TRUE(makeSwell(winpath::join(music, "pico.mp3"), -12.34));
  const auto oneDecimal = [](const std::string& t) {
    const size_t point = t.find('.');
    const size_t sign = t.starts_with('-') ? 1 : 0;
    const std::string whole =
        t.substr(sign, point == std::string::npos ? std::string::npos : point - sign);
    return !whole.empty() &&
           std::ranges::all_of(whole, [](char c) { return c >= '0' && c <= '9'; }) &&
           (point == std::string::npos ||
            (t.size() == point + 2 && t[point + 1] >= '0' && t[point + 1] <= '9'));
  };
  const clitest::Outcome json =
      cli({"nivelar", "--volumen", "150", "--formato", "json", "--salida", tmp.dir("json"), music});
  const clitest::Outcome tsv =
      cli({"nivelar", "--volumen", "150", "--formato", "tsv", "--salida", tmp.dir("tsv"), music});
  ASSERT_EQ(json.status, cli::kExitOk) << json.err;
  ASSERT_EQ(tsv.status, cli::kExitOk) << tsv.err;
  const Json rows = clitest::parseJson(json.out);
  const auto lines = clitest::parseTsv(tsv.out);
  ASSERT_EQ(rows.items.size(), 4u) << json.out;
  ASSERT_EQ(lines.size(), 5u) << tsv.out;
  bool limited = false;
  for (size_t i = 0; i < rows.items.size(); ++i) {
    const Json& r = rows.items[i];
    SCOPED_TRACE(r["archivo"].text);
    for (const char* key : {"volumen", "lufs", "pico_dbtp", "alcanzado"}) {
      EXPECT_TRUE(oneDecimal(r[key].text)) << key << ": " << r[key].text;
    }
    // volumen, lufs, pico_dbtp; alcanzado after salida.
    for (const size_t k : {1, 2, 3, 6}) {
      EXPECT_TRUE(oneDecimal(lines[i + 1][k])) << lines[0][k] << ": " << lines[i + 1][k];
    }
    limited = limited || r["alcanzado"].number < 149;
  }
  EXPECT_TRUE(limited) << "the swell's peak held it below the target";
}

// By album, the files of each folder get one gain, the one that takes the
// album (its files' blocks gated together) to the target: the differences
// inside an album stay as they were. Scripts get each row's album loudness
// and gain in both formats; without --album, neither.
TEST_F(CliReal, AlbumsKeepTheirShapeInBothFormats) {
  const std::string other = tmp.dir("otro disco");
  ASSERT_TRUE(testsupport::makeTone(winpath::join(other, "fuerte.mp3"), {.dBFS = -16}));
  ASSERT_TRUE(
      testsupport::makeTone(winpath::join(other, "suave.mp3"), {.dBFS = -27, .seconds = 3}));
  const clitest::Outcome json = cli({"nivelar", "--album", "--sin-limite", "--formato", "json",
                                     "--salida", tmp.dir("json"), music, other});
  const clitest::Outcome tsv = cli({"nivelar", "-a", "--sin-limite", "--formato", "tsv", "--salida",
                                    tmp.dir("tsv"), music, other});
  ASSERT_EQ(json.status, cli::kExitOk) << json.err;
  ASSERT_EQ(tsv.status, cli::kExitOk) << tsv.err;
  const Json rows = clitest::parseJson(json.out);
  const auto lines = clitest::parseTsv(tsv.out);
  ASSERT_EQ(rows.items.size(), 4u) << json.out;
  ASSERT_EQ(lines.size(), 5u) << tsv.out;
  ASSERT_EQ(lines[0].size(), 10u) << tsv.out;
  EXPECT_EQ(lines[0][8], "album_lufs");
  EXPECT_EQ(lines[0][9], "ganancia_db");

  std::map<std::string, std::vector<size_t>> albums;  // by folder
  for (size_t i = 0; i < rows.items.size(); ++i) {
    albums[winpath::dir(rows.items[i]["archivo"].text)].push_back(i);
  }
  ASSERT_EQ(albums.size(), 2u);
  for (const auto& [folder, members] : albums) {
    SCOPED_TRACE(folder);
    ASSERT_EQ(members.size(), 2u);
    const Json& first = rows.items[members[0]];
    const double album = first["album_lufs"].number;
    const double gain = first["ganancia_db"].number;
    // Not either track's own: the album's.
    EXPECT_NE(first["lufs"].number, rows.items[members[1]]["lufs"].number);
    EXPECT_NEAR(album + gain, -14, 0.06) << "the album reaches the target";
    std::vector<double> before, after;
    for (const size_t i : members) {
      const Json& r = rows.items[i];
      SCOPED_TRACE(r["archivo"].text);
      EXPECT_EQ(r["album_lufs"].text, first["album_lufs"].text);
      EXPECT_EQ(r["ganancia_db"].text, first["ganancia_db"].text);
      EXPECT_EQ(lines[i + 1][8], first["album_lufs"].text);
      EXPECT_EQ(lines[i + 1][9], first["ganancia_db"].text);
      before.push_back(r["lufs"].number);
      after.push_back(measured(r["salida"].text));
      EXPECT_NEAR(after.back(), before.back() + gain, 0.15);
    }
    EXPECT_NEAR(after[0] - after[1], before[0] - before[1], 0.1) << "the album keeps its shape";
  }

  // Alone, each file goes to the target; no album figures are given.
  const clitest::Outcome alone = cli(
      {"nivelar", "--sin-limite", "--formato", "json", "--salida", tmp.dir("solos"), music, other});
  ASSERT_EQ(alone.status, cli::kExitOk) << alone.err;
  for (const Json& r : clitest::parseJson(alone.out).items) {
    EXPECT_THROW(r["album_lufs"], std::runtime_error);
    EXPECT_NEAR(r["alcanzado"].number, 100, 0.6) << r["archivo"].text;
  }
}

// A library nested past Windows's old 260-character limit is collected,
// measured and leveled like any other, in every output mode.
TEST_F(CliReal, LongPathsInEveryMode) {
  const std::string song = testsupport::longSongPath(music);
  const std::string album = winpath::dir(song);
  ASSERT_GT(song.size(), 300u);
  ASSERT_TRUE(fsys::stat(album).isDir);
  ASSERT_TRUE(fsys::writeFile(song, bytes(winpath::join(music, "uno.mp3"))));
  const std::string chosen = winpath::join(album, "Salida elegida");

  struct Mode {
    std::vector<std::string> words;
    std::string given;  // the folder (collected) or the file itself
    std::string output;
  };
  const Mode modes[] = {
      {{}, album, winpath::join(winpath::join(album, "Nivelados"), winpath::base(song))},
      {{"--salida", chosen}, song, winpath::join(chosen, winpath::base(song))},
      {{"--reemplazar", "--si"}, song, song},
  };
  for (const Mode& m : modes) {
    std::vector<std::string> args = {"nivelar", "--formato", "json"};
    args.insert(args.end(), m.words.begin(), m.words.end());
    args.push_back(m.given);
    SCOPED_TRACE(m.output);
    const clitest::Outcome o = cli(args);
    ASSERT_EQ(o.status, cli::kExitOk) << o.err << o.out;
    const Json rows = clitest::parseJson(o.out);
    ASSERT_EQ(rows.items.size(), 1u) << o.out;
    EXPECT_EQ(winpath::clean(rows.items[0]["salida"].text), winpath::clean(m.output));
    EXPECT_NEAR(measured(m.output), -14, 0.5);
    EXPECT_THAT(leftovers(winpath::dir(m.output)), ::testing::IsEmpty());
  }
}

// A file the meter reads at the target's very loudness is not encoded again:
// the copy in "Nivelados" holds its bytes, a replaced original is left as it
// was (not even its time changes), and each row reads as any leveled file's.
TEST_F(CliReal, AFileAtTheTargetKeepsItsBytes) {
  const std::string folder = tmp.dir("en su punto");
  const std::string song = winpath::join(folder, "radio.mp3");
  // A tone the meter reads at -14.0 LUFS (volume 100); its figure has one
  // decimal, so one correction of the level lands on it.
  double level = -14;
  for (int tries = 0; tries < 3; ++tries) {
    ASSERT_TRUE(testsupport::makeTone(song, {.dBFS = level, .seconds = 3}));
    const double lufs = measured(song);
    if (lufs == -14) break;
    level += -14 - lufs;
  }
  ASSERT_EQ(measured(song), -14) << "the fixture missed volume 100";
  const std::string before = bytes(song);
  const std::optional<fsys::FileState> state = fsys::fileState(song);

  const clitest::Outcome copy = cli({"nivelar", "--formato", "json", folder});
  const clitest::Outcome replaced =
      cli({"nivelar", "--reemplazar", "--si", "--formato", "json", song});
  for (const auto* o : {&copy, &replaced}) {
    ASSERT_EQ(o->status, cli::kExitOk) << o->err;
    const Json rows = clitest::parseJson(o->out);
    ASSERT_EQ(rows.items.size(), 1u) << o->out;
    EXPECT_THAT(rows.items[0]["estado"].text, StartsWith("Nivelado a 100 en "));
    EXPECT_NEAR(rows.items[0]["alcanzado"].number, 100, 1e-9);
  }
  EXPECT_EQ(bytes(winpath::join(folder, "Nivelados\\radio.mp3")), before);
  EXPECT_THAT(leftovers(winpath::join(folder, "Nivelados")), ::testing::IsEmpty());
  EXPECT_EQ(bytes(song), before);
  EXPECT_EQ(fsys::fileState(song), state);
  EXPECT_THAT(leftovers(folder), ::testing::IsEmpty());
}

// Nothing to work on: the message says why, in both commands.
TEST_F(CliReal, NothingFoundSaysWhy) {
  const std::string missing = winpath::join(music, "no está.mp3");
  const std::string empty = tmp.dir("vacía");
  for (const char* command : {"medir", "nivelar"}) {
    SCOPED_TRACE(command);
    clitest::Outcome o = cli({command, missing});
    EXPECT_EQ(o.status, cli::kExitFailed);
    EXPECT_EQ(o.out, "");
    EXPECT_THAT(o.err, HasSubstr("No existe:\n" + missing + "\n"));
    o = cli({command, empty});
    EXPECT_EQ(o.status, cli::kExitFailed);
    EXPECT_THAT(o.err, HasSubstr("No se encontraron archivos MP3 ni MP4 en la carpeta.\n"));
  }
}

// Two files that would write one output: the first in list order is leveled,
// the second refused, even with both at once.
TEST_F(CliReal, OneOutputIsNeverWrittenTwice) {
  const std::string a = tmp.full("a/x.mp3"), b = tmp.full("b/x.mp3");
  tmp.dir("a");
  tmp.dir("b");
  ASSERT_TRUE(testsupport::makeTone(a, {.dBFS = -20, .seconds = 3}));
  ASSERT_TRUE(testsupport::makeTone(b, {.dBFS = -35, .seconds = 3}));
  const std::string out = tmp.full("salida");
  const clitest::Outcome o =
      cli({"nivelar", "--formato", "json", "--trabajos", "2", "--salida", out, a, b});
  EXPECT_EQ(o.status, cli::kExitFailed);
  const Json rows = clitest::parseJson(o.out);
  ASSERT_EQ(rows.items.size(), 2u);
  EXPECT_THAT(rows.items[0]["estado"].text, StartsWith("Nivelado a 100"));
  EXPECT_EQ(rows.items[1]["estado"].text,
            "Error: ya hay otro archivo con ese nombre en la carpeta de salida");
  EXPECT_EQ(rows.items[1]["salida"].kind, Json::Kind::Null);
  EXPECT_THAT(o.err, HasSubstr("Nivelados: 1\nCon error: 1\nTiempo total: "));
  EXPECT_THAT(o.err, HasSubstr("\n\nNo se nivelaron:\n" + b +
                               ": ya hay otro archivo con ese nombre en la carpeta de salida\n"));
}

// A file named twice, once through a link to its folder: one file, leveled
// once, and its two runs never write the same temporary file at once.
TEST_F(CliReal, AFileNamedTwiceThroughALinkIsLeveledOnce) {
  const std::string link = tmp.folderLink(music, "enlace");
  if (link.empty()) GTEST_SKIP() << "no folder links here";
  const clitest::Outcome o = cli({"nivelar", "--formato", "json", "--trabajos", "2",
                                  winpath::join(music, "uno.mp3"), winpath::join(link, "uno.mp3")});
  EXPECT_EQ(o.status, cli::kExitFailed);
  const Json rows = clitest::parseJson(o.out);
  ASSERT_EQ(rows.items.size(), 2u);
  EXPECT_THAT(rows.items[0]["estado"].text, StartsWith("Nivelado a 100"));
  EXPECT_EQ(rows.items[1]["estado"].text,
            "Error: es otro nombre de un archivo ya nivelado en esta tanda");
  EXPECT_NEAR(measured(winpath::join(music, "Nivelados\\uno.mp3")), -14, 0.5);
  EXPECT_THAT(leftovers(winpath::join(music, "Nivelados")), ::testing::IsEmpty());
}

// Names that FFmpeg would read as URLs or options, given as the shell gives
// "*" in their folder: each is measured and leveled as its own file, and a
// file whose content is a script naming another file is no audio at all.
TEST_F(CliReal, ANameIsAlwaysAFile) {
  const std::string folder = tmp.dir("hostil");
  // The file the names point at, louder, longer and at another rate.
  ASSERT_TRUE(testsupport::makeTone(winpath::join(folder, "loud.mp3"),
                                    {.dBFS = -3, .rate = 48000, .seconds = 6}));
  const std::string quiet = tmp.full("quiet.mp3");
  ASSERT_TRUE(testsupport::makeTone(quiet, {.dBFS = -30, .rate = 44100, .seconds = 4}));
  const double own = measured(quiet);
  ASSERT_FALSE(std::isnan(own));
  struct Name {
    const char* name;
    bool posixOnly;  // a name Windows does not allow
  };
  const Name names[] = {
      {"concat:loud.mp3|loud.mp3", true},
      {"subfile,,start,0,end,0,,:loud.mp3", true},
      {"file:loud.mp3", true},
      {"pipe:x.mp3", true},
      {"data:a.mp3", true},
      {"-x.mp3", false},
  };
  std::vector<std::string> given;
  for (const Name& n : names) {
#ifdef _WIN32
    if (n.posixOnly) continue;
#endif
    ASSERT_TRUE(fsys::writeFile(winpath::join(folder, n.name), bytes(quiet))) << n.name;
    given.push_back(n.name);
  }
  const std::string script = "ffconcat version 1.0\nfile loud.mp3\n";
  ASSERT_TRUE(fsys::writeFile(winpath::join(folder, "lista.mp3"), script));

  const std::string here = fsys::absolutePath(".");
  ASSERT_TRUE(testsupport::setCurrentDir(folder));
  std::vector<std::string> args = {"--formato", "json", "--"};
  args.insert(args.end(), given.begin(), given.end());
  args.push_back("lista.mp3");
  std::vector<std::string> measure = {"medir"}, level = {"nivelar", "--reemplazar", "--si"};
  measure.insert(measure.end(), args.begin(), args.end());
  level.insert(level.end(), args.begin(), args.end());
  const clitest::Outcome measuring = cli(measure);
  const clitest::Outcome leveling = cli(level);
  ASSERT_TRUE(testsupport::setCurrentDir(here));

  const Json measureRows = clitest::parseJson(measuring.out);
  const Json levelRows = clitest::parseJson(leveling.out);
  ASSERT_EQ(measureRows.items.size(), given.size() + 1) << measuring.out << measuring.err;
  ASSERT_EQ(levelRows.items.size(), given.size() + 1) << leveling.out << leveling.err;
  for (size_t i = 0; i < given.size(); ++i) {
    SCOPED_TRACE(given[i]);
    EXPECT_EQ(measureRows.items[i]["archivo"].text, given[i]);
    ASSERT_EQ(measureRows.items[i]["lufs"].kind, Json::Kind::Number) << measuring.out;
    EXPECT_NEAR(measureRows.items[i]["lufs"].number, own, 0.05);
    EXPECT_THAT(levelRows.items[i]["estado"].text, EndsWith(", reemplazado"));
    // Its own sound, raised: the rate of its own, not loud.mp3's.
    const MeasureResult after =
        measureFile(testsupport::realFFmpeg(), winpath::join(folder, given[i]));
    ASSERT_TRUE(after.has_value());
    EXPECT_NEAR((*after)->I, -14, 0.5);
    EXPECT_EQ((*after)->SampleRate, 44100);
  }
  EXPECT_THAT(measureRows.items[given.size()]["estado"].text, StartsWith("Error: "));
  EXPECT_THAT(levelRows.items[given.size()]["estado"].text, StartsWith("Error: "));
  EXPECT_EQ(bytes(winpath::join(folder, "lista.mp3")), script);
  EXPECT_THAT(leftovers(folder), ::testing::IsEmpty());
}

// True when text holds a control character other than a line end and the
// characters in allowed: C0, DEL, or C1 (U+0080 to U+009F) as UTF-8.
bool holdsControls(const std::string& text, const std::string& allowed) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n' || allowed.find(static_cast<char>(c)) != std::string::npos) continue;
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      return true;
    }
  }
  return false;
}

// A name may hold control characters (on Linux anything but "/"): the table,
// TSV and the closing words show them spelled out, so no name clears the
// user's terminal (ESC[2J did) or breaks a row; JSON gives names exactly, with
// the controls escaped; accents stay as they are.
#ifdef _WIN32
// A word of the command line that holds an unpaired surrogate (a name NTFS
// allows) names that very file, here one that does not exist: the file with
// U+FFFD in its place is never measured nor leveled instead.
TEST_F(CliReal, ANameWithAnUnpairedSurrogateIsNeverAnotherFile) {
  const std::string other = winpath::join(music, "uno \xEF\xBF\xBD.mp3");
  ASSERT_TRUE(fsys::renameReplace(winpath::join(music, "uno.mp3"), other));
  const std::string before = bytes(other);
  const std::string lone = winpath::join(music, narrow(L"uno \xD800.mp3"));
  for (const char* command : {"medir", "nivelar"}) {
    SCOPED_TRACE(command);
    const clitest::Outcome o = cli({command, lone});
    EXPECT_EQ(o.status, cli::kExitFailed) << o.out;
    EXPECT_EQ(o.out, "");
    EXPECT_THAT(o.err, HasSubstr("No existe:\n" + winpath::join(music, "uno \\ud800.mp3") + "\n"));
  }
  EXPECT_EQ(bytes(other), before);
  EXPECT_FALSE(fsys::stat(winpath::join(music, "Nivelados")).ok);
}
#endif

TEST_F(CliReal, ControlCharactersInNamesAreSpelledOut) {
  const struct {
    std::string name, shown;
  } names[] = {
      {"c1 \xC2\x9BJ ñ.mp3", "c1 \\u009bJ ñ.mp3"},
      {"del \x7f.mp3", "del \\x7f.mp3"},
#ifndef _WIN32  // Windows names hold no C0 control characters
      {"\x1b[2J\x1b[H borra.mp3", "\\x1b[2J\\x1b[H borra.mp3"},
      {"dos\nlíneas\t.mp3", "dos\\x0alíneas\\x09.mp3"},
      {"campana\a.mp3", "campana\\x07.mp3"},
#endif
  };
  const std::string tone = bytes(winpath::join(music, "uno.mp3"));
  const std::string folder = tmp.dir("raros");
  for (const auto& n : names) ASSERT_TRUE(fsys::writeFile(winpath::join(folder, n.name), tone));
  const std::string out = tmp.full("salida \xC2\x9BJ");

  const clitest::Outcome text = cli({"medir", folder});
  const clitest::Outcome tsv = cli({"medir", "--formato", "tsv", folder});
  const clitest::Outcome json = cli({"medir", "--formato", "json", folder});
  const clitest::Outcome level = cli({"nivelar", "--salida", out, folder});
  for (const auto* o : {&text, &tsv, &json, &level}) {
    EXPECT_EQ(o->status, cli::kExitOk) << o->err;
    EXPECT_FALSE(holdsControls(o->out, o == &tsv ? "\t" : "")) << o->out;
    EXPECT_FALSE(holdsControls(o->err, "")) << o->err;
  }
  for (const auto& n : names) {
    EXPECT_THAT(text.out, HasSubstr(n.shown + "  ")) << n.shown;
    EXPECT_THAT(tsv.out, HasSubstr(n.shown + "\t")) << n.shown;
    EXPECT_THAT(level.out, HasSubstr(n.shown + "  ")) << n.shown;
  }
  EXPECT_THAT(level.out, HasSubstr("están en:\n" + tmp.full("salida \\u009bJ") + "\n"));
  EXPECT_EQ(clitest::parseTsv(tsv.out).size(), std::size(names) + 1) << "one line a file";
  const Json rows = clitest::parseJson(json.out);
  std::set<std::string> exact;
  for (const Json& r : rows.items) exact.insert(winpath::base(r["archivo"].text));
  for (const auto& n : names) EXPECT_EQ(exact.count(n.name), 1u) << n.shown;
}

TEST(CliFFmpeg, AnFFmpegTooOldIsRefusedNamingBothVersions) {
  TempDir tmp;
  const std::string file = testsupport::fakeMediaFile(tmp.full("a.mp3"), {"measure -20 -3"});
  testsupport::setEnv("FAKE_FFMPEG_SCRIPT",
                      "stdout ffmpeg version 5.1.6-0+deb12u1 Copyright (c) 2000-2024 the FFmpeg "
                      "developers");
  const clitest::Outcome o = runCli({"medir", "--ffmpeg", testsupport::fakeFFmpeg(), file});
  testsupport::setEnv("FAKE_FFMPEG_SCRIPT", "");
  EXPECT_EQ(o.status, cli::kExitFailed);
  EXPECT_THAT(o.err, HasSubstr("FFmpeg 5.1.6-0+deb12u1"));
  EXPECT_THAT(o.err, HasSubstr("se necesita FFmpeg 7 o posterior"));
  EXPECT_EQ(o.out, "");
}

}  // namespace
