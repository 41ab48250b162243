#pragma once
// A framed, titled group of widgets. The title is drawn in the group's font, which its
// contents inherit unless they have a font of their own. The frame keeps 8 units around
// the contents and the title's height above them.
#include <string>
#include <string_view>

#include "gui/host.h"

namespace gui {

class GroupBox : public Host {
 public:
  void setTitle(std::string_view title);
  std::string title() const;

 protected:
  SizeHints naturalHints() override;
  Margins frame() const override;
  void paintBackground(HDC dc) override;
  void onFontChanged() override;

 private:
  friend class Box;
  GroupBox(Host& parent, std::string_view title, Orientation orientation);
  Result<void> create() override;

  std::wstring title_;
};

}  // namespace gui
