#include "app/single_instance.h"

// windows.h first: sddl.h needs its types.
#include <sddl.h>

#include <cwchar>
#include <iterator>
#include <optional>
#include <vector>

using single_instance::WindowRecord;
using sonarelo::UniqueFileHandle;
using sonarelo::UniqueKernelHandle;
using sonarelo::UniqueLocalMemory;

namespace {

// A start holds the lock only from its first look for a window to the record
// of its own (building the window: about a second, a few on a busy machine);
// the starts behind it go to that window as soon as it is recorded, so the
// wait covers one start, never a queue of them. A lock held longer is held by
// a hung start or by another program: a window of this start's own is better
// than none.
constexpr DWORD kLockWaitMs = 10 * 1000;
// How often a start waiting for the lock looks for the window recorded
// meanwhile.
constexpr DWORD kLookAgainMs = 50;

// The class under which gui::MainWindow registers the program's window.
constexpr wchar_t kWindowClass[] = L"gui.MainWindow";

std::wstring ownPath() {
  // The name may be longer than MAX_PATH: grow until it fits.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return L"";
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    if (path.size() >= 32768) return L"";
    path.resize(path.size() * 2);
  }
}

// One file, whatever name it is reached by; a copy is another.
struct FileIdentity {
  DWORD volume;
  DWORD indexHigh;
  DWORD indexLow;
  bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> identityOf(const std::wstring& path) {
  const UniqueFileHandle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, 0, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file || !GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

const std::optional<FileIdentity>& ownIdentity() {
  static const std::optional<FileIdentity> own = identityOf(ownPath());
  return own;
}

// The file the process runs; none when it cannot be asked.
std::wstring imageOf(DWORD process) {
  const UniqueKernelHandle handle(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process));
  if (!handle) return L"";
  std::wstring image(32768, L'\0');
  DWORD size = static_cast<DWORD>(image.size());
  if (!QueryFullProcessImageNameW(handle.get(), 0, image.data(), &size)) return L"";
  image.resize(size);
  return image;
}

// A window of this program in a process that runs this very file (and still
// the process that recorded it: a handle may have been given to another
// since). What cannot be verified is not ours.
bool isOurs(HWND window, DWORD recordedProcess) {
  DWORD owner = 0;
  if (!IsWindow(window) || !GetWindowThreadProcessId(window, &owner) || owner != recordedProcess) {
    return false;
  }
  wchar_t name[std::size(kWindowClass) + 1] = {};
  if (GetClassNameW(window, name, static_cast<int>(std::size(name))) == 0 ||
      std::wcscmp(name, kWindowClass) != 0) {
    return false;
  }
  const std::wstring image = imageOf(owner);
  if (image.empty()) return false;
  const std::optional<FileIdentity> theirs = identityOf(image);
  return theirs && ownIdentity() && *theirs == *ownIdentity();
}

// The window in a record, when it is verified as ours.
HWND windowIn(HANDLE mapping) {
  const auto* view = static_cast<const WindowRecord*>(
      MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(WindowRecord)));
  if (!view) return nullptr;
  // A copy: whoever else holds the record may change it while it is checked.
  const WindowRecord record = *view;
  UnmapViewOfFile(view);
  const HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(record.window));
  return isOurs(window, record.process) ? window : nullptr;
}

HWND recordedWindow(const std::wstring& exe) {
  for (int place = 0; place < single_instance::kRecordPlaces; ++place) {
    const UniqueKernelHandle mapping(
        OpenFileMappingW(FILE_MAP_READ, FALSE, single_instance::recordName(exe, place).c_str()));
    if (!mapping) continue;
    if (const HWND window = windowIn(mapping.get())) return window;
  }
  return nullptr;
}

// The lock and the record open to this user alone (another user's programs
// in this session, such as one started with "run as", are kept out); none
// when the user cannot be told.
class UserOnly {
 public:
  UserOnly() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    const UniqueKernelHandle owned(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0) return;
    std::vector<unsigned char> buffer(size);
    if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return;
    LPWSTR sid = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid,
                                &sid)) {
      return;
    }
    const UniqueLocalMemory<LPWSTR> sidText(sid);
    // Protected: nothing is inherited, the user's entry is the only one.
    const std::wstring descriptor = L"D:P(A;;GA;;;" + std::wstring(sid) + L")";
    PSECURITY_DESCRIPTOR made = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(descriptor.c_str(), SDDL_REVISION_1,
                                                              &made, nullptr)) {
      return;
    }
    descriptor_.reset(made);
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = made;
    attributes_.bInheritHandle = FALSE;
  }
  SECURITY_ATTRIBUTES* get() { return descriptor_ ? &attributes_ : nullptr; }

 private:
  UniqueLocalMemory<PSECURITY_DESCRIPTOR> descriptor_;
  SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace

namespace single_instance {

std::wstring objectName(std::wstring_view exe, std::wstring_view what) {
  std::wstring upper(exe);
  // Letter case aside, as Windows names files.
  if (!upper.empty()) CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const wchar_t c : upper) {
    hash ^= static_cast<std::uint16_t>(c);
    hash *= 1099511628211ull;
  }
  wchar_t hex[17] = {};
  for (int i = 15; i >= 0; --i, hash >>= 4) hex[i] = L"0123456789abcdef"[hash & 0xF];
  return std::wstring(L"Local\\Sonarelo.MP3MP4.") + hex + L"." + std::wstring(what);
}

std::wstring lockName(std::wstring_view exe) {
  return objectName(exe, L"inicio");
}

std::wstring recordName(std::wstring_view exe, int place) {
  return objectName(exe,
                    place == 0 ? std::wstring(L"ventana") : L"ventana." + std::to_wstring(place));
}

}  // namespace single_instance

SingleInstance::SingleInstance() {
  const std::wstring exe = ownPath();
  UserOnly access;
  if (access.get()) {
    lock_.reset(CreateMutexW(access.get(), FALSE, single_instance::lockName(exe).c_str()));
  }
  const ULONGLONG deadline = GetTickCount64() + kLockWaitMs;
  for (;;) {
    // A window recorded meanwhile needs no lock: it is there to hand over to.
    if ((earlier_ = recordedWindow(exe))) return;
    if (!lock_) return;
    const DWORD waited = WaitForSingleObject(lock_.get(), kLookAgainMs);
    // An earlier start that ended while holding it left it to us.
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
      held_ = true;
      earlier_ = recordedWindow(exe);
      return;
    }
    if (waited != WAIT_TIMEOUT || GetTickCount64() >= deadline) return;
  }
}

SingleInstance::~SingleInstance() {
  release();
}

HWND SingleInstance::earlierWindow() const {
  return earlier_;
}

void SingleInstance::recordWindow(HWND window) {
  UserOnly access;
  const std::wstring exe = ownPath();
  for (int place = 0; access.get() && place < single_instance::kRecordPlaces; ++place) {
    SetLastError(ERROR_SUCCESS);
    UniqueKernelHandle mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, access.get(),
                                                  PAGE_READWRITE, 0, sizeof(WindowRecord),
                                                  single_instance::recordName(exe, place).c_str()));
    // A name made by someone who keeps this user out is not ours either.
    if (!mapping) continue;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
      // Another window of ours (a start that gave up waiting, as this one
      // may have): it stays the one later starts find.
      if (windowIn(mapping.get())) break;
      // Whoever made it could change what this start writes: never used.
      continue;
    }
    if (auto* r = static_cast<WindowRecord*>(
            MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, sizeof(WindowRecord)))) {
      r->window = reinterpret_cast<std::uintptr_t>(window);
      r->process = GetCurrentProcessId();
      UnmapViewOfFile(r);
      // The record lives as long as this process holds it.
      record_ = std::move(mapping);
      break;
    }
  }
  release();
}

void SingleInstance::release() {
  if (held_) ReleaseMutex(lock_.get());
  held_ = false;
}
