/*
 * Ties a C++ object to one Win32 window and routes the window's messages to it. Controls are
 * reached through a subclass procedure, windows of own classes through their class's window
 * procedure; both lead to the virtual onMessage and clear hwnd_ when the window is destroyed.
 * Fonts are found by walking up the parents and pushed down the tree when they change. The size
 * setters store layout units and ask the main window for a layout; sizeHints converts them to
 * pixels when it is called.
 */
#include "gui/widget.h"

#include <algorithm>

#include "gui/dpi.h"
#include "gui/host.h"
#include "gui/main_window.h"
#include "gui/text.h"

namespace gui {
namespace {

constexpr UINT_PTR kSubclassId = 0x6775;  // one subclass per control, ours
constexpr const wchar_t* kWidgetProperty = L"gui.Widget";

HINSTANCE Instance() {
  return GetModuleHandleW(nullptr);
}

}  // namespace

Widget::Widget(Host& parent) : parent_(&parent), window_(parent.window_) {}

Widget::Widget() = default;

Widget::~Widget() {
  // A window that Windows already destroyed, for example along with its parent, has cleared hwnd_
  // in its procedure, so nothing is left to undo.
  if (!hwnd_) return;
  // Detach first so no message reaches the half-destroyed object.
  if (hasToolTip_ && window_ && window_ != this && window_->toolTip_) {
    // The tip control finds the tool by the same hwnd and uId pair that setToolTip registered.
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = GetParent(hwnd_);
    tool.uId = reinterpret_cast<UINT_PTR>(hwnd_);
    SendMessageW(window_->toolTip_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
  if (subclassed_) {
    RemoveWindowSubclass(hwnd_, &Widget::SubclassProcedure, kSubclassId);
    RemovePropW(hwnd_, kWidgetProperty);
  } else {
    // With the pointer cleared, OwnWindowProcedure hands the messages of DestroyWindow to
    // DefWindowProcW.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
  }
  DestroyWindow(std::exchange(hwnd_, nullptr));
}

int Widget::dpi() const {
  return window_ ? window_->dpi_ : kBaseDpi;
}
// kUnlimited passes through unscaled, so it still means no limit after the conversion.
int Widget::toPixels(int units) const {
  return units >= kUnlimited ? kUnlimited : ScaleToDpi(units, dpi());
}
int Widget::toPixels(double units) const {
  return ScaleToDpi(units, dpi());
}

// The search starts at the widget itself; the stock font serves when no ancestor holds a font
// either.
HFONT Widget::font() const {
  for (const Widget* w = this; w; w = w->parent_) {
    if (w->font_) return w->font_.get();
  }
  return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

Result<void> Widget::setFont(const FontSpec& wanted) {
  // Made before anything is stored, so a failure leaves the present font in place.
  auto made = CreateFontForDpi(wanted, dpi());
  if (!made) return std::unexpected(made.error());
  ownFont_ = wanted;
  // Children show the old handle until the new one reaches them: delete it after.
  UniqueFont old = std::exchange(font_, std::move(*made));
  applyFontToTree();
  requestLayout();
  return {};
}

void Widget::clearFont() {
  if (!ownFont_) return;
  ownFont_.reset();
  // The window may still use the old handle until the new one is applied.
  UniqueFont old = std::move(font_);
  applyFontToTree();
  requestLayout();
}

// Sends the effective font to this window and then down the tree. A child with a font of its own
// ends the descent there, since the widgets below it take theirs from that child.
void Widget::applyFontToTree() {
  if (hwnd_) SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font()), TRUE);
  onFontChanged();
  if (auto* host = dynamic_cast<Host*>(this)) {
    host->forEachChild([](Widget& child) {
      if (!child.ownFont_) child.applyFontToTree();
    });
  }
}

// Works from the top down, so font() already finds the ancestor's new handle when a child without
// its own asks. Unlike applyFontToTree it also enters children with their own font, as those must
// be rescaled too. If a font cannot be made, the old handle stays in use.
void Widget::rebuildFontsForDpi(int newDpi, std::vector<UniqueFont>& retired) {
  if (ownFont_) {
    if (auto made = CreateFontForDpi(*ownFont_, newDpi)) {
      retired.push_back(std::exchange(font_, std::move(*made)));
    }
  }
  if (hwnd_) SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font()), TRUE);
  onFontChanged();
  if (auto* host = dynamic_cast<Host*>(this)) {
    host->forEachChild([&](Widget& child) { child.rebuildFontsForDpi(newDpi, retired); });
  }
}

void Widget::notifyDpiChanged(int oldDpi, int newDpi) {
  dpiChanged(oldDpi, newDpi);
  if (auto* host = dynamic_cast<Host*>(this)) {
    host->forEachChild([=](Widget& child) { child.notifyDpiChanged(oldDpi, newDpi); });
  }
}

// A negative value means no limit. The single-axis setters pass the other axis's stored value
// through, so it stays as it was.
void Widget::setMinimumSize(int width, int height) {
  minWidth_ = width;
  minHeight_ = height;
  requestLayout();
}
void Widget::setMinimumWidth(int width) {
  setMinimumSize(width, minHeight_);
}
void Widget::setMinimumHeight(int height) {
  setMinimumSize(minWidth_, height);
}
void Widget::setMaximumSize(int width, int height) {
  maxWidth_ = width;
  maxHeight_ = height;
  requestLayout();
}
void Widget::setMaximumWidth(int width) {
  setMaximumSize(width, maxHeight_);
}
void Widget::setMaximumHeight(int height) {
  setMaximumSize(maxWidth_, height);
}
void Widget::setFixedSize(int width, int height) {
  minWidth_ = maxWidth_ = width;
  minHeight_ = maxHeight_ = height;
  requestLayout();
}
void Widget::setFixedWidth(int width) {
  minWidth_ = maxWidth_ = width;
  requestLayout();
}
void Widget::setFixedHeight(int height) {
  minHeight_ = maxHeight_ = height;
  requestLayout();
}

namespace {

// Applies the program's limits (units already in pixels, -1 = none) to one axis.
void Limit(int& min, int& pref, int& max, int userMin, int userMax) {
  if (userMin >= 0) min = userMin;
  if (userMax >= 0) {
    max = userMax;
    // A program maximum also pulls down the widget's natural minimum, but not a minimum set by the
    // program. Natural 80, 100, 200 with userMax 60 ends as 60, 60, 60.
    if (userMin < 0) min = std::min(min, max);
  }
  // When the two limits contradict each other the minimum wins: userMin 120 with userMax 90 gives
  // a maximum of 120. This also keeps std::clamp defined, which needs min <= max.
  max = std::max(max, min);
  pref = std::clamp(pref, min, max);
}

}  // namespace

SizeHints Widget::sizeHints() {
  SizeHints hints = naturalHints();
  // Unset limits skip the scaling and stay -1, the value Limit takes as none.
  const auto px = [this](int units) { return units < 0 ? -1 : toPixels(units); };
  Limit(hints.min.width, hints.pref.width, hints.max.width, px(minWidth_), px(maxWidth_));
  Limit(hints.min.height, hints.pref.height, hints.max.height, px(minHeight_), px(maxHeight_));
  return hints;
}

void Widget::setVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  // SW_SHOWNA shows the window without activating it.
  if (hwnd_) ShowWindow(hwnd_, visible ? SW_SHOWNA : SW_HIDE);
  requestLayout();
}

void Widget::setEnabled(bool enabled) {
  if (hwnd_) EnableWindow(hwnd_, enabled ? TRUE : FALSE);
}

bool Widget::isEnabled() const {
  return hwnd_ && IsWindowEnabled(hwnd_);
}

void Widget::setToolTip(std::string_view text) {
  // A call before the window exists is dropped, its text included.
  if (!hwnd_ || !window_) return;
  toolTip_ = Widen(text);
  HWND tip = window_->toolTip();
  if (!tip) return;
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  // TTF_IDISHWND makes the tool the whole window given in uId; TTF_SUBCLASS lets the tip control
  // watch that window's mouse messages itself.
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = GetParent(hwnd_);
  tool.uId = reinterpret_cast<UINT_PTR>(hwnd_);
  tool.lpszText = toolTip_.data();
  if (toolTip_.empty()) {
    if (hasToolTip_) SendMessageW(tip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    hasToolTip_ = false;
  } else if (hasToolTip_) {
    SendMessageW(tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
  } else {
    // Remembered only when the add succeeded, so a later call adds again instead of updating a
    // tool that is not there.
    hasToolTip_ = SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool)) != 0;
  }
}

Widget* Widget::FromHwnd(HWND window) {
  if (!window) return nullptr;
  // Subclassing changes a window's own procedure, not its class's, so the class tells the two
  // kinds apart. GWLP_USERDATA is read just for our classes, as other windows may keep something
  // else there.
  if (GetClassLongPtrW(window, GCLP_WNDPROC) ==
      reinterpret_cast<ULONG_PTR>(&Widget::OwnWindowProcedure)) {
    return reinterpret_cast<Widget*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  }
  // A subclassed control carries its widget in a window property as well:
  // mingw's comctl32 import library has no GetWindowSubclass.
  return static_cast<Widget*>(GetPropW(window, kWidgetProperty));
}

Result<void> Widget::createControl(const wchar_t* className, std::wstring_view text, DWORD style,
                                   DWORD exStyle) {
  // CreateWindowExW needs a terminated string, which a string_view does not promise.
  const std::wstring caption(text);
  HWND window = CreateWindowExW(exStyle, className, caption.c_str(), style | WS_CHILD, 0, 0, 0, 0,
                                parent_->hwnd(), nullptr, Instance(), nullptr);
  if (!window) {
    std::string name;
    for (const wchar_t* c = className; *c; ++c) name += static_cast<char>(*c);
    return std::unexpected(LastErrorText("CreateWindowExW(" + name + ")"));
  }
  // The control is this widget's only once both hold; otherwise it goes again.
  if (!SetWindowSubclass(window, &Widget::SubclassProcedure, kSubclassId,
                         reinterpret_cast<DWORD_PTR>(this))) {
    // Fetched before DestroyWindow, which can change the thread's last error.
    const auto error = LastErrorText("SetWindowSubclass");
    DestroyWindow(window);
    return std::unexpected(error);
  }
  if (!SetPropW(window, kWidgetProperty, this)) {
    const auto error = LastErrorText("SetPropW");
    // hwnd_ and subclassed_ are not set yet, so the messages of DestroyWindow must not reach
    // onMessage and, through it, defaultProcedure.
    RemoveWindowSubclass(window, &Widget::SubclassProcedure, kSubclassId);
    DestroyWindow(window);
    return std::unexpected(error);
  }
  hwnd_ = window;
  subclassed_ = true;
  SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font()), FALSE);
  return {};
}

Result<void> Widget::createOwnWindow(const wchar_t* className, std::wstring_view text, DWORD style,
                                     DWORD exStyle, HWND parent, UINT classStyle) {
  WNDCLASSEXW info{};
  if (!GetClassInfoExW(Instance(), className, &info)) {
    info.cbSize = sizeof info;
    info.style = classStyle;
    info.lpfnWndProc = &Widget::OwnWindowProcedure;
    info.hInstance = Instance();
    info.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    info.lpszClassName = className;
    // A class that turns out to be registered already counts as success; the window can be created
    // either way.
    if (!RegisterClassExW(&info) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      return std::unexpected(LastErrorText("RegisterClassExW"));
    }
  }
  const std::wstring caption(text);
  const bool child = (style & WS_CHILD) != 0;
  HWND window =
      CreateWindowExW(exStyle, className, caption.c_str(), style, child ? 0 : CW_USEDEFAULT,
                      child ? 0 : CW_USEDEFAULT, 0, 0, parent, nullptr, Instance(), this);
  if (!window) return std::unexpected(LastErrorText("CreateWindowExW"));
  // hwnd_ needs no assignment here: OwnWindowProcedure stored it at WM_NCCREATE, while
  // CreateWindowExW was still running.
  if (child) SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font()), FALSE);
  return {};
}

LRESULT CALLBACK Widget::OwnWindowProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
  if (message == WM_NCCREATE) {
    // The last argument createOwnWindow gave to CreateWindowExW comes back here and links window
    // and widget before onMessage is first called.
    auto* self = static_cast<Widget*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->hwnd_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Widget*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // A top-level window gets WM_GETMINMAXINFO before WM_NCCREATE, and a widget under destruction
  // has cleared its pointer; neither case has an object to call.
  if (!self) return DefWindowProcW(window, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    self->hwnd_ = nullptr;
    return DefWindowProcW(window, message, wParam, lParam);
  }
  return self->onMessage(message, wParam, lParam);
}

LRESULT CALLBACK Widget::SubclassProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                           UINT_PTR, DWORD_PTR data) {
  auto* self = reinterpret_cast<Widget*>(data);
  // The window gives the focus back to the control that had it last.
  if (message == WM_SETFOCUS && self->window_ && self->window_ != self) {
    self->window_->focused_ = window;
  }
  // The last message of a window. It is handled here and not passed to onMessage; clearing hwnd_
  // keeps the destructor from using a dead handle.
  if (message == WM_NCDESTROY) {
    RemoveWindowSubclass(window, &Widget::SubclassProcedure, kSubclassId);
    RemovePropW(window, kWidgetProperty);
    self->hwnd_ = nullptr;
    return DefSubclassProc(window, message, wParam, lParam);
  }
  return self->onMessage(message, wParam, lParam);
}

LRESULT Widget::onMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return defaultProcedure(message, wParam, lParam);
}

LRESULT Widget::defaultProcedure(UINT message, WPARAM wParam, LPARAM lParam) {
  // A control continues with the procedure it had before it was subclassed; a window of our own
  // class has only the system default behind it.
  return subclassed_ ? DefSubclassProc(hwnd_, message, wParam, lParam)
                     : DefWindowProcW(hwnd_, message, wParam, lParam);
}

void Widget::setBounds(Rect bounds) {
  // bounds_ starts at -1 on all four values, so a first placement at 0, 0 with no size still
  // counts as a change.
  if (!hwnd_ || bounds == bounds_) return;
  bounds_ = bounds;
  // A moved window paints again, with everything in it: the pixels it had are not
  // carried along (a container's children kept stale ones). Controls that align their
  // contents do not all repaint on a size change either.
  SetWindowPos(hwnd_, nullptr, bounds.x, bounds.y, bounds.width, bounds.height,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
  RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

void Widget::requestLayout() {
  if (window_) window_->scheduleLayout();
}

Size Widget::measureText(std::wstring_view text, UINT format) const {
  WindowDc dc(hwnd_);
  SelectedObject selected(dc.get(), font());
  RECT rect{0, 0, 0, 0};
  // Empty text is measured as one blank, which gives it the height of a line; the width is then
  // returned as 0.
  const std::wstring copy = text.empty() ? std::wstring(L" ") : std::wstring(text);
  // DT_CALCRECT fits rect to the text instead of drawing, and DT_NOPREFIX counts an ampersand as
  // an ordinary character.
  DrawTextW(dc.get(), copy.c_str(), static_cast<int>(copy.size()), &rect,
            format | DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS);
  return Size{text.empty() ? 0 : rect.right - rect.left, rect.bottom - rect.top};
}

int Widget::lineHeight() const {
  WindowDc dc(hwnd_);
  SelectedObject selected(dc.get(), font());
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc.get(), &metrics);
  return metrics.tmHeight;
}

}  // namespace gui
