// The base layer's UTF-8 decoder and the conversions built on it.
#include "base/utf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/printable.h"

namespace sonarelo {
namespace {

std::wstring units(std::initializer_list<unsigned> u) {
  std::wstring w;
  for (unsigned c : u) w.push_back(static_cast<wchar_t>(c));
  return w;
}

struct WidenCase {
  std::string utf8;
  std::wstring utf16;
};

// Each malformed sequence is one U+FFFD: the longest start of a well-formed
// sequence, or a single byte that starts none.
const WidenCase kWidenCases[] = {
    {"", L""},
    {"Nivelados.mp3", L"Nivelados.mp3"},
    {"canción", units({'c', 'a', 'n', 'c', 'i', 0xF3, 'n'})},
    {"\xE2\x82\xAC", units({0x20AC})},                              // three bytes
    {"\xF0\x9F\x8E\xB5", units({0xD83C, 0xDFB5})},                  // four bytes: a surrogate pair
    {"\xF4\x8F\xBF\xBF", units({0xDBFF, 0xDFFF})},                  // the last code point
    {"\xFF", units({0xFFFD})},                                      // never a lead byte
    {"\x80", units({0xFFFD})},                                      // stray continuation
    {"\xC0\xAF", units({0xFFFD, 0xFFFD})},                          // overlong lead, then a stray
    {"\xE0\x80\x80", units({0xFFFD, 0xFFFD, 0xFFFD})},              // overlong at the second byte
    {"\xED\x9F\xBF", units({0xD7FF})},                              // the last before them
    {"\xF4\x90\x80\x80", units({0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD})},  // past U+10FFFF
    {"\xE2\x82", units({0xFFFD})},                                  // cut short at the end
    {"\xE2\x82"
     "A",
     units({0xFFFD, 'A'})},  // cut short by a letter
    {"\xF0\x9F\x8E"
     "\xC3\xA1",
     units({0xFFFD, 0xE1})},  // cut short by a whole sequence
};

TEST(Utf, WidenDecodesEachMalformedSequenceAsOneReplacement) {
  for (const WidenCase& c : kWidenCases) EXPECT_EQ(widen(c.utf8), c.utf16) << c.utf8;
}

TEST(Utf, DecodingStepsCoverTheTextWithoutOverlap) {
  // The steps decodeUtf8 takes: the code point and the bytes of each.
  const struct {
    std::string text;
    std::vector<Utf8Step> steps;
  } cases[] = {
      {"a\xC3\xB1", {{'a', 1, true}, {0xF1, 2, true}}},
      {"\xF0\x9F\x8E"
       "a",
       {{0xFFFD, 3, false}, {'a', 1, true}}},
      {"\xC0\xAF", {{0xFFFD, 1, false}, {0xFFFD, 1, false}}},
      {"\xF0\x9F\x8E\xB5", {{0x1F3B5, 4, true}}},
  };
  for (const auto& c : cases) {
    std::vector<Utf8Step> got;
    for (size_t i = 0; i < c.text.size(); i += got.back().length) {
      got.push_back(decodeUtf8(c.text, i));
    }
    ASSERT_EQ(got.size(), c.steps.size()) << c.text;
    for (size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].cp, c.steps[k].cp) << c.text << " step " << k;
      EXPECT_EQ(got[k].length, c.steps[k].length) << c.text << " step " << k;
      EXPECT_EQ(got[k].valid, c.steps[k].valid) << c.text << " step " << k;
    }
  }
}

// Any UTF-16 a Windows name holds comes back whole: an unpaired surrogate is
// kept as its own three bytes (WTF-8), never as U+FFFD, which would be the
// name of another file. Shown to the user, it is U+FFFD.
TEST(Utf, NarrowAndWidenKeepEveryWindowsName) {
  const struct {
    const char* name;
    std::wstring utf16;
    std::string wtf8;
    std::wstring shown;
  } cases[] = {
      {"empty", L"", "", L""},
      {"accent", units({'c', 0xF3}), "c\xC3\xB3", units({'c', 0xF3})},
      {"pair", units({0xD83C, 0xDFB5}), "\xF0\x9F\x8E\xB5", units({0xD83C, 0xDFB5})},
      {"lone high at the end", units({'a', 0xD83C}), "a\xED\xA0\xBC", units({'a', 0xFFFD})},
      {"lone high before a letter", units({0xD800, 'A'}),
       "\xED\xA0\x80"
       "A",
       units({0xFFFD, 'A'})},
      {"lone low", units({0xDFFF}), "\xED\xBF\xBF", units({0xFFFD})},
      {"the pair reversed", units({0xDFB5, 0xD83C}), "\xED\xBE\xB5\xED\xA0\xBC",
       units({0xFFFD, 0xFFFD})},
      {"two highs, then a pair", units({0xDBFF, 0xD83C, 0xDFB5}), "\xED\xAF\xBF\xF0\x9F\x8E\xB5",
       units({0xFFFD, 0xD83C, 0xDFB5})},
      {"the replacement itself", units({0xFFFD}), "\xEF\xBF\xBD", units({0xFFFD})},
      {"mixed", units({'x', 0xDC00, 0xF1, 0xD83C, 0xDFB5, 0xD800, '.', 'm'}),
       "x\xED\xB0\x80\xC3\xB1\xF0\x9F\x8E\xB5\xED\xA0\x80.m",
       units({'x', 0xFFFD, 0xF1, 0xD83C, 0xDFB5, 0xFFFD, '.', 'm'})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(narrow(c.utf16), c.wtf8);
    EXPECT_EQ(widen(c.wtf8), c.utf16);
    EXPECT_EQ(widenShown(c.wtf8), c.shown);
    EXPECT_EQ(holdsSurrogate(c.wtf8), c.shown != c.utf16);
  }
  // A lone surrogate and U+FFFD in the same place stay two names.
  EXPECT_NE(narrow(units({'a', 0xD800})), narrow(units({'a', 0xFFFD})));
  // Valid text goes through both ways unchanged.
  for (const WidenCase& c : kWidenCases) {
    if (c.utf16.find(static_cast<wchar_t>(0xFFFD)) == std::wstring::npos) {
      EXPECT_EQ(narrow(widen(c.utf8)), c.utf8) << c.utf8;
    }
  }
}

// Hostile names as a terminal or a log would get them: no control character
// gets through, every other character does.
TEST(Utf, PrintableSpellsOutControlCharactersOnly) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"canción ñandú 🎵 €.mp3", "canción ñandú 🎵 €.mp3"},
      {"C:\\Música\\a.mp3", "C:\\Música\\a.mp3"},
      {"\x1b[2Jborrado.mp3", "\\x1b[2Jborrado.mp3"},
      {"dos\nlíneas\r\t.mp3", "dos\\x0alíneas\\x0d\\x09.mp3"},
      {std::string("nul\0.mp3", 8), "nul\\x00.mp3"},
      {"\x07\x7f", "\\x07\\x7f"},
      {"\xC2\x9BJ", "\\u009bJ"},              // C1 CSI, as UTF-8
      {"\xC2\x85", "\\u0085"},                // C1 NEL
      {"\xC2\xA0", "\xC2\xA0"},               // no-break space: not a control
      {"\x9BJ", "\\x9bJ"},                    // a lone byte that 8-bit terminals take as CSI
      {"caf\xE9.mp3", "caf\\xe9.mp3"},        // Latin-1, not UTF-8
      {"\xE2\x82", "\\xe2\\x82"},             // a sequence cut short
      {"a\xED\xA0\x80.mp3", "a\\ud800.mp3"},  // an unpaired surrogate of a Windows name
      {"\xED\xBF\xBF\xED\x9F", "\\udfff\\xed\\x9f"},
  };
  for (const auto& c : cases) EXPECT_EQ(printable(c.in), c.out) << c.out;
}

}  // namespace
}  // namespace sonarelo
