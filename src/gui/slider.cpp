/*
 * Wraps the Windows trackbar and reports its movements through onValueChanged. The control owns
 * the range and position; reported_ remembers the last position told to the program, so that
 * scroll notifications and range changes that move nothing stay silent.
 */
#include "gui/slider.h"

#include "gui/host.h"

namespace gui {

Slider::Slider(Host& parent) : Widget(parent) {}

Result<void> Slider::create() {
  auto created =
      createControl(TRACKBAR_CLASSW, L"",
                    WS_CHILD | WS_VISIBLE | WS_TABSTOP | TBS_HORZ | TBS_NOTICKS | TBS_TOOLTIPS);
  if (created) reported_ = position();
  return created;
}

void Slider::setRange(int minimum, int maximum) {
  SendMessageW(hwnd(), TBM_SETRANGEMIN, FALSE, minimum);
  // Only the second message asks for a redraw, so the slider is not painted with half of the new
  // range.
  SendMessageW(hwnd(), TBM_SETRANGEMAX, TRUE, maximum);
  // The control clamps its position to the new range; tell the program if it moved.
  const int now = position();
  // With the position at 80, a new range of 0 to 50 moves it to 50, which is reported.
  if (now != reported_) {
    reported_ = now;
    if (onValueChanged) onValueChanged(now);
  }
}

int Slider::minimum() const {
  return static_cast<int>(SendMessageW(hwnd(), TBM_GETRANGEMIN, 0, 0));
}

int Slider::maximum() const {
  return static_cast<int>(SendMessageW(hwnd(), TBM_GETRANGEMAX, 0, 0));
}

void Slider::setPosition(int position) {
  SendMessageW(hwnd(), TBM_SETPOS, TRUE, position);
  // Read back rather than taken from the argument, since the control clamps it. reported_ is set
  // before the callback, so a callback that asks again compares with the current position.
  reported_ = this->position();
  if (onValueChanged) onValueChanged(reported_);
}

int Slider::position() const {
  return static_cast<int>(SendMessageW(hwnd(), TBM_GETPOS, 0, 0));
}

void Slider::setPageStep(int step) {
  SendMessageW(hwnd(), TBM_SETPAGESIZE, 0, step);
}

SizeHints Slider::naturalHints() {
  const int height = toPixels(30);
  return SizeHints{{toPixels(80), height}, {toPixels(150), height}, {kUnlimited, height}};
}

void Slider::onScroll(UINT /*code*/) {
  const int now = position();
  // Scroll codes also arrive without movement, for example at the end of a drag.
  if (now == reported_) return;
  reported_ = now;
  if (onValueChanged) onValueChanged(now);
}

}  // namespace gui
