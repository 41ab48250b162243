#pragma once
// The few calls of the visual styles library (uxtheme.dll) that the widgets
// make. It is not one of Windows' KnownDLLs, so the program does not import
// it (Windows would look for it in the program's folder first): it is loaded
// from System32 when first needed. Without it there is no theme, and each
// call says so or does nothing.
#include <windows.h>
// windows.h first: uxtheme.h needs its types.
#include <uxtheme.h>

namespace gui::visual_styles {

HTHEME openThemeData(HWND window, const wchar_t* classes);
void closeThemeData(HTHEME theme);
// False when nothing was drawn.
bool drawThemeBackground(HTHEME theme, HDC dc, int part, int state, const RECT& rect);
void setWindowTheme(HWND window, const wchar_t* subAppName, const wchar_t* subIdList);

}  // namespace gui::visual_styles
