#pragma once
// A progress bar: a range and a position in it. A new bar runs from 0 to 100 at 0.
#include "gui/widget.h"

namespace gui {

class ProgressBar : public Widget {
 public:
  // The position is kept inside the range.
  void setRange(int low, int high);
  void setPosition(int position);
  int position() const;

 protected:
  SizeHints naturalHints() override;

 private:
  friend class Box;
  explicit ProgressBar(Host& parent);
  Result<void> create() override;
};

}  // namespace gui
