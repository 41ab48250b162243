/*
 * Forwards four theme calls to function pointers that are looked up in uxtheme.dll on first use
 * and kept for the life of the process. Each wrapper tests its own pointer before the call, so one
 * missing function disables that call alone.
 */
#include "gui/visual_styles.h"

#include "base/dll_search.h"

namespace gui::visual_styles {
namespace {

struct Calls {
  decltype(&::OpenThemeData) open = nullptr;
  decltype(&::CloseThemeData) close = nullptr;
  decltype(&::DrawThemeBackground) drawBackground = nullptr;
  decltype(&::SetWindowTheme) setWindowTheme = nullptr;
};

// Looked up once, by the first thread that needs them.
const Calls& calls() {
  // A function-local static is initialised once even when several threads arrive together; the
  // others wait until the lambda has returned.
  static const Calls loaded = [] {
    using sonarelo::systemFunctionAs;
    Calls c;
    c.open = systemFunctionAs<decltype(c.open)>(L"uxtheme.dll", "OpenThemeData");
    c.close = systemFunctionAs<decltype(c.close)>(L"uxtheme.dll", "CloseThemeData");
    c.drawBackground =
        systemFunctionAs<decltype(c.drawBackground)>(L"uxtheme.dll", "DrawThemeBackground");
    c.setWindowTheme =
        systemFunctionAs<decltype(c.setWindowTheme)>(L"uxtheme.dll", "SetWindowTheme");
    return c;
  }();
  return loaded;
}

}  // namespace

HTHEME openThemeData(HWND window, const wchar_t* classes) {
  return calls().open ? calls().open(window, classes) : nullptr;
}

void closeThemeData(HTHEME theme) {
  // A null theme, which openThemeData returns when there is none, is accepted and ignored.
  if (theme && calls().close) calls().close(theme);
}

bool drawThemeBackground(HTHEME theme, HDC dc, int part, int state, const RECT& rect) {
  return theme && calls().drawBackground &&
         SUCCEEDED(calls().drawBackground(theme, dc, part, state, &rect, nullptr));
}

void setWindowTheme(HWND window, const wchar_t* subAppName, const wchar_t* subIdList) {
  if (calls().setWindowTheme) calls().setWindowTheme(window, subAppName, subIdList);
}

}  // namespace gui::visual_styles
