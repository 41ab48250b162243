#include "app/adding.h"

#include <windows.h>

#include <unordered_set>
#include <utility>

#include "app/busy.h"
#include "app/dialogs.h"
#include "app/file_list.h"
#include "app/measuring.h"
#include "app/widgets.h"
#include "engine/files/media.h"
#include "engine/files/unicode_case.h"
#include "gui/main_window.h"
#include "gui/synchronize.h"

void addFiles(const std::vector<std::string>& paths) {
  if (busy) return;
  const sonarelo::Collected collected = sonarelo::collectFiles(paths);
  const std::vector<std::string>& found = collected.files;
  if (found.empty()) {
    showMessage(mainWindow, sonarelo::nothingFoundMessage(collected), MB_ICONINFORMATION);
    return;
  }
  std::unordered_set<std::string> keys;
  keys.reserve(model.items.size() + found.size());
  for (const auto& it : model.items) keys.insert(sonarelo::toLower(it->Path));

  std::vector<ItemRef> listed = model.items;
  std::vector<ItemRef> batch;
  for (const auto& path : found) {
    if (!keys.insert(sonarelo::toLower(path)).second) continue;
    auto it = std::make_shared<item>();
    it->Path = path;
    it->Current = "\u2026";
    it->Status = "Analizando volumen...";
    listed.push_back(it);
    batch.push_back(std::move(it));
  }
  replaceItems(std::move(listed));
  updateInfo();
  startMeasuring(std::move(batch));
}

namespace {

// Paths handed over while the window was busy, in the order they came, each
// once (compared after lower-casing, as the list compares them).
std::vector<std::string> gathered;
std::unordered_set<std::string> gatheredKeys;

}  // namespace

void handOverPaths(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    if (gatheredKeys.insert(sonarelo::toLower(path)).second) gathered.push_back(path);
  }
  // A run keeps the list until its end: the window says the paths wait.
  if (busy && mainWindow) mainWindow->flash();
  // After the hand-overs queued already, so that a burst of starts is added
  // as one batch.
  gui::Synchronize([] { addHandedOverPaths(); });
}

void addHandedOverPaths() {
  if (occupied() || gathered.empty()) return;
  const std::vector<std::string> paths = std::exchange(gathered, {});
  gatheredKeys.clear();
  addFiles(paths);
}
