// Labels: colour on the parent's background, alignment, mouse-up events, tool tips.
#include "gui/label.h"

#include <gtest/gtest.h>

#include <string>

#include "gui/box.h"
#include "gui/check_box.h"
#include "gui/container.h"
#include "gui/elide.h"
#include "gui/handles.h"
#include "gui/push_button.h"
#include "gui/text.h"
#include "support/gui_test.h"

namespace {

using gui_test::Capture;
using gui_test::Made;
using gui_test::Rgb;

TEST(Label, DrawsItsColourOnTheContainersBackground) {
  auto window = gui_test::MakeWindow();
  auto& panel = Made(window->layout().addContainer(gui::Orientation::Vertical));
  // A colour unlike the system's, so a label or check box that filled itself with the default
  // background would show up at once.
  panel.setBackground(gui::Color{0, 0, 200});
  auto& red = Made(panel.layout().addLabel("WWWW"));
  red.setTextColor(gui::Color{255, 0, 0});
  auto& plain = Made(panel.layout().addLabel("WWWW"));
  auto& check = Made(panel.layout().addCheckBox("WWWW"));
  check.setTextColor(gui::Color{0, 160, 0});
  window->layoutNow();

  const uint32_t blue = Rgb(0, 0, 200);
  const struct {
    const char* name;
    HWND window;
    uint32_t text;
  } cases[] = {
      {"coloured label", red.hwnd(), Rgb(255, 0, 0)},
      {"label in the system text colour", plain.hwnd(), Rgb(GetSysColor(COLOR_WINDOWTEXT))},
      {"coloured check box", check.hwnd(), Rgb(0, 160, 0)},
  };
  for (const auto& c : cases) {
    const Capture capture = gui_test::CaptureClient(c.window);
    ASSERT_GT(capture.width, 0) << c.name;
    // The bottom right corner lies outside the letters, so it shows the background alone.
    EXPECT_EQ(capture.at(capture.width - 1, capture.height - 1), blue) << c.name;
    // Smoothed letter edges are blends of both colours, so the check asks for at least one pixel
    // of the exact text colour and, below, for more than half the area in plain background.
    EXPECT_GT(capture.count(c.text), 0) << c.name;
    EXPECT_GT(capture.count(blue), capture.width * capture.height / 2) << c.name;
  }
  // The container itself paints the same background.
  const Capture around = gui_test::CaptureClient(panel.hwnd());
  EXPECT_EQ(around.at(around.width - 1, around.height - 1), blue);
}

TEST(Label, AlignsItsText) {
  auto window = gui_test::MakeWindow();
  auto& label = Made(window->layout().addLabel("W"));
  // Far wider than one letter, so the three alignments put it in places that cannot be confused.
  label.setFixedWidth(300);
  window->layoutNow();
  // Neither the label nor the window was given a colour, so any pixel that differs from the
  // system's face colour belongs to the text.
  const uint32_t background = Rgb(GetSysColor(COLOR_3DFACE));
  const struct {
    gui::Align align;
    double from;  // where the text may start (its first pixel), as a share of the width
    double to;
  } cases[] = {
      {gui::Align::Left, 0.0, 0.1},
      {gui::Align::Center, 0.4, 0.6},
      {gui::Align::Right, 0.9, 1.0},
  };
  for (const auto& c : cases) {
    label.setAlignment(c.align);
    const Capture capture = gui_test::CaptureClient(label.hwnd());
    // Columns are scanned from the left and the first with a text pixel wins. The break leaves
    // just the inner loop; the outer one ends because first is no longer negative. If nothing was
    // drawn it stays -1 and fails the lower bound in each case.
    int first = -1;
    for (int x = 0; x < capture.width && first < 0; ++x) {
      for (int y = 0; y < capture.height; ++y) {
        if (capture.at(x, y) != background) {
          first = x;
          break;
        }
      }
    }
    EXPECT_GE(first, static_cast<int>(c.from * capture.width)) << static_cast<int>(c.align);
    // For a label 300 pixels wide, centred text has to start between 120 and 180.
    EXPECT_LE(first, static_cast<int>(c.to * capture.width)) << static_cast<int>(c.align);
  }
}

TEST(Label, RaisesMouseUpForEachButtonWithThePosition) {
  auto window = gui_test::MakeWindow();
  auto& label = Made(window->layout().addLabel("pulsa"));
  window->layoutNow();
  std::vector<gui::MouseEvent> events;
  label.onMouseUp = [&](const gui::MouseEvent& event) { events.push_back(event); };
  const struct {
    UINT message;
    gui::MouseButton button;
  } cases[] = {
      {WM_LBUTTONUP, gui::MouseButton::Left},
      {WM_RBUTTONUP, gui::MouseButton::Right},
      {WM_MBUTTONUP, gui::MouseButton::Middle},
  };
  for (const auto& c : cases) {
    // Emptied for each case, so a count of one means that this message alone raised the event.
    events.clear();
    // The position travels in one value, x in the low word and y in the high one. Two different
    // numbers reveal a swap.
    SendMessageW(label.hwnd(), c.message, 0, MAKELPARAM(5, 7));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].button, c.button);
    EXPECT_EQ(events[0].x, 5);
    EXPECT_EQ(events[0].y, 7);
  }
  events.clear();
  SendMessageW(label.hwnd(), WM_LBUTTONDOWN, 0, MAKELPARAM(5, 7));
  EXPECT_TRUE(events.empty()) << "only the button going up counts";
}

TEST(ElidePath, KeepsTheStartAndTheLastElement) {
  // One pixel per UTF-16 unit: widths below are counts of characters.
  const gui::MeasureText units = [](std::wstring_view text) {
    return static_cast<int>(text.size());
  };
  // 62 units long, of which the last element and its separator take 17. At width 45 the ellipsis
  // leaves 27 for the start, which is cut back to the folder end at 24. At width 40 it leaves 22;
  // the last folder end there is the drive's, at 15, so the cut stays inside "Usuarios" instead.
  const std::wstring path = L"Guardar en: C:\\Usuarios\\María José\\Documentos\\final del camino";
  const struct {
    const char* name;
    std::wstring text;
    int width;
    std::wstring shown;
  } cases[] = {
      {"fits", path, 100, path},
      {"cut after a folder", path, 45, L"Guardar en: C:\\Usuarios\\\u2026\\final del camino"},
      {"never back to the drive", path, 40, L"Guardar en: C:\\Usuario\u2026\\final del camino"},
      {"the last element too long", L"C:\\a\\" + std::wstring(50, L'x'), 10,
       L"\u2026" + std::wstring(9, L'x')},
      {"no separator", L"abcdefghij", 5, L"\u2026ghij"},
      {"never half a character at the end", L"\U0001F3B5\U0001F3B5\U0001F3B5", 4,
       L"\u2026\U0001F3B5"},
      {"never half a character at the start", L"\U0001F3B5\U0001F3B5\U0001F3B5\\fin", 8,
       L"\U0001F3B5\u2026\\fin"},
  };
  for (const auto& c : cases) {
    const std::wstring shown = gui::ElidePath(c.text, c.width, units);
    EXPECT_EQ(gui::Narrow(shown), gui::Narrow(c.shown)) << c.name;
    // At most the width, not exactly: the note character takes two units, so at width 4 the three
    // units beside the ellipsis hold one whole character and the result is 3 long.
    EXPECT_LE(static_cast<int>(shown.size()), c.width) << c.name;
  }
}

// A label that names a path shows as much of it as its room allows and never asks for
// more: the window keeps its size, whatever the path.
TEST(Label, PathEllipsisShortensToTheRoomItHas) {
  auto window = gui_test::MakeWindow();
  gui::Box& row = window->layout().addBox(gui::Orientation::Horizontal);
  // The button's width is fixed, so the label is the part of the row that has to give way.
  Made(row.addButton("Elegir carpeta...")).setFixedWidth(200);
  auto& label = Made(row.addLabel("Guardar en: C:\\corta"));
  label.setPathEllipsis(true);
  window->layoutNow();
  // Taken while the text is short; the long path set later must leave this minimum as it is.
  const gui::Size minimum = window->minimumOuterSize();
  RECT outer{};
  GetWindowRect(window->hwnd(), &outer);
  // Reads the text of the control's window, which is the shortened one, while label.text() keeps
  // the whole string as it was set.
  const auto shown = [&] {
    wchar_t text[512] = {};
    GetWindowTextW(label.hwnd(), text, 512);
    return std::wstring(text);
  };
  EXPECT_EQ(gui::Narrow(shown()), "Guardar en: C:\\corta");

  std::string folder = "C:\\Usuarios\\María José";
  // Six more folders make the path far too long for the row, so some of them have to go.
  for (int i = 0; i < 6; ++i) folder += "\\Carpeta número " + std::to_string(i);
  folder += "\\final del camino";
  label.setText("Guardar en: " + folder);
  window->layoutNow();
  EXPECT_EQ(label.text(), "Guardar en: " + folder);
  const std::wstring text = shown();
  EXPECT_TRUE(text.starts_with(L"Guardar en: C:\\Usuarios\\")) << gui::Narrow(text);
  EXPECT_TRUE(text.ends_with(L"\u2026\\final del camino")) << gui::Narrow(text);
  RECT client{};
  GetClientRect(label.hwnd(), &client);
  gui::WindowDc dc(label.hwnd());
  // The text must be measured in the label's own font, or the width below would say nothing about
  // what is drawn. Declared after dc, it is destroyed first, while the device context still
  // exists.
  gui::SelectedObject font(dc.get(), label.font());
  RECT needed{};
  // DT_CALCRECT measures without drawing and writes the width to needed.right, as the rectangle
  // starts at 0.
  DrawTextW(dc.get(), text.c_str(), static_cast<int>(text.size()), &needed,
            DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  EXPECT_LE(needed.right, client.right) << "the shortened text fits the label";
  EXPECT_EQ(window->minimumOuterSize(), minimum);
  RECT now{};
  GetWindowRect(window->hwnd(), &now);
  EXPECT_EQ(now.right - now.left, outer.right - outer.left) << "the window did not grow";

  // Room enough again: the whole text.
  SetWindowPos(window->hwnd(), nullptr, 0, 0, 1550, outer.bottom - outer.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Neither layoutNow nor a message pump comes before this check, so the label has to get its full
  // text back while SetWindowPos is still running. That works only if the label kept the full path
  // and not just the cut one.
  EXPECT_EQ(gui::Narrow(shown()), "Guardar en: " + folder);
}

TEST(Label, ToolTipFollowsItsText) {
  auto window = gui_test::MakeWindow();
  auto& label = Made(window->layout().addLabel("con ayuda"));
  label.setToolTip("Explicación ñ");
  // The tool-tip control is the window's own popup, found through the tool it holds.
  HWND tip = nullptr;
  // The callback must be a plain function, so the lambda captures nothing and the result goes out
  // through the LPARAM, which carries the address of tip.
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND candidate, LPARAM found) -> BOOL {
        wchar_t name[64] = {};
        GetClassNameW(candidate, name, 64);
        // The class name alone is not enough: a tool-tip control without tools is passed over.
        if (std::wstring(name) == TOOLTIPS_CLASSW &&
            SendMessageW(candidate, TTM_GETTOOLCOUNT, 0, 0) > 0) {
          *reinterpret_cast<HWND*>(found) = candidate;
          // FALSE ends the search at the first match.
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&tip));
  ASSERT_NE(tip, nullptr);
  wchar_t text[80] = {};
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  // A tool is identified by the pair of owner window and id; here the id is the label's window
  // handle. Both must match what was registered, or the text stays empty.
  tool.hwnd = window->hwnd();
  tool.uId = reinterpret_cast<UINT_PTR>(label.hwnd());
  tool.lpszText = text;
  // The 80 tells the control how many characters the buffer holds.
  SendMessageW(tip, TTM_GETTEXTW, 80, reinterpret_cast<LPARAM>(&tool));
  EXPECT_EQ(gui::Narrow(text), "Explicación ñ");
  label.setToolTip("");
  // An empty text takes the tool out altogether. The label's was the single one, so the count
  // drops to zero.
  EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 0);
}

}  // namespace
