/* A DLL of the tests' own: copied beside a program under a system DLL's name,
   it shows whether that program loads DLLs from its own folder. */
#include <windows.h>

__declspec(dllexport) int sonareloProbe(void) {
  return 1;
}
