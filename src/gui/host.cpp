#include "gui/host.h"

#include "gui/box.h"

namespace gui {

Host::Host(Host& parent, Orientation orientation)
    : Widget(parent), box_(new Box(*this, orientation)) {}

Host::Host(Orientation orientation) : box_(new Box(*this, orientation)) {}

Host::~Host() {
  destroyChildren();
}

void Host::destroyChildren() {
  // Later widgets may refer to earlier ones (none do today); go backwards anyway.
  while (!children_.empty()) children_.pop_back();
}

void Host::forEachChild(const std::function<void(Widget&)>& visit) {
  for (auto& child : children_) visit(*child);
}

Widget& Host::adopt(std::unique_ptr<Widget> child) {
  children_.push_back(std::move(child));
  return *children_.back();
}

void Host::setBackground(std::optional<Color> color) {
  background_ = color;
  brush_.reset(color ? CreateSolidBrush(ToColorRef(*color)) : nullptr);
  if (hwnd()) InvalidateRect(hwnd(), nullptr, TRUE);
}

COLORREF Host::backgroundColor() const {
  for (const Host* host = this; host; host = host->parent()) {
    if (host->background_) return ToColorRef(*host->background_);
  }
  return GetSysColor(COLOR_3DFACE);
}

HBRUSH Host::backgroundBrush() const {
  for (const Host* host = this; host; host = host->parent()) {
    if (host->brush_) return host->brush_.get();
  }
  return GetSysColorBrush(COLOR_3DFACE);
}

SizeHints Host::naturalHints() {
  SizeHints hints = box_->measure();
  const Margins f = frame();
  const int width = f.left + f.right;
  const int height = f.top + f.bottom;
  hints.min = {hints.min.width + width, hints.min.height + height};
  hints.pref = {hints.pref.width + width, hints.pref.height + height};
  return hints;
}

void Host::arrange() {
  if (!hwnd()) return;
  RECT client{};
  GetClientRect(hwnd(), &client);
  const Margins f = frame();
  box_->arrange(Rect{f.left, f.top, std::max(client.right - f.left - f.right, 0L),
                     std::max(client.bottom - f.top - f.bottom, 0L)});
}

void Host::setBounds(Rect bounds) {
  Widget::setBounds(bounds);
  arrange();
}

void Host::paintBackground(HDC dc) {
  RECT client{};
  GetClientRect(hwnd(), &client);
  FillRect(dc, &client, backgroundBrush());
}

LRESULT Host::onMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (Widget* child = FromHwnd(reinterpret_cast<HWND>(lParam))) {
        child->onCommand(HIWORD(wParam));
        return 0;
      }
      break;
    case WM_NOTIFY: {
      auto& header = *reinterpret_cast<NMHDR*>(lParam);
      if (Widget* child = FromHwnd(header.hwndFrom)) {
        if (auto result = child->onNotify(header)) return *result;
      }
      break;
    }
    case WM_HSCROLL:
    case WM_VSCROLL:
      if (Widget* child = FromHwnd(reinterpret_cast<HWND>(lParam))) {
        child->onScroll(LOWORD(wParam));
        return 0;
      }
      break;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      // Labels and check boxes sit on this host's background in their own text colour.
      auto dc = reinterpret_cast<HDC>(wParam);
      const Widget* child = FromHwnd(reinterpret_cast<HWND>(lParam));
      const auto color = child ? child->textColor() : std::nullopt;
      SetTextColor(
          dc, color ? ToColorRef(*color)
                    : GetSysColor(message == WM_CTLCOLORBTN ? COLOR_BTNTEXT : COLOR_WINDOWTEXT));
      SetBkColor(dc, backgroundColor());
      return reinterpret_cast<LRESULT>(backgroundBrush());
    }
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(font());
    case WM_SETFONT:
      return 0;  // fonts come from setFont and the ancestors
    case WM_ERASEBKGND:
      paintBackground(reinterpret_cast<HDC>(wParam));
      return 1;
    case WM_PAINT: {
      // Erasing may have been skipped (invalidated without erase); paint it all here too.
      const PaintDc dc(hwnd());
      paintBackground(dc.get());
      return 0;
    }
    case WM_PRINTCLIENT:
      paintBackground(reinterpret_cast<HDC>(wParam));
      return 0;
    default:
      break;
  }
  return Widget::onMessage(message, wParam, lParam);
}

}  // namespace gui
