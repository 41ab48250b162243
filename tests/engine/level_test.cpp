// Leveling one file and placing the result, played against the fake FFmpeg
// (whose "encode" step writes the source's bytes plus the filter it was given).
#include "engine/level/level.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/ffmpeg/native_path.h"
#include "engine/ffmpeg/runner.h"
#include "engine/files/fsys.h"
#include "engine/files/winpath.h"
#include "engine/level/run_book.h"
#include "engine/loudness/volume.h"
#include "engine/run/work_in_progress.h"
#include "engine/testing/placement_hook.h"
#include "engine/testing/runner_timings.h"
#include "support/programs.h"
#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>

#include "base/utf.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace sonarelo;
using namespace std::chrono_literals;
using sonarelo::test::TempDir;

namespace {

MeasureRef measured(double I, double TP, bool silent = false) {
  Measure m;
  m.I = I;
  m.TP = TP;
  m.SampleRate = 44100;
  m.Silent = silent;
  return std::make_shared<const Measure>(m);
}

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fsys::listDir(dir).entries) names.push_back(e.name);
  return names;
}

// The program's temporary files in a folder (their names are random).
std::vector<std::string> temporariesIn(const std::string& dir) {
  std::vector<std::string> found;
  for (const std::string& name : namesIn(dir)) {
    if (name.starts_with(".sonarelo_tmp_")) found.push_back(winpath::join(dir, name));
  }
  return found;
}

TEST(EncodeArgs, FormFollowsTheSourceExtension) {
  const std::vector<std::string> mp3 = {"-hide_banner",
                                        "-nostats",
                                        "-y",
                                        "-protocol_whitelist",
                                        "file",
                                        "-format_whitelist",
                                        "mp3,mov",
                                        "-i",
                                        "S",
                                        "-map",
                                        "0:a",
                                        "-map",
                                        "0:v?",
                                        "-c:v",
                                        "copy",
                                        "-map_metadata",
                                        "0",
                                        "-af",
                                        "F",
                                        "-c:a",
                                        "libmp3lame",
                                        "-b:a",
                                        "320k",
                                        "-id3v2_version",
                                        "3",
                                        "O"};
  const std::vector<std::string> mp4 = {"-hide_banner",
                                        "-nostats",
                                        "-y",
                                        "-protocol_whitelist",
                                        "file",
                                        "-format_whitelist",
                                        "mp3,mov",
                                        "-i",
                                        "S",
                                        "-map",
                                        "0:v?",
                                        "-map",
                                        "0:a",
                                        "-map_metadata",
                                        "0",
                                        "-c:v",
                                        "copy",
                                        "-af",
                                        "F",
                                        "-c:a",
                                        "aac",
                                        "-b:a",
                                        "320k",
                                        "-movflags",
                                        "+faststart",
                                        "O"};
  struct Case {
    const char* src;
    bool isMp3;
  };
  const Case cases[] = {
      {"C:\\m\\a.mp3", true},  {"C:\\m\\A.MP3", true},          {"C:\\m\\a.mp4", false},
      {"C:\\m\\a.MP4", false}, {"C:\\m\\sin extension", false}, {"C:\\a.mp3\\archivo", false},
      {"C:/x/b.Mp3", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.src);
    std::vector<std::string> want = c.isMp3 ? mp3 : mp4;
    want[8] = c.src;
    const auto got = encodeArgs(c.src, "O", "F");
    EXPECT_EQ(got, want);
    EXPECT_EQ(formExtension(c.src), c.isMp3 ? ".mp3" : ".mp4");
  }
}

TEST(EncodeArgs, GainFilterText) {
  EXPECT_EQ(gainFilter(6), "volume=6.00dB:precision=double");
  EXPECT_EQ(gainFilter(1.005), "volume=1.00dB:precision=double");
  EXPECT_EQ(gainFilter(0.125), "volume=0.12dB:precision=double");
  EXPECT_EQ(gainFilter(-12.5), "volume=-12.50dB:precision=double");
}

class LevelWithFake : public ::testing::Test {
 protected:
  void SetUp() override {
    setRunnerTimingsForTests(1000ms, 200ms, 1000ms);
    trace = tmp.full("trace.txt");
    testsupport::setEnv("FAKE_FFMPEG_TRACE", trace);
    debugLog = tmp.full("debug.log");
    testsupport::setEnv("SONARELO_LOG", debugLog);
    folder = tmp.dir("Música del año");
  }
  void TearDown() override {
    setRunnerTimingsForTests(0ms, 0ms, 0ms);
    setBeforePlacementHookForTests({});
    testsupport::setEnv("FAKE_FFMPEG_TRACE", "");
    testsupport::setEnv("SONARELO_LOG", "");
    // What FFmpeg was asked and what it answered, for a failure seen once.
    if (HasFailure()) {
      std::printf("FFmpeg's runs:\n%s\nThe debug log:\n%s\n", fsys::readFile(trace).bytes.c_str(),
                  fsys::readFile(debugLog).bytes.c_str());
    }
  }
  // The fake's measures ask for no peak limit: the gain is the target's alone.
  static LevelOptions to(double target) { return {target, false}; }
  std::string source(const std::string& name, std::vector<std::string> directives) {
    return testsupport::fakeMediaFile(winpath::join(folder, name), directives);
  }
  int ffmpegRuns() {
    const std::string t = fsys::readFile(trace).bytes;
    int n = 0;
    for (size_t p = 0; (p = t.find("start ", p)) != std::string::npos; ++p) ++n;
    return n;
  }
  const std::string ffmpeg = testsupport::fakeFFmpeg();
  TempDir tmp;
  std::string trace, debugLog, folder;
};

TEST_F(LevelWithFake, CopyIntoNiveladosBesideTheSource) {
  const std::string src = source("canción uno.mp3", {"level: encode"});
  const std::string before = fsys::readFile(src).bytes;
  const ProcessFileResult r = ProcessFile(ffmpeg, src, measured(-20, -10), Destination(), to(100));
  ASSERT_TRUE(r.has_value()) << messageOf(r);
  EXPECT_EQ(r->path, winpath::join(winpath::join(folder, "Nivelados"), "canción uno.mp3"));
  EXPECT_DOUBLE_EQ(r->plan.reached, 100);
  EXPECT_EQ(fsys::readFile(r->path).bytes, before + "#leveled volume=6.00dB:precision=double\n");
  EXPECT_EQ(fsys::readFile(src).bytes, before);
}

TEST_F(LevelWithFake, CopyRefusals) {
  const std::string src = source("a.mp3", {"level: encode"});
  const std::string stray = tmp.file("suelto.txt", "x");
  struct Case {
    const char* name;
    std::string outDir;
    const char* message;
  };
  std::string upper = folder;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const Case cases[] = {
      {"own folder, other case, trailing separator", upper + "\\",
       "la carpeta de salida es la misma del original"},
      {"own folder with a dot element", folder + "/./",
       "la carpeta de salida es la misma del original"},
      {"a file stands in the path", winpath::join(stray, "sub"),
       "no se pudo crear la carpeta de salida"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessFileResult r =
        ProcessFile(ffmpeg, src, measured(-20, -10), Destination::intoFolder(c.outDir), to(100));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_FALSE(r.has_value()) << "no volume reached";
  }
  EXPECT_EQ(ffmpegRuns(), 0);

  // A file, not a folder, named "Nivelados" beside the source.
  const std::string other = tmp.dir("otra");
  const std::string src2 =
      testsupport::fakeMediaFile(winpath::join(other, "b.mp4"), {"level: encode"});
  fsys::writeFile(winpath::join(other, "Nivelados"), "no soy carpeta");
  const ProcessFileResult r = ProcessFile(ffmpeg, src2, measured(-20, -10), Destination(), to(100));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "no se pudo crear la carpeta de salida");
  EXPECT_EQ(fsys::readFile(winpath::join(other, "Nivelados")).bytes, "no soy carpeta");
}

TEST_F(LevelWithFake, ChosenFolderWithAccentsAndSameNamesOverwrite) {
  const std::string out = tmp.full("Salida con acentos ñ/sub carpeta");
  const std::string a = source("tema.mp3", {"level: encode", "level: stderr primero"});
  const std::string otherDir = tmp.dir("otra carpeta");
  const std::string b = testsupport::fakeMediaFile(winpath::join(otherDir, "tema.mp3"),
                                                   {"level: encode", "# segundo"});
  const ProcessFileResult ra =
      ProcessFile(ffmpeg, a, measured(-20, -10), Destination::intoFolder(out), to(100));
  ASSERT_TRUE(ra.has_value()) << messageOf(ra);
  const ProcessFileResult rb =
      ProcessFile(ffmpeg, b, measured(-20, -10), Destination::intoFolder(out), to(100));
  ASSERT_TRUE(rb.has_value()) << messageOf(rb);
  EXPECT_EQ(ra->path, rb->path);
  EXPECT_NE(fsys::readFile(rb->path).bytes.find("# segundo"), std::string::npos);
}

TEST_F(LevelWithFake, ReplaceLeavesOnlyTheLeveledFile) {
  const std::string src = source("reemplazo.mp4", {"level: encode"});
  const std::string before = fsys::readFile(src).bytes;
  const ProcessFileResult r =
      ProcessFile(ffmpeg, src, measured(-20, -10), Destination::inPlace(), to(100));
  ASSERT_TRUE(r.has_value()) << messageOf(r);
  EXPECT_EQ(r->path, src);
  EXPECT_EQ(fsys::readFile(src).bytes, before + "#leveled volume=6.00dB:precision=double\n");
  EXPECT_EQ(namesIn(folder), std::vector<std::string>{"reemplazo.mp4"});
  EXPECT_FALSE(fsys::stat(tmp.full("ignorada")).ok);
}

TEST_F(LevelWithFake, ReplaceFailuresKeepTheOriginal) {
  struct Case {
    const char* name;
    std::vector<std::string> script;
    bool temporaryVanishes;  // the finished file is gone when it should take the source's place
    const char* message;
  };
  const Case cases[] = {
      {"encoding fails",
       {"level: encode", "level: stderr Error opening output", "level: stderr \\r",
        "level: exit 1"},
       false,
       "error de FFmpeg: Error opening output"},
      {"the final step fails", {"level: encode"}, true, "no se pudo reemplazar el original"},
      {"measuring fails, FFmpeg never encodes",
       {"analyze: stderr roto: Invalid data", "level: encode"},
       false,
       "no se pudo leer el archivo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string src = source("original.mp3", c.script);
    const std::string before = fsys::readFile(src).bytes;
    setBeforePlacementHookForTests([&] {
      if (c.temporaryVanishes) {
        for (const std::string& t : temporariesIn(folder)) fsys::removeFile(t);
      }
    });
    const bool measures = c.script.front().starts_with("analyze:");
    const ProcessFileResult r = ProcessFile(ffmpeg, src, measures ? nullptr : measured(-20, -10),
                                            Destination::inPlace(), to(100));
    setBeforePlacementHookForTests({});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(fsys::readFile(src).bytes, before);
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"original.mp3"});
  }
}

// Until the leveled file takes its place, the original is at its own path,
// whole, and under no other name.
TEST_F(LevelWithFake, ReplaceKeepsTheOriginalInPlaceUntilTheOneStep) {
  const std::string src = source("en su sitio.mp3", {"level: encode"});
  const std::string before = fsys::readFile(src).bytes;
  std::vector<std::string> namesAtTheStep;
  std::string sourceAtTheStep;
  setBeforePlacementHookForTests([&] {
    namesAtTheStep = namesIn(folder);
    sourceAtTheStep = fsys::readFile(src).bytes;
  });
  const ProcessFileResult r =
      ProcessFile(ffmpeg, src, measured(-20, -10), Destination::inPlace(), to(100));
  ASSERT_TRUE(r.has_value()) << messageOf(r);
  EXPECT_EQ(sourceAtTheStep, before);
  // Beside it, the program's own file under a short name nobody can guess.
  ASSERT_EQ(namesAtTheStep.size(), 2u);
  EXPECT_EQ(namesAtTheStep[1], "en su sitio.mp3");
  const std::string& own = namesAtTheStep[0];
  EXPECT_TRUE(own.starts_with(".sonarelo_tmp_") && own.ends_with(".mp3")) << own;
  EXPECT_EQ(own.size(), std::string(".sonarelo_tmp_").size() + 12 + 4) << own;
  EXPECT_EQ(fsys::readFile(src).bytes, before + "#leveled volume=6.00dB:precision=double\n");
  EXPECT_EQ(namesIn(folder), std::vector<std::string>{"en su sitio.mp3"});
}

// Another program saves a new version of the original while it is leveled:
// that version stays, and the leveled old one goes. A copy is not affected.
TEST_F(LevelWithFake, ReplaceKeepsANewVersionSavedMeanwhile) {
  struct Case {
    const char* name;
    bool replace;
    std::function<void(const std::string&)> save;
  };
  const Case cases[] = {
      {"saved in place, longer", true,
       [](const std::string& src) {
         fsys::writeFile(src, "#fake-ffmpeg\n# versión nueva, más larga\n");
       }},
      {"saved in place, same size", true,
       [](const std::string& src) {
         std::string bytes = fsys::readFile(src).bytes;
         bytes.back() = bytes.back() == 'x' ? 'y' : 'x';
         fsys::writeFile(src, bytes);
       }},
      {"saved beside it and renamed over it", true,
       [&](const std::string& src) {
         const std::string other = winpath::join(tmp.path(), "guardado.tmp");
         fsys::writeFile(other, fsys::readFile(src).bytes);
         fsys::renameReplace(other, src);
       }},
      {"a copy is not affected", false,
       [](const std::string& src) { fsys::writeFile(src, "#fake-ffmpeg\n# versión nueva\n"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string src = source("editado.mp3", {"level: encode", "# fin"});
    std::string saved;
    setBeforePlacementHookForTests([&] {
      c.save(src);
      saved = fsys::readFile(src).bytes;
    });
    const ProcessFileResult r =
        ProcessFile(ffmpeg, src, measured(-20, -10),
                    c.replace ? Destination::inPlace() : Destination(), to(100));
    setBeforePlacementHookForTests({});
    EXPECT_EQ(fsys::readFile(src).bytes, saved);
    if (c.replace) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message, "el original cambió mientras se nivelaba");
      EXPECT_EQ(namesIn(folder), std::vector<std::string>{"editado.mp3"});
    } else {
      EXPECT_TRUE(r.has_value()) << messageOf(r);
      fsys::removeFile(winpath::join(winpath::join(folder, "Nivelados"), "editado.mp3"));
    }
  }
}

// A link planted where the program once wrote its temporary file (a name
// anyone could guess) points at another file: that file keeps its content
// and permissions, and the output is a file of its own.
TEST_F(LevelWithFake, PlantedLinksAreNeverWrittenThrough) {
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replace" : "copy");
    const std::string mode = replace ? "reemplazo" : "copia";
    const std::string src = source(mode + ".mp3", {"level: encode"});
    const std::string before = fsys::readFile(src).bytes;
    const std::string victim = tmp.file("ajeno de " + mode + ".txt", "ajeno");
    const std::string into = replace ? folder : tmp.dir("Música del año/Nivelados");
    const std::string link =
        tmp.fileLink(victim, std::string(replace ? "Música del año" : "Música del año/Nivelados") +
                                 "/.sonarelo_tmp_" + mode + ".mp3");
    // Under Wine a link is the host's, which Windows programs see as a file.
    if (link.empty() || !fsys::lstat(link).isLink) {
      GTEST_SKIP() << "no links to files can be made here";
    }
#ifndef _WIN32
    ASSERT_EQ(::chmod(nativePath(victim).c_str(), 0600), 0);
    ASSERT_EQ(::chmod(nativePath(src).c_str(), 0754), 0);
#endif
    const ProcessFileResult r = ProcessFile(
        ffmpeg, src, measured(-20, -10), replace ? Destination::inPlace() : Destination(), to(100));
    ASSERT_TRUE(r.has_value()) << messageOf(r);
    EXPECT_EQ(fsys::readFile(victim).bytes, "ajeno");
    EXPECT_FALSE(fsys::lstat(r->path).isLink);
    EXPECT_EQ(fsys::readFile(r->path).bytes, before + "#leveled volume=6.00dB:precision=double\n");
    EXPECT_TRUE(fsys::lstat(link).isLink) << "left alone";
#ifndef _WIN32
    struct stat st {};
    ASSERT_EQ(::stat(nativePath(victim).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    if (replace) {
      ASSERT_EQ(::stat(nativePath(src).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0754u) << "the original's permissions";
    }
#endif
  }
}

// The temporary name is short: any name that fits its folder can be leveled
// (255 bytes is the usual limit of one name).
TEST_F(LevelWithFake, LongestNamesCanBeLeveled) {
  const std::string base = std::string(251, 'n') + ".mp3";
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replace" : "copy");
    const std::string src = source(base, {"level: encode"});
    const ProcessFileResult r = ProcessFile(
        ffmpeg, src, measured(-20, -10), replace ? Destination::inPlace() : Destination(), to(100));
    ASSERT_TRUE(r.has_value()) << messageOf(r);
    EXPECT_EQ(winpath::base(r->path), base);
    EXPECT_NE(fsys::readFile(r->path).bytes.find("#leveled"), std::string::npos);
  }
}

// A failed or stalled encoding leaves an earlier leveled copy at the final
// path as it was, and nothing of its own.
TEST_F(LevelWithFake, CopyFailuresKeepTheEarlierCopy) {
  struct Case {
    const char* name;
    std::vector<std::string> script;
  };
  const Case cases[] = {
      {"FFmpeg writes, then fails",
       {"level: encode", "level: stderr Conversion failed!", "level: exit 1"}},
      {"FFmpeg writes, then stalls twice", {"level: encode", "level: hang"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string src = source("tema.mp3", c.script);
    const std::string nivelados = tmp.dir("Música del año/Nivelados");
    const std::string earlier = winpath::join(nivelados, "tema.mp3");
    ASSERT_TRUE(fsys::writeFile(earlier, "copia anterior"));
    const ProcessFileResult r =
        ProcessFile(ffmpeg, src, measured(-20, -10), Destination(), to(100));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(fsys::readFile(earlier).bytes, "copia anterior");
    EXPECT_EQ(namesIn(nivelados), std::vector<std::string>{"tema.mp3"});
  }
}

// One run by its book: a listed original and the run's own outputs are never
// overwritten, an earlier run's output is, and one file is leveled once
// however it is spelled.
TEST_F(LevelWithFake, RunNeverOverwritesWhatItListsOrWrote) {
  const std::string a = winpath::join(tmp.dir("A"), "tema.mp3");
  const std::string b = winpath::join(tmp.dir("B"), "tema.mp3");
  const std::string c = winpath::join(tmp.dir("C"), "tema.mp3");
  const std::string d = winpath::join(tmp.dir("D"), "otro.mp3");
  for (const std::string& p : {a, b, c, d}) {
    testsupport::fakeMediaFile(p, {"level: encode", "# " + p});
  }
  const std::string out = tmp.dir("Salida");
  ASSERT_TRUE(fsys::writeFile(winpath::join(out, "otro.mp3"), "de una tanda anterior"));
  const std::string bBefore = fsys::readFile(b).bytes;
  // The same file as a, spelled with forward slashes.
  std::string aAgain = a;
  for (char& ch : aAgain) ch = ch == '\\' ? '/' : ch;

  struct Row {
    std::string path;
    std::string outDir;
    const char* error;  // nullptr: leveled
  };
  const std::string bFolder = winpath::dir(b);
  const Row rows[] = {
      {a, bFolder, "ya hay otro archivo con ese nombre en la carpeta de salida"},
      {a, out, nullptr},
      {c, out, "ya hay otro archivo con ese nombre en la carpeta de salida"},
      {d, out, nullptr},  // over the earlier run's output
      {aAgain, out, "el archivo ya se niveló en esta tanda"},
  };
  RunBook book({a, b, c, d, aAgain});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path + " -> " + row.outDir);
    const ProcessFileResult r = ProcessFile(ffmpeg, row.path, measured(-20, -10),
                                            Destination::intoFolder(row.outDir), to(100), &book);
    if (row.error) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message, row.error);
    } else {
      EXPECT_TRUE(r.has_value()) << messageOf(r);
    }
  }
  EXPECT_EQ(fsys::readFile(b).bytes, bBefore);
  const std::string written = fsys::readFile(winpath::join(out, "tema.mp3")).bytes;
  EXPECT_NE(written.find("# " + a), std::string::npos) << written;
  EXPECT_NE(fsys::readFile(winpath::join(out, "otro.mp3")).bytes.find("#leveled"),
            std::string::npos);
  EXPECT_EQ(namesIn(out), (std::vector<std::string>{"otro.mp3", "tema.mp3"}));
}

TEST_F(LevelWithFake, ReplaceLevelsAFileOnceHoweverItIsSpelled) {
  const std::string src = source("una vez.mp3", {"level: encode"});
  std::string again = src;
  for (char& ch : again) ch = ch == '\\' ? '/' : ch;
  RunBook book({src, again});
  const ProcessFileResult first =
      ProcessFile(ffmpeg, src, measured(-20, -10), Destination::inPlace(), to(100), &book);
  ASSERT_TRUE(first.has_value()) << messageOf(first);
  const ProcessFileResult second =
      ProcessFile(ffmpeg, again, measured(-20, -10), Destination::inPlace(), to(100), &book);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().message, "el archivo ya se niveló en esta tanda");
  const std::string bytes = fsys::readFile(src).bytes;
  EXPECT_EQ(bytes.find("#leveled"), bytes.rfind("#leveled")) << "leveled twice";
}

// A second name (a hard link) for the existing file target; false where the
// system makes none.
bool hardLink(const std::string& target, const std::string& link) {
#ifdef _WIN32
  return CreateHardLinkW(widen(link).c_str(), widen(target).c_str(), nullptr) != 0;
#else
  return ::link(nativePath(target).c_str(), nativePath(link).c_str()) == 0;
#endif
}

// Two hard links of one file in one run. Into copies, the second name is the
// file already leveled. In place, replacing the first name gives it a new
// file: the second still holds the original's bytes, a file of its own now,
// and is leveled as one. A file left as it is (at its target) stays one file
// under two names, leveled once.
TEST_F(LevelWithFake, TwoHardLinksOfOneFile) {
  const struct {
    const char* name;
    Destination destination;
    double I;
    const char* secondError;  // nullptr: leveled as well
  } cases[] = {
      {"copies", Destination(), -20, "es otro nombre de un archivo ya nivelado en esta tanda"},
      {"in place", Destination::inPlace(), -20, nullptr},
      {"in place, at its target", Destination::inPlace(), -14,
       "es otro nombre de un archivo ya nivelado en esta tanda"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = tmp.dir("enlaces " + std::to_string(++n));
    const std::string first =
        testsupport::fakeMediaFile(winpath::join(dir, "uno.mp3"), {"level: encode"});
    const std::string second = winpath::join(dir, "dos.mp3");
    if (!hardLink(first, second)) GTEST_SKIP() << "no hard links here";
    const std::string original = fsys::readFile(first).bytes;
    RunBook book({first, second});
    for (const std::string& src : {first, second}) {
      const ProcessFileResult r =
          ProcessFile(ffmpeg, src, measured(c.I, -10), c.destination, to(100), &book);
      if (src == second && c.secondError) {
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message, c.secondError);
      } else {
        ASSERT_TRUE(r.has_value()) << src << ": " << messageOf(r);
      }
    }
    const bool replaced = c.destination.replaces() && !c.secondError;
    for (const char* name : {"uno.mp3", "dos.mp3"}) {
      const std::string bytes = fsys::readFile(winpath::join(dir, name)).bytes;
      if (replaced) {
        EXPECT_NE(bytes.find("#leveled"), std::string::npos) << name;
        EXPECT_EQ(bytes.find("#leveled"), bytes.rfind("#leveled")) << name << " leveled twice";
      } else {
        EXPECT_EQ(bytes, original) << name;
      }
    }
    if (!c.destination.replaces()) {
      EXPECT_EQ(namesIn(winpath::join(dir, "Nivelados")), std::vector<std::string>{"uno.mp3"});
    }
    EXPECT_EQ(fsys::fileId(first) == fsys::fileId(second), !replaced);
  }
}

// A folder that is another name for the source's own folder: FFmpeg would
// read the source while writing over it.
TEST_F(LevelWithFake, OutputFolderThatAliasesTheSourceFolder) {
  const std::string src = source("alias.mp3", {"level: encode"});
  const std::string before = fsys::readFile(src).bytes;
  // A symbolic link to it, or (where links cannot be made) another drive letter.
  std::string alias = tmp.folderLink(folder, "enlace");
  if (alias.empty()) alias = sonarelo::test::otherDriveFor(folder);
  if (alias.empty()) GTEST_SKIP() << "no second name for a folder can be made here";
  const ProcessFileResult r =
      ProcessFile(ffmpeg, src, measured(-20, -10), Destination::intoFolder(alias), to(100));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "la carpeta de salida es la misma del original");
  EXPECT_EQ(fsys::readFile(src).bytes, before);
  EXPECT_EQ(namesIn(folder), std::vector<std::string>{"alias.mp3"});
  EXPECT_EQ(ffmpegRuns(), 0);
}

#ifdef _WIN32
TEST_F(LevelWithFake, ReplaceRefusedWhileAnotherProgramHoldsTheSource) {
  const std::string src = source("abierto.mp3", {"level: encode"});
  const std::string before = fsys::readFile(src).bytes;
  HANDLE held = CreateFileW(widen(src).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const ProcessFileResult r =
      ProcessFile(ffmpeg, src, measured(-20, -10), Destination::inPlace(), to(100));
  CloseHandle(held);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "no se pudo reemplazar (¿archivo en uso?)");
  EXPECT_EQ(fsys::readFile(src).bytes, before);
  EXPECT_EQ(namesIn(folder), std::vector<std::string>{"abierto.mp3"});
}
#endif

#if GTEST_HAS_DEATH_TEST
// The program's end, in a process of its own (it cannot be undone): the
// FFmpeg child writing a leveled file is killed, and what it wrote is removed.
TEST_F(LevelWithFake, EndingTheProgramKillsFFmpegAndRemovesItsFile) {
  const std::string src = source("largo.mp3", {"level: encode", "level: hang"});
  const std::string nivelados = winpath::join(folder, "Nivelados");
  EXPECT_EXIT(
      {
        setRunnerTimingsForTests(60000ms, 200ms, 1000ms);  // no watchdog kill in between
        std::thread([&] {
          (void)ProcessFile(ffmpeg, src, measured(-20, -10), Destination(), to(100));
        }).detach();
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        // The program makes its file before FFmpeg starts: wait for both.
        const auto writing = [&] {
          return !temporariesIn(nivelados).empty() &&
                 fsys::readFile(trace).bytes.find("start ") != std::string::npos;
        };
        while (!writing() && std::chrono::steady_clock::now() < deadline) {
          std::this_thread::sleep_for(10ms);
        }
        const bool wasWriting = writing();
        endWork();
        const bool removed = namesIn(nivelados).empty();
        // Killed, not ended by itself: its trace has a start and no end
        // (endWork returns once the child is gone, so no end can come later).
        const std::string t = fsys::readFile(trace).bytes;
        const bool killed =
            t.find("start ") != std::string::npos && t.find("end ") == std::string::npos;
        std::_Exit((wasWriting ? 0 : 1) | (removed ? 0 : 2) | (killed ? 0 : 4));
      },
      ::testing::ExitedWithCode(0), "");
}
#endif

TEST_F(LevelWithFake, ProcessRules) {
  // Silent file above 0: refused without running FFmpeg.
  const std::string silent = source("silencio.mp3", {"level: encode"});
  const std::string out = winpath::join(folder, "salida.mp3");
  ProcessResult r = Process(ffmpeg, silent, out, *measured(-80, -90, true), to(80));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "el archivo está en silencio");
  EXPECT_EQ(ffmpegRuns(), 0);

  // Target 0: silence written, even for a silent file.
  r = Process(ffmpeg, silent, out, *measured(-80, -90, true), to(0));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, 0);
  EXPECT_NE(fsys::readFile(out).bytes.find("#leveled volume=0\n"), std::string::npos);

  // No measure: measured first; a failed measurement is returned unchanged.
  const std::string unreadable = source("roto.mp3", {"analyze: stderr roto: Invalid data"});
  ProcessFileResult f = ProcessFile(ffmpeg, unreadable, nullptr, Destination(), to(100));
  ASSERT_FALSE(f.has_value());
  EXPECT_EQ(f.error().message, "no se pudo leer el archivo");
  const std::string fresh = source("nuevo.mp3", {"analyze: measure -24 -12", "level: encode"});
  f = ProcessFile(ffmpeg, fresh, nullptr, Destination(), to(100));
  ASSERT_TRUE(f.has_value());
  EXPECT_NE(fsys::readFile(f->path).bytes.find("volume=10.00dB"), std::string::npos);
}

// A file already at its target: FFmpeg runs once, to measure it when no
// measure is given, and never encodes it. A copy that cannot be made is the
// file's error and leaves nothing behind.
TEST_F(LevelWithFake, AFileAtItsTargetIsOnlyMeasured) {
  struct Case {
    const char* name;
    bool replace;
    bool measure;  // a measure given: FFmpeg never runs
  };
  const Case cases[] = {
      {"copy, measured first", false, false},
      {"replace, measured first", true, false},
      {"copy, measure given", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fsys::writeFile(trace, "");
    const std::string src = source("en su punto.mp3", {"analyze: measure -14 -1", "level: encode"});
    const std::string before = fsys::readFile(src).bytes;
    const ProcessFileResult r =
        ProcessFile(ffmpeg, src, c.measure ? measured(-14, -1) : nullptr,
                    c.replace ? Destination::inPlace() : Destination(), to(100));
    ASSERT_TRUE(r.has_value()) << messageOf(r);
    EXPECT_DOUBLE_EQ(r->plan.reached, 100);
    EXPECT_EQ(ffmpegRuns(), c.measure ? 0 : 1);
    EXPECT_EQ(fsys::readFile(r->path).bytes, before);
    EXPECT_EQ(fsys::readFile(src).bytes, before);
    EXPECT_TRUE(temporariesIn(folder).empty());
    EXPECT_TRUE(temporariesIn(winpath::dir(r->path)).empty());
    fsys::removeFile(winpath::join(winpath::join(folder, "Nivelados"), "en su punto.mp3"));
  }

  const std::string notAFile = tmp.dir("Música del año/carpeta.mp3");
  const ProcessFileResult r =
      ProcessFile(ffmpeg, notAFile, measured(-14, -1), Destination(), to(100));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "no se pudo copiar el archivo");
  EXPECT_TRUE(namesIn(winpath::join(folder, "Nivelados")).empty());
}

TEST_F(LevelWithFake, StallsDuringEncoding) {
  const std::string marker = tmp.full("stalled");
  const std::string once = source("una.mp3", {"level: hang-once " + marker, "level: encode"});
  const std::string out = winpath::join(folder, "una-out.mp3");
  ProcessResult r = Process(ffmpeg, once, out, *measured(-20, -10), to(100));
  ASSERT_TRUE(r.has_value());
  EXPECT_DOUBLE_EQ(*r, 100);
  EXPECT_TRUE(fsys::stat(out).ok);

  // Two stalls: a stall error, and a file that stood at the output path is gone.
  const std::string always = source("dos.mp3", {"level: hang"});
  fsys::writeFile(out, "copia anterior");
  r = Process(ffmpeg, always, out, *measured(-20, -10), to(100));
  EXPECT_TRUE(failedWith(r, ErrorKind::Stalled));
  EXPECT_FALSE(r.has_value()) << "no volume reached";
  EXPECT_FALSE(fsys::stat(out).ok);
}

TEST_F(LevelWithFake, VanishedSourceKeepsEverythingElse) {
  const std::string gone = winpath::join(folder, "ya no está.mp3");
  const ProcessFileResult r =
      ProcessFile(ffmpeg, gone, measured(-20, -10), Destination::inPlace(), to(100));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message.rfind("error de FFmpeg: ", 0), 0u) << r.error().message;
  EXPECT_TRUE(namesIn(folder).empty());
}

}  // namespace
