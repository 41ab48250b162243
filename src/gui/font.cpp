#include "gui/font.h"

#include <algorithm>
#include <cmath>

#include "gui/text.h"

namespace gui {

Result<UniqueFont> CreateFontForDpi(const FontSpec& wanted, int dpi) {
  LOGFONTW font{};
  font.lfHeight = -static_cast<LONG>(std::lround(wanted.points * dpi / 72.0));
  font.lfWeight = wanted.bold ? FW_BOLD : FW_NORMAL;
  font.lfItalic = wanted.italic ? TRUE : FALSE;
  font.lfUnderline = wanted.underline ? TRUE : FALSE;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfOutPrecision = OUT_DEFAULT_PRECIS;
  font.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  font.lfQuality = CLEARTYPE_QUALITY;
  font.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
  const std::wstring family = Widen(wanted.family);
  const size_t length = std::min(family.size(), static_cast<size_t>(LF_FACESIZE - 1));
  std::copy_n(family.data(), length, font.lfFaceName);
  if (HFONT handle = CreateFontIndirectW(&font)) return UniqueFont(handle);
  return std::unexpected(LastErrorText("CreateFontIndirectW(" + wanted.family + ")"));
}

}  // namespace gui
