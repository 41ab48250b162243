// The program's one UTF-8 decoder and the UTF-16 conversions at the Win32
// boundary, on any bytes a name can hold and on any UTF-16 a Windows name can
// hold (the same bytes taken two at a time).
#include <string>

#include "base/utf.h"
#include "fuzz_input.h"

using namespace sonarelo;

namespace {

bool isSurrogate(wchar_t u) {
  return u >= 0xD800 && u <= 0xDFFF;
}

// The units of w, with each unpaired surrogate as U+FFFD: the UTF-16 a
// window is shown.
std::wstring pairedOnly(const std::wstring& w) {
  std::wstring out = w;
  for (size_t i = 0; i < out.size(); ++i) {
    const bool high = out[i] >= 0xD800 && out[i] <= 0xDBFF;
    if (high && i + 1 < out.size() && out[i + 1] >= 0xDC00 && out[i + 1] <= 0xDFFF) {
      ++i;
    } else if (isSurrogate(out[i])) {
      out[i] = 0xFFFD;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view s = fuzz::text(data, size);
  std::string again;
  bool allValid = true;
  bool anySurrogate = false;
  for (size_t i = 0; i < s.size();) {
    const Utf8Step step = decodeUtf8(s, i);
    FUZZ_CHECK(step.length >= 1 && step.length <= 4 && i + step.length <= s.size());
    FUZZ_CHECK(step.cp <= 0x10FFFF && !(step.cp >= 0xD800 && step.cp <= 0xDFFF));
    FUZZ_CHECK(step.valid || step.cp == 0xFFFD);
    FUZZ_CHECK(!step.valid || surrogateAt(s, i) == 0);
    anySurrogate = anySurrogate || surrogateAt(s, i) != 0;
    allValid = allValid && step.valid;
    appendUtf8(step.cp, again);
    i += step.length;
  }
  FUZZ_CHECK(holdsSurrogate(s) == anySurrogate);
  // Valid text comes back byte for byte; text without a surrogate's form
  // comes back valid, each malformed sequence as U+FFFD.
  const std::wstring wide = widen(s);
  if (allValid) FUZZ_CHECK(narrow(wide) == s);
  if (!anySurrogate) FUZZ_CHECK(narrow(wide) == again);
  // Text shown holds no unpaired surrogate, one unit for each of widen's:
  // the same, or U+FFFD for a surrogate's form.
  const std::wstring shown = widenShown(s);
  FUZZ_CHECK(pairedOnly(shown) == shown && shown.size() == wide.size());
  for (size_t k = 0; k < shown.size(); ++k) {
    FUZZ_CHECK(shown[k] == wide[k] || (isSurrogate(wide[k]) && shown[k] == 0xFFFD));
  }

  // Any UTF-16, unpaired surrogates included, comes back exactly: no two
  // Windows names ever become one.
  std::wstring units;
  for (size_t i = 0; i + 1 < size; i += 2) {
    units.push_back(static_cast<wchar_t>(data[i] | (data[i + 1] << 8)));
  }
  const std::string name = narrow(units);
  FUZZ_CHECK(widen(name) == units);
  // narrow writes UTF-8 but for the forms of unpaired surrogates.
  for (size_t i = 0; i < name.size();) {
    const Utf8Step step = decodeUtf8(name, i);
    FUZZ_CHECK(step.valid || surrogateAt(name, i) != 0);
    i += step.valid ? step.length : 3;
  }
  FUZZ_CHECK(holdsSurrogate(name) == (pairedOnly(units) != units));
  return 0;
}
