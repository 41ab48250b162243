/*
 * Looks up newer user32 functions by name and falls back to older calls when a name is missing.
 * Except at start-up, each lookup is done once and kept in a static.
 */
#include "gui/dpi.h"

#include <cmath>

#include "gui/handles.h"

namespace gui {
namespace {

HMODULE User32() {
  static const HMODULE module = GetModuleHandleW(L"user32.dll");
  return module;
}

// F must match the function's real signature and calling convention, as nothing checks it. A
// missing function gives null, which the callers test.
template <class F>
F Lookup(const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(User32(), name)));
}

}  // namespace

void EnablePerMonitorDpiAwareness() {
  using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
  if (const auto set = Lookup<SetContext>("SetProcessDpiAwarenessContext")) {
    // v2 first; systems without it (and Wine) take v1.
    if (set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) return;
    if (set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE)) return;
    if (GetLastError() == ERROR_ACCESS_DENIED) return;  // the manifest has set it already
  }
  using SetAware = BOOL(WINAPI*)();
  if (const auto set = Lookup<SetAware>("SetProcessDPIAware")) set();
}

int DpiForWindow(HWND window) {
  using GetForWindow = UINT(WINAPI*)(HWND);
  static const auto get = Lookup<GetForWindow>("GetDpiForWindow");
  if (get && window) {
    // GetDpiForWindow returns 0 for an invalid window, which then gets the screen's DPI.
    if (const UINT dpi = get(window)) return static_cast<int>(dpi);
  }
  const WindowDc screen(nullptr);
  const int dpi = GetDeviceCaps(screen.get(), LOGPIXELSX);
  return dpi > 0 ? dpi : kBaseDpi;
}

int ScaleToDpi(double units, int dpi) {
  // units makes the product a double, so the fraction survives until rounding: 1.5 at 120 DPI is
  // 1.875, giving 2.
  return static_cast<int>(std::lround(units * dpi / kBaseDpi));
}

int SystemMetricForDpi(int index, int dpi) {
  using GetMetric = int(WINAPI*)(int, UINT);
  static const auto get = Lookup<GetMetric>("GetSystemMetricsForDpi");
  if (get) return get(index, static_cast<UINT>(dpi));
  // The plain metric is in system DPI: 16 at a system DPI of 96 becomes 24 for 144.
  return MulDiv(GetSystemMetrics(index), dpi, DpiForWindow(nullptr));
}

SIZE OuterSizeForClient(SIZE client, DWORD style, DWORD exStyle, int dpi) {
  using Adjust = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
  static const auto adjust = Lookup<Adjust>("AdjustWindowRectExForDpi");
  RECT rect{0, 0, client.cx, client.cy};
  if (!adjust || !adjust(&rect, style, FALSE, exStyle, static_cast<UINT>(dpi))) {
    // Starts again from the client size, whatever the failed call left in rect.
    rect = RECT{0, 0, client.cx, client.cy};
    AdjustWindowRectEx(&rect, style, FALSE, exStyle);
  }
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace gui
