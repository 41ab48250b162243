#pragma once
// A horizontal slider (trackbar) with a value tip while dragging. onValueChanged follows
// every step of a drag and every key press that moves it; setPosition raises it at once,
// even when the position stays the same, so the program can route all updates through it.
#include <functional>

#include "gui/widget.h"

namespace gui {

class Slider : public Widget {
 public:
  void setRange(int minimum, int maximum);
  int minimum() const;
  int maximum() const;
  void setPosition(int position);
  int position() const;
  void setPageStep(int step);

  std::function<void(int position)> onValueChanged;

 protected:
  SizeHints naturalHints() override;
  void onScroll(UINT code) override;

 private:
  friend class Box;
  explicit Slider(Host& parent);
  Result<void> create() override;

  int reported_ = 0;  // the position last reported to the program
};

}  // namespace gui
