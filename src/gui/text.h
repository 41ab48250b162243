#pragma once
// UTF-8 <-> UTF-16 at the Win32 boundary; the widget API speaks UTF-8 only.
#include <string>
#include <string_view>

namespace gui {

// Invalid UTF-8 and unpaired surrogates become U+FFFD.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

}  // namespace gui
