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
  // Ten hexadecimal words, each after blanks (iTunes writes " %08X" each).
  std::uint64_t words[10];
  std::string_view s = trimBlanks(text);
  for (std::uint64_t& w : words) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    std::size_t n = 0;
    while (n < s.size() && !isBlank(s[n])) ++n;
    if (n == 0 || n > 8) return std::nullopt;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + n, w, 16);
    if (ec != std::errc() || end != s.data() + n) return std::nullopt;
    s.remove_prefix(n);
  }
  if (!trimBlanks(s).empty()) return std::nullopt;
  // Per channel, the adjustment Y as 1000 and as 2500 times 10^(-Y/10) (the
  // first four words): raised by dB, Y is dB less, so they grow by the power
  // ratio; the seventh and eighth are the peak samples, raised by the
  // amplitude ratio; the rest do not depend on the level. A 0 (nothing known)
  // stays 0; a word that would leave 32 bits or reach 0 cannot be written.
  const double power = std::pow(10.0, dB / 10), amplitude = std::pow(10.0, dB / 20);
  std::string out;
  for (int i = 0; i < 10; ++i) {
    const double factor = i < 4 ? power : (i == 6 || i == 7) ? amplitude : 1;
    std::uint64_t w = words[i];
    if (factor != 1 && w != 0) {
      const double v = std::round(static_cast<double>(w) * factor);
      if (!(v >= 1 && v <= 4294967295.0)) return std::nullopt;
      w = static_cast<std::uint64_t>(v);
    }
    out += ' ';
    for (int shift = 28; shift >= 0; shift -= 4) out += "0123456789ABCDEF"[(w >> shift) & 0xF];
  }
  return out;
}

}  // namespace sonarelo::tags
