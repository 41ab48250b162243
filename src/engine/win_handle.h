/*
 * Closes a Win32 handle when its owner is destroyed, reset or assigned over. A move leaves the
 * source holding the failure value of its traits, so a single owner does the closing.
 */
#pragma once
#ifdef _WIN32
#include <windows.h>

#include <utility>

namespace sonarelo {

// Move-only owner of a kernel handle. Traits::invalid() is the handle kind's
// own failure value: INVALID_HANDLE_VALUE for files and pipes, null otherwise.
struct FileHandleTraits {
  static HANDLE invalid() { return INVALID_HANDLE_VALUE; }
};
struct KernelHandleTraits {
  static HANDLE invalid() { return nullptr; }
};

template <class Traits>
class UniqueHandle {
  static HANDLE Invalid() { return Traits::invalid(); }

 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE h) : h_(h) {}
  UniqueHandle(UniqueHandle&& o) noexcept : h_(std::exchange(o.h_, Invalid())) {}
  UniqueHandle& operator=(UniqueHandle&& o) noexcept {
    // Moving an owner onto itself would otherwise close the handle and leave the owner empty.
    if (this != &o) {
      reset();
      h_ = std::exchange(o.h_, Invalid());
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  HANDLE get() const { return h_; }
  // Null counts as empty for files too, not just the traits' own failure value.
  explicit operator bool() const { return h_ != Invalid() && h_ != nullptr; }
  void reset(HANDLE h = Traits::invalid()) {
    // h must not be the handle already held: it would be closed and then stored.
    if (h_ != Invalid() && h_ != nullptr) CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = Traits::invalid();
};

using UniqueFileHandle = UniqueHandle<FileHandleTraits>;
using UniqueKernelHandle = UniqueHandle<KernelHandleTraits>;

}  // namespace sonarelo
#endif
