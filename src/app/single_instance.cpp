#include "app/single_instance.h"

#include <cstdint>
#include <string>

#include "base/utf.h"
#include "engine/files/fsys.h"

namespace {

// A start waits its turn as long as the starts before it take on a busy
// machine (each holds the lock while it builds its window or hands over its
// paths), and no longer than a hung one should hold up the user.
constexpr DWORD kLockWaitMs = 5 * 60 * 1000;

// What the first start records of itself.
struct WindowRecord {
  std::uint64_t window;
  DWORD process;
};

// "Local\Sonarelo.MP3MP4.<hash of the executable's path>." + what: named
// objects of this session, one set per executable.
std::wstring objectName(const wchar_t* what) {
  std::wstring exe = sonarelo::widen(sonarelo::fsys::executablePath());
  // Letter case aside, as Windows names files.
  if (!exe.empty()) CharUpperBuffW(exe.data(), static_cast<DWORD>(exe.size()));
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const wchar_t c : exe) {
    hash ^= static_cast<std::uint16_t>(c);
    hash *= 1099511628211ull;
  }
  wchar_t hex[17] = {};
  for (int i = 15; i >= 0; --i, hash >>= 4) hex[i] = L"0123456789abcdef"[hash & 0xF];
  return std::wstring(L"Local\\Sonarelo.MP3MP4.") + hex + L"." + what;
}

}  // namespace

SingleInstance::SingleInstance() {
  lock_ = CreateMutexW(nullptr, FALSE, objectName(L"inicio").c_str());
  if (!lock_) return;
  const DWORD waited = WaitForSingleObject(lock_, kLockWaitMs);
  // An earlier start that ended while holding it left it to us.
  held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

SingleInstance::~SingleInstance() {
  release();
  if (lock_) CloseHandle(lock_);
  if (record_) CloseHandle(record_);
}

HWND SingleInstance::earlierWindow() const {
  HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, objectName(L"ventana").c_str());
  if (!mapping) return nullptr;
  HWND found = nullptr;
  if (const auto* r = static_cast<const WindowRecord*>(
          MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(WindowRecord)))) {
    const HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(r->window));
    DWORD owner = 0;
    // Still that start's window: a handle may have been given to another since.
    if (IsWindow(window) && GetWindowThreadProcessId(window, &owner) && owner == r->process) {
      found = window;
    }
    UnmapViewOfFile(r);
  }
  CloseHandle(mapping);
  return found;
}

void SingleInstance::recordWindow(HWND window) {
  // The record lives as long as this process holds it.
  record_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                               sizeof(WindowRecord), objectName(L"ventana").c_str());
  if (record_) {
    if (auto* r = static_cast<WindowRecord*>(
            MapViewOfFile(record_, FILE_MAP_WRITE, 0, 0, sizeof(WindowRecord)))) {
      r->window = reinterpret_cast<std::uintptr_t>(window);
      r->process = GetCurrentProcessId();
      UnmapViewOfFile(r);
    }
  }
  release();
}

void SingleInstance::release() {
  if (held_) ReleaseMutex(lock_);
  held_ = false;
}
