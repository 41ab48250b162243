#include <windows.h>
// windows.h first: commdlg.h needs its types.
#include <commdlg.h>

#include "app/choosers.h"

#include "app/adding.h"
#include "app/busy.h"
#include "app/widgets.h"
#include "gui/check_box.h"
#include "gui/dialogs.h"
#include "gui/label.h"
#include "gui/main_window.h"

namespace {
HWND owner() { return mainWindow ? mainWindow->hwnd() : nullptr; }

std::string browse(const gui::FolderOptions& o) {
  const ModalScope open;
  return gui::BrowseForFolder(o);
}

// outLabel may show a folder shortened: its tool tip then names the whole folder.
void showOutLabel(const std::string& text, const std::string& folder = {}) {
  if (!outLabel) return;
  outLabel->setText(text);
  outLabel->setToolTip(folder);
}
}  // namespace

void chooseFiles() {
  gui::OpenFileOptions o;
  o.owner = owner();
  o.title = "Agregar archivos MP3 / MP4";
  o.filter = "MP3 y MP4 (*.mp3;*.mp4)|*.mp3;*.mp4";
  o.flags = OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_NOCHANGEDIR;
  const std::vector<std::string> chosen = [&] {
    const ModalScope open;
    return gui::OpenFileDialog(o);
  }();
  if (!chosen.empty()) addFiles(chosen);
}

void chooseFolderToAdd() {
  gui::FolderOptions o;
  o.owner = owner();
  o.instruction = "Agregar todos los MP3/MP4 de una carpeta";
  const std::string folder = browse(o);
  if (!folder.empty()) addFiles({folder});
}

void chooseOutDir() {
  gui::FolderOptions o;
  o.owner = owner();
  o.instruction = "Carpeta donde guardar los archivos nivelados";
  const std::string folder = browse(o);
  if (folder.empty()) return;
  outDir = folder;
  showOutLabel(sonarelo::Destination::intoFolder(outDir).label(), outDir);
}

void onOutDirButton() {
  if (busy) return;
  chooseOutDir();
  // Unchecking raises the changed event only when the box was checked.
  if (replaceCheck) replaceCheck->setChecked(false);
}

void onReplaceChanged() {
  if (!outLabel || !replaceCheck) return;
  const sonarelo::Destination destination = chosenDestination();
  showOutLabel(destination.label(), destination.folder());
}
