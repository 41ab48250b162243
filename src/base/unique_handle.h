#pragma once
// The one owner of handles: a move-only value that holds a handle and closes it
// with its kind's own function when it goes. Each kind names the value that
// means "no handle": null for most (events, processes, jobs, windows, GDI
// objects, memory), INVALID_HANDLE_VALUE for what CreateFile, CreateNamedPipe
// and FindFirstFile give. A new kind is one line:
//   using UniqueFindHandle = UniqueAny<HANDLE, &FindClose, invalidHandleValue>;
#include <utility>

#ifdef _WIN32
#include <windows.h>
#endif

namespace sonarelo {

template <class T>
constexpr T nullHandle() {
  return T{};
}

template <class T, auto Close, T (*None)() = nullHandle<T>>
class UniqueAny {
 public:
  UniqueAny() = default;
  explicit UniqueAny(T handle) : handle_(handle) {}
  UniqueAny(UniqueAny&& other) noexcept : handle_(other.release()) {}
  UniqueAny& operator=(UniqueAny&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueAny(const UniqueAny&) = delete;
  UniqueAny& operator=(const UniqueAny&) = delete;
  ~UniqueAny() { reset(); }

  T get() const { return handle_; }
  explicit operator bool() const { return handle_ != None(); }
  // Gives the handle up without closing it.
  T release() { return std::exchange(handle_, None()); }
  // Closes the handle held (if any) and holds this one.
  void reset(T handle = None()) {
    if (T old = std::exchange(handle_, handle); old != None()) Close(old);
  }

 private:
  T handle_ = None();
};

#ifdef _WIN32
inline HANDLE invalidHandleValue() {
  return INVALID_HANDLE_VALUE;
}

// Files, pipes and devices (CreateFileW, CreateNamedPipeW).
using UniqueFileHandle = UniqueAny<HANDLE, &CloseHandle, invalidHandleValue>;
// Processes, threads, events and jobs: null when missing.
using UniqueKernelHandle = UniqueAny<HANDLE, &CloseHandle>;
// A directory listing (FindFirstFileW).
using UniqueFindHandle = UniqueAny<HANDLE, &FindClose, invalidHandleValue>;
// Memory the system allocated for us with LocalAlloc (FormatMessageW, CommandLineToArgvW).
template <class T>
using UniqueLocalMemory = UniqueAny<T, &LocalFree>;
#endif

}  // namespace sonarelo
