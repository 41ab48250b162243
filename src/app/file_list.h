#pragma once
// The list of files the program works on, and its table model.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/loudness/measure.h"
#include "gui/table_model.h"

// One row of the list. Path never changes; the display fields are written by
// background tasks under listMu.
struct item {
  std::string Path;
  std::string Current;
  std::string Status;
  sonarelo::MeasureRef M;
  bool Done = false;
};
using ItemRef = std::shared_ptr<item>;

// Guards the display fields of every item (Current, Status, M, Done).
// Taken after batchMu, never before it; held only for a few field writes.
extern std::mutex listMu;
// Held by an analysis batch for its whole run and by a leveling run for its
// whole run, so the two never overlap.
extern std::mutex batchMu;

class FileModel : public gui::TableModel {
 public:
  // Changed only on the GUI thread; replaced under listMu.
  std::vector<ItemRef> items;

  int RowCount() const override;
  // Column 0 the file's name, 1 its present volume, 2 its status, 3 its folder.
  std::string Value(int row, int col) const override;
  // Over the present volume of a measured file: its loudness, its true peak and what
  // leveling it as the window stands would do.
  std::string Tip(int row, int col) const override;
  // The row of it, or -1 when it is not listed.
  int RowOf(const item* it) const;
};

extern FileModel model;

// Lists items in place of the present list. The rows the table shows
// selected, and its current row, stay so where their items remain listed.
void replaceItems(std::vector<ItemRef> items);
// Repaints the row of it if it is still listed (GUI thread). The table keeps its
// selection, current row and scroll position.
void refreshItem(const ItemRef& it);
// From any thread: has the GUI thread run refreshItem(it); returns at once.
void refreshItemLater(ItemRef it);
void updateInfo();
void removeSelected();
void clearList();
