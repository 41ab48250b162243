#include "engine/files/fsys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/ffmpeg/native_path.h"
#include "support/programs.h"
#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>

#include "base/utf.h"
#else
#include <sys/stat.h>

#include <cstdlib>
#endif

namespace sonarelo::fsys {
namespace {

using test::TempDir;

struct Expect {
  bool ok;
  bool isDir;
  bool isLink;
};

void expectInfo(const Info& info, const Expect& e, const std::string& what) {
  EXPECT_EQ(info.ok, e.ok) << what;
  EXPECT_EQ(info.isDir, e.isDir) << what;
  EXPECT_EQ(info.isLink, e.isLink) << what;
}

TEST(Fsys, StatAndLstat) {
  TempDir t;
  const std::string file = t.file("canción ñ.mp3", "x");
  const std::string folder = t.dir("Música");
  struct Case {
    std::string path;
    Expect stat;
    Expect lstat;
  };
  const Case cases[] = {
      {file, {true, false, false}, {true, false, false}},
      {folder, {true, true, false}, {true, true, false}},
      {t.path(), {true, true, false}, {true, true, false}},
      {t.full("falta.mp3"), {false, false, false}, {false, false, false}},
      {t.full("falta/dentro.mp3"), {false, false, false}, {false, false, false}},
  };
  for (const Case& c : cases) {
    expectInfo(stat(c.path), c.stat, "stat " + c.path);
    expectInfo(lstat(c.path), c.lstat, "lstat " + c.path);
  }
}

TEST(Fsys, LinkToFolder) {
  TempDir t;
  const std::string target = t.dir("real");
  t.file("real/a.mp3");
  const std::string link = t.folderLink(target, "enlace");
  if (link.empty()) GTEST_SKIP() << "this system does not make symbolic links here";
  expectInfo(stat(link), {true, true, false}, "stat follows the link");
  expectInfo(lstat(link), {true, false, true}, "lstat reports the link, never a folder");
  const Listing listing = listDir(t.path());
  ASSERT_TRUE(listing.ok);
  ASSERT_EQ(listing.entries.size(), 2u);
  EXPECT_EQ(listing.entries[0].name, "enlace");
  expectInfo(listing.entries[0].info, {true, false, true}, "listed link");
  // Listing through the link still works: it is a folder when followed.
  const Listing through = listDir(link);
  ASSERT_TRUE(through.ok);
  ASSERT_EQ(through.entries.size(), 1u);
  EXPECT_EQ(through.entries[0].name, "a.mp3");
}

TEST(Fsys, ListDirSortsByBytes) {
  TempDir t;
  for (const char* name : {"b.mp3", "ñ.mp3", "a.mp3", "Z.mp3", "á.mp3", "10.mp3", "9.mp3", ".x"}) {
    t.file(name);
  }
  t.dir("sub");
  const Listing listing = listDir(t.path());
  ASSERT_TRUE(listing.ok);
  std::vector<std::string> names;
  for (const DirEntry& e : listing.entries) {
    names.push_back(e.name);
    expectInfo(e.info, {true, e.name == "sub", false}, e.name);
  }
  const std::vector<std::string> expected = {".x",    "10.mp3", "9.mp3", "Z.mp3", "a.mp3",
                                             "b.mp3", "sub",    "á.mp3", "ñ.mp3"};
  EXPECT_EQ(names, expected);
}

TEST(Fsys, ListDirFailures) {
  TempDir t;
  const std::string file = t.file("a.mp3");
  EXPECT_FALSE(listDir(file).ok);
  EXPECT_FALSE(listDir(t.full("falta")).ok);
  const Listing empty = listDir(t.dir("vacía"));
  EXPECT_TRUE(empty.ok);
  EXPECT_TRUE(empty.entries.empty());
}

TEST(Fsys, CreateDirs) {
  TempDir t;
  const std::string deep = t.full("uno/dos/tres ñ");
  EXPECT_TRUE(createDirs(deep));
  EXPECT_TRUE(stat(deep).isDir);
  EXPECT_TRUE(createDirs(deep)) << "an existing folder is success";
  const std::string file = t.file("archivo");
  EXPECT_FALSE(createDirs(file)) << "a file in the way";
  EXPECT_FALSE(createDirs(t.full("archivo/debajo")));
}

TEST(Fsys, WriteReadRenameRemove) {
  TempDir t;
  const std::string a = t.full("á.bin");
  const std::string b = t.full("b.bin");
  const std::string bytes("uno\0dos\r\n\xFF\n", 11);
  EXPECT_TRUE(writeFile(a, bytes));
  Contents c = readFile(a);
  EXPECT_TRUE(c.ok);
  EXPECT_EQ(c.bytes, bytes);
  EXPECT_EQ(fileSize(a), 11u);

  EXPECT_TRUE(writeFile(a, "corto")) << "replacing a longer content";
  EXPECT_EQ(readFile(a).bytes, "corto");
  EXPECT_EQ(fileSize(a), 5u);
  EXPECT_TRUE(writeFile(b, ""));
  c = readFile(b);
  EXPECT_TRUE(c.ok);
  EXPECT_EQ(c.bytes, "");

  EXPECT_TRUE(renameReplace(a, b)) << "replaces the file that has the name";
  EXPECT_FALSE(stat(a).ok);
  EXPECT_EQ(readFile(b).bytes, "corto");
  EXPECT_FALSE(renameReplace(a, b)) << "nothing to rename";

  EXPECT_TRUE(removeFile(b));
  EXPECT_FALSE(removeFile(b));
  EXPECT_FALSE(readFile(b).ok);
  EXPECT_EQ(fileSize(b), std::nullopt);
  EXPECT_FALSE(writeFile(t.full("falta/x.bin"), "x")) << "no parent folder";

  const std::string big(300000, 'q');  // more than one read
  EXPECT_TRUE(writeFile(a, big));
  EXPECT_EQ(readFile(a).bytes, big);
  EXPECT_EQ(fileSize(a), 300000u);
}

// For the program's own small files: a reading never takes more than the
// limit (nor waits on a FIFO), a writing never goes through a link.
TEST(Fsys, SmallFilesAreReadBoundedAndWrittenAnew) {
  TempDir t;
  const std::string a = t.file("a.txt", std::string(64, '7'));
  EXPECT_EQ(readSmallFile(a, 64).bytes, std::string(64, '7'));
  EXPECT_FALSE(readSmallFile(a, 63).ok) << "longer than the limit";
  EXPECT_FALSE(readSmallFile(t.path(), 64).ok) << "a folder";
  EXPECT_FALSE(readSmallFile(t.full("falta.txt"), 64).ok);
  std::string fifo;
#ifndef _WIN32
  fifo = t.full("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(readSmallFile(fifo, 64).ok) << "a FIFO without a writer";
#endif

  const std::string other = t.file("otro.txt", "ajeno");
  const std::string link = t.fileLink(other, "enlace.txt");
  ASSERT_FALSE(link.empty());
  EXPECT_TRUE(writeFileAnew(link, "120"));
  EXPECT_EQ(readFile(other).bytes, "ajeno") << "written through the link";
  EXPECT_EQ(readFile(link).bytes, "120");
  EXPECT_FALSE(lstat(link).isLink);
  std::vector<std::string> names;
  for (const DirEntry& e : listDir(t.path()).entries) names.push_back(e.name);
  EXPECT_EQ(names.size(), 3u + (fifo.empty() ? 0 : 1)) << "a file left over: " << names.back();
  EXPECT_FALSE(writeFileAnew(t.full("falta/x.txt"), "x")) << "no parent folder";
}

TEST(Fsys, BackslashPaths) {
  // Paths in Windows form, as the path rules produce them, work everywhere.
  TempDir t;
  std::string folder = t.path();
  std::replace(folder.begin(), folder.end(), '/', '\\');
  EXPECT_TRUE(createDirs(folder + "\\sub\\dentro"));
  EXPECT_TRUE(writeFile(folder + "\\sub\\dentro\\a.mp3", "datos"));
  EXPECT_EQ(readFile(t.full("sub/dentro/a.mp3")).bytes, "datos");
  EXPECT_TRUE(stat(folder + "\\sub").isDir);
  EXPECT_TRUE(lstat(folder + "\\sub\\").isDir);
  EXPECT_EQ(listDir(folder + "\\sub\\dentro").entries.size(), 1u);
}

TEST(Fsys, LongPaths) {
  // Longer than the classic 260-character limit of Windows.
  TempDir t;
  std::string folder = t.path();
  for (int i = 0; i < 20; ++i) folder += "\\carpeta número " + std::to_string(i);
  ASSERT_GT(folder.size(), 300u);
  EXPECT_TRUE(createDirs(folder));
  EXPECT_TRUE(stat(folder).isDir);
  EXPECT_TRUE(lstat(folder).isDir);
  const std::string file = folder + "\\canción.mp3";
  EXPECT_TRUE(writeFile(file, "datos"));
  EXPECT_EQ(readFile(file).bytes, "datos");
  const Listing listing = listDir(folder);
  ASSERT_TRUE(listing.ok);
  ASSERT_EQ(listing.entries.size(), 1u);
  EXPECT_EQ(listing.entries[0].name, "canción.mp3");
  EXPECT_TRUE(renameReplace(file, folder + "\\otra.mp3"));
  EXPECT_TRUE(removeFile(folder + "\\otra.mp3"));
}

#ifndef _WIN32
unsigned modeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(nativePath(path).c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}
#endif

// The program's own file: new, under a random name, checked by what it is
// (not by its name) before it takes another file's place, and flushed there.
TEST(Fsys, OwnFileTakesItsPlace) {
  TempDir t;
  const std::string folder = t.dir("carpeta ñ");
  OwnFile own = createOwnFile(folder, ".sonarelo_tmp_", ".mp3", true);
  ASSERT_TRUE(own);
  const std::string name = own.path().substr(own.path().find(".sonarelo_tmp_"));
  EXPECT_EQ(name.size(), std::string(".sonarelo_tmp_").size() + 12 + 4) << name;
  EXPECT_TRUE(std::all_of(name.begin() + 14, name.end() - 4, [](char c) {
    return c >= 'a' && c <= 'z';
  })) << name;
  EXPECT_EQ(readFile(own.path()).bytes, "");
  EXPECT_EQ(own.id(), fileId(own.path()));
  EXPECT_TRUE(own.stillAtItsName());
  EXPECT_NE(createOwnFile(folder, ".sonarelo_tmp_", ".mp3", true).path(), own.path());
#ifndef _WIN32
  EXPECT_EQ(modeOf(own.path()), 0600u) << "its owner's alone until placed";
#endif

  // Another program writes it by name (as FFmpeg does); the data reaches the disk.
  ASSERT_TRUE(writeFile(own.path(), "nivelado"));
  EXPECT_TRUE(own.flush());
  const std::string target = t.file("carpeta ñ/tema.mp3", "original");
#ifndef _WIN32
  ASSERT_EQ(::chmod(target.c_str(), 0754), 0);
#endif
  EXPECT_EQ(replaceFile(target, own), ReplaceOutcome::Replaced);
  EXPECT_EQ(readFile(target).bytes, "nivelado");
  EXPECT_FALSE(stat(own.path()).ok);
#ifndef _WIN32
  EXPECT_EQ(modeOf(target), 0754u) << "the original's permissions";
#endif

  // A file that took its name is not the program's own: nothing moves.
  OwnFile lost = createOwnFile(folder, ".sonarelo_tmp_", ".mp4", false);
  ASSERT_TRUE(lost);
  const std::string stranger = t.file("carpeta ñ/otro", "ajeno");
  ASSERT_TRUE(renameReplace(stranger, lost.path()));
  EXPECT_FALSE(lost.stillAtItsName());
  EXPECT_EQ(placeFile(target, lost), ReplaceOutcome::Failed);
  EXPECT_EQ(readFile(target).bytes, "nivelado");
  EXPECT_EQ(readFile(lost.path()).bytes, "ajeno");

  // A new file in place of none.
  OwnFile fresh = createOwnFile(folder, ".sonarelo_tmp_", ".mp4", false);
  ASSERT_TRUE(writeFile(fresh.path(), "copia"));
  EXPECT_EQ(placeFile(t.full("carpeta ñ/nuevo.mp4"), fresh), ReplaceOutcome::Replaced);
  EXPECT_EQ(readFile(t.full("carpeta ñ/nuevo.mp4")).bytes, "copia");

  EXPECT_FALSE(createOwnFile(t.full("falta"), ".sonarelo_tmp_", ".mp3", false)) << "no folder";
}

// A copy into the program's own file, byte for byte, piece after piece: bytes
// of every value, more than one piece's worth, over what the file held
// before; nothing but a file on a disk is copied.
TEST(Fsys, CopyIntoTheOwnFile) {
  TempDir t;
  std::string bytes;
  for (size_t i = 0; bytes.size() < (std::size_t{5} << 19) + 17; ++i) {
    bytes += static_cast<char>((i * 131 + i / 256) & 0xFF);
  }
  const std::string source = t.file("fuente ñ.mp3", bytes);
  OwnFile own = createOwnFile(t.path(), ".sonarelo_tmp_", ".mp3", false);
  ASSERT_TRUE(own);
  ASSERT_TRUE(writeFile(own.path(), std::string(3u << 20, 'x')));
  ASSERT_EQ(copyInto(source, own), CopyOutcome::Copied);
  const Contents copied = readFile(own.path());
  ASSERT_TRUE(copied.ok);
  EXPECT_EQ(copied.bytes.size(), bytes.size());
  EXPECT_TRUE(copied.bytes == bytes) << "the same bytes";
  EXPECT_EQ(readFile(source).bytes.size(), bytes.size()) << "the source as it was";

  EXPECT_EQ(copyInto(t.file("vacío.mp3"), own), CopyOutcome::Copied);
  EXPECT_EQ(readFile(own.path()).bytes, "");
  EXPECT_EQ(copyInto(t.dir("carpeta.mp3"), own), CopyOutcome::ReadFailed) << "a folder";
  EXPECT_EQ(copyInto(t.full("falta.mp3"), own), CopyOutcome::ReadFailed) << "nothing there";
  OwnFile none;
  EXPECT_EQ(copyInto(source, none), CopyOutcome::WriteFailed) << "no own file";
}

// A filter that reads the source's tail twice, then passes the pieces on;
// the stop is asked before each read and each piece, and raised at the k-th
// time it is asked. The copy ends there as stopped, and the filter is never
// called again; a filter that refuses ends it as refused, and one whose read
// fails as a failed read.
TEST(Fsys, CopyThroughAFilterStopsWhereItIsAsked) {
  TempDir t;
  const std::string source = t.file("fuente.mp3", std::string((std::size_t{7} << 20) + 5, 'a'));
  struct Counting : CopyFilter {
    int reads = 0, pieces = 0;
    bool refuse = false;
    std::uint64_t readAt = 0;  // where the second read is (past the end: a failed read)
    bool start(std::uint64_t size, const ReadAt& read) override {
      std::string bytes;
      if (!read(size - 10, 10, bytes)) return false;
      ++reads;
      if (!read(readAt, 10, bytes)) return false;
      ++reads;
      return true;
    }
    bool piece(std::string_view in, std::string& out) override {
      ++pieces;
      out.assign(in);
      return !refuse;
    }
    bool finish(std::string&) override { return true; }
  };
  const struct {
    const char* name;
    int stopAt;  // 0: never
    bool refuse = false;
    bool readPastTheEnd = false;
    CopyOutcome want;
    int reads, pieces;
  } table[] = {
      {"before it starts", 1, false, false, CopyOutcome::Stopped, 0, 0},
      {"between the reads of the tail", 3, false, false, CopyOutcome::Stopped, 1, 0},
      {"after two pieces", 6, false, false, CopyOutcome::Stopped, 2, 2},
      {"never", 0, false, false, CopyOutcome::Copied, 2, 8},
      {"refused by the filter", 0, true, false, CopyOutcome::Refused, 2, 1},
      {"a read past the end", 0, false, true, CopyOutcome::ReadFailed, 1, 0},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    OwnFile own = createOwnFile(t.path(), ".sonarelo_tmp_", ".mp3", false);
    ASSERT_TRUE(own);
    Counting filter;
    filter.refuse = c.refuse;
    filter.readAt = c.readPastTheEnd ? (std::uint64_t{8} << 20) : 0;
    int asked = 0;
    const CopyOutcome got = copyInto(source, own, filter, [&] { return ++asked == c.stopAt; });
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(filter.reads, c.reads);
    EXPECT_EQ(filter.pieces, c.pieces);
    if (c.stopAt != 0) {
      EXPECT_EQ(asked, c.stopAt) << "nothing asked after the stop";
    }
  }
  // The plain copy asks as well.
  OwnFile own = createOwnFile(t.path(), ".sonarelo_tmp_", ".mp3", false);
  int asked = 0;
  EXPECT_EQ(copyInto(source, own, [&] { return ++asked == 4; }), CopyOutcome::Stopped);
  EXPECT_EQ(fileSize(own.path()), std::uint64_t{2} << 20) << "two pieces of 1 MiB copied";
}

TEST(Fsys, FileStateTellsVersionsApart) {
  TempDir t;
  const std::string a = t.file("a.mp3", "uno");
  const std::optional<FileState> first = fileState(a);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size, 3u);
  EXPECT_EQ(first->id, fileId(a));
  EXPECT_EQ(fileState(a), first) << "unchanged";
  ASSERT_TRUE(writeFile(a, "dos!"));
  EXPECT_NE(fileState(a), first) << "rewritten";
  EXPECT_EQ(fileState(t.full("falta.mp3")), std::nullopt);
}

TEST(Fsys, AbsolutePath) {
  TempDir t;
  const std::string file = t.file("-x.mp3", "x");
  const std::string before = absolutePath(".");
  ASSERT_TRUE(testsupport::setCurrentDir(t.path()));
  const std::string full = absolutePath("-x.mp3");
  ASSERT_TRUE(testsupport::setCurrentDir(before));
#ifdef _WIN32
  EXPECT_TRUE(full.size() > 2 && (full[1] == ':' || full.starts_with("\\\\"))) << full;
#else
  EXPECT_TRUE(full.starts_with('/')) << full;
#endif
  EXPECT_EQ(fileId(full), fileId(file)) << full;
  EXPECT_EQ(absolutePath(full), full) << "an absolute path stays";
}

TEST(Fsys, ExecutablePath) {
  const std::string exe = executablePath();
  ASSERT_FALSE(exe.empty());
  expectInfo(stat(exe), {true, false, false}, exe);
  EXPECT_NE(exe.find("engine_tests"), std::string::npos) << exe;
}

void setVariable(const std::string& name, const std::string& value) {
#ifdef _WIN32
  SetEnvironmentVariableW(widen(name).c_str(), widen(value).c_str());
#else
  setenv(name.c_str(), value.c_str(), 1);
#endif
}

void unsetVariable(const std::string& name) {
#ifdef _WIN32
  SetEnvironmentVariableW(widen(name).c_str(), nullptr);
#else
  unsetenv(name.c_str());
#endif
}

TEST(Fsys, GetEnv) {
  const std::string name = "SONARELO_FSYS_TEST_VARIABLE";
  const std::string longValue(1000, 'v');
  for (const std::string& value : {std::string("C:\\Música\\ñandú"), longValue}) {
    setVariable(name, value);
    EXPECT_EQ(getEnv(name), value);
  }
  unsetVariable(name);
  EXPECT_EQ(getEnv(name), "");
}

}  // namespace
}  // namespace sonarelo::fsys
