/*
 * Keeps an ordered list of entries, each a widget, a nested box, a fixed gap or a flexible space,
 * and turns it into pixel rectangles. Measuring gathers hints up through nested boxes and
 * arranging passes rectangles back down; both go through items(), so they treat entries alike. The
 * host owns the widgets, while an entry holds a plain pointer. Changes to the box ask the host for
 * a new layout.
 */
#include "gui/box.h"

#include "gui/check_box.h"
#include "gui/container.h"
#include "gui/group_box.h"
#include "gui/image_view.h"
#include "gui/label.h"
#include "gui/number_edit.h"
#include "gui/progress_bar.h"
#include "gui/push_button.h"
#include "gui/slider.h"
#include "gui/table_view.h"

namespace gui {

Box::Box(Host& host, Orientation orientation) : host_(host), orientation_(orientation) {}

Box::~Box() = default;

void Box::setMargins(int left, int top, int right, int bottom) {
  margins_ = {left, top, right, bottom};
  host_.requestLayout();
}

void Box::setSpacing(int spacing) {
  spacing_ = spacing;
  host_.requestLayout();
}

Box& Box::addBox(Orientation orientation, int stretch) {
  Entry entry;
  entry.box.reset(new Box(host_, orientation));
  entry.stretch = stretch;
  entries_.push_back(std::move(entry));
  host_.requestLayout();
  // The nested box lives on the heap, so this reference stays good when entries_ grows and moves
  // its entries.
  return *entries_.back().box;
}

void Box::addSpace(int stretch) {
  Entry entry;
  entry.stretch = stretch;
  entries_.push_back(std::move(entry));
  host_.requestLayout();
}

void Box::addSpacing(int size) {
  Entry entry;
  entry.gap = size;
  entries_.push_back(std::move(entry));
  host_.requestLayout();
}

// The control is created before it joins the host or the list, so a failure destroys the widget
// and leaves the box unchanged. Plain new is used because constructors such as CheckBox's are
// private with Box as a friend, which make_unique could not reach.
template <class W, class... Args>
Result<W*> Box::add(int stretch, Args&&... args) {
  std::unique_ptr<W> widget(new W(host_, std::forward<Args>(args)...));
  if (auto created = widget->create(); !created) return std::unexpected(created.error());
  W* raw = widget.get();
  host_.adopt(std::move(widget));
  Entry entry;
  entry.widget = raw;
  entry.stretch = stretch;
  entries_.push_back(std::move(entry));
  host_.requestLayout();
  return raw;
}

Result<Label*> Box::addLabel(std::string_view text, int stretch) {
  return add<Label>(stretch, text);
}
Result<PushButton*> Box::addButton(std::string_view text, int stretch) {
  return add<PushButton>(stretch, text);
}
Result<CheckBox*> Box::addCheckBox(std::string_view text, int stretch) {
  return add<CheckBox>(stretch, text);
}
Result<Slider*> Box::addSlider(int stretch) {
  return add<Slider>(stretch);
}
Result<NumberEdit*> Box::addNumberEdit(int stretch) {
  return add<NumberEdit>(stretch);
}
Result<ProgressBar*> Box::addProgressBar(int stretch) {
  return add<ProgressBar>(stretch);
}
Result<ImageView*> Box::addImageView(int stretch) {
  return add<ImageView>(stretch);
}
Result<TableView*> Box::addTableView(TableModel& model, int stretch) {
  return add<TableView>(stretch, model);
}
Result<Container*> Box::addContainer(Orientation orientation, int stretch) {
  return add<Container>(stretch, orientation);
}
Result<GroupBox*> Box::addGroupBox(std::string_view title, Orientation orientation, int stretch) {
  return add<GroupBox>(stretch, title, orientation);
}

layout::Box Box::params() const {
  const auto px = [this](int units) { return host_.toPixels(units); };
  return layout::Box{
      orientation_,
      Margins{px(margins_.left), px(margins_.top), px(margins_.right), px(margins_.bottom)},
      px(spacing_)};
}

// Appends to placed the entry behind each item returned, so one index serves both lists. placed
// must come in empty, and its pointers hold only until entries_ changes.
std::vector<layout::Item> Box::items(std::vector<Entry*>& placed) {
  std::vector<layout::Item> items;
  for (Entry& entry : entries_) {
    layout::Item item;
    item.stretch = entry.stretch;
    if (entry.widget) {
      // A hidden widget yields no item, so it takes no part in measuring and keeps its old bounds.
      if (!entry.widget->isVisible()) continue;
      item.hints = entry.widget->sizeHints();
    } else if (entry.box) {
      item.hints = entry.box->measure();
    } else if (entry.gap >= 0) {
      const int gap = host_.toPixels(entry.gap);
      // Set in both directions, so the same item works in a row or a column.
      item.hints = SizeHints{{gap, gap}, {gap, gap}, {gap, gap}};
      item.stretch = 0;
      item.space = true;
    } else {
      item.hints = SizeHints{};  // flexible: from nothing to anything
      item.space = true;
    }
    items.push_back(item);
    placed.push_back(&entry);
  }
  return items;
}

SizeHints Box::measure() {
  std::vector<Entry*> placed;
  const std::vector<layout::Item> list = items(placed);
  return layout::Measure(params(), list);
}

void Box::arrange(Rect area) {
  std::vector<Entry*> placed;
  // Built afresh, so a widget shown or hidden since the last measuring is taken into account.
  const std::vector<layout::Item> list = items(placed);
  const std::vector<Rect> rects = layout::Arrange(params(), list, area);
  for (size_t i = 0; i < placed.size(); ++i) {
    if (placed[i]->widget) {
      placed[i]->widget->setBounds(rects[i]);
    } else if (placed[i]->box) {
      placed[i]->box->arrange(rects[i]);
    }
  }
}

}  // namespace gui
