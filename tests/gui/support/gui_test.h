#pragma once
// Shared pieces of the widget tests: one Application for the test program, windows made
// fresh for each test, message pumping, and reading back what a window draws.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "gui/main_window.h"
#include "gui/result.h"

namespace gui_test {

// Hidden main window at its initial size; throws (failing the test) if it cannot be made.
std::unique_ptr<gui::MainWindow> MakeWindow(gui::WindowOptions options = {});

// The widget a Box made, or a test failure carrying the reason.
template <class T>
T& Made(gui::Result<T*> made) {
  if (!made) throw std::runtime_error("could not make a widget: " + made.error().message);
  return **made;
}

// Dispatches every message waiting for this thread.
void PumpMessages();
// Dispatches messages until `done` holds; false if it never did (a hang guard only).
bool PumpUntil(const std::function<bool()>& done);

// What a window paints into its client area (WM_PRINTCLIENT), as 0x00RRGGBB pixels.
struct Capture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  int count(uint32_t rgb) const;
};
Capture CaptureClient(HWND window);

uint32_t Rgb(COLORREF color);
uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b);

// Makes a window of this thread the active one, as a user bringing it to the front
// does. Other test programs running at the same time take the display's focus when they
// show their windows, and Wine then deactivates ours.
void Activate(HWND window);

// Window rectangle of a child in its parent's client coordinates.
RECT ChildRect(HWND child);

// Acts on the first dialog this thread shows, from a timer that the dialog's own message
// loop runs, once ready (when given) says the dialog has settled, or after a few
// seconds regardless. Dialogs still open a few ticks later (an error box, a dialog that
// ignored the action) are cancelled and counted, so a failing test cannot hang.
class DialogUser {
 public:
  explicit DialogUser(std::function<void(HWND)> act, std::function<bool(HWND)> ready = {});
  DialogUser(const DialogUser&) = delete;
  DialogUser& operator=(const DialogUser&) = delete;
  ~DialogUser();
  bool acted() const { return acted_; }
  int leftOpen() const { return leftOpen_; }

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);

  static inline DialogUser* current_ = nullptr;
  std::function<void(HWND)> act_;
  std::function<bool(HWND)> ready_;
  int ticksWaiting_ = 0;
  UINT_PTR timer_ = 0;
  bool acted_ = false;
  int ticksAfter_ = 0;
  int leftOpen_ = 0;
};

}  // namespace gui_test
