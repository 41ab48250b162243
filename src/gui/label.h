#pragma once
// Static text: its own colour on the parent's background, left/centre/right alignment,
// optional end or path ellipsis (then it may shrink below its text), and a mouse-up event
// for the left, right and middle buttons.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "gui/widget.h"

namespace gui {

class Label : public Widget {
 public:
  void setText(std::string_view text);
  std::string text() const;
  void setTextColor(std::optional<Color> color);
  void setAlignment(Align align);
  void setEllipsis(bool ellipsis);
  // A text too wide for the label is shown shortened in its middle, keeping its start
  // and its last path element (see ElidePath); text() stays the whole text.
  void setPathEllipsis(bool pathEllipsis);

  std::function<void(const MouseEvent&)> onMouseUp;

 protected:
  SizeHints naturalHints() override;
  LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  std::optional<Color> textColor() const override { return color_; }
  void setBounds(Rect bounds) override;
  void onFontChanged() override;

 private:
  friend class Box;
  Label(Host& parent, std::string_view text);
  Result<void> create() override;
  DWORD style() const;
  // Puts the text, shortened when it must be, in the window.
  void showText();

  std::wstring text_;
  std::wstring shown_;  // what the window holds
  std::optional<Color> color_;
  Align align_ = Align::Left;
  bool ellipsis_ = false;
  bool pathEllipsis_ = false;
};

}  // namespace gui
