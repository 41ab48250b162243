#include "engine/unicode_case.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "base/utf.h"

namespace sonarelo {

namespace {

struct CaseRun {
  char32_t first;
  char32_t last;
  uint8_t stride;
  int32_t delta;
};

#include "engine/unicode_tables.inc"

template <size_t N>
char32_t mapWith(const CaseRun (&runs)[N], char32_t cp) {
  // The last run starting at or before cp is the only one that can hold it.
  const auto* it = std::upper_bound(std::begin(runs), std::end(runs), cp,
                                    [](char32_t c, const CaseRun& r) { return c < r.first; });
  if (it == std::begin(runs)) return cp;
  --it;
  if (cp > it->last || (cp - it->first) % it->stride != 0) return cp;
  return static_cast<char32_t>(static_cast<int32_t>(cp) + it->delta);
}

char32_t lowerOne(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  return mapWith(kLowerRuns, cp);
}

char32_t foldOne(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  return mapWith(kFoldRuns, cp);
}

// One step through UTF-8 text: a code point, or a single byte that does not
// start a valid sequence (kept as it is).
struct Unit {
  char32_t cp;    // the code point when valid
  size_t length;  // bytes consumed
  bool valid;
};

Unit decode(std::string_view s, size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1, true};
  size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1Fu, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0Fu, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07u, min = 0x10000;
  } else {
    return {0, 1, false};
  }
  if (i + len > s.size()) return {0, 1, false};
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return {0, 1, false};
    cp = (cp << 6) | (b & 0x3Fu);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 1, false};
  return {cp, len, true};
}

template <typename Map>
std::string mapText(std::string_view s, Map map) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const Unit u = decode(s, i);
    if (u.valid) {
      appendUtf8(map(u.cp), out);
    } else {
      out.push_back(s[i]);
    }
    i += u.length;
  }
  return out;
}

}  // namespace

std::string toLower(std::string_view s) {
  return mapText(s, lowerOne);
}

std::string foldCase(std::string_view s) {
  return mapText(s, foldOne);
}

bool equalFold(std::string_view a, std::string_view b) {
  // Unit by unit, without building the folded texts. Invalid bytes match only
  // the same invalid byte.
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const Unit ua = decode(a, i);
    const Unit ub = decode(b, j);
    if (ua.valid != ub.valid) return false;
    if (ua.valid ? foldOne(ua.cp) != foldOne(ub.cp) : a[i] != b[j]) return false;
    i += ua.length;
    j += ub.length;
  }
  return i == a.size() && j == b.size();
}

}  // namespace sonarelo
