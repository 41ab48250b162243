#pragma once
// A widget whose window holds other widgets, placed by its box layout, and paints the
// background they share: its own colour or, without one, its nearest ancestor's.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "gui/widget.h"

namespace gui {

class Host : public Widget {
 public:
  Box& layout() { return *box_; }

  void setBackground(std::optional<Color> color);
  const std::optional<Color>& background() const { return background_; }
  COLORREF backgroundColor() const;
  HBRUSH backgroundBrush() const;

  // Places every widget inside again (also done when the window changes size).
  void arrange();

 protected:
  Host(Host& parent, Orientation orientation);
  explicit Host(Orientation orientation);  // the top-level window
  ~Host() override;

  SizeHints naturalHints() override;
  // Room kept between the client edge and the box (pixels), e.g. a group box's frame.
  virtual Margins frame() const { return {}; }
  LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void setBounds(Rect bounds) override;
  // Paints the background (and whatever the host draws itself) for WM_PRINTCLIENT.
  virtual void paintBackground(HDC dc);

  void destroyChildren();
  void forEachChild(const std::function<void(Widget&)>& visit);

 private:
  friend class Box;
  friend class Widget;
  Widget& adopt(std::unique_ptr<Widget> child);

  std::vector<std::unique_ptr<Widget>> children_;
  std::unique_ptr<Box> box_;
  std::optional<Color> background_;
  UniqueBrush brush_;
};

}  // namespace gui
