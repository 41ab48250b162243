#include "gui/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace gui {

std::string FormatNumber(double value, int decimals) {
  decimals = std::clamp(decimals, 0, 15);
  if (decimals == 0) value = std::nearbyint(value);  // default rounding: ties to even
  char buffer[400];
  const auto written =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  std::string text(buffer, written.ptr);
  if (text.starts_with('-') &&
      std::all_of(text.begin() + 1, text.end(), [](char c) { return c == '0' || c == '.'; })) {
    text.erase(0, 1);
  }
  return text;
}

std::optional<double> ParseNumber(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  std::string number(text);
  if (number.starts_with('+')) number.erase(0, 1);
  std::replace(number.begin(), number.end(), ',', '.');
  if (number.empty() || number.starts_with('+')) return std::nullopt;
  double value = 0;
  const char* end = number.data() + number.size();
  const auto parsed = std::from_chars(number.data(), end, value, std::chars_format::fixed);
  if (parsed.ec != std::errc{} || parsed.ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace gui
