#include "gui/number_edit.h"

#include <algorithm>
#include <cmath>

#include "base/numfmt.h"
#include "gui/host.h"
#include "gui/number_text.h"
#include "gui/text.h"

namespace gui {

NumberEdit::NumberEdit(Host& parent) : Widget(parent) {}

Result<void> NumberEdit::create() {
  auto created =
      createControl(WC_EDITW, Widen(sonarelo::formatFixed(value_, decimals_)),
                    WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE);
  return created;
}

void NumberEdit::setRange(double minimum, double maximum) {
  min_ = minimum;
  max_ = std::max(minimum, maximum);
  requestLayout();
  setValue(value_);
}

void NumberEdit::setDecimals(int decimals) {
  decimals_ = std::clamp(decimals, 0, 15);
  showValue();
  requestLayout();
}

void NumberEdit::setStep(double step) {
  step_ = step;
}

void NumberEdit::setValue(double value) {
  // An unchanged value leaves the text alone: the program may echo the user's own typing.
  const double clamped = std::clamp(value, min_, max_);
  if (clamped == value_) return;
  value_ = clamped;
  showValue();
  if (onValueChanged) onValueChanged(value_);
}

std::string NumberEdit::text() const {
  if (!hwnd()) return {};
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(hwnd())) + 1, L'\0');
  text.resize(
      static_cast<size_t>(GetWindowTextW(hwnd(), text.data(), static_cast<int>(text.size()))));
  return Narrow(text);
}

void NumberEdit::showValue() {
  if (!hwnd()) return;
  const std::wstring text = Widen(sonarelo::formatFixed(value_, decimals_));
  showing_ = true;
  SetWindowTextW(hwnd(), text.c_str());
  showing_ = false;
  // While the user works in the box the caret follows the text; otherwise the box keeps
  // showing the text from its start (a caret moved in a box still too narrow would
  // scroll the text out of sight).
  if (GetFocus() == hwnd()) {
    const auto end = static_cast<LPARAM>(text.size());
    SendMessageW(hwnd(), EM_SETSEL, static_cast<WPARAM>(end), end);
  }
}

void NumberEdit::change(double value) {
  if (value == value_) return;
  value_ = value;
  if (onValueChanged) onValueChanged(value_);
}

SizeHints NumberEdit::naturalHints() {
  std::wstring widest = Widen(sonarelo::formatFixed(max_, decimals_));
  if (const std::wstring low = Widen(sonarelo::formatFixed(min_, decimals_));
      low.size() > widest.size()) {
    widest = low;
  }
  const Size text = measureText(widest + L"0", DT_SINGLELINE);
  const Size size{std::max(text.width + toPixels(12), toPixels(60)),
                  std::max(text.height + toPixels(9), toPixels(23))};
  return SizeHints{size, size, {kUnlimited, size.height}};
}

void NumberEdit::finishEditing() {
  if (onEditingFinished) onEditingFinished();
  showValue();
}

void NumberEdit::onCommand(UINT code) {
  if (code == EN_CHANGE && !showing_) {
    // A number past either end means that end: the text says so once editing ends.
    if (const auto parsed = ParseNumber(text())) change(std::clamp(*parsed, min_, max_));
  } else if (code == EN_KILLFOCUS) {
    finishEditing();
  }
}

LRESULT NumberEdit::onMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_KEYDOWN:
      if (wParam == VK_UP || wParam == VK_DOWN) {
        setValue(value_ + (wParam == VK_UP ? step_ : -step_));
        return 0;
      }
      if (wParam == VK_RETURN) {
        finishEditing();
        return 0;
      }
      break;
    case WM_CHAR:
      if (wParam == L'\r') return 0;  // handled on the key itself; the edit would beep
      break;
    case WM_MOUSEWHEEL: {
      wheel_ += GET_WHEEL_DELTA_WPARAM(wParam);
      const int notches = wheel_ / WHEEL_DELTA;
      wheel_ -= notches * WHEEL_DELTA;
      if (notches != 0) setValue(value_ + notches * step_);
      return 0;
    }
    case WM_GETDLGCODE: {
      // Enter finishes the number here instead of going to the window as a dialog key.
      const auto* key = reinterpret_cast<const MSG*>(lParam);
      const bool enter = key && key->message == WM_KEYDOWN && key->wParam == VK_RETURN;
      return defaultProcedure(message, wParam, lParam) | DLGC_WANTARROWS |
             (enter ? DLGC_WANTMESSAGE : 0);
    }
    default:
      break;
  }
  return Widget::onMessage(message, wParam, lParam);
}

}  // namespace gui
