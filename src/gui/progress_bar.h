#pragma once
// A progress bar. The program drives it with PBM_SETRANGE32 / PBM_SETPOS sent to hwnd().
#include "gui/widget.h"

namespace gui {

class ProgressBar : public Widget {
 protected:
  SizeHints naturalHints() override;

 private:
  friend class Box;
  explicit ProgressBar(Host& parent);
  Result<void> create() override;
};

}  // namespace gui
