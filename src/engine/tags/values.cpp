// The loudness values as text: ReplayGain's gains and peaks, iTunes'
// normalization numbers.
#include <charconv>
#include <cmath>

#include "base/numfmt.h"
#include "engine/tags/loudness_tags.h"

namespace sonarelo::tags {

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && (isBlank(s.back()) || s.back() == '\0')) s.remove_suffix(1);
  return s;
}

// A plain decimal number (an optional sign, digits, a point and digits) at
// the front of s, which is left after it; none when there is none.
std::optional<double> leadingNumber(std::string_view& s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || !((s.front() >= '0' && s.front() <= '9') || s.front() == '.')) {
    return std::nullopt;
  }
  double v = 0;
  const auto [end, ec] =
      std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
  if (ec != std::errc() || !std::isfinite(v)) return std::nullopt;
  s.remove_prefix(static_cast<std::size_t>(end - s.data()));
  return negative ? -v : v;
}

}  // namespace

std::optional<double> parseGain(std::string_view text) {
  std::string_view s = trimBlanks(text);
  const std::optional<double> v = leadingNumber(s);
  if (!v) return std::nullopt;
  s = trimBlanks(s);
  if (s.size() == 2 && (s[0] == 'd' || s[0] == 'D') && (s[1] == 'b' || s[1] == 'B')) s = {};
  return s.empty() ? v : std::nullopt;
}

std::optional<double> parsePeak(std::string_view text) {
  std::string_view s = trimBlanks(text);
  const std::optional<double> v = leadingNumber(s);
  return s.empty() && v && *v >= 0 ? v : std::nullopt;
}

std::string formatGain(double dB) {
  std::string t = formatFixed(dB, 2);
  if (t.front() != '-') t.insert(0, 1, '+');
  return t + " dB";
}

std::string formatPeak(double peak) {
  return formatFixed(peak, 6);
}

std::optional<std::string> rewriteItunNorm(std::string_view text, double dB) {
  if (!std::isfinite(dB)) return std::nullopt;
  std::uint64_t values[10];
  std::string_view s = text;
  while (!s.empty() && s.back() == '\0') s.remove_suffix(1);
  for (std::uint64_t& v : values) {
    if (s.empty() || s.front() != ' ') return std::nullopt;
    s.remove_prefix(1);
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    if (ec != std::errc() || end - s.data() != 8) return std::nullopt;
    s.remove_prefix(8);
  }
  if (!trimBlanks(s).empty()) return std::nullopt;
  // The first four are the gain iTunes applies as a power ratio (1000 or
  // 2500 for none): they scale by the power the file gained. The seventh and
  // eighth are the peak samples.
  const double power = std::pow(10.0, dB / 10), amplitude = std::pow(10.0, dB / 20);
  std::string out;
  for (int i = 0; i < 10; ++i) {
    double v = static_cast<double>(values[i]);
    if (i < 4) v *= power;
    if (i == 6 || i == 7) v *= amplitude;
    v = std::round(v);
    if (v > 4294967295.0) return std::nullopt;
    char hex[9];
    const auto u = static_cast<std::uint32_t>(v);
    for (int d = 7; d >= 0; --d) hex[7 - d] = "0123456789ABCDEF"[(u >> (4 * d)) & 0xF];
    hex[8] = '\0';
    out += ' ';
    out += hex;
  }
  return out;
}

}  // namespace sonarelo::tags
