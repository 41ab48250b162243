#pragma once
// Creation of windows and resources can fail; callers get the reason as text.
#include <windows.h>

#include <expected>
#include <string>
#include <string_view>

namespace gui {

template <class T>
using Result = std::expected<T, std::string>;

// "<what> failed (error N: system message)" for the calling thread's last error.
std::string LastErrorText(std::string_view what, DWORD error = GetLastError());

// The same for a COM result.
std::string HresultText(std::string_view what, HRESULT hr);

}  // namespace gui
