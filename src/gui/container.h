#pragma once
// A plain child window holding a box of widgets, with an optional background colour
// (setBackground) that its labels and check boxes are drawn on.
#include "gui/host.h"

namespace gui {

class Container : public Host {
 private:
  friend class Box;
  Container(Host& parent, Orientation orientation);
  Result<void> create() override;
};

}  // namespace gui
