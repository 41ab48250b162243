#pragma once
// The main window: its whole widget tree, built in one operation.
#include "app/stored_options.h"
#include "gui/result.h"

namespace gui {
class Widget;
}

// Builds every widget of the window (hidden) and sets the references of
// widgets.h; then applies the initial values: the volume v, and the
// boxes the window remembers as they were.
[[nodiscard]] gui::Result<void> buildWindow(double v, const StoredOptions& stored);

// The control that takes the keyboard focus when no other has it: the file
// table, or the first button while the list is empty.
gui::Widget* startFocus();
