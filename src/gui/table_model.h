#pragma once
// Rows for table views. Views ask only for the cells they draw, so a model may hold any
// number of rows. Views learn of changes only through the model's notifications, made on
// the GUI thread:
// - PublishRowsChanged(first, last): the cells of rows first..last (inclusive) hold other
//   values; the row count is the same. Views repaint those rows and keep their selection,
//   current row and scroll position.
// - PublishRowsReset(): rows were added, removed or reordered. Views read the row count
//   again, drop their current row and selection (a row number may now stand for another
//   row), keep their scroll position where the rows allow, and repaint. A caller that
//   knows which rows are the same re-selects them (TableView::setSelectedRows,
//   setCurrentRow).
#include <string>
#include <vector>

namespace gui {

class TableView;

class TableModel {
 public:
  TableModel() = default;
  TableModel(const TableModel&) = delete;
  TableModel& operator=(const TableModel&) = delete;
  virtual ~TableModel();

  virtual int RowCount() const = 0;
  virtual std::string Value(int row, int col) const = 0;
  // The tool tip of a cell, shown while the mouse rests on it. Empty (the default) for
  // none: a cell too narrow for its value then shows the whole value instead.
  virtual std::string Tip(int /*row*/, int /*col*/) const { return {}; }

  void PublishRowsChanged(int first, int last);
  void PublishRowsReset();

 private:
  friend class TableView;
  void attach(TableView& view);
  void detach(TableView& view);

  std::vector<TableView*> views_;
};

}  // namespace gui
