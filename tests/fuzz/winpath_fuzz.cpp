// The Windows path rules, on any name a folder or a command line can hold.
#include "engine/files/winpath.h"
#include "fuzz_input.h"

using namespace sonarelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view path = fuzz::text(data, size);
  const std::string c = winpath::clean(path);
  FUZZ_CHECK(!c.empty());
  FUZZ_CHECK(winpath::clean(c) == c);
  FUZZ_CHECK(c.find('/') == std::string::npos);

  const winpath::Parts parts = winpath::split(path);
  FUZZ_CHECK(parts.folder.size() + parts.base.size() == path.size());
  FUZZ_CHECK(parts.base.find_first_of("\\/") == std::string::npos);

  const std::string b = winpath::base(path);
  const std::string e = winpath::ext(path);
  FUZZ_CHECK(e.empty() || e.front() == '.');
  FUZZ_CHECK(e.size() <= path.size());
  (void)winpath::dir(path);

  // Split in two at the first byte's value, and joined again.
  const size_t cut = size ? data[0] % (size + 1) : 0;
  const std::string j = winpath::join(path.substr(0, cut), path.substr(cut));
  FUZZ_CHECK(winpath::clean(j) == j || j.empty());
  (void)b;
  return 0;
}
