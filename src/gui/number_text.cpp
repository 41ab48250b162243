/*
 * Turns typed text into a double: a copy is trimmed and normalized, then accepted only if
 * std::from_chars consumes all of it.
 */
#include "gui/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/trim.h"

namespace gui {

std::optional<double> ParseNumber(std::string_view text) {
  std::string number(sonarelo::trimSpace(text));
  if (number.starts_with('+')) number.erase(0, 1);
  std::replace(number.begin(), number.end(), ',', '.');
  if (number.empty() || number.starts_with('+')) return std::nullopt;
  double value = 0;
  const char* end = number.data() + number.size();
  const auto parsed = std::from_chars(number.data(), end, value, std::chars_format::fixed);
  // "1,000.5" has become "1.000.5" here; parsing stops at the second dot, so the end check rejects
  // it. from_chars also accepts "inf" and "nan", hence isfinite.
  if (parsed.ec != std::errc{} || parsed.ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace gui
