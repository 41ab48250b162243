// Does what the program's start-up does to the DLL search (when its first
// argument is "restringida"), then loads each DLL named after it by name
// alone, as Windows and the shell do for the program, and prints one line for
// each: the name, then "junto" when the DLL came from this program's own
// folder, "sistema" when from elsewhere, "ninguna" when none was loaded.
#include <windows.h>

#include <cstdio>
#include <string>

#include "base/dll_search.h"
#include "base/utf.h"

namespace {

std::wstring folderOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"" : path.substr(0, slash);
}

std::wstring moduleFile(HMODULE module) {
  std::wstring buffer(32768, L'\0');
  const DWORD n = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
  buffer.resize(n);
  return buffer;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  if (std::wstring(argv[1]) == L"restringida") sonarelo::restrictDllSearch();
  const std::wstring here = folderOf(moduleFile(nullptr));
  for (int i = 2; i < argc; ++i) {
    const HMODULE module = LoadLibraryW(argv[i]);
    const char* where = "ninguna";
    if (module) {
      where = CompareStringOrdinal(folderOf(moduleFile(module)).c_str(), -1, here.c_str(), -1,
                                   TRUE) == CSTR_EQUAL
                  ? "junto"
                  : "sistema";
    }
    std::printf("%s %s\n", sonarelo::narrow(argv[i]).c_str(), where);
  }
  return 0;
}
