#pragma once
// Static text: its own colour on the parent's background, left/centre/right alignment,
// optional end ellipsis (then it may shrink below its text), and a mouse-up event for
// the left, right and middle buttons.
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

  std::function<void(const MouseEvent&)> onMouseUp;

 protected:
  SizeHints naturalHints() override;
  LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  std::optional<Color> textColor() const override { return color_; }

 private:
  friend class Box;
  Label(Host& parent, std::string_view text);
  Result<void> create() override;
  DWORD style() const;

  std::wstring text_;
  std::optional<Color> color_;
  Align align_ = Align::Left;
  bool ellipsis_ = false;
};

}  // namespace gui
