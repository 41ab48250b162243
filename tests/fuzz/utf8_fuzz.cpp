// The program's one UTF-8 decoder and the UTF-16 conversions at the Win32
// boundary, on any bytes a name can hold.
#include <string>

#include "base/utf.h"
#include "fuzz_input.h"

using namespace sonarelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view s = fuzz::text(data, size);
  std::string again;
  bool allValid = true;
  for (size_t i = 0; i < s.size();) {
    const Utf8Step step = decodeUtf8(s, i);
    FUZZ_CHECK(step.length >= 1 && step.length <= 4 && i + step.length <= s.size());
    FUZZ_CHECK(step.cp <= 0x10FFFF && !(step.cp >= 0xD800 && step.cp <= 0xDFFF));
    FUZZ_CHECK(step.valid || step.cp == 0xFFFD);
    allValid = allValid && step.valid;
    appendUtf8(step.cp, again);
    i += step.length;
  }
  // Valid text comes back byte for byte; any text comes back valid.
  if (allValid) FUZZ_CHECK(again == s);
  const std::string round = narrow(widen(s));
  FUZZ_CHECK(round == again);
  return 0;
}
