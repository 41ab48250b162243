#pragma once
// Unicode case mapping from tables generated from the Unicode data files
// (tools/gen_unicode_tables.py). Input and output are UTF-8; invalid bytes are
// kept as they are.
#include <string>
#include <string_view>

namespace sonarelo {

// Lower-casing over the whole of Unicode, code point by code point
// (the simple lower-case mapping of UnicodeData.txt).
std::string toLower(std::string_view s);

// Simple case folding (CaseFolding.txt, statuses C and S).
std::string foldCase(std::string_view s);

// True when the two texts are equal under simple case folding.
bool equalFold(std::string_view a, std::string_view b);

}  // namespace sonarelo
