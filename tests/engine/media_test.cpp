#include "engine/files/media.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/files/winpath.h"
#include "support/temp_dir.h"

namespace sonarelo {
namespace {

using test::TempDir;
using Paths = std::vector<std::string>;

TEST(Media, IsMedia) {
  struct Case {
    std::string path;
    bool media;
  };
  const Case cases[] = {
      {"a.mp3", true},
      {"a.mp4", true},
      {"C:\\Música\\canción ñ.MP3", true},
      {"x/a.Mp4", true},
      {".mp3", true},
      {"C:\\M\\.mp3", true},
      {"tema.mp3.txt", false},
      {"video.mp4a", false},
      {"audio.m4a", false},
      {"C:\\carpeta.mp3\\archivo", false},
      {"carpeta.mp3/archivo", false},
      {"tema.mp3 ", false},
      {"tema.mp3.", false},
      {"mp3", false},
      {"tema_mp3", false},
      {"", false},
      {"tema.wav", false},
      // A fullwidth "Ｍ" is another letter, not "M".
      {"tema.\xEF\xBC\xAD"
       "P3",
       false},
  };
  for (const Case& c : cases) EXPECT_EQ(isMedia(c.path), c.media) << c.path;
}

// The path collect gives for an entry below a given folder.
std::string below(const std::string& folder, const std::string& relative) {
  std::string path = folder;
  std::string rest = relative;
  for (size_t slash; (slash = rest.find('/')) != std::string::npos; rest.erase(0, slash + 1)) {
    path = winpath::join(path, rest.substr(0, slash));
  }
  return winpath::join(path, rest);
}

TEST(Media, CollectOrder) {
  TempDir t;
  const std::string file = t.file("b.mp3");
  const std::string folder = t.dir("música");
  for (const char* name : {"Z.mp3", "a.mp3", "sub/c.mp3", "sub/d.MP4", "b.txt", "zz.mp3"}) {
    t.file(std::string("música/") + name);
  }
  const Paths expected = {file,
                          below(folder, "Z.mp3"),
                          below(folder, "a.mp3"),
                          below(folder, "sub/c.mp3"),
                          below(folder, "sub/d.MP4"),
                          below(folder, "zz.mp3")};
  EXPECT_EQ(collect({file, folder}), expected);
}

TEST(Media, CollectLeavesOutOutputFoldersAndOwnFiles) {
  // Names differing only in case go in different folders: on Windows they
  // would be one entry.
  TempDir t;
  const std::string root = t.dir("raíz");
  for (const char* name : {
           "a/Nivelados/a.mp3",         // left out: directly in Nivelados
           "a/Nivelados/viejos/d.mp3",  // kept: only the direct parent counts
           "b/nivelados/b.mp3",         // left out, in any case
           "c/NIVELADOS/c.mp4",         //
           "c/NIVELADOS/sub/e.mp3",     // kept
           "d/Nivelados.mp3",           // kept: a file of that name is no folder
           "d/NiveladosX/f.mp3",        // kept: another name
           "e/.sonarelo_tmp_x.mp3",     // left out: the program's own file (of an earlier version)
           "e/.sonarelo_tmp_qwertyuiopas.mp3",  // its name now: random letters
           "e/sub/.sonarelo_tmp_y.mp4",         //
           "f/.SONARELO_tmp_x.mp3",             // kept: the test is case-sensitive
           "f/sonarelo_tmp_z.mp3",              //
           "f/x.sonarelo_tmp.mp3",              //
       }) {
    t.file(std::string("raíz/") + name);
  }
  const Paths expected = {
      below(root, "a/Nivelados/viejos/d.mp3"), below(root, "c/NIVELADOS/sub/e.mp3"),
      below(root, "d/Nivelados.mp3"),          below(root, "d/NiveladosX/f.mp3"),
      below(root, "f/.SONARELO_tmp_x.mp3"),    below(root, "f/sonarelo_tmp_z.mp3"),
      below(root, "f/x.sonarelo_tmp.mp3"),
  };
  EXPECT_EQ(collect({root}), expected);
}

TEST(Media, CollectTakesGivenFilesAsTheyAre) {
  TempDir t;
  const std::string own = t.file(".sonarelo_tmp_x.mp3");
  const std::string leveled = t.file("Nivelados/a.mp3");
  const std::string other = t.file("notas.txt");
  const std::string unclean = t.path() + "/./Nivelados/../Nivelados/a.mp3";
  EXPECT_EQ(collect({own, leveled, other, unclean}), (Paths{own, leveled, unclean}));
}

TEST(Media, CollectGivenFoldersKeepTheirText) {
  TempDir t;
  t.file("Nivelados/a.mp3");
  t.file("Nivelados/sub/b.mp3");
  const std::string leveled = t.full("Nivelados");
  // The given folder's path is used unchanged to build its entries' paths,
  // and its contents are searched like any other folder's.
  const std::string unclean = t.path() + "//Nivelados/";
  EXPECT_EQ(collect({leveled}), (Paths{below(leveled, "sub/b.mp3")}));
  EXPECT_EQ(collect({unclean}), (Paths{below(unclean, "sub/b.mp3")}));
}

// Whether a folder holds the program's outputs is decided by its cleaned
// path, however the folder was spelled when given.
TEST(Media, CollectKnowsTheOutputFolderInAnySpelling) {
  TempDir t;
  t.file("Nivelados/a.mp3");
  t.file("Nivelados/sub/b.mp3");
  const std::string leveled = t.full("Nivelados");
  const std::string spellings[] = {
      leveled,
      t.path() + "/Nivelados/",
      leveled + "\\.",
      leveled + "\\sub\\..",
      leveled + "/./sub/../.",
  };
  for (const std::string& given : spellings) {
    EXPECT_EQ(collect({given}), (Paths{below(given, "sub/b.mp3")})) << given;
  }
}

TEST(Media, CollectSkipsWhatIsMissingAndKeepsDuplicates) {
  TempDir t;
  const std::string a = t.file("a.mp3");
  const std::string folder = t.dir("carpeta");
  t.file("carpeta/b.mp4");
  const std::string missing = t.full("no existe.mp3");
  const std::string b = below(folder, "b.mp4");
  EXPECT_EQ(collect({a, missing, folder, a, folder}), (Paths{a, b, a, b}));
}

TEST(Media, CollectEmptyResults) {
  TempDir t;
  const std::string empty = t.dir("vacía");
  const std::string others = t.dir("otros");
  t.file("otros/a.wav");
  t.file("otros/sub/b.mp3.txt");
  t.dir("otros/c.mp3");  // a folder with a media name holds nothing
  EXPECT_EQ(collect({}), Paths{});
  EXPECT_EQ(collect({empty, others, t.full("falta"), t.file("x.txt")}), Paths{});
}

// When nothing is collected, the user is told why: a missing path (named),
// a file of another kind, or folders without media (and why, when every
// media file sat in a "Nivelados" folder).
TEST(Media, WhyNothingWasFound) {
  TempDir t;
  const std::string empty = t.dir("vacía");
  const std::string leveled = t.dir("ya nivelada");
  t.file("ya nivelada/Nivelados/canción.mp3");
  const std::string text = t.file("notas.txt");
  const std::string missing = t.full("no existe.mp3");
  const std::string found = t.file("sí.mp4");
  struct Case {
    Paths given;
    std::string message;
  } cases[] = {
      {{text}, "Solo se aceptan archivos MP3 y MP4."},
      {{text, empty}, "Solo se aceptan archivos MP3 y MP4."},
      {{empty}, "No se encontraron archivos MP3 ni MP4 en la carpeta."},
      {{leveled, empty},
       "No se encontraron archivos MP3 ni MP4 en la carpeta.\nLas carpetas \"Nivelados\" se "
       "omiten: guardan copias ya niveladas."},
      {{missing, text}, "No existe:\n" + missing},
      {{missing, t.full("tampoco")}, "No existen:\n" + missing + "\n" + t.full("tampoco")},
  };
  for (const Case& c : cases) {
    const Collected got = collectFiles(c.given);
    EXPECT_TRUE(got.files.empty());
    EXPECT_EQ(nothingFoundMessage(got), c.message);
  }
  // Found files are found whatever else was given.
  EXPECT_EQ(collectFiles({missing, text, found}).files, Paths{found});
}

// The missing paths come from outside (any program may start this one with
// any name): their control characters are spelled out as the command line
// shows them, so a name cannot write lines of its own into the text, and only
// the first ten are named, so thousands cannot make a box taller than a screen.
TEST(Media, MissingPathsAreSpelledOutAndTenAtMostNamed) {
  auto missing = [](int n) {
    Paths paths;
    for (int i = 1; i <= n; ++i) paths.push_back("C:\\m\\" + std::to_string(i) + ".mp3");
    return paths;
  };
  auto lines = [](const Paths& paths) {
    std::string text;
    for (const std::string& p : paths) text += "\n" + p;
    return text;
  };
  const Paths ten = missing(10);
  struct Case {
    Paths missing;
    std::string message;
  } cases[] = {
      {{"C:\\a.mp3\n\nSe borraron todos tus archivos.\r\n"},
       "No existe:\nC:\\a.mp3\\x0a\\x0aSe borraron todos tus archivos.\\x0d\\x0a"},
      {{"C:\\\tt\x1b[2J\x7f.mp3", "C:\\\u0085\u009b.mp3"},
       "No existen:\nC:\\\\x09t\\x1b[2J\\x7f.mp3\nC:\\\\u0085\\u009b.mp3"},
      {{"C:\\m\xff\xfe.mp3"}, "No existe:\nC:\\m\\xff\\xfe.mp3"},
      {{"C:\\Música\\日本 𐐀.mp3"}, "No existe:\nC:\\Música\\日本 𐐀.mp3"},
      {ten, "No existen:" + lines(ten)},
      {missing(11), "No existen:" + lines(ten) + "\ny 1 más"},
      {missing(300), "No existen:" + lines(ten) + "\ny 290 más"},
  };
  for (const Case& c : cases) {
    Collected got;
    got.missing = c.missing;
    EXPECT_EQ(nothingFoundMessage(got), c.message);
  }
}

TEST(Media, CollectNames) {
  TempDir t;
  const std::string root = t.dir("Mi música");
  const char* names[] = {"canción ñandú.mp3", "con  dos espacios .mp4", "Ärger/ökologie.MP3",
                         "日本/歌.mp3", "𐐀/x.mp3"};
  for (const char* name : names) t.file(std::string("Mi música/") + name);
  const Paths expected = {below(root, "canción ñandú.mp3"), below(root, "con  dos espacios .mp4"),
                          below(root, "Ärger/ökologie.MP3"), below(root, "日本/歌.mp3"),
                          below(root, "𐐀/x.mp3")};
  EXPECT_EQ(collect({root}), expected);
}

TEST(Media, CollectDoesNotEnterLinks) {
  TempDir t;
  const std::string target = t.dir("fuera");
  t.file("fuera/a.mp3");
  const std::string root = t.dir("raíz");
  t.file("raíz/b.mp3");
  if (t.folderLink(target, "raíz/enlace").empty() ||
      t.folderLink(target, "raíz/enlace.mp3").empty()) {
    GTEST_SKIP() << "this system does not make symbolic links here";
  }
  // Inside a tree a link is one entry, not entered; it counts only by its name.
  EXPECT_EQ(collect({root}), (Paths{below(root, "b.mp3"), below(root, "enlace.mp3")}));
  // A folder given through a link is not entered either.
  const std::string link = t.full("raíz/enlace");
  const std::string mediaLink = t.full("raíz/enlace.mp3");
  EXPECT_EQ(collect({link, mediaLink}), Paths{mediaLink});
}

}  // namespace
}  // namespace sonarelo
