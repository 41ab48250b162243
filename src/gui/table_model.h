#pragma once
// Rows for table views. Views ask only for the cells they draw, so a model may hold any
// number of rows. After its rows change, the model calls PublishRowsReset(): attached
// views read the row count again, drop their current row and selection, and repaint.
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

  void PublishRowsReset();

 private:
  friend class TableView;
  void attach(TableView& view);
  void detach(TableView& view);

  std::vector<TableView*> views_;
};

}  // namespace gui
