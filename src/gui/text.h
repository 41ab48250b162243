#pragma once
// UTF-8 <-> UTF-16 at the Win32 boundary; the widget API speaks UTF-8 only.
// The conversion is the base layer's (base/utf.h); these are its names here.
#include <string>
#include <string_view>

#include "base/utf.h"

namespace gui {

// Each malformed UTF-8 sequence and each unpaired surrogate becomes U+FFFD.
inline std::wstring Widen(std::string_view utf8) {
  return sonarelo::widen(utf8);
}
inline std::string Narrow(std::wstring_view utf16) {
  return sonarelo::narrow(utf16);
}

}  // namespace gui
