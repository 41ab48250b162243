#include "gui/group_box.h"

#include <vssym32.h>

#include <algorithm>

#include "gui/text.h"
#include "gui/visual_styles.h"

namespace gui {
namespace {

constexpr int kInset = 8;        // units between the frame and the contents
constexpr int kTitleIndent = 8;  // units from the frame's left edge to the title

class Theme {
 public:
  Theme(HWND window, const wchar_t* classes)
      : theme_(visual_styles::openThemeData(window, classes)) {}
  Theme(const Theme&) = delete;
  Theme& operator=(const Theme&) = delete;
  ~Theme() { visual_styles::closeThemeData(theme_); }
  HTHEME get() const { return theme_; }

 private:
  HTHEME theme_;
};

}  // namespace

GroupBox::GroupBox(Host& parent, std::string_view title, Orientation orientation)
    : Host(parent, orientation), title_(Widen(title)) {}

Result<void> GroupBox::create() {
  return createOwnWindow(L"gui.GroupBox", title_, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN,
                         WS_EX_CONTROLPARENT, parent()->hwnd(), CS_HREDRAW | CS_VREDRAW);
}

void GroupBox::setTitle(std::string_view title) {
  title_ = Widen(title);
  if (hwnd()) {
    SetWindowTextW(hwnd(), title_.c_str());
    InvalidateRect(hwnd(), nullptr, TRUE);
  }
  requestLayout();
}

std::string GroupBox::title() const {
  return Narrow(title_);
}

Margins GroupBox::frame() const {
  const int inset = toPixels(kInset);
  return Margins{inset, lineHeight() + toPixels(4), inset, inset};
}

SizeHints GroupBox::naturalHints() {
  SizeHints hints = Host::naturalHints();
  // Room for the whole title on the frame.
  const int titleWidth = measureText(title_, DT_SINGLELINE).width + 2 * toPixels(kTitleIndent);
  hints.min.width = std::max(hints.min.width, titleWidth);
  hints.pref.width = std::max(hints.pref.width, titleWidth);
  return hints;
}

void GroupBox::onFontChanged() {
  if (hwnd()) InvalidateRect(hwnd(), nullptr, TRUE);
}

void GroupBox::paintBackground(HDC dc) {
  Host::paintBackground(dc);
  RECT client{};
  GetClientRect(hwnd(), &client);
  const int line = lineHeight();
  RECT frameRect{client.left, client.top + line / 2, client.right, client.bottom};
  Theme theme(hwnd(), L"BUTTON");
  if (!visual_styles::drawThemeBackground(theme.get(), dc, BP_GROUPBOX, GBS_NORMAL, frameRect)) {
    DrawEdge(dc, &frameRect, EDGE_ETCHED, BF_RECT);
  }
  if (title_.empty()) return;
  SelectedObject selected(dc, font());
  const Size size = measureText(title_, DT_SINGLELINE);
  const int pad = toPixels(2);
  RECT titleRect{
      client.left + toPixels(kTitleIndent), client.top,
      std::min<LONG>(client.left + toPixels(kTitleIndent) + size.width + 2 * pad, client.right),
      client.top + line};
  FillRect(dc, &titleRect, backgroundBrush());  // breaks the frame line behind the title
  titleRect.left += pad;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  DrawTextW(dc, title_.c_str(), static_cast<int>(title_.size()), &titleRect,
            DT_SINGLELINE | DT_LEFT | DT_TOP | DT_NOPREFIX | DT_END_ELLIPSIS);
}

}  // namespace gui
