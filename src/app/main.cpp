// sonarelo.exe: levels the loudness of MP3 and MP4 files.
#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/startup.h"
#include "base/dll_search.h"
#include "base/unique_handle.h"
#include "base/utf.h"
#include "engine/run/work_in_progress.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Before anything can load a DLL: none comes from the program's own folder.
  sonarelo::restrictDllSearch();
  // Every argument after the program's own name is a file or folder to add.
  std::vector<std::string> args;
  {
    int argc = 0;
    const sonarelo::UniqueLocalMemory<LPWSTR*> argv(CommandLineToArgvW(GetCommandLineW(), &argc));
    for (int i = 1; argv && i < argc; ++i) args.push_back(sonarelo::narrow(argv.get()[i]));
  }

  const int code = runProgram(args);
  // Closing the window ends the process at once: background tasks are not
  // waited for. Their FFmpeg children are killed with it (they would go on
  // writing), what they were writing is removed, and a finished file being
  // put in place gets there whole first.
  sonarelo::endWork();
  std::_Exit(code);
}
