#pragma once
// Paths handed from one start of a program to the window of an earlier one
// (WM_COPYDATA): the sender packs them, the window unpacks what it receives.
// clang-format off
#include <windows.h>
// clang-format on

#include <optional>
#include <string>
#include <vector>

namespace gui {

// Sends paths to window (the main window of an earlier start, same user) and
// waits at most timeoutMs for it to take them. True when it did.
bool handOverPaths(HWND window, const std::vector<std::string>& paths, UINT timeoutMs = 60000);

// The paths in a WM_COPYDATA that handOverPaths sent; none for any other data
// (another tag, an odd size, text not ended as packed, more than a program's
// start can carry).
std::optional<std::vector<std::string>> handedOverPaths(const COPYDATASTRUCT& data);

}  // namespace gui
