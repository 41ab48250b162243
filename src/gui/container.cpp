/*
 * Creates its window as a child of the host's; WS_EX_CONTROLPARENT lets Tab reach the widgets
 * inside.
 */
#include "gui/container.h"

namespace gui {

Container::Container(Host& parent, Orientation orientation) : Host(parent, orientation) {}

Result<void> Container::create() {
  return createOwnWindow(L"gui.Container", L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN,
                         WS_EX_CONTROLPARENT, parent()->hwnd());
}

}  // namespace gui
