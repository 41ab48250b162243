#pragma once
// A virtual report list bound to a TableModel: titled columns (widths in layout units,
// aligned left, centre or right), full-row multiple selection, odd rows shaded. Cells are
// fetched only while drawn. By default it takes free height and needs 100 units.
// The selection shows also while the list has no focus, in a colour of its own; Ctrl+A
// selects every row. A cell shows the tool tip its model gives it, else, when it is too
// narrow for its text, the whole text. A column of paths shortens them in the middle, as
// Explorer does, so that their last folder stays readable.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/widget.h"

namespace gui {

class TableModel;

class TableView : public Widget {
 public:
  ~TableView() override;

  // How a cell too narrow for its text shows it.
  enum class Cut {
    End,     // the list's own ellipsis at the end
    Middle,  // a path: its start and its last element, an ellipsis between
  };
  [[nodiscard]] Result<void> addColumn(std::string_view title, int width, Align align = Align::Left,
                                       Cut cut = Cut::End);
  int columnCount() const { return static_cast<int>(columns_.size()); }

  // The model's row count as the view last read it.
  int rowCount() const;
  // Selected rows in ascending order.
  std::vector<int> selectedRows() const;
  void selectRow(int row, bool selected = true);
  // Exactly these rows selected (any order), the others not.
  void setSelectedRows(const std::vector<int>& rows);
  void selectAll();
  void clearSelection();
  // The row with the focus rectangle, where keys act and a Shift+click range starts;
  // -1 for none. Setting it selects nothing and does not scroll.
  int currentRow() const;
  void setCurrentRow(int row);

  std::function<void()> onSelectionChanged;
  // A key pressed while the list has the focus (after the list's own handling).
  std::function<void(WORD key)> onKeyDown;

  // Background of selected rows while the list does not have the focus.
  static COLORREF InactiveSelectionColor();

 protected:
  SizeHints naturalHints() override;
  std::optional<LRESULT> onNotify(NMHDR& header) override;
  LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void dpiChanged(int oldDpi, int newDpi) override;

 private:
  friend class Box;
  friend class TableModel;
  TableView(Host& parent, TableModel& model);
  Result<void> create() override;
  void rowsChanged(int first, int last);
  void rowsReset();
  void modelGone();
  LRESULT customDraw(NMLVCUSTOMDRAW& draw) const;
  RECT cellRect(int row, int column) const;
  // Width of a text in the list's font, in pixels.
  int textWidth(std::wstring_view text) const;
  // Points the cell tool tip at the cell under `point` (client pixels).
  void trackCell(POINT point);
  void updateCellTip();

  struct Column {
    std::wstring title;
    int width = 0;
    Align align = Align::Left;
    Cut cut = Cut::End;
  };

  TableModel* model_;
  std::vector<Column> columns_;
  std::wstring cell_;  // text handed to the list; valid until the next request
  UniqueWindow cellTip_;
  int tipRow_ = -1;  // the cell the tool tip stands for
  int tipColumn_ = -1;
  std::wstring tipText_;  // the cell's tip, or its whole text when cut off, else empty
};

}  // namespace gui
