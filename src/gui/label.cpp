#include "gui/label.h"

#include <windowsx.h>

#include "gui/elide.h"
#include "gui/host.h"
#include "gui/text.h"

namespace gui {

Label::Label(Host& parent, std::string_view text)
    : Widget(parent), text_(Widen(text)), shown_(text_) {}

DWORD Label::style() const {
  // SS_NOTIFY makes the label receive mouse input (clicks, tool tips).
  DWORD style = WS_CHILD | WS_VISIBLE | SS_NOPREFIX | SS_NOTIFY;
  switch (align_) {
    case Align::Left:
      style |= SS_LEFT;
      break;
    case Align::Center:
      style |= SS_CENTER;
      break;
    case Align::Right:
      style |= SS_RIGHT;
      break;
  }
  if (ellipsis_) style |= SS_ENDELLIPSIS;
  return style;
}

Result<void> Label::create() {
  return createControl(WC_STATICW, text_, style());
}

void Label::setText(std::string_view text) {
  std::wstring wide = Widen(text);
  if (wide == text_) return;
  text_ = std::move(wide);
  showText();
  requestLayout();
}

void Label::showText() {
  std::wstring shown = text_;
  RECT client{};
  if (pathEllipsis_ && hwnd() && GetClientRect(hwnd(), &client)) {
    shown = ElidePath(text_, client.right - client.left, [this](std::wstring_view part) {
      return measureText(part, DT_SINGLELINE).width;
    });
  }
  if (shown == shown_) return;
  shown_ = std::move(shown);
  if (hwnd()) SetWindowTextW(hwnd(), shown_.c_str());
}

void Label::setBounds(Rect bounds) {
  Widget::setBounds(bounds);
  showText();
}

void Label::onFontChanged() {
  showText();
}

std::string Label::text() const {
  return Narrow(text_);
}

void Label::setTextColor(std::optional<Color> color) {
  color_ = color;
  if (hwnd()) InvalidateRect(hwnd(), nullptr, TRUE);
}

void Label::setAlignment(Align align) {
  align_ = align;
  if (!hwnd()) return;
  SetWindowLongPtrW(hwnd(), GWL_STYLE, static_cast<LONG_PTR>(style()));
  InvalidateRect(hwnd(), nullptr, TRUE);
}

void Label::setPathEllipsis(bool pathEllipsis) {
  pathEllipsis_ = pathEllipsis;
  showText();
  requestLayout();
}

void Label::setEllipsis(bool ellipsis) {
  ellipsis_ = ellipsis;
  if (!hwnd()) return;
  SetWindowLongPtrW(hwnd(), GWL_STYLE, static_cast<LONG_PTR>(style()));
  InvalidateRect(hwnd(), nullptr, TRUE);
  requestLayout();
}

SizeHints Label::naturalHints() {
  const Size text = measureText(text_);
  const Size line{0, lineHeight()};
  const Size size{text.width, std::max(text.height, line.height)};
  SizeHints hints;
  hints.min = {ellipsis_ || pathEllipsis_ ? 0 : size.width, size.height};
  hints.pref = size;
  hints.max = {kUnlimited, size.height};
  return hints;
}

LRESULT Label::onMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  std::optional<MouseButton> button;
  switch (message) {
    case WM_LBUTTONUP:
      button = MouseButton::Left;
      break;
    case WM_RBUTTONUP:
      button = MouseButton::Right;
      break;
    case WM_MBUTTONUP:
      button = MouseButton::Middle;
      break;
    default:
      break;
  }
  if (button && onMouseUp) {
    const LRESULT result = defaultProcedure(message, wParam, lParam);
    onMouseUp(MouseEvent{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), *button});
    return result;
  }
  return Widget::onMessage(message, wParam, lParam);
}

}  // namespace gui
