#include <windows.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "base/unique_handle.h"
#include "base/utf.h"
#include "engine/files/fsys.h"
#include "engine/files/winpath.h"

namespace sonarelo::fsys {

namespace {

// The UTF-16 form of a path. A long absolute path gets the "\\?\" prefix,
// which lifts the MAX_PATH limit but turns off the system's own clean-up of
// the path, so it is made full and clean first.
std::wstring wide(const std::string& path) {
  std::wstring w = widen(path);
  if (w.size() < MAX_PATH - 12 || w.starts_with(L"\\\\?\\")) return w;
  const DWORD need = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (need == 0) return w;
  std::wstring full(need, L'\0');
  const DWORD got = GetFullPathNameW(w.c_str(), need, full.data(), nullptr);
  if (got == 0 || got >= need) return w;
  full.resize(got);
  if (full.starts_with(L"\\\\.\\")) return full;  // already a device path
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// Symbolic links and junctions are links; other reparse points (cloud files,
// deduplicated files) are ordinary entries.
bool isLinkTag(DWORD tag) {
  return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT;
}

FileId idOf(const BY_HANDLE_FILE_INFORMATION& fi) {
  return FileId{fi.dwVolumeSerialNumber,
                (static_cast<std::uint64_t>(fi.nFileIndexHigh) << 32) | fi.nFileIndexLow};
}

// Writes all of the size bytes at data through h; false when a write fails.
bool writeAll(HANDLE h, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 30));
    DWORD n = 0;
    if (!WriteFile(h, data + done, chunk, &n, nullptr) || n == 0) return false;
    done += n;
  }
  return true;
}

bool writeAll(HANDLE h, const std::string& bytes) {
  return writeAll(h, bytes.data(), bytes.size());
}

// n letters a to z from the system's random source (the runtime's rand_s): a
// name nobody can guess.
std::string randomLetters(size_t n) {
  std::random_device source;
  std::string letters;
  while (letters.size() < n) {
    const unsigned v = source() & 0xFF;
    // 234 = 9 × 26: bytes above it would favour the first letters.
    if (v < 234) letters += static_cast<char>('a' + v % 26);
  }
  return letters;
}

Info fromAttributes(DWORD attributes, bool link) {
  Info info;
  info.ok = true;
  info.isLink = link;
  info.isDir = !link && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return info;
}

}  // namespace

Info stat(const std::string& path) {
  const std::wstring w = wide(path);
  // Opening the entry (not its contents: no access asked) follows every link.
  UniqueFileHandle h(CreateFileW(w.c_str(), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (h) {
    BY_HANDLE_FILE_INFORMATION fi{};
    if (!GetFileInformationByHandle(h.get(), &fi)) return {};
    return fromAttributes(fi.dwFileAttributes, false);
  }
  // Some entries cannot be opened at all (the paging file); without links
  // their attributes answer the same question.
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(w.c_str(), GetFileExInfoStandard, &data)) return {};
  if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return {};
  return fromAttributes(data.dwFileAttributes, false);
}

Info lstat(const std::string& path) {
  const std::wstring w = wide(path);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(w.c_str(), GetFileExInfoStandard, &data)) return {};
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return fromAttributes(data.dwFileAttributes, false);
  }
  // A reparse point: its tag tells a link from other kinds. When the tag
  // cannot be read it counts as a link, so it is not entered.
  UniqueFileHandle h(CreateFileW(
      w.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  FILE_ATTRIBUTE_TAG_INFO tag{};
  const bool known =
      h && GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &tag, sizeof tag);
  return fromAttributes(data.dwFileAttributes, !known || isLinkTag(tag.ReparseTag));
}

Listing listDir(const std::string& path) {
  std::string pattern = path;
  if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/' &&
      pattern.back() != ':') {
    pattern += '\\';
  }
  pattern += '*';
  WIN32_FIND_DATAW fd{};
  UniqueFindHandle find(FindFirstFileExW(wide(pattern).c_str(), FindExInfoBasic, &fd,
                                         FindExSearchNameMatch, nullptr,
                                         FIND_FIRST_EX_LARGE_FETCH));
  if (!find) {
    // An empty drive root has no "." entry to find: that is still a listing.
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return {};
    const Info info = stat(path);
    if (!info.ok || !info.isDir) return {};
    return {true, {}};
  }
  Listing listing;
  do {
    const std::wstring_view name = fd.cFileName;
    if (name == L"." || name == L"..") continue;
    const bool reparse = (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // For a reparse point the search reports its tag in dwReserved0.
    const bool link = reparse && isLinkTag(fd.dwReserved0);
    listing.entries.push_back({narrow(name), fromAttributes(fd.dwFileAttributes, link)});
  } while (FindNextFileW(find.get(), &fd));
  if (GetLastError() != ERROR_NO_MORE_FILES) return {};
  std::sort(listing.entries.begin(), listing.entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  listing.ok = true;
  return listing;
}

bool createDirs(const std::string& path) {
  if (path.empty()) return false;
  const std::wstring w = wide(path);
  if (CreateDirectoryW(w.c_str(), nullptr)) return true;
  const DWORD error = GetLastError();
  if (error == ERROR_PATH_NOT_FOUND) {
    // Make the parent first, then try again. The parent of a root is itself.
    const std::string parent = winpath::dir(path);
    if (parent == winpath::clean(path) || !createDirs(parent)) return false;
    if (CreateDirectoryW(w.c_str(), nullptr)) return true;
  }
  const Info info = stat(path);
  return info.ok && info.isDir;
}

bool renameReplace(const std::string& from, const std::string& to) {
  return MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool removeFile(const std::string& path) {
  return DeleteFileW(wide(path).c_str()) != 0;
}

std::optional<FileId> fileId(const std::string& path) {
  // Opening the entry without asking for access works even on a file that
  // another program holds without sharing, and follows every link.
  UniqueFileHandle h(CreateFileW(wide(path).c_str(), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION fi{};
  if (!GetFileInformationByHandle(h.get(), &fi)) return std::nullopt;
  return idOf(fi);
}

std::optional<std::uint64_t> fileSize(const std::string& path) {
  UniqueFileHandle h(CreateFileW(wide(path).c_str(), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  LARGE_INTEGER size{};
  if (!h || !GetFileSizeEx(h.get(), &size)) return std::nullopt;
  return static_cast<std::uint64_t>(size.QuadPart);
}

std::optional<FileState> fileState(const std::string& path) {
  UniqueFileHandle h(CreateFileW(wide(path).c_str(), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION fi{};
  if (!h || !GetFileInformationByHandle(h.get(), &fi)) return std::nullopt;
  return FileState{idOf(fi), (static_cast<std::uint64_t>(fi.nFileSizeHigh) << 32) | fi.nFileSizeLow,
                   static_cast<std::int64_t>(
                       (static_cast<std::uint64_t>(fi.ftLastWriteTime.dwHighDateTime) << 32) |
                       fi.ftLastWriteTime.dwLowDateTime)};
}

std::string absolutePath(const std::string& path) {
  const std::wstring w = widen(path);
  const DWORD need = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (need == 0) return path;
  std::wstring full(need, L'\0');
  const DWORD got = GetFullPathNameW(w.c_str(), need, full.data(), nullptr);
  if (got == 0 || got >= need) return path;
  full.resize(got);
  return narrow(full);
}

std::optional<std::string> utf8Name(const std::string& path) {
  if (!holdsSurrogate(path)) return path;
  // A short name (8.3) is plain letters the volume made up for the long one.
  const std::wstring w = wide(path);
  const DWORD need = GetShortPathNameW(w.c_str(), nullptr, 0);
  if (need == 0) return std::nullopt;
  std::wstring shortName(need, L'\0');
  const DWORD got = GetShortPathNameW(w.c_str(), shortName.data(), need);
  if (got == 0 || got >= need) return std::nullopt;
  shortName.resize(got);
  std::string name = narrow(shortName);
  if (holdsSurrogate(name)) return std::nullopt;
  return name;
}

OwnFile::OwnFile(OwnFile&& other) noexcept
    : path_(std::move(other.path_)),
      id_(other.id_),
      made_(std::exchange(other.made_, false)),
      handle_(std::exchange(other.handle_, kNone)) {}

OwnFile& OwnFile::operator=(OwnFile&& other) noexcept {
  if (this != &other) {
    path_ = std::move(other.path_);
    id_ = other.id_;
    made_ = std::exchange(other.made_, false);
    handle_ = std::exchange(other.handle_, kNone);
  }
  return *this;
}

OwnFile::~OwnFile() = default;

void OwnFile::close() {}

namespace {

// The entry at path itself (a link not followed) with the access asked, when
// it is the file id and no link: the program's own handle to its own file.
// Others may open it meanwhile as share allows (reading, by default).
UniqueFileHandle openOwn(const std::string& path, const FileId& id, DWORD access,
                         DWORD share = FILE_SHARE_READ) {
  UniqueFileHandle h(CreateFileW(wide(path).c_str(), access, share, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION fi{};
  if (!h || !GetFileInformationByHandle(h.get(), &fi) ||
      (fi.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
      idOf(fi) != id) {
    return {};
  }
  return h;
}

bool flushed(HANDLE h) {
  if (FlushFileBuffers(h)) return true;
  // A file system that cannot flush says so; that keeps no file from its place.
  const DWORD e = GetLastError();
  return e == ERROR_INVALID_FUNCTION || e == ERROR_NOT_SUPPORTED;
}

}  // namespace

bool OwnFile::flush() {
  const UniqueFileHandle h = made_ ? openOwn(path_, id_, GENERIC_WRITE) : UniqueFileHandle();
  return h && flushed(h.get());
}

bool OwnFile::stillAtItsName() const {
  return made_ && static_cast<bool>(openOwn(path_, id_, FILE_READ_ATTRIBUTES));
}

OwnFile createOwnFile(const std::string& folder, const std::string& prefix,
                      const std::string& extension, bool /*privateFile*/) {
  OwnFile file;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string name = prefix + randomLetters(12) + extension;
    const std::string path = folder.empty() ? name : winpath::join(folder, name);
    // CREATE_NEW never opens what exists, a link included.
    const UniqueFileHandle h(CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    const DWORD e = GetLastError();
    if (!h && (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS)) continue;
    BY_HANDLE_FILE_INFORMATION fi{};
    if (!h || !GetFileInformationByHandle(h.get(), &fi)) break;
    file.path_ = path;
    file.id_ = idOf(fi);
    file.made_ = true;
    break;
  }
  return file;
}

namespace {

ReplaceOutcome failure(DWORD e) {
  return e == ERROR_SHARING_VIOLATION || e == ERROR_ACCESS_DENIED || e == ERROR_LOCK_VIOLATION
             ? ReplaceOutcome::InUse
             : ReplaceOutcome::Failed;
}

}  // namespace

ReplaceOutcome OwnFile::putInPlace(const std::string& target, bool keepAttributes) {
  const std::wstring to = wide(target);
  // One handle of the program's own file does it all: flush, attributes, rename.
  const UniqueFileHandle own =
      made_ ? openOwn(path_, id_, GENERIC_WRITE | DELETE | SYNCHRONIZE) : UniqueFileHandle();
  if (!own || !flushed(own.get())) return ReplaceOutcome::Failed;
  if (keepAttributes) {
    // What ReplaceFileW would carry over (attributes, creation time) is
    // copied first; then one rename puts the new file in place. ReplaceFileW
    // itself moves the old file out of the way before moving the new one in,
    // so for a moment neither would bear the name.
    UniqueFileHandle old(CreateFileW(to.c_str(), FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, 0, nullptr));
    if (!old) return failure(GetLastError());
    FILE_BASIC_INFO was{};
    if (GetFileInformationByHandleEx(old.get(), FileBasicInfo, &was, sizeof was)) {
      FILE_BASIC_INFO set{};
      set.CreationTime = was.CreationTime;
      // Read-only is left out: it would forbid the rename that follows.
      const DWORD keep = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                         FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
      set.FileAttributes =
          (was.FileAttributes & keep) != 0 ? (was.FileAttributes & keep) : FILE_ATTRIBUTE_NORMAL;
      SetFileInformationByHandle(own.get(), FileBasicInfo, &set, sizeof set);
    }
  }
  const size_t nameBytes = to.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes + sizeof(wchar_t), 0);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(rename->FileName, to.c_str(), nameBytes + sizeof(wchar_t));
  if (!SetFileInformationByHandle(own.get(), FileRenameInfo, rename,
                                  static_cast<DWORD>(buffer.size()))) {
    return failure(GetLastError());
  }
  return ReplaceOutcome::Replaced;
}

ReplaceOutcome replaceFile(const std::string& target, OwnFile& replacement) {
  return replacement.putInPlace(target, true);
}

ReplaceOutcome placeFile(const std::string& target, OwnFile& file) {
  return file.putInPlace(target, false);
}

namespace {

// The copy into the own file at path (identity id), through filter when there is one.
CopyOutcome copyThrough(const std::string& source, const std::string& path, const FileId& id,
                        CopyFilter* filter, const StopAsked& stop) {
  const auto stopped = [&] { return stop && stop(); };
  if (stopped()) return CopyOutcome::Stopped;
  UniqueFileHandle in(CreateFileW(wide(source).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  // A file on a disk only: a pipe or a device could keep the copy waiting.
  if (!in || GetFileType(in.get()) != FILE_TYPE_DISK) return CopyOutcome::ReadFailed;
  // Deleting stays allowed while the copy writes: the program's end removes
  // the unfinished file at once.
  const UniqueFileHandle out =
      openOwn(path, id, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE);
  if (!out || !SetFilePointerEx(out.get(), LARGE_INTEGER{}, nullptr, FILE_BEGIN) ||
      !SetEndOfFile(out.get())) {
    return CopyOutcome::WriteFailed;
  }
  if (filter != nullptr) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(in.get(), &size)) return CopyOutcome::ReadFailed;
    // What refused a read of the filter's, if anything did.
    std::optional<CopyOutcome> readRefused;
    const ReadAt readAt = [&](std::uint64_t offset, std::size_t n, std::string& bytes) {
      if (stopped()) {
        readRefused = CopyOutcome::Stopped;
        return false;
      }
      readRefused = CopyOutcome::ReadFailed;
      LARGE_INTEGER at{};
      at.QuadPart = static_cast<LONGLONG>(offset);
      if (!SetFilePointerEx(in.get(), at, nullptr, FILE_BEGIN)) return false;
      bytes.resize(n);
      std::size_t got = 0;
      while (got < n) {
        DWORD r = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n - got, 1u << 30));
        if (!ReadFile(in.get(), bytes.data() + got, chunk, &r, nullptr) || r == 0) return false;
        got += r;
      }
      readRefused.reset();
      return true;
    };
    if (!filter->start(static_cast<std::uint64_t>(size.QuadPart), readAt)) {
      return readRefused.value_or(CopyOutcome::Refused);
    }
    if (!SetFilePointerEx(in.get(), LARGE_INTEGER{}, nullptr, FILE_BEGIN)) {
      return CopyOutcome::ReadFailed;
    }
  }
  std::vector<char> buffer(std::size_t{1} << 20);
  std::string filtered;
  for (;;) {
    if (stopped()) return CopyOutcome::Stopped;
    DWORD n = 0;
    if (!ReadFile(in.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr)) {
      return CopyOutcome::ReadFailed;
    }
    if (filter == nullptr) {
      if (n == 0) return CopyOutcome::Copied;
      if (!writeAll(out.get(), buffer.data(), n)) return CopyOutcome::WriteFailed;
      continue;
    }
    filtered.clear();
    const bool more =
        n == 0 ? filter->finish(filtered) : filter->piece({buffer.data(), n}, filtered);
    if (!more) return CopyOutcome::Refused;
    if (!writeAll(out.get(), filtered)) return CopyOutcome::WriteFailed;
    if (n == 0) return CopyOutcome::Copied;
  }
}

}  // namespace

CopyOutcome copyInto(const std::string& source, OwnFile& file, const StopAsked& stop) {
  if (!file.made_) return CopyOutcome::WriteFailed;
  return copyThrough(source, file.path_, file.id_, nullptr, stop);
}

CopyOutcome copyInto(const std::string& source, OwnFile& file, CopyFilter& filter,
                     const StopAsked& stop) {
  if (!file.made_) return CopyOutcome::WriteFailed;
  return copyThrough(source, file.path_, file.id_, &filter, stop);
}

bool writeAt(OwnFile& file, std::uint64_t offset, std::string_view bytes) {
  if (!file.made_) return false;
  const UniqueFileHandle h =
      openOwn(file.path_, file.id_, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE);
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(offset);
  return h && SetFilePointerEx(h.get(), at, nullptr, FILE_BEGIN) &&
         writeAll(h.get(), bytes.data(), bytes.size());
}

bool readAt(const std::string& path, std::uint64_t offset, std::size_t n, std::string& out) {
  UniqueFileHandle h(CreateFileW(wide(path).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h || GetFileType(h.get()) != FILE_TYPE_DISK) return false;
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(h.get(), at, nullptr, FILE_BEGIN)) return false;
  out.resize(n);
  std::size_t got = 0;
  while (got < n) {
    DWORD r = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n - got, 1u << 30));
    if (!ReadFile(h.get(), out.data() + got, chunk, &r, nullptr) || r == 0) return false;
    got += r;
  }
  return true;
}

Contents readFile(const std::string& path) {
  UniqueFileHandle h(CreateFileW(wide(path).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return {};
  Contents contents;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(h.get(), &size) && size.QuadPart > 0) {
    contents.bytes.reserve(static_cast<size_t>(size.QuadPart));
  }
  char buffer[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h.get(), buffer, sizeof buffer, &n, nullptr)) return {};
    if (n == 0) break;
    contents.bytes.append(buffer, n);
  }
  contents.ok = true;
  return contents;
}

bool writeFile(const std::string& path, const std::string& bytes) {
  UniqueFileHandle h(CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  return h && writeAll(h.get(), bytes);
}

Contents readSmallFile(const std::string& path, size_t limit) {
  UniqueFileHandle h(CreateFileW(wide(path).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  // A file on a disk only: a pipe or a device could keep the reader waiting.
  if (!h || GetFileType(h.get()) != FILE_TYPE_DISK) return {};
  std::string bytes(limit + 1, '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - got, 1u << 30));
    if (!ReadFile(h.get(), bytes.data() + got, want, &n, nullptr)) return {};
    if (n == 0) break;
    got += n;
  }
  if (got > limit) return {};
  bytes.resize(got);
  return {true, std::move(bytes)};
}

bool writeFileAnew(const std::string& path, const std::string& bytes) {
  const std::wstring temp = wide(path + "." + std::to_string(GetCurrentProcessId()) + ".tmp");
  // A file of ours left by a crash, or a link planted at the name: the entry
  // goes, never what it points at; CREATE_NEW then never opens an existing entry.
  DeleteFileW(temp.c_str());
  UniqueFileHandle h(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return false;
  const bool ok = writeAll(h.get(), bytes);
  h.reset();
  // The rename replaces the entry at path, a link included, not what it points at.
  if (ok && MoveFileExW(temp.c_str(), wide(path).c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  DeleteFileW(temp.c_str());
  return false;
}

std::string executablePath() {
  // The name may be longer than MAX_PATH: grow until it fits.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return "";
    if (n < buffer.size()) {
      buffer.resize(n);
      return narrow(buffer);
    }
    if (buffer.size() >= 32768) return "";
    buffer.resize(buffer.size() * 2);
  }
}

std::string getEnv(const std::string& name) {
  const std::wstring w = widen(name);
  std::wstring value(64, L'\0');
  for (;;) {
    const DWORD n =
        GetEnvironmentVariableW(w.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) return "";  // unset, or set to the empty text
    if (n < value.size()) {
      value.resize(n);
      return narrow(value);
    }
    value.resize(n);  // n is the size needed, with its terminating zero
  }
}

}  // namespace sonarelo::fsys
