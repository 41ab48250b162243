#include "engine/files/unicode_case.h"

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

#include "engine/files/unicode_tables.inc"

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

template <typename Map>
std::string mapText(std::string_view s, Map map) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const Utf8Step u = decodeUtf8(s, i);
    if (u.valid) {
      appendUtf8(map(u.cp), out);
    } else {
      out.append(s.substr(i, u.length));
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
  // Step by step, without building the folded texts. Invalid bytes match only
  // the same invalid bytes.
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const Utf8Step ua = decodeUtf8(a, i);
    const Utf8Step ub = decodeUtf8(b, j);
    if (ua.valid != ub.valid) return false;
    if (ua.valid ? foldOne(ua.cp) != foldOne(ub.cp)
                 : a.substr(i, ua.length) != b.substr(j, ub.length)) {
      return false;
    }
    i += ua.length;
    j += ub.length;
  }
  return i == a.size() && j == b.size();
}

}  // namespace sonarelo
