#include "base/printable.h"

#include "base/utf.h"

namespace sonarelo {

namespace {

void appendEscape(std::string& out, const char* prefix, unsigned value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += prefix;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
    out.push_back(kHex[(value >> shift) & 15]);
}

}  // namespace

std::string printable(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const Utf8Step step = decodeUtf8(s, i);
    if (const char16_t unit = step.valid ? 0 : surrogateAt(s, i)) {
      appendEscape(out, "\\u", unit, 4);
      i += 3;
      continue;
    }
    if (!step.valid) {
      for (size_t k = 0; k < step.length; ++k) {
        appendEscape(out, "\\x", static_cast<unsigned char>(s[i + k]), 2);
      }
    } else if (step.cp < 0x20 || step.cp == 0x7F) {
      appendEscape(out, "\\x", static_cast<unsigned>(step.cp), 2);
    } else if (step.cp >= 0x80 && step.cp <= 0x9F) {
      appendEscape(out, "\\u", static_cast<unsigned>(step.cp), 4);
    } else {
      out.append(s.substr(i, step.length));
    }
    i += step.length;
  }
  return out;
}

}  // namespace sonarelo
