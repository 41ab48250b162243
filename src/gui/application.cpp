/*
 * Prepares the GUI in a fixed order and hands back a movable owner whose ole_ flag says who must
 * call OleUninitialize. The message loop is separate and holds no state of its own.
 */
#include "gui/application.h"

#include <commctrl.h>
#include <ole2.h>

#include <utility>

#include "gui/dpi.h"

namespace gui {

Result<Application> Application::Start() {
  // First, because awareness has to be settled before any window exists.
  EnablePerMonitorDpiAwareness();
  Application application;
  const HRESULT ole = OleInitialize(nullptr);
  if (FAILED(ole)) return std::unexpected(HresultText("OleInitialize", ole));
  // Set only after success: a failed OleInitialize must not be balanced, while a later failure
  // here is balanced by the destructor.
  application.ole_ = true;
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES | ICC_BAR_CLASSES | ICC_PROGRESS_CLASS |
                   ICC_LISTVIEW_CLASSES;
  if (!InitCommonControlsEx(&controls)) {
    return std::unexpected(LastErrorText("InitCommonControlsEx"));
  }
  return application;
}

Application::Application(Application&& other) noexcept : ole_(std::exchange(other.ole_, false)) {}

Application& Application::operator=(Application&& other) noexcept {
  if (this != &other) {
    if (ole_) OleUninitialize();
    ole_ = std::exchange(other.ole_, false);
  }
  return *this;
}

Application::~Application() {
  if (ole_) OleUninitialize();
}

int RunMessageLoop(HWND dialogWindow) {
  MSG message{};
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(message.wParam);
    // GetMessageW reports an error as -1, which a plain truth test would take for a message.
    if (got == -1) return -1;
    if (dialogWindow && IsWindow(dialogWindow) && IsDialogMessageW(dialogWindow, &message)) {
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace gui
