#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "engine/ffmpeg/native_path.h"
#include "engine/files/fsys.h"
#include "engine/files/winpath.h"

namespace sonarelo::fsys {

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, reporting whether the close succeeded (it can report a failed write).
  bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

class Dir {
 public:
  explicit Dir(DIR* dir) : dir_(dir) {}
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;
  ~Dir() {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

// n letters a to z from the system's random source: a name nobody can guess.
std::string randomLetters(size_t n) {
  std::string letters;
  while (letters.size() < n) {
    unsigned char bytes[32];
    ssize_t got = ::getrandom(bytes, sizeof bytes, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {  // a kernel without the call: the library's own source
      std::random_device source;
      for (unsigned char& b : bytes) b = static_cast<unsigned char>(source());
      got = sizeof bytes;
    }
    for (ssize_t i = 0; i < got && letters.size() < n; ++i) {
      // 234 = 9 × 26: bytes above it would favour the first letters.
      if (bytes[i] < 234) letters += static_cast<char>('a' + bytes[i] % 26);
    }
  }
  return letters;
}

FileId idOf(const struct stat& st) {
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Writes all of the size bytes at data to fd; false when a write fails.
bool writeAll(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool writeAll(int fd, const std::string& bytes) {
  return writeAll(fd, bytes.data(), bytes.size());
}

Info fromMode(mode_t mode) {
  Info info;
  info.ok = true;
  info.isLink = S_ISLNK(mode);
  info.isDir = S_ISDIR(mode);
  return info;
}

}  // namespace

Info stat(const std::string& path) {
  struct stat st {};
  if (::stat(nativePath(path).c_str(), &st) != 0) return {};
  return fromMode(st.st_mode);
}

Info lstat(const std::string& path) {
  struct stat st {};
  if (::lstat(nativePath(path).c_str(), &st) != 0) return {};
  return fromMode(st.st_mode);
}

Listing listDir(const std::string& path) {
  Listing listing;
  Dir dir(::opendir(nativePath(path).c_str()));
  if (dir.get() == nullptr) return listing;
  errno = 0;
  while (const dirent* e = ::readdir(dir.get())) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    DirEntry entry{std::string(name), {}};
    // The type the folder itself records saves a call per entry; only file
    // systems that do not record it need one.
    switch (e->d_type) {
      case DT_DIR:
        entry.info = {true, true, false};
        break;
      case DT_LNK:
        entry.info = {true, false, true};
        break;
      case DT_UNKNOWN: {
        struct stat st {};
        if (::fstatat(::dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
          entry.info = fromMode(st.st_mode);
        }
        break;
      }
      default:
        entry.info = {true, false, false};
    }
    listing.entries.push_back(std::move(entry));
  }
  if (errno != 0) return {};
  std::sort(listing.entries.begin(), listing.entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  listing.ok = true;
  return listing;
}

bool createDirs(const std::string& path) {
  const std::string p = nativePath(path);
  if (p.empty()) return false;
  // Every parent from the top down; failures there show in the last step.
  for (size_t i = p.find('/', 1); i != std::string::npos; i = p.find('/', i + 1)) {
    ::mkdir(p.substr(0, i).c_str(), 0755);
  }
  if (::mkdir(p.c_str(), 0755) == 0) return true;
  const Info info = stat(p);
  return info.ok && info.isDir;
}

bool renameReplace(const std::string& from, const std::string& to) {
  return ::rename(nativePath(from).c_str(), nativePath(to).c_str()) == 0;
}

bool removeFile(const std::string& path) {
  return ::unlink(nativePath(path).c_str()) == 0;
}

std::optional<FileId> fileId(const std::string& path) {
  struct stat st {};
  if (::stat(nativePath(path).c_str(), &st) != 0) return std::nullopt;
  return idOf(st);
}

std::optional<std::uint64_t> fileSize(const std::string& path) {
  struct stat st {};
  if (::stat(nativePath(path).c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

std::optional<FileState> fileState(const std::string& path) {
  struct stat st {};
  if (::stat(nativePath(path).c_str(), &st) != 0) return std::nullopt;
  return FileState{idOf(st), static_cast<std::uint64_t>(st.st_size),
                   static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

std::optional<std::string> utf8Name(const std::string& path) {
  // A POSIX program is handed the name's very bytes, whatever they are.
  return path;
}

std::string absolutePath(const std::string& path) {
  const std::string p = nativePath(path);
  if (p.starts_with('/')) return p;
  std::string cwd(256, '\0');
  while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
    if (errno != ERANGE) return p;
    cwd.resize(cwd.size() * 2);
  }
  cwd.resize(std::char_traits<char>::length(cwd.c_str()));
  if (!cwd.ends_with('/')) cwd += '/';
  return cwd + p;
}

OwnFile::OwnFile(OwnFile&& other) noexcept
    : path_(std::move(other.path_)),
      id_(other.id_),
      made_(std::exchange(other.made_, false)),
      handle_(std::exchange(other.handle_, kNone)) {}

OwnFile& OwnFile::operator=(OwnFile&& other) noexcept {
  if (this != &other) {
    close();
    path_ = std::move(other.path_);
    id_ = other.id_;
    made_ = std::exchange(other.made_, false);
    handle_ = std::exchange(other.handle_, kNone);
  }
  return *this;
}

OwnFile::~OwnFile() {
  close();
}

void OwnFile::close() {
  if (handle_ != kNone) ::close(static_cast<int>(std::exchange(handle_, kNone)));
}

bool OwnFile::flush() {
  if (handle_ == kNone) return false;
  if (::fsync(static_cast<int>(handle_)) == 0) return true;
  // A file system that cannot flush (some network and user-space ones) says
  // so; that is no reason to keep the file from its place.
  return errno == EINVAL || errno == ENOTSUP || errno == ENOSYS;
}

bool OwnFile::stillAtItsName() const {
  struct stat st {};
  return made_ && ::lstat(nativePath(path_).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         idOf(st) == id_;
}

OwnFile createOwnFile(const std::string& folder, const std::string& prefix,
                      const std::string& extension, bool privateFile) {
  OwnFile file;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string name = prefix + randomLetters(12) + extension;
    const std::string path = folder.empty() ? name : winpath::join(folder, name);
    // O_EXCL never opens what exists, a link included; O_NOFOLLOW says so twice.
    const int fd =
        ::open(nativePath(path).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
               privateFile ? 0600 : 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) break;
    struct stat st {};
    ::fstat(fd, &st);
    file.path_ = path;
    file.id_ = idOf(st);
    file.made_ = true;
    file.handle_ = fd;
    break;
  }
  return file;
}

namespace {

// Flushes a folder's entries (a rename in it) to the disk.
void flushFolder(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

}  // namespace

ReplaceOutcome OwnFile::putInPlace(const std::string& target, bool keepMode) {
  const std::string to = nativePath(target);
  if (!made_ || !flush()) return ReplaceOutcome::Failed;
  if (keepMode) {
    struct stat st {};
    if (::stat(to.c_str(), &st) != 0) return ReplaceOutcome::Failed;
    // Through the program's own descriptor: a name could have become a link.
    ::fchmod(static_cast<int>(handle_), st.st_mode & 07777);
  }
  if (!stillAtItsName()) return ReplaceOutcome::Failed;
  if (::rename(nativePath(path_).c_str(), to.c_str()) != 0) {
    return errno == EBUSY || errno == EACCES || errno == EPERM || errno == ETXTBSY
               ? ReplaceOutcome::InUse
               : ReplaceOutcome::Failed;
  }
  flushFolder(to);
  return ReplaceOutcome::Replaced;
}

ReplaceOutcome replaceFile(const std::string& target, OwnFile& replacement) {
  return replacement.putInPlace(target, true);
}

ReplaceOutcome placeFile(const std::string& target, OwnFile& file) {
  return file.putInPlace(target, false);
}

namespace {

// The copy, through filter when there is one.
CopyOutcome copyThrough(const std::string& source, int out, CopyFilter* filter,
                        const StopAsked& stop) {
  const auto stopped = [&] { return stop && stop(); };
  if (stopped()) return CopyOutcome::Stopped;
  // Non-blocking: opening a FIFO put at the name would wait for a writer.
  Fd in(::open(nativePath(source).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st {};
  if (in.get() < 0 || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return CopyOutcome::ReadFailed;
  }
  if (::ftruncate(out, 0) != 0 || ::lseek(out, 0, SEEK_SET) != 0) return CopyOutcome::WriteFailed;
  if (filter != nullptr) {
    // What refused a read of the filter's, if anything did.
    std::optional<CopyOutcome> readRefused;
    const ReadAt readAt = [&](std::uint64_t offset, std::size_t n, std::string& bytes) {
      if (stopped()) {
        readRefused = CopyOutcome::Stopped;
        return false;
      }
      bytes.resize(n);
      std::size_t got = 0;
      while (got < n) {
        const ssize_t r =
            ::pread(in.get(), bytes.data() + got, n - got, static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
          readRefused = CopyOutcome::ReadFailed;
          return false;
        }
        got += static_cast<std::size_t>(r);
      }
      return true;
    };
    if (!filter->start(static_cast<std::uint64_t>(st.st_size), readAt)) {
      return readRefused.value_or(CopyOutcome::Refused);
    }
  }
  std::vector<char> buffer(std::size_t{1} << 20);
  std::string filtered;
  for (;;) {
    if (stopped()) return CopyOutcome::Stopped;
    const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return CopyOutcome::ReadFailed;
    if (filter == nullptr) {
      if (n == 0) return CopyOutcome::Copied;
      if (!writeAll(out, buffer.data(), static_cast<size_t>(n))) return CopyOutcome::WriteFailed;
      continue;
    }
    filtered.clear();
    const bool more = n == 0 ? filter->finish(filtered)
                             : filter->piece({buffer.data(), static_cast<size_t>(n)}, filtered);
    if (!more) return CopyOutcome::Refused;
    if (!writeAll(out, filtered.data(), filtered.size())) return CopyOutcome::WriteFailed;
    if (n == 0) return CopyOutcome::Copied;
  }
}

}  // namespace

CopyOutcome copyInto(const std::string& source, OwnFile& file, const StopAsked& stop) {
  if (!file.made_ || file.handle_ == OwnFile::kNone) return CopyOutcome::WriteFailed;
  return copyThrough(source, static_cast<int>(file.handle_), nullptr, stop);
}

CopyOutcome copyInto(const std::string& source, OwnFile& file, CopyFilter& filter,
                     const StopAsked& stop) {
  if (!file.made_ || file.handle_ == OwnFile::kNone) return CopyOutcome::WriteFailed;
  return copyThrough(source, static_cast<int>(file.handle_), &filter, stop);
}

bool writeAt(OwnFile& file, std::uint64_t offset, std::string_view bytes) {
  if (!file.made_ || file.handle_ == OwnFile::kNone) return false;
  const int fd = static_cast<int>(file.handle_);
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t w =
        ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<std::size_t>(w);
  }
  return true;
}

bool readAt(const std::string& path, std::uint64_t offset, std::size_t n, std::string& out) {
  Fd fd(::open(nativePath(path).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  out.resize(n);
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r =
        ::pread(fd.get(), out.data() + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

Contents readFile(const std::string& path) {
  Fd fd(::open(nativePath(path).c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return {};
  Contents contents;
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && st.st_size > 0) {
    contents.bytes.reserve(static_cast<size_t>(st.st_size));
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {};
    if (n == 0) break;
    contents.bytes.append(buffer, static_cast<size_t>(n));
  }
  contents.ok = true;
  return contents;
}

bool writeFile(const std::string& path, const std::string& bytes) {
  Fd fd(::open(nativePath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) return false;
  return writeAll(fd.get(), bytes) && fd.close();
}

Contents readSmallFile(const std::string& path, size_t limit) {
  // Non-blocking: opening a FIFO with no writer would wait for one.
  Fd fd(::open(nativePath(path).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return {};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  std::string bytes(limit + 1, '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {};
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > limit) return {};
  bytes.resize(got);
  return {true, std::move(bytes)};
}

bool writeFileAnew(const std::string& path, const std::string& bytes) {
  const std::string temp = nativePath(path) + "." + std::to_string(::getpid()) + ".tmp";
  // A file of ours left by a crash, or a link planted at the name: the entry
  // goes, never what it points at; then the name is created, never followed.
  ::unlink(temp.c_str());
  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (fd.get() < 0) return false;
  bool ok = writeAll(fd.get(), bytes);
  ok = fd.close() && ok;
  if (ok && ::rename(temp.c_str(), nativePath(path).c_str()) == 0) return true;
  ::unlink(temp.c_str());
  return false;
}

std::string executablePath() {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return "";
    if (static_cast<size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<size_t>(n));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);  // possibly cut short: try a larger buffer
  }
}

std::string getEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value != nullptr ? value : "";
}

}  // namespace sonarelo::fsys
