#pragma once
// A push button raising onClicked: clicked, or Space or Enter pressed while it has the focus.
#include <functional>
#include <string>
#include <string_view>

#include "gui/widget.h"

namespace gui {

class PushButton : public Widget {
 public:
  void setText(std::string_view text);
  std::string text() const;

  std::function<void()> onClicked;

 protected:
  SizeHints naturalHints() override;
  void onCommand(UINT code) override;
  void onEnterKey() override;

 private:
  friend class Box;
  PushButton(Host& parent, std::string_view text);
  Result<void> create() override;

  std::wstring text_;
};

}  // namespace gui
