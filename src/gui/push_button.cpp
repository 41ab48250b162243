/*
 * Wraps a Windows button and keeps its label in text_, so the label can be set and read before the
 * window exists; create() then passes it on.
 */
#include "gui/push_button.h"

#include <algorithm>

#include "gui/host.h"
#include "gui/text.h"

namespace gui {

PushButton::PushButton(Host& parent, std::string_view text) : Widget(parent), text_(Widen(text)) {}

Result<void> PushButton::create() {
  return createControl(WC_BUTTONW, text_, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON);
}

void PushButton::setText(std::string_view text) {
  text_ = Widen(text);
  if (hwnd()) SetWindowTextW(hwnd(), text_.c_str());
  // The size hints are measured from the text, so a new label needs a new layout.
  requestLayout();
}

std::string PushButton::text() const {
  return Narrow(text_);
}

SizeHints PushButton::naturalHints() {
  const Size text = measureText(text_, DT_SINGLELINE);
  // At one pixel per unit, a 40-pixel text gives 64, so the width becomes 75.
  const Size size{std::max(text.width + toPixels(24), toPixels(75)),
                  std::max(text.height + toPixels(9), toPixels(25))};
  return SizeHints{size, size, {kUnlimited, size.height}};
}

void PushButton::onCommand(UINT code) {
  if (code == BN_CLICKED && onClicked) onClicked();
}

// BM_CLICK makes the button send BN_CLICKED, so Enter reaches onClicked through onCommand, as a
// mouse click does.
void PushButton::onEnterKey() {
  SendMessageW(hwnd(), BM_CLICK, 0, 0);
}

}  // namespace gui
