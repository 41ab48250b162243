#pragma once
// UTF-8 <-> UTF-16 at the Win32 boundary, and the one UTF-8 decoder of the
// program. The program holds UTF-8 everywhere else.
#include <cstddef>
#include <string>
#include <string_view>

namespace sonarelo {

// One step through UTF-8 text. A malformed sequence is one step of its own:
// the longest start of a well-formed sequence (at least one byte), as the
// Unicode standard recommends and as Windows itself converts.
struct Utf8Step {
  char32_t cp;    // the code point; U+FFFD for a malformed sequence
  size_t length;  // bytes taken, at least 1
  bool valid;
};

// The step that starts at s[i]; i must be inside s.
Utf8Step decodeUtf8(std::string_view s, size_t i);

// Each malformed sequence becomes one U+FFFD; so does each unpaired surrogate.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// Appends one code point (a scalar value) to out as UTF-8.
void appendUtf8(char32_t cp, std::string& out);

}  // namespace sonarelo
