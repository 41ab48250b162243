#pragma once
// A check box. onCheckedChanged is raised for every change of state, by the user or by
// setChecked, and never when the state stays the same.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "gui/widget.h"

namespace gui {

class CheckBox : public Widget {
 public:
  void setText(std::string_view text);
  std::string text() const;
  void setChecked(bool checked);
  // The box's state as it shows it.
  bool isChecked() const;
  // A coloured check box is drawn unthemed: themes ignore the text colour.
  void setTextColor(std::optional<Color> color);

  std::function<void(bool checked)> onCheckedChanged;

 protected:
  SizeHints naturalHints() override;
  void onCommand(UINT code) override;
  std::optional<Color> textColor() const override { return color_; }

 private:
  friend class Box;
  CheckBox(Host& parent, std::string_view text);
  Result<void> create() override;

  std::wstring text_;
  bool checked_ = false;
  std::optional<Color> color_;
};

}  // namespace gui
