#include "gui/taskbar.h"

#include <shobjidl.h>

#include "gui/com_scope.h"

namespace gui {

namespace {

// Runs call on the shell's taskbar list for this thread; false when there is
// none or call fails.
template <class Call>
bool withTaskbarList(Call&& call) {
  ComScope com;
  ITaskbarList3* list = nullptr;
  if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                              IID_PPV_ARGS(&list))) ||
      list == nullptr) {
    return false;
  }
  const bool ok = SUCCEEDED(list->HrInit()) && call(*list);
  list->Release();
  return ok;
}

}  // namespace

bool Taskbar::setProgress(unsigned long long done, unsigned long long total) {
  return withTaskbarList([&](ITaskbarList3& list) {
    return SUCCEEDED(list.SetProgressState(window_, TBPF_NORMAL)) &&
           SUCCEEDED(list.SetProgressValue(window_, done, total));
  });
}

bool Taskbar::clearProgress() {
  return withTaskbarList(
      [&](ITaskbarList3& list) { return SUCCEEDED(list.SetProgressState(window_, TBPF_NOPROGRESS)); });
}

bool Taskbar::flashUnlessForeground() {
  if (GetForegroundWindow() == window_) return false;
  FLASHWINFO flash{};
  flash.cbSize = sizeof flash;
  flash.hwnd = window_;
  flash.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;  // until the window comes to the front
  FlashWindowEx(&flash);
  return true;
}

}  // namespace gui
