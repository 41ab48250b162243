#pragma once
// Every message box of the program goes through gui::MessageBox, so tests can answer
// them through a hook instead of a real window.
// (windows.h maps the name MessageBox to MessageBoxW; ours follows it consistently.)
#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

namespace gui {

struct MessageBoxCall {
  HWND owner = nullptr;
  std::string title;
  std::string text;
  UINT style = 0;
};

using MessageBoxHook = std::function<int(const MessageBoxCall&)>;

// Shows the box (or asks the hook) and returns the button pressed (IDOK, IDYES, ...).
int MessageBox(HWND owner, std::string_view title, std::string_view text, UINT style);

// Installs a hook answering every message box instead (none restores real boxes);
// returns the hook it replaces.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

}  // namespace gui
