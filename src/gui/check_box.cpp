/*
 * Wraps a native auto check box and keeps in checked_ the last state it reported. Clicks come in
 * through onCommand and program changes through setChecked; both compare with checked_ first, so
 * one change raises the callback once.
 */
#include "gui/check_box.h"

#include <algorithm>

#include "gui/dpi.h"
#include "gui/host.h"
#include "gui/text.h"
#include "gui/visual_styles.h"

namespace gui {

CheckBox::CheckBox(Host& parent, std::string_view text) : Widget(parent), text_(Widen(text)) {}

Result<void> CheckBox::create() {
  return createControl(WC_BUTTONW, text_,
                       WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX | BS_VCENTER);
}

void CheckBox::setText(std::string_view text) {
  text_ = Widen(text);
  if (hwnd()) SetWindowTextW(hwnd(), text_.c_str());
  requestLayout();
}

std::string CheckBox::text() const {
  return Narrow(text_);
}

void CheckBox::setChecked(bool checked) {
  if (checked == checked_) return;
  checked_ = checked;
  if (hwnd()) SendMessageW(hwnd(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
  // BM_SETCHECK sends no BN_CLICKED, so the callback has to be raised here.
  if (onCheckedChanged) onCheckedChanged(checked);
}

bool CheckBox::isChecked() const {
  if (!hwnd()) return checked_;
  return SendMessageW(hwnd(), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void CheckBox::setTextColor(std::optional<Color> color) {
  color_ = color;
  if (!hwnd()) return;
  if (color) {
    visual_styles::setWindowTheme(hwnd(), L"", L"");
  } else {
    visual_styles::setWindowTheme(hwnd(), nullptr, nullptr);
  }
  InvalidateRect(hwnd(), nullptr, TRUE);
}

SizeHints CheckBox::naturalHints() {
  const Size text = measureText(text_, DT_SINGLELINE);
  const int box = SystemMetricForDpi(SM_CXMENUCHECK, dpi());
  // At 96 DPI a 13 pixel box with a 40 by 15 text gives 13 + 8 + 40 = 61 wide and 15 + 4 = 19
  // high.
  const Size size{box + toPixels(8) + text.width, std::max(box, text.height) + toPixels(4)};
  return SizeHints{size, size, {kUnlimited, size.height}};
}

void CheckBox::onCommand(UINT code) {
  if (code != BN_CLICKED) return;
  // BS_AUTOCHECKBOX has already switched the box when BN_CLICKED arrives, so the new state is
  // read, not worked out.
  const bool checked = SendMessageW(hwnd(), BM_GETCHECK, 0, 0) == BST_CHECKED;
  if (checked == checked_) return;
  checked_ = checked;
  if (onCheckedChanged) onCheckedChanged(checked);
}

}  // namespace gui
