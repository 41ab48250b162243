// The command line's words: the input is split into arguments at each zero
// byte.
#include <string>
#include <vector>

#include "cli/options.h"
#include "fuzz_input.h"

using namespace sonarelo::cli;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in = fuzz::text(data, size);
  std::vector<std::string> args;
  for (size_t start = 0; start <= in.size();) {
    size_t end = in.find('\0', start);
    if (end == std::string_view::npos) end = in.size();
    args.emplace_back(in.substr(start, end - start));
    start = end + 1;
  }
  const Parsed p = parseArgs(args);
  // The help and the version are all that is asked for: the other words go unchecked.
  if (p.error.empty() && !p.options.help && !p.options.version) {
    FUZZ_CHECK(p.options.level.target >= 0 && p.options.level.target <= 200);
    FUZZ_CHECK(p.options.jobs >= 0);
    FUZZ_CHECK(!(p.options.replace && !p.options.outDir.empty()));
  }
  return 0;
}
