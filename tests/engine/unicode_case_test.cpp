#include "engine/files/unicode_case.h"

#include <gtest/gtest.h>

#include <string>

namespace sonarelo {
namespace {

struct MapCase {
  std::string input;
  std::string lower;  // toLower
  std::string fold;   // foldCase
};

// Where lower-casing and folding agree and where they differ.
const MapCase kMapCases[] = {
    {"", "", ""},
    {"ABC xyz 09 .MP3", "abc xyz 09 .mp3", "abc xyz 09 .mp3"},
    {"ÁÉÍÓÚ Ñ Ü Ç", "áéíóú ñ ü ç", "áéíóú ñ ü ç"},
    {"ÀRBOL ÿ Ÿ", "àrbol ÿ ÿ", "àrbol ÿ ÿ"},
    {"ĀĂĄ", "āăą", "āăą"},  // alternating capital/small pairs
    // Greek: small final sigma is not touched by lower-casing but folds to sigma.
    {"ΟΔΌΣ ς", "οδόσ ς", "οδόσ σ"},
    {"ЁЖИК Ђ", "ёжик ђ", "ёжик ђ"},
    // ß has no simple folding (only the full "ss"); capital ẞ maps to it.
    {"ß ẞ", "ß ß", "ß ß"},
    // Dotted capital I: lower-case "i", but only a Turkic folding, left out here.
    {"İ", "i", "İ"},
    // Kelvin and Ångström signs.
    {"\u212A \u212B", "k å", "k å"},
    // Title-case digraph.
    {"ǅ Ǆ", "ǆ ǆ", "ǆ ǆ"},
    // Cherokee small letters fold to the capitals, the other way round.
    {"Ꭰ ꭰ", "ꭰ ꭰ", "Ꭰ Ꭰ"},
    // Four-byte letters: Deseret, Osage, Adlam.
    {"𐐀𐐧 𐒰 𞤀", "𐐨𐑏 𐓘 𞤢", "𐐨𐑏 𐓘 𞤢"},
    // Letters without case and symbols stay.
    {"日本 ١٢ € ♪", "日本 ١٢ € ♪", "日本 ١٢ € ♪"},
    // Invalid UTF-8 bytes pass through, the text around them is still mapped.
    {"\xFF"
     "A\xC3",
     "\xFF"
     "a\xC3",
     "\xFF"
     "a\xC3"},
    {"\xC0\xAF"
     "B",
     "\xC0\xAF"
     "b",
     "\xC0\xAF"
     "b"},  // overlong
    {"\xED\xA0\x80"
     "Ñ",
     "\xED\xA0\x80"
     "ñ",
     "\xED\xA0\x80"
     "ñ"},  // surrogate
    {"\xF4\x90\x80\x80"
     "Z",
     "\xF4\x90\x80\x80"
     "z",
     "\xF4\x90\x80\x80"
     "z"},                                             // past U+10FFFF
    {"\x80\xC3\x81", "\x80\xC3\xA1", "\x80\xC3\xA1"},  // stray continuation, then "Á"
    // An unpaired surrogate of a Windows name (WTF-8) is itself, whatever the case around it.
    {"\xED\xA0\x80"
     "\xC3\x81",
     "\xED\xA0\x80"
     "\xC3\xA1",
     "\xED\xA0\x80"
     "\xC3\xA1"},
};

TEST(UnicodeCase, LowerAndFold) {
  for (const MapCase& c : kMapCases) {
    EXPECT_EQ(toLower(c.input), c.lower) << c.input;
    EXPECT_EQ(foldCase(c.input), c.fold) << c.input;
  }
}

struct FoldCase {
  std::string a;
  std::string b;
  bool equal;
};

const FoldCase kFoldCases[] = {
    {"Nivelados", "NIVELADOS", true},
    {"Nivelados", "nivelados", true},
    {"Nivelados", "NiVeLaDoS", true},
    {"Nivelados", "Nivelado", false},
    {"Nivelados", "Nivelados ", false},
    {"Nivelados", "Nivelādos", false},
    {"ÁRBOL", "árbol", true},
    {"ÁRBOL", "arbol", false},
    {"ΣΟΦΟΣ", "σοφος", true},
    {"ΣΟΦΟΣ", "σοφoς", false},  // Latin o
    {"σ", "ς", true},
    {"ß", "SS", false},  // full folding only
    {"ß", "ẞ", true},
    {"МОСКВА", "москва", true},
    {"𐐀𐐁", "𐐨𐐩", true},
    {"𐐀", "𐐩", false},
    {"K", "\u212A", true},  // Kelvin sign
    {"İ", "i", false},
    {"", "", true},
    {"a", "", false},
    {"\xFF", "\xFF", true},
    {"\xFF", "\xFE", false},
    {"\xC3", "\xC3\x81", false},  // truncated against complete
    // Unpaired surrogates of Windows names: each is only itself, never U+FFFD.
    {"A\xED\xA0\x80.mp3", "a\xED\xA0\x80.MP3", true},
    {"a\xED\xA0\x80.mp3", "a\xEF\xBF\xBD.mp3", false},
    {"a\xED\xA0\x80", "a\xED\xA0\x81", false},
    {"\xED\xB0\x80", "\xED\xA0\x80", false},  // a low one and a high one
};

TEST(UnicodeCase, EqualFold) {
  for (const FoldCase& c : kFoldCases) {
    EXPECT_EQ(equalFold(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(equalFold(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}

std::string utf8(char32_t cp) {
  if (cp < 0x80) return std::string(1, static_cast<char>(cp));
  if (cp < 0x800) {
    return {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
  }
  if (cp < 0x10000) {
    return {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
            static_cast<char>(0x80 | (cp & 0x3F))};
  }
  return {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
          static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
}

// Over every code point: folding a folded letter changes nothing, a letter
// equals its folding, and mapped text is still valid UTF-8 of one code point
// (catches tables with a wrong stride or delta).
TEST(UnicodeCase, EveryCodePoint) {
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const std::string s = utf8(cp);
    const std::string folded = foldCase(s);
    ASSERT_EQ(foldCase(folded), folded) << std::hex << static_cast<unsigned>(cp);
    ASSERT_TRUE(equalFold(s, folded)) << std::hex << static_cast<unsigned>(cp);
    const std::string lower = toLower(s);
    ASSERT_TRUE(lower.size() >= 1 && lower.size() <= 4 && toLower(lower) == lower)
        << std::hex << static_cast<unsigned>(cp);
  }
}

}  // namespace
}  // namespace sonarelo
