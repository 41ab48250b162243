#include "app/file_list.h"

#include <windows.h>

#include <unordered_set>

#include "app/analysis.h"
#include "app/busy.h"
#include "app/dialogs.h"
#include "app/widgets.h"
#include "engine/media.h"
#include "engine/unicode_case.h"
#include "engine/winpath.h"
#include "gui/label.h"
#include "gui/progress_bar.h"
#include "gui/table_view.h"

std::mutex listMu;
std::mutex batchMu;
FileModel model;

int FileModel::RowCount() const { return static_cast<int>(items.size()); }

std::string FileModel::Value(int row, int col) const {
  const item& it = *items[static_cast<size_t>(row)];
  switch (col) {
    case 0:
      return sonarelo::winpath::base(it.Path);
    case 1: {
      // A short lock: the text shown is always one that a writer stored whole.
      std::lock_guard lock(listMu);
      return it.Current;
    }
    case 2: {
      std::lock_guard lock(listMu);
      return it.Status;
    }
    default:
      return sonarelo::winpath::dir(it.Path);
  }
}

void addFiles(const std::vector<std::string>& paths) {
  if (busy) return;
  const std::vector<std::string> found = sonarelo::collect(paths);
  if (found.empty()) {
    showMessage(mainWindow, "Solo se aceptan archivos MP3 y MP4.", MB_ICONINFORMATION);
    return;
  }
  std::unordered_set<std::string> keys;
  keys.reserve(model.items.size() + found.size());
  for (const auto& it : model.items) keys.insert(sonarelo::toLower(it->Path));

  std::vector<ItemRef> batch;
  for (const auto& path : found) {
    if (!keys.insert(sonarelo::toLower(path)).second) continue;
    auto it = std::make_shared<item>();
    it->Path = path;
    it->Current = "\u2026";
    it->Status = "Analizando volumen...";
    model.items.push_back(it);
    batch.push_back(std::move(it));
  }
  refreshTable();
  updateInfo();
  startAnalysis(std::move(batch));
}

void refreshTable() {
  model.PublishRowsReset();
  if (tableView) InvalidateRect(tableView->hwnd(), nullptr, FALSE);
}

void updateInfo() {
  if (countLabel) {
    countLabel->setText(std::to_string(model.items.size()) + " archivo(s) en la lista");
  }
}

void removeSelected() {
  const std::vector<int> selected = tableView ? tableView->selectedRows() : std::vector<int>{};
  if (selected.empty()) return;
  {
    std::lock_guard lock(listMu);
    std::vector<ItemRef> kept;
    kept.reserve(model.items.size());
    size_t s = 0;
    for (size_t row = 0; row < model.items.size(); ++row) {
      if (s < selected.size() && static_cast<size_t>(selected[s]) == row) {
        ++s;
        continue;
      }
      kept.push_back(model.items[row]);
    }
    model.items = std::move(kept);
  }
  refreshTable();
  updateInfo();
}

void clearList() {
  {
    std::lock_guard lock(listMu);
    model.items.clear();
  }
  refreshTable();
  updateInfo();
  if (progressBar) progressBar->setPosition(0);
}
