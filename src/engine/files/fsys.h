#pragma once
// The few file-system calls the engine needs, one implementation per OS
// (fsys_windows.cpp, fsys_posix.cpp). Paths are UTF-8; on Windows they are
// native paths. On other systems a backslash is taken as a separator, so the
// Windows path rules of winpath.h produce usable paths there too.
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace sonarelo::fsys {

struct Info {
  bool ok = false;      // the entry exists and its information could be read
  bool isDir = false;   // a folder (when not read through a link, see isLink)
  bool isLink = false;  // a symbolic link or a junction (only from lstat-like reads)
};

// Information about path, following links.
Info stat(const std::string& path);
// Information about path itself; a link or junction reports isLink and never isDir.
Info lstat(const std::string& path);

struct DirEntry {
  std::string name;  // the entry's name only
  Info info;         // as lstat gives it; info.ok false when it could not be read
};

// The entries of a folder (no "." or ".."), in ascending byte order of their
// UTF-8 names. ok is false when the folder cannot be listed.
struct Listing {
  bool ok = false;
  std::vector<DirEntry> entries;
};
Listing listDir(const std::string& path);

// Creates the folder and every missing parent (0755 where the system has
// permission bits). An existing folder is success; a file in the way is failure.
bool createDirs(const std::string& path);

// Renames from to to, replacing a file that already bears the name to.
bool renameReplace(const std::string& from, const std::string& to);

// Deletes a file. False when it could not be deleted (or did not exist).
bool removeFile(const std::string& path);

// What makes a file itself, whatever path names it: the volume and the file's
// number on it (device and inode on POSIX). Two paths that name one file
// through a link, a junction, another drive letter or a short name give the
// same identity.
struct FileId {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  auto operator<=>(const FileId&) const = default;
};
// The identity of the file at path, links followed; none when it cannot be read.
std::optional<FileId> fileId(const std::string& path);

// The size in bytes of the file at path, links followed; none when it cannot be read.
std::optional<std::uint64_t> fileSize(const std::string& path);

// What tells one version of a file from another: its identity, its size and
// the time of its last change.
struct FileState {
  FileId id;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // in the system's own unit (nanoseconds, or 100 ns on Windows)
  bool operator==(const FileState&) const = default;
};
// The state of the file at path, links followed; none when it cannot be read.
std::optional<FileState> fileState(const std::string& path);

// The absolute form of path (from the current folder when it is relative);
// path itself when the system cannot say.
std::string absolutePath(const std::string& path);

// The name of the existing path as a program that reads its words as UTF-8
// (FFmpeg) can be given it, so that it opens this very file: path itself,
// or, on Windows, where path holds an unpaired surrogate (which such a
// program reads as U+FFFD, the name of another file maybe), its short form
// when the volume gives one free of them. None when there is no such name.
std::optional<std::string> utf8Name(const std::string& path);

enum class ReplaceOutcome {
  Replaced,  // target now holds replacement's contents
  InUse,     // target is held or protected: both files untouched
  Failed,    // any other failure: both files untouched
};

// A file the program made itself, for another program (FFmpeg) to write into:
// created new under a name nobody can guess, never through a link. What its
// name stands for is checked (this very file, not a link) before the file is
// flushed, given permissions or moved, and all of that goes through the
// program's own handle.
class CopyFilter;

// What became of a copy into the program's own file (copyInto).
enum class CopyOutcome {
  Copied,
  ReadFailed,   // the source is no regular file on a disk, or a read of it failed
  WriteFailed,  // the own file could not be written
  Refused,      // the filter stopped the copy
  Stopped,      // the copy was asked to stop
};

// What an exact editor's copy that did not finish ends with: stopped, a read
// or a write that failed. None when it copied or its filter refused (the
// editor says why it refused).
inline std::optional<Error> copyError(CopyOutcome outcome) {
  switch (outcome) {
    case CopyOutcome::Stopped:
      return Error("detenido", ErrorKind::Stopped);
    case CopyOutcome::ReadFailed:
      return Error("no se pudo leer el archivo");
    case CopyOutcome::WriteFailed:
      return Error("no se pudo escribir la copia");
    case CopyOutcome::Refused:
    case CopyOutcome::Copied:
      break;
  }
  return std::nullopt;
}

// Asked by a copy before each piece it reads (and each read its filter makes
// first): true stops the copy there.
using StopAsked = std::function<bool()>;

class OwnFile {
 public:
  OwnFile() = default;
  OwnFile(OwnFile&& other) noexcept;
  OwnFile& operator=(OwnFile&& other) noexcept;
  OwnFile(const OwnFile&) = delete;
  OwnFile& operator=(const OwnFile&) = delete;
  ~OwnFile();  // the file itself stays

  explicit operator bool() const { return made_; }
  const std::string& path() const { return path_; }
  // What the file is, read when it was made.
  const FileId& id() const { return id_; }
  // Writes what the file holds (whoever wrote it) to the disk.
  bool flush();
  // True while the path still names this very file (not a link, not another file).
  bool stillAtItsName() const;

 private:
  friend OwnFile createOwnFile(const std::string&, const std::string&, const std::string&, bool);
  friend ReplaceOutcome replaceFile(const std::string&, OwnFile&);
  friend ReplaceOutcome placeFile(const std::string&, OwnFile&);
  friend CopyOutcome copyInto(const std::string&, OwnFile&, const StopAsked&);
  friend CopyOutcome copyInto(const std::string&, OwnFile&, CopyFilter&, const StopAsked&);
  friend bool writeAt(OwnFile&, std::uint64_t, std::string_view);
  ReplaceOutcome putInPlace(const std::string& target, bool keepAttributes);
  void close();

  static constexpr std::intptr_t kNone = -1;
  std::string path_;
  FileId id_;
  bool made_ = false;
  // POSIX: the descriptor, open while this object lives. Windows: none kept;
  // each use opens the name anew and checks that it is this file, so that
  // nothing of the program's holds the file while FFmpeg writes it and it
  // can be deleted at once (as the program's end does).
  std::intptr_t handle_ = kNone;
};

// Creates folder\<prefix><twelve random letters><extension>, new and empty,
// never over an existing name (a file or a link). A private file can be read
// by its owner alone until it is put in place (POSIX permission bits; on
// Windows files take their folder's access rules anyway). Empty when it
// cannot be made.
OwnFile createOwnFile(const std::string& folder, const std::string& prefix,
                      const std::string& extension, bool privateFile);

// Puts replacement in place of target in one step, so that target names the
// old file or the new one at every instant, never neither. The new file's data
// reaches the disk first, and on POSIX the folder's new entry after. The new
// file keeps what the old one carried besides its contents (attributes and
// creation time on Windows, permission bits on POSIX), set through the
// program's own handle. Failed, and nothing moved, when replacement's name no
// longer stands for the program's own file.
ReplaceOutcome replaceFile(const std::string& target, OwnFile& replacement);
// The same for a new file: placed at target (replacing whatever bears that
// name) with nothing carried over from what stood there.
ReplaceOutcome placeFile(const std::string& target, OwnFile& file);

// Writes the bytes of the file at source into the program's own file from its
// start, a piece at a time (a file can be gigabytes): a byte-for-byte copy,
// through the program's own handle. stop, when given, is asked before each
// piece. Anything but Copied leaves part of the source in the own file at most.
CopyOutcome copyInto(const std::string& source, OwnFile& file, const StopAsked& stop = {});

// Writes bytes over the program's own file at offset, through its own handle
// (the file grows when they reach past its end). False when it cannot.
bool writeAt(OwnFile& file, std::uint64_t offset, std::string_view bytes);

// Reads n bytes of a file at offset into out; false when it cannot.
using ReadAt = std::function<bool(std::uint64_t offset, std::size_t n, std::string& out)>;

// What copyInto can pass the bytes through on their way: it may first read
// the source anywhere (its tail, say), then turns each piece of it, in order,
// into the bytes written in its place.
class CopyFilter {
 public:
  virtual ~CopyFilter() = default;
  // Before the first piece: the source's size and a reader of the source
  // (valid during this call only). False stops the copy.
  virtual bool start(std::uint64_t size, const ReadAt& read) = 0;
  // The next piece of the source; what to write goes to out. False stops the copy.
  virtual bool piece(std::string_view in, std::string& out) = 0;
  // After the last piece: the last bytes to write. False stops the copy.
  virtual bool finish(std::string& out) = 0;
};

// The same copy through filter: Refused when the filter stopped it (but for a
// read of the reader it was given that failed, ReadFailed, or was refused
// because stop said so, Stopped).
CopyOutcome copyInto(const std::string& source, OwnFile& file, CopyFilter& filter,
                     const StopAsked& stop = {});

// Reads a whole file. ok false when it cannot be opened or read.
struct Contents {
  bool ok = false;
  std::string bytes;
};
Contents readFile(const std::string& path);

// Reads n bytes of the file at path from offset into out: false when it cannot
// be opened, is no regular file, or ends before them.
bool readAt(const std::string& path, std::uint64_t offset, std::size_t n, std::string& out);

// Writes bytes as the whole content of path, creating it (0644) or replacing what it held.
bool writeFile(const std::string& path, const std::string& bytes);

// Reads a small file whole, for text stored by the program (a setting): ok
// false when it cannot be opened or read, is not a regular file (a FIFO or a
// device is never waited on) or holds more than limit bytes. No more than
// limit + 1 bytes are ever read, whatever the file's size.
Contents readSmallFile(const std::string& path, size_t limit);

// Writes bytes as the whole content of path through a new file of this
// process (0644), put in place of path in one step: whatever stands at path (a
// link, a file with other names) is replaced, never written through. False
// when it could not be done; path is then as it was.
bool writeFileAnew(const std::string& path, const std::string& bytes);

// Full path of the running executable; empty when it cannot be found.
std::string executablePath();

// The value of an environment variable, UTF-8; empty when unset.
std::string getEnv(const std::string& name);

}  // namespace sonarelo::fsys
