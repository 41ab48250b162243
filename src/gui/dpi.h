#pragma once
// DPI helpers. Layout units are 1/96 inch; pixels follow the window's DPI. The Win10
// per-monitor functions are looked up at run time so older systems fall back to the
// system-wide DPI.
#include <windows.h>

namespace gui {

inline constexpr int kBaseDpi = 96;

// Asks for per-monitor (v2 when the system knows it) DPI awareness for the process.
void EnablePerMonitorDpiAwareness();

int DpiForWindow(HWND window);

// Layout units to pixels at a DPI.
inline int ScaleToDpi(int units, int dpi) {
  return MulDiv(units, dpi, kBaseDpi);
}
int ScaleToDpi(double units, int dpi);

int SystemMetricForDpi(int index, int dpi);

// Outer size for a client size, as AdjustWindowRectExForDpi computes it (no menu).
SIZE OuterSizeForClient(SIZE client, DWORD style, DWORD exStyle, int dpi);

}  // namespace gui
