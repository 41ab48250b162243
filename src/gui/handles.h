#pragma once
// Move-only owners for the Win32 and COM handles the widgets hold.
// clang-format off
#include <windows.h>  // first: the other Win32 headers build on it
#include <unknwn.h>
// clang-format on

#include <utility>

#include "base/unique_handle.h"

namespace gui {

// Owners built on the one owner template (base/unique_handle.h).
using UniqueFont = sonarelo::UniqueAny<HFONT, &DeleteObject>;
using UniqueBrush = sonarelo::UniqueAny<HBRUSH, &DeleteObject>;
using UniqueBitmap = sonarelo::UniqueAny<HBITMAP, &DeleteObject>;
using UniqueIcon = sonarelo::UniqueAny<HICON, &DestroyIcon>;
using UniqueWindow = sonarelo::UniqueAny<HWND, &DestroyWindow>;
using UniqueMemoryDc = sonarelo::UniqueAny<HDC, &DeleteDC>;

// A window's device context, released on scope exit.
class WindowDc {
 public:
  explicit WindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  ~WindowDc() {
    if (dc_) ReleaseDC(window_, dc_);
  }
  HDC get() const { return dc_; }

 private:
  HWND window_;
  HDC dc_;
};

// A window's painting in WM_PAINT: BeginPaint here, EndPaint on scope exit.
class PaintDc {
 public:
  explicit PaintDc(HWND window) : window_(window), dc_(BeginPaint(window, &paint_)) {}
  PaintDc(const PaintDc&) = delete;
  PaintDc& operator=(const PaintDc&) = delete;
  ~PaintDc() { EndPaint(window_, &paint_); }
  HDC get() const { return dc_; }

 private:
  HWND window_;
  PAINTSTRUCT paint_{};
  HDC dc_;
};

// Selects a GDI object into a DC and restores the previous one on scope exit.
class SelectedObject {
 public:
  SelectedObject(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
  SelectedObject(const SelectedObject&) = delete;
  SelectedObject& operator=(const SelectedObject&) = delete;
  ~SelectedObject() { SelectObject(dc_, previous_); }

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

// Owns one reference to a COM object.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      reset();
      ptr_ = std::exchange(other.ptr_, nullptr);
    }
    return *this;
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() { reset(); }

  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  // For out-parameters of COM calls; drops any object held before.
  T** put() {
    reset();
    return &ptr_;
  }
  void reset() {
    if (ptr_) std::exchange(ptr_, nullptr)->Release();
  }

 private:
  T* ptr_ = nullptr;
};

}  // namespace gui
