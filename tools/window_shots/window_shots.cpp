// window_shots: starts the program's window as sonarelo.exe does (the paths
// of the command line added, FFmpeg beside the executable), waits until every
// file is measured, then puts the window through the states that
// scripts/window-shots.sh photographs. Before each photograph it writes the
// state's name (and the window's sizes) to STATE_FILE and waits, with the
// window alive, until the script has removed that file.
//   window_shots STATE_FILE LONG_FOLDER [FILE_OR_FOLDER ...]
// LONG_FOLDER is what the output-folder browser answers.
#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>

#include <string>
#include <vector>

#include "app/file_list.h"
#include "app/startup.h"
#include "app/widgets.h"
#include "base/unique_handle.h"
#include "base/utf.h"
#include "engine/files/fsys.h"
#include "gui/application.h"
#include "gui/dialogs.h"
#include "gui/main_window.h"
#include "gui/push_button.h"
#include "gui/table_view.h"

namespace {

std::string stateFile;

void pumpFor(DWORD milliseconds) {
  const DWORD start = GetTickCount();
  MSG message{};
  while (GetTickCount() - start < milliseconds) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (!IsDialogMessageW(mainWindow->hwnd(), &message)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
    }
  }
}

bool measuring() {
  for (int row = 0; row < model.RowCount(); ++row) {
    if (model.Value(row, 2) == "Analizando volumen...") return true;
  }
  return false;
}

std::string sizeText(const RECT& r) {
  return std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top);
}

// Tells the script that the window shows `state`, and waits until it is photographed.
void photograph(const std::string& state) {
  pumpFor(700);  // paints and layout changes settle
  RECT outer{};
  GetWindowRect(mainWindow->hwnd(), &outer);
  MINMAXINFO limits{};
  SendMessageW(mainWindow->hwnd(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  const std::string line = state + " window " + sizeText(outer) + " minimum " +
                           std::to_string(limits.ptMinTrackSize.x) + "x" +
                           std::to_string(limits.ptMinTrackSize.y) + " dpi " +
                           std::to_string(GetDpiForWindow(mainWindow->hwnd())) + "\n";
  // Written whole before the script can see it.
  sonarelo::fsys::writeFile(stateFile + ".part", line);
  MoveFileExW(sonarelo::widen(stateFile + ".part").c_str(), sonarelo::widen(stateFile).c_str(),
              MOVEFILE_REPLACE_EXISTING);
  while (sonarelo::fsys::stat(stateFile).ok) pumpFor(50);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  std::string longFolder;
  std::vector<std::string> paths;
  {
    int argc = 0;
    const sonarelo::UniqueLocalMemory<LPWSTR*> argv(CommandLineToArgvW(GetCommandLineW(), &argc));
    if (!argv || argc < 3) return 2;
    stateFile = sonarelo::narrow(argv.get()[1]);
    longFolder = sonarelo::narrow(argv.get()[2]);
    for (int i = 3; i < argc; ++i) paths.push_back(sonarelo::narrow(argv.get()[i]));
  }

  auto app = gui::Application::Start();
  if (!app || !startProgram(paths)) return 1;
  while (measuring()) pumpFor(100);

  photograph("list");
  ShowWindow(mainWindow->hwnd(), SW_MAXIMIZE);
  photograph("maximized");
  ShowWindow(mainWindow->hwnd(), SW_RESTORE);
  photograph("restored");

  // Rows chosen for removal, and the focus on the button that removes them.
  tableView->selectRow(1);
  tableView->selectRow(3);
  SetFocus(removeButton->hwnd());
  photograph("selection");

  gui::SetFolderDialogHook([&](const gui::FolderOptions&) { return longFolder; });
  SendMessageW(outDirButton->hwnd(), BM_CLICK, 0, 0);
  photograph("long-folder");

  // As small as the window lets itself be made.
  SetWindowPos(mainWindow->hwnd(), nullptr, 0, 0, 1, 1, SWP_NOZORDER | SWP_NOACTIVATE);
  photograph("minimum");
  return 0;
}
