/*
 * Passes a model's change notifications on to its attached views. The loops run over a copy of
 * views_, so a view that attaches or detaches during a call does not invalidate them.
 */
#include "gui/table_model.h"

#include <algorithm>

#include "gui/table_view.h"

namespace gui {

TableModel::~TableModel() {
  // Each view drops its pointer here, so its own destructor will not call detach on a destroyed
  // model.
  for (TableView* view : std::vector<TableView*>(views_)) view->modelGone();
}

void TableModel::PublishRowsChanged(int first, int last) {
  for (TableView* view : std::vector<TableView*>(views_)) view->rowsChanged(first, last);
}

void TableModel::PublishRowsReset() {
  for (TableView* view : std::vector<TableView*>(views_)) view->rowsReset();
}

void TableModel::attach(TableView& view) {
  views_.push_back(&view);
}

void TableModel::detach(TableView& view) {
  std::erase(views_, &view);
}

}  // namespace gui
