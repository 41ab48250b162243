#pragma once
// An edit box holding a number: a range, a number of decimals shown, and a step applied
// by the Up/Down keys and the mouse wheel. value() is the number held, which may carry
// more decimals than shown (setValue(99.9) with 0 decimals shows "100", holds 99.9).
// onValueChanged is raised when the held number changes: by setValue (at once, and only
// when the clamped number differs; then the text shows it), by a step, or by typing a
// number (clamped into the range: "250" in 0 to 200 holds 200). Text being typed is left
// alone (also by a setValue that changes nothing); when focus leaves or Enter is pressed,
// onEditingFinished is raised and then the text shows the value held.
#include <functional>
#include <string>

#include "gui/widget.h"

namespace gui {

class NumberEdit : public Widget {
 public:
  // Clamps the value held into the new range.
  void setRange(double minimum, double maximum);
  void setDecimals(int decimals);
  void setStep(double step);
  void setValue(double value);
  double value() const { return value_; }
  double minimum() const { return min_; }
  double maximum() const { return max_; }
  std::string text() const;

  std::function<void(double value)> onValueChanged;
  std::function<void()> onEditingFinished;

 protected:
  SizeHints naturalHints() override;
  void onCommand(UINT code) override;
  LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  friend class Box;
  explicit NumberEdit(Host& parent);
  Result<void> create() override;
  void showValue();
  void change(double value);
  void finishEditing();

  double min_ = 0;
  double max_ = 100;
  double step_ = 1;
  int decimals_ = 0;
  double value_ = 0;
  bool showing_ = false;  // our own text change; not typing
  int wheel_ = 0;         // wheel movement short of a whole notch
};

}  // namespace gui
