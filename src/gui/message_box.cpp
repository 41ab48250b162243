#include "gui/message_box.h"

#include <mutex>
#include <utility>

#include "gui/text.h"

namespace gui {
namespace {

std::mutex& HookMutex() {
  static std::mutex mutex;
  return mutex;
}

MessageBoxHook& Hook() {
  static MessageBoxHook hook;
  return hook;
}

}  // namespace

int MessageBox(HWND owner, std::string_view title, std::string_view text, UINT style) {
  MessageBoxHook hook;
  {
    std::lock_guard lock(HookMutex());
    hook = Hook();
  }
  if (hook) return hook(MessageBoxCall{owner, std::string(title), std::string(text), style});
  return ::MessageBoxW(owner, Widen(text).c_str(), Widen(title).c_str(), style);
}

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
  std::lock_guard lock(HookMutex());
  return std::exchange(Hook(), std::move(hook));
}

}  // namespace gui
