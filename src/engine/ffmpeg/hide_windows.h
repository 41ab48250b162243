#pragma once
#ifdef _WIN32
#include <windows.h>

namespace sonarelo {

// Sets the start options of a child so that no window is shown: a hidden
// window (STARTF_USESHOWWINDOW with SW_HIDE) and CREATE_NO_WINDOW.
void hideWindow(STARTUPINFOW& startup, DWORD& creationFlags);

}  // namespace sonarelo
#endif
