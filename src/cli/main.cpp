// sonarelo-cli: the window's measuring and leveling from a command line.
#include <cstdio>
#include <string>
#include <vector>

#include "base/printable.h"
#include "cli/options.h"
#include "cli/run.h"
#include "cli/terminal.h"
#include "sonarelo/version.h"
#ifdef _WIN32
#include "base/dll_search.h"
#include "base/utf.h"
#endif

namespace {

int cliMain(const std::vector<std::string>& args) {
  using namespace sonarelo::cli;
  installInterruptHandling();
  const Parsed p = parseArgs(args);
  if (!p.error.empty()) {
    // The reason may quote an argument: shown with its control characters spelled out.
    writeText(stderr, "sonarelo-cli: " + sonarelo::printable(p.error) + "\n\n" + usageText());
    return kExitUsage;
  }
  if (p.options.help) {
    writeText(stdout, usageText());
    return kExitOk;
  }
  if (p.options.version) {
    writeText(stdout, std::string("sonarelo-cli ") + sonarelo::kVersion + "\n");
    return kExitOk;
  }
  return runCommand(p.options);
}

}  // namespace

#ifdef _WIN32
// The wide entry point: arguments arrive whole whatever the console's code page.
int wmain(int argc, wchar_t** argv) {
  // Before anything can load a DLL: none comes from the program's own folder.
  sonarelo::restrictDllSearch();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(sonarelo::narrow(argv[i]));
  return cliMain(args);
}
#else
int main(int argc, char** argv) {
  return cliMain(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
