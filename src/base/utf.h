#pragma once
// UTF-8 <-> UTF-16 at the Win32 boundary. The program holds UTF-8 everywhere else.
#include <string>
#include <string_view>

namespace sonarelo {

// Invalid UTF-8 becomes U+FFFD; unpaired surrogates become U+FFFD.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// Appends one code point (a scalar value) to out as UTF-8.
void appendUtf8(char32_t cp, std::string& out);

}  // namespace sonarelo
