#pragma once
// A horizontal or vertical box: widgets, nested boxes and spaces in a row or column.
// Widgets are made through the box they go into; the box's host window owns them and
// the returned pointers stay valid as long as that host. Sizes are in layout units.
#include <memory>
#include <string_view>
#include <vector>

#include "gui/layout.h"
#include "gui/result.h"

namespace gui {

class CheckBox;
class Container;
class GroupBox;
class Host;
class ImageView;
class Label;
class NumberEdit;
class ProgressBar;
class PushButton;
class Slider;
class TableModel;
class TableView;
class Widget;

class Box {
 public:
  Box(const Box&) = delete;
  Box& operator=(const Box&) = delete;
  ~Box();

  Orientation orientation() const { return orientation_; }
  void setMargins(int left, int top, int right, int bottom);
  void setSpacing(int spacing);

  // A box inside this one, with no window of its own.
  Box& addBox(Orientation orientation, int stretch = 0);
  // Flexible space: a pair around widgets centres them; one pushes what follows to the
  // far end.
  void addSpace(int stretch = 1);
  // A fixed gap.
  void addSpacing(int size);

  [[nodiscard]] Result<Label*> addLabel(std::string_view text, int stretch = 0);
  [[nodiscard]] Result<PushButton*> addButton(std::string_view text, int stretch = 0);
  [[nodiscard]] Result<CheckBox*> addCheckBox(std::string_view text, int stretch = 0);
  [[nodiscard]] Result<Slider*> addSlider(int stretch = 0);
  [[nodiscard]] Result<NumberEdit*> addNumberEdit(int stretch = 0);
  [[nodiscard]] Result<ProgressBar*> addProgressBar(int stretch = 0);
  [[nodiscard]] Result<ImageView*> addImageView(int stretch = 0);
  // The model must outlive the view, or tell it first by being destroyed (it detaches).
  [[nodiscard]] Result<TableView*> addTableView(TableModel& model, int stretch = 1);
  [[nodiscard]] Result<Container*> addContainer(Orientation orientation, int stretch = 0);
  [[nodiscard]] Result<GroupBox*> addGroupBox(std::string_view title, Orientation orientation,
                                              int stretch = 0);

 private:
  friend class Host;
  Box(Host& host, Orientation orientation);

  template <class W, class... Args>
  [[nodiscard]] Result<W*> add(int stretch, Args&&... args);

  struct Entry {
    Widget* widget = nullptr;
    std::unique_ptr<Box> box;
    int stretch = 0;
    int gap = -1;  // fixed gap in units; -1 for a flexible space
  };

  // Pixels at the host's DPI.
  SizeHints measure();
  void arrange(Rect area);
  std::vector<layout::Item> items(std::vector<Entry*>& placed);
  layout::Box params() const;

  Host& host_;
  Orientation orientation_;
  Margins margins_;
  int spacing_ = 6;
  std::vector<Entry> entries_;
};

}  // namespace gui
