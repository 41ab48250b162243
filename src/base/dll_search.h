#pragma once
// Where the program's DLLs come from (Windows only). Windows looks for a DLL
// named without a folder in the program's own folder first, and a program
// unpacked into Downloads shares that folder with whatever else was
// downloaded. Each program restricts the search to System32 before it does
// anything else; its static imports are only KnownDLLs (which Windows always
// takes from System32) and the common controls (named by the manifest), and
// every other system DLL is loaded by systemFunction.
#ifdef _WIN32
#include <windows.h>

namespace sonarelo {

// From here on a DLL named without a folder, loaded by us or by Windows on our
// behalf (the shell's dialogs, ShellExecuteW), is looked for in System32
// only: never in the program's folder, the current folder or the PATH.
void restrictDllSearch();

// The function name of the system DLL dll, loaded from System32 only; null
// when either is missing. The DLL stays loaded for the rest of the process.
FARPROC systemFunction(const wchar_t* dll, const char* name);

// The same, typed: F is the function's pointer type.
template <class F>
F systemFunctionAs(const wchar_t* dll, const char* name) {
  // Through void(*)(), which matches every function type without a warning.
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(systemFunction(dll, name)));
}

}  // namespace sonarelo
#endif
