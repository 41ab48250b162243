#pragma once
// What the GUI thread needs before making windows: per-monitor DPI awareness, COM in a
// single-threaded apartment (dialogs, WIC), the common controls. Kept alive while the
// program runs.
#include <windows.h>

#include "gui/result.h"

namespace gui {

class Application {
 public:
  [[nodiscard]] static Result<Application> Start();
  Application(Application&& other) noexcept;
  Application& operator=(Application&& other) noexcept;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;
  ~Application();

 private:
  Application() = default;
  bool ole_ = false;
};

// Dispatches messages until WM_QUIT; keyboard navigation (Tab) for `dialogWindow`.
// Returns the exit code carried by WM_QUIT.
int RunMessageLoop(HWND dialogWindow = nullptr);

}  // namespace gui
