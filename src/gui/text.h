#pragma once
// UTF-8 <-> UTF-16 at the Win32 boundary; the widget API speaks UTF-8 only.
// The conversion is the base layer's (base/utf.h); these are its names here.
#include <string>
#include <string_view>

#include "base/utf.h"

namespace gui {

// Text to show: each malformed UTF-8 sequence and each unpaired surrogate
// becomes U+FFFD. A path handed to the system goes through sonarelo::widen,
// which keeps every name as it is.
inline std::wstring Widen(std::string_view utf8) {
  return sonarelo::widenShown(utf8);
}
// Exact for any UTF-16 (sonarelo::narrow), so a name the system gives comes
// back whole.
inline std::string Narrow(std::wstring_view utf16) {
  return sonarelo::narrow(utf16);
}

}  // namespace gui
