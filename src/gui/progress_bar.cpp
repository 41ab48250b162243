/*
 * Wraps the Windows progress bar control, which itself holds the range and position, so setting or
 * reading them is a message to the window and needs create() to have succeeded.
 */
#include "gui/progress_bar.h"

#include "gui/host.h"

namespace gui {

ProgressBar::ProgressBar(Host& parent) : Widget(parent) {}

Result<void> ProgressBar::create() {
  return createControl(PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE | PBS_SMOOTH);
}

void ProgressBar::setRange(int low, int high) {
  SendMessageW(hwnd(), PBM_SETRANGE32, static_cast<WPARAM>(low), static_cast<LPARAM>(high));
}

void ProgressBar::setPosition(int position) {
  SendMessageW(hwnd(), PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

int ProgressBar::position() const {
  return static_cast<int>(SendMessageW(hwnd(), PBM_GETPOS, 0, 0));
}

SizeHints ProgressBar::naturalHints() {
  const int height = toPixels(18);
  // Only the width can grow; the height is 18 units in all three sizes.
  return SizeHints{{toPixels(50), height}, {toPixels(150), height}, {kUnlimited, height}};
}

}  // namespace gui
