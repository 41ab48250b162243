/*
 * Pins down the Windows path rules as tables of input and expected text, working on the text alone
 * without touching a disk. Cleaning sets the normal form: backslashes, no repeated separators, and
 * "." and ".." resolved as far as the volume and root allow. Joining and taking the folder give
 * results in that form, while splitting keeps the text as written.
 */
#include "engine/files/winpath.h"

#include <gtest/gtest.h>

#include <string>

namespace sonarelo::winpath {
namespace {

struct Case {
  std::string in;
  std::string out;
};

// A ".." cancels the name before it, and is kept when a relative path has no name left. In
// "c:abc\..\..\.\.\..\def" the first ".." removes abc, the two single dots vanish and the other
// two ".." stay, giving "c:..\..\def". After a root there is nothing above, so such a ".." is
// dropped.
TEST(WinPath, Clean) {
  const Case cases[] = {
      {"", "."},
      {".", "."},
      {"a", "a"},
      {"C:/M//a/./b/../c.mp3", "C:\\M\\a\\c.mp3"},
      {"C:\\M\\", "C:\\M"},
      {"C:\\", "C:\\"},
      {"C:/", "C:\\"},
      {"C:", "C:."},
      {"c:\\abc\\def\\..\\..", "c:\\"},
      {"c:\\..\\abc", "c:\\abc"},  // ".." never removes the volume or the root
      {"c:abc\\..\\..\\.\\.\\..\\def", "c:..\\..\\def"},
      {"c:..\\abc", "c:..\\abc"},
      {"a\\..\\..\\b", "..\\b"},
      {"\\..\\a", "\\a"},
      {"..", ".."},
      {"../..//x/", "..\\..\\x"},
      {"a/b/c/../../d", "a\\d"},
      {"\\", "\\"},
      {"/", "\\"},
      {"C:\\Música\\ñandú\\.\\", "C:\\Música\\ñandú"},
      {"dos  espacios\\ a ", "dos  espacios\\ a "},
      // UNC: the host and the share are the volume.
      {"\\\\host\\share", "\\\\host\\share"},
      {"\\\\host\\share\\", "\\\\host\\share\\"},
      {"\\\\host\\share\\foo\\..\\bar", "\\\\host\\share\\bar"},
      {"//host/share/foo/../baz", "\\\\host\\share\\baz"},
      {"\\\\host\\share\\foo\\..\\..\\..\\..\\bar", "\\\\host\\share\\bar"},
      {"\\\\i\\..\\c$", "\\\\i\\..\\c$"},
      {"//abc", "\\\\abc"},
      {"//abc//", "\\\\abc\\\\"},
      // Device paths keep their first element.
      {"\\\\?\\C:\\", "\\\\?\\C:\\"},
      {"\\\\?\\C:\\a\\..\\..\\b", "\\\\?\\C:\\b"},
      {"\\\\.\\C:\\\\\\\\a", "\\\\.\\C:\\a"},
      {"\\\\.\\UNC\\host\\share\\x\\..", "\\\\.\\UNC\\host\\share\\"},
      // Only a letter makes a drive: "\:" is the root and a name (it once read
      // as a drive after cleaning, and cleaning again changed the path).
      {"\\.\\:.\\??x", "\\:.\\??x"},
      // A bare device volume stays as it is (it once gained a "." each time).
      {"\\??\\x", "\\??\\x"},
      {"\\\\?\\x", "\\\\?\\x"},
      // Cleaning never makes a relative path gain a volume or a device prefix.
      {"a/../c:", ".\\c:"},
      {"a\\..\\c:\\a", ".\\c:\\a"},
      {"a/../../c:", "..\\c:"},
      {"foo:bar", "foo:bar"},
      {"/a/../?\?/a", "\\.\\??\\a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clean(c.in), c.out) << c.in;
    // Cleaning must be stable: a cleaned path that changed when cleaned again would give one file
    // two spellings.
    EXPECT_EQ(clean(c.out), c.out) << "clean again: " << c.out;
  }
}

// The parts are joined and then cleaned as one path, so a ".." in the second can eat into the
// first: "a:\b\c" with "x\..\y:\..\..\z" loses x, y: and c, leaving "a:\b\z". Two empty parts give
// an empty text, not the "." that cleaning an empty path gives. A bare "C:" gets no separator,
// since adding one would turn a drive-relative path into a rooted one.
TEST(WinPath, Join) {
  struct JoinCase {
    std::string a;
    std::string b;
    std::string out;
  };
  const JoinCase cases[] = {
      {"C:\\M", "Nivelados", "C:\\M\\Nivelados"},
      {"C:\\M\\", "x.mp3", "C:\\M\\x.mp3"},
      {"C:\\M/", "/x.mp3", "C:\\M\\x.mp3"},
      {"C:\\", "Windows", "C:\\Windows"},
      {"directory", "file", "directory\\file"},
      {"C:\\Windows\\", "", "C:\\Windows"},
      {"", "b", "b"},
      {"", "", ""},
      {"C:", "a", "C:a"},  // relative to the drive's current folder
      {"C:", "\\a", "C:\\a"},
      {"C:", "", "C:."},
      {"C:.", "a", "C:a"},
      {"\\\\host\\share", "foo", "\\\\host\\share\\foo"},
      {"//host/share", "foo/bar", "\\\\host\\share\\foo\\bar"},
      {"\\", "a", "\\a"},
      {"\\", "\\\\a\\b", "\\a\\b"},  // no UNC path made of two parts
      {"\\\\", "a", "\\\\a"},
      {"a:\\b\\c", "x\\..\\y:\\..\\..\\z", "a:\\b\\z"},
      {"\\", "??\\a", "\\.\\??\\a"},
      {"C:\\Música", "canción ñ.mp3", "C:\\Música\\canción ñ.mp3"},
      {".", "a.mp3", "a.mp3"},
      {"/tmp/x", "a.mp3", "\\tmp\\x\\a.mp3"},
  };
  for (const JoinCase& c : cases) EXPECT_EQ(join(c.a, c.b), c.out) << c.a << " + " << c.b;
}

// The cut falls after the last separator or, without one, after the volume. A UNC host and share
// are all volume, so "\\host\share" has an empty base.
TEST(WinPath, Split) {
  struct SplitCase {
    std::string in;
    std::string folder;
    std::string base;
  };
  const SplitCase cases[] = {
      {"C:\\M\\a.mp3", "C:\\M\\", "a.mp3"},
      {"a.mp3", "", "a.mp3"},
      {"", "", ""},
      {"c:", "c:", ""},
      {"c:a.mp3", "c:", "a.mp3"},
      {"c:/", "c:/", ""},
      {"c:/foo/bar", "c:/foo/", "bar"},  // the text is kept: folder + base == path
      {"\\\\host\\share", "\\\\host\\share", ""},
      {"\\\\host\\share\\", "\\\\host\\share\\", ""},
      {"//host/share/foo", "//host/share/", "foo"},
      {"C:\\M\\", "C:\\M\\", ""},
  };
  for (const SplitCase& c : cases) {
    const Parts p = split(c.in);
    EXPECT_EQ(p.folder, c.folder) << c.in;
    EXPECT_EQ(p.base, c.base) << c.in;
  }
}

// The folder part of the split, cleaned. A final separator ends the folder itself, so "C:\M\"
// gives "C:\M" and not its parent; with no folder the answer is ".", or "c:." on a drive.
TEST(WinPath, Dir) {
  const Case cases[] = {
      {"C:\\Música\\a.mp3", "C:\\Música"},
      {"C:\\a.mp3", "C:\\"},
      {"a.mp3", "."},
      {"", "."},
      {"C:\\M\\", "C:\\M"},
      {"C:/M/sub/../a.mp3", "C:\\M"},
      {"c:", "c:."},
      {"c:.", "c:."},
      {"c:/", "c:\\"},
      {"c:a/b", "c:a"},
      {"c:a/b/c", "c:a\\b"},
      {"\\\\host\\share", "\\\\host\\share"},
      {"\\\\host\\share\\", "\\\\host\\share\\"},
      {"\\\\host\\share\\a", "\\\\host\\share\\"},
      {"//host/share/a/b", "\\\\host\\share\\a"},
      {"\\a.mp3", "\\"},
      {"x\\y\\", "x\\y"},
  };
  for (const Case& c : cases) EXPECT_EQ(dir(c.in), c.out) << c.in;
}

// Unlike the split, trailing separators are dropped first, so "C:\M\" gives "M" where the split
// gives an empty base. The volume never shows: a path that is only a root or a share gives "\",
// and an empty one gives ".".
TEST(WinPath, Base) {
  const Case cases[] = {
      {"C:\\M\\a.mp3", "a.mp3"},
      {"", "."},
      {"\\", "\\"},
      {"C:\\", "\\"},
      {"C:\\M\\", "M"},
      {"C:/M//", "M"},
      {"c:.", "."},
      {"c:a\\b", "b"},
      {"c:a", "a"},
      {"\\\\host\\share\\", "\\"},
      {"\\\\host\\share", "\\"},
      {"\\\\host\\share\\a", "a"},
      {"x/Nivelados", "Nivelados"},
      {"canción ñ.mp3", "canción ñ.mp3"},
  };
  for (const Case& c : cases) EXPECT_EQ(base(c.in), c.out) << c.in;
}

// The extension runs from the last dot of the last element, dot included, with its case and any
// trailing blank kept. A dot in a folder name does not count, and a name such as ".mp3" is all
// extension.
TEST(WinPath, Ext) {
  const Case cases[] = {
      {"C:\\carpeta.mp3\\archivo", ""},
      {"x/a.MP3", ".MP3"},
      {"C:\\M\\a.mp3", ".mp3"},
      {"a.tar.gz", ".gz"},
      {".mp3", ".mp3"},
      {"a.", "."},
      {"", ""},
      {"sin extension", ""},
      {"carpeta.x/archivo", ""},
      {"tema.mp3 ", ".mp3 "},
      {"C:a.mp4", ".mp4"},
  };
  for (const Case& c : cases) EXPECT_EQ(ext(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace sonarelo::winpath
