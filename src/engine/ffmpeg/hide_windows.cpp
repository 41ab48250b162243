#ifdef _WIN32
#include "engine/ffmpeg/hide_windows.h"

namespace sonarelo {

void hideWindow(STARTUPINFOW& startup, DWORD& creationFlags) {
  startup.dwFlags |= STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  creationFlags |= CREATE_NO_WINDOW;
}

}  // namespace sonarelo
#endif
