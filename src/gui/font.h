#pragma once
// Fonts are described by family and point size and made for the DPI they are shown at.
#include <string>

#include "gui/handles.h"
#include "gui/result.h"

namespace gui {

struct FontSpec {
  std::string family = "Segoe UI";
  double points = 9;
  bool bold = false;
  bool italic = false;
  bool underline = false;
};

// The font's character height is -points * dpi / 72 pixels.
[[nodiscard]] Result<UniqueFont> CreateFontForDpi(const FontSpec& wanted, int dpi);

}  // namespace gui
