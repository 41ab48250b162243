#include "app/file_list.h"

#include <windows.h>

#include <optional>
#include <utility>

#include "app/choices.h"
#include "app/widgets.h"
#include "engine/files/winpath.h"
#include "engine/level/albums.h"
#include "engine/status_text.h"
#include "gui/label.h"
#include "gui/progress_bar.h"
#include "gui/synchronize.h"
#include "gui/table_view.h"

std::mutex listMu;
std::mutex batchMu;
FileModel model;

int FileModel::RowCount() const {
  return static_cast<int>(items.size());
}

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

namespace {

// The figures of path's album: the listed files of its folder, grouped as a
// run leveling by album groups them.
std::optional<sonarelo::GainBasis> albumOf(const std::vector<ItemRef>& items,
                                           const std::string& path) {
  const std::string album = sonarelo::albumKey(path);
  std::vector<std::string> paths;
  std::vector<sonarelo::MeasureRef> measures;
  {
    std::lock_guard lock(listMu);
    for (const ItemRef& other : items) {
      if (sonarelo::albumKey(other->Path) != album) continue;
      paths.push_back(other->Path);
      measures.push_back(other->M);
    }
  }
  const sonarelo::Albums albums = sonarelo::groupAlbums(paths, measures);
  if (albums.albums.empty()) return std::nullopt;
  return albums.albums.front().basis();
}

}  // namespace

std::string FileModel::Tip(int row, int col) const {
  if (col != 1) return {};
  const item& it = *items[static_cast<size_t>(row)];
  sonarelo::MeasureRef m;
  bool done = false;
  {
    std::lock_guard lock(listMu);
    m = it.M;
    done = it.Done;
  }
  if (!m) return {};
  const sonarelo::LevelOptions options = shownLevelOptions();
  const std::string tip = sonarelo::volumeTip(
      it.Path, *m, options, options.byAlbum ? albumOf(items, it.Path) : std::nullopt);
  // A leveled copy's row shows the volume reached; the figures are still the original's.
  return done && !tip.empty() ? "Original: " + tip : tip;
}

int FileModel::RowOf(const item* it) const {
  for (size_t row = 0; row < items.size(); ++row) {
    if (items[row].get() == it) return static_cast<int>(row);
  }
  return -1;
}

void replaceItems(std::vector<ItemRef> items) {
  std::vector<const item*> selected;
  const item* current = nullptr;
  if (tableView) {
    const auto shown = static_cast<int>(model.items.size());
    for (const int row : tableView->selectedRows()) {
      if (row < shown) selected.push_back(model.items[static_cast<size_t>(row)].get());
    }
    const int row = tableView->currentRow();
    if (row >= 0 && row < shown) current = model.items[static_cast<size_t>(row)].get();
  }
  {
    std::lock_guard lock(listMu);
    model.items = std::move(items);
  }
  model.PublishRowsReset();
  if (!tableView) return;
  std::vector<int> rows;
  for (const item* it : selected) {
    if (const int row = model.RowOf(it); row >= 0) rows.push_back(row);
  }
  if (!rows.empty()) tableView->setSelectedRows(rows);
  if (current) tableView->setCurrentRow(model.RowOf(current));
}

void refreshItem(const ItemRef& it) {
  if (const int row = model.RowOf(it.get()); row >= 0) model.PublishRowsChanged(row, row);
}

void refreshItemLater(ItemRef it) {
  gui::Synchronize([it = std::move(it)] { refreshItem(it); });
}

void updateInfo() {
  if (countLabel) {
    countLabel->setText(std::to_string(model.items.size()) + " archivo(s) en la lista");
  }
}

void removeSelected() {
  const std::vector<int> selected = tableView ? tableView->selectedRows() : std::vector<int>{};
  if (selected.empty()) return;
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
  replaceItems(std::move(kept));
  updateInfo();
}

void clearList() {
  replaceItems({});
  updateInfo();
  if (progressBar) progressBar->setPosition(0);
}
