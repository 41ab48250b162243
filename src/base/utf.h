#pragma once
// UTF-8 <-> UTF-16 at the Win32 boundary, and the one UTF-8 decoder of the
// program. The program holds UTF-8 everywhere else (WTF-8, see narrow).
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

// The program's strings hold WTF-8: standard UTF-8, and each unpaired UTF-16
// surrogate (which a Windows name may hold) in the three-byte form UTF-8
// would give its code point (ED A0..BF 80..BF), which no UTF-8 text holds.
// So every Windows name comes back from narrow as it was, and is never
// mistaken for another name (one with U+FFFD in its place, say).
//
// The unpaired surrogate whose form starts at s[i], or 0 when there is none.
char16_t surrogateAt(std::string_view s, size_t i);
// True when s holds the form of an unpaired surrogate anywhere.
bool holdsSurrogate(std::string_view s);

// Exact for any UTF-16, unpaired surrogates included: widen(narrow(w)) == w.
std::string narrow(std::wstring_view utf16);
// Each surrogate's form becomes that surrogate again; each other malformed
// sequence becomes one U+FFFD.
std::wstring widen(std::string_view wtf8);
// For text shown to the user (a window, a console): as widen, but each
// unpaired surrogate becomes U+FFFD as well, which every font can draw.
std::wstring widenShown(std::string_view wtf8);

// Appends one code point (a scalar value) to out as UTF-8.
void appendUtf8(char32_t cp, std::string& out);

}  // namespace sonarelo
