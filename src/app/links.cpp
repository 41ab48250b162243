#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>

#include "app/links.h"
#include "base/utf.h"

void openURL(const std::string& address) {
  ShellExecuteW(nullptr, L"open", sonarelo::widen(address).c_str(), nullptr, nullptr,
                SW_SHOWNORMAL);
}

std::function<void(const gui::MouseEvent&)> webLink(const std::string& address) {
  return [address](const gui::MouseEvent&) { openURL(address); };
}
