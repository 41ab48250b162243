// The main window: size and minimum size in layout units at the window's DPI, DPI
// changes, files dropped from Explorer, closing, icon and title.
#include <gtest/gtest.h>

// clang-format off
#include <windows.h>  // first: the other Win32 headers build on it
#include <shlobj.h>  // DROPFILES
// clang-format on

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gui/box.h"
#include "gui/dpi.h"
#include "gui/group_box.h"
#include "gui/label.h"
#include "gui/message_box.h"
#include "gui/push_button.h"
#include "gui/table_model.h"
#include "gui/table_view.h"
#include "gui/text.h"
#include "support/gui_test.h"

namespace {

using gui_test::Made;
using gui_test::MakeWindow;

// Asks the window which font it uses and copies that font's description. The handle stays the
// window's, so nothing is deleted here. A negative lfHeight is the character height in pixels: 9
// points give 9 * 96 / 72 = 12 at 96 DPI, so -12, and -18 at 144 DPI.
LOGFONTW FontOf(HWND window) {
  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)), sizeof font, &font);
  return font;
}

// The whole window in pixels, frame and title bar included. The position is dropped, so results
// compare directly with minimumOuterSize() and ForClient().
gui::Size OuterSize(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

// Adds to a client size the frame that this window's current styles take at its own DPI. Width and
// height are pixels, so callers scale layout units first; the frame is already worked out in
// pixels and must not be scaled again.
gui::Size ForClient(const gui::MainWindow& window, int width, int height) {
  const SIZE outer = gui::OuterSizeForClient(
      SIZE{width, height}, static_cast<DWORD>(GetWindowLongPtrW(window.hwnd(), GWL_STYLE)),
      static_cast<DWORD>(GetWindowLongPtrW(window.hwnd(), GWL_EXSTYLE)), window.dpi());
  return {outer.cx, outer.cy};
}

// What the system lets the window shrink to: DefWindowProc applies WM_GETMINMAXINFO.
gui::Size SmallestSize(gui::MainWindow& window) {
  // Asking for 1 x 1 pixel means that whatever size results is the enforced minimum. The window is
  // left at that size, so read its normal size before calling this.
  SetWindowPos(window.hwnd(), nullptr, 0, 0, 1, 1, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return OuterSize(window.hwnd());
}

TEST(MainWindow, StartsHiddenAtItsOuterSizeWithAUnicodeTitle) {
  gui::WindowOptions options;
  options.title = "Nivelación — ñandú 日本 🎵";
  auto window = MakeWindow(options);
  EXPECT_FALSE(IsWindowVisible(window->hwnd()));
  // No size was set in the options, so 920 x 700 layout units are the defaults. At 96 DPI that is
  // the same number of pixels.
  EXPECT_EQ(OuterSize(window->hwnd()), (gui::Size{window->toPixels(920), window->toPixels(700)}));
  wchar_t title[64] = {};
  GetWindowTextW(window->hwnd(), title, 64);
  // The title comes back as UTF-16 and is turned into UTF-8 again, so accents, Japanese and the
  // note sign (two UTF-16 units) must all survive the round trip.
  EXPECT_EQ(gui::Narrow(title), options.title);
  EXPECT_EQ(window->title(), options.title);
}

// Each axis is decided alone: the larger of the given minimum (700 x 520 units by default, already
// an outer size) and the contents with margins and frame. With the wide label the client needs 900
// + 20 = 920 units, so the width comes from the contents while the height stays at 520; the tall
// label does the opposite.
TEST(MainWindow, MinimumSizeIsTheGivenOneRaisedToWhatTheContentsNeed) {
  struct Case {
    const char* name;
    int contentWidth;  // units; a fixed-size label inside 10-unit margins
    int contentHeight;
  };
  const Case cases[] = {
      {"small contents: the given minimum", 100, 100},
      {"wide contents", 900, 100},
      {"tall contents", 100, 600},
  };
  for (const Case& c : cases) {
    auto window = MakeWindow();
    window->layout().setMargins(10, 10, 10, 10);
    Made(window->layout().addLabel("contenido")).setFixedSize(c.contentWidth, c.contentHeight);
    const int dpi = window->dpi();
    // The 20 is the 10-unit margin on both sides. ForClient takes pixels, hence the scaling before
    // the call.
    const gui::Size contents = ForClient(*window, gui::ScaleToDpi(c.contentWidth + 20, dpi),
                                         gui::ScaleToDpi(c.contentHeight + 20, dpi));
    const gui::Size expected{std::max(contents.width, gui::ScaleToDpi(700, dpi)),
                             std::max(contents.height, gui::ScaleToDpi(520, dpi))};
    EXPECT_EQ(window->minimumOuterSize(), expected) << c.name;
    // The line above checks what the window computes, this one what the system really enforces.
    // They could differ if the window answered WM_GETMINMAXINFO from a stale value, since the
    // label was added after the window was made.
    EXPECT_EQ(SmallestSize(*window), expected) << c.name;
  }
}

// The label goes from its natural width to 1200 units, more than the 920 the window starts with,
// so the second layout has to widen the window itself. The check is a lower bound because the
// frame comes on top, and it needs a work area at least that wide.
TEST(MainWindow, GrowsWhenItsContentsNeedMoreRoom) {
  auto window = MakeWindow();
  auto& label = Made(window->layout().addLabel("ancho"));
  window->layoutNow();
  label.setFixedWidth(1200);
  window->layoutNow();
  EXPECT_GE(OuterSize(window->hwnd()).width, window->toPixels(1200));
}

// The requested 5000 x 5000 units exceed the screen on both axes, and the minimum is small enough
// not to matter, so the outer size must equal the work area exactly. The work area is the monitor
// without the taskbar.
TEST(MainWindow, StaysInsideTheWorkAreaButNotBelowItsMinimum) {
  gui::WindowOptions options;
  options.size = {5000, 5000};
  options.minimumSize = {300, 200};
  auto window = MakeWindow(options);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(window->hwnd(), MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT& work = monitor.rcWork;
  EXPECT_EQ(OuterSize(window->hwnd()), (gui::Size{work.right - work.left, work.bottom - work.top}));
}

// Contents that need more than the screen: the window still never leaves the work
// area, when made, when its contents grow, when the system asks its minimum, when
// maximized and when it moves to another DPI.
TEST(MainWindow, NeverLargerThanTheWorkArea) {
  gui::WindowOptions options;
  options.minimumSize = {300, 200};
  auto window = MakeWindow(options);
  const RECT work = window->workArea();
  const gui::Size screen{work.right - work.left, work.bottom - work.top};
  // Compares sizes only, not the position; the screen edges are checked further down, after
  // maximizing and after the DPI change.
  const auto inside = [&](const char* when) {
    const gui::Size size = OuterSize(window->hwnd());
    EXPECT_LE(size.width, screen.width) << when;
    EXPECT_LE(size.height, screen.height) << when;
  };
  auto& label = Made(window->layout().addLabel("enorme"));
  label.setFixedSize(300, 100);
  window->layoutNow();
  inside("small contents");
  label.setFixedSize(screen.width * 2, screen.height * 2);  // units: larger at any DPI
  window->layoutNow();
  inside("contents larger than the screen");
  EXPECT_GT(window->minimumOuterSize().width, screen.width) << "what the contents ask for";
  // minimumOuterSize() reports what the contents ask for, even past the screen, while the answer
  // given to the system is held to the work area. Keep the two apart when changing either.
  MINMAXINFO info{};
  SendMessageW(window->hwnd(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_LE(info.ptMinTrackSize.x, screen.width);
  EXPECT_LE(info.ptMinTrackSize.y, screen.height);

  // Here the given minimum, not the contents, is larger than the screen, and the limit has to hold
  // as soon as the window is made.
  gui::WindowOptions large = options;
  large.minimumSize = {screen.width * 2, screen.height * 2};
  auto made = MakeWindow(large);
  EXPECT_LE(OuterSize(made->hwnd()).width, screen.width) << "made with a minimum past the screen";
  EXPECT_LE(OuterSize(made->hwnd()).height, screen.height) << "made with a minimum past the screen";

  window->show();
  ShowWindow(window->hwnd(), SW_MAXIMIZE);
  // The frame of a maximized window may hang over the edges of the work area, so the client area
  // is what gets compared. Mapping two points turns both corners of the rectangle into screen
  // coordinates.
  RECT client{};
  GetClientRect(window->hwnd(), &client);
  MapWindowPoints(window->hwnd(), HWND_DESKTOP, reinterpret_cast<POINT*>(&client), 2);
  EXPECT_GE(client.left, work.left);
  EXPECT_GE(client.top, work.top);
  EXPECT_LE(client.right, work.right) << "maximized, the client area is on the screen";
  EXPECT_LE(client.bottom, work.bottom) << "maximized, the client area is on the screen";
  // Back to normal size, so that the rectangle sent with the DPI message applies to an ordinary
  // window.
  ShowWindow(window->hwnd(), SW_RESTORE);

  // Starts 50 pixels left of the work area and ends far beyond its right and bottom edges. With a
  // work area of 1280 x 1024 at 0,0 it runs from -50,40 to 2560,2048, so the window must both move
  // and shrink. The DPI sent is the current one: only the rectangle is new.
  RECT suggested{work.left - 50, work.top + 40, work.left + screen.width * 2,
                 work.top + screen.height * 2};
  SendMessageW(window->hwnd(), WM_DPICHANGED, MAKEWPARAM(window->dpi(), window->dpi()),
               reinterpret_cast<LPARAM>(&suggested));
  RECT after{};
  GetWindowRect(window->hwnd(), &after);
  EXPECT_GE(after.left, work.left) << "after a DPI change";
  EXPECT_GE(after.top, work.top) << "after a DPI change";
  EXPECT_LE(after.right, work.right) << "after a DPI change";
  EXPECT_LE(after.bottom, work.bottom) << "after a DPI change";
}

// Sizes below fit a 1280 x 1024 screen at 144 DPI.
gui::WindowOptions SmallWindow() {
  gui::WindowOptions options;
  // At 144 DPI every unit is 1.5 pixels: the size becomes 900 x 750 and the minimum 750 x 600, the
  // numbers the DPI tests expect.
  options.size = {600, 500};
  options.minimumSize = {500, 400};
  return options;
}

// The window on a 144 DPI screen. Runs in its own Wine prefix (run_dpi144.sh).
TEST(MainWindow, Dpi144SizesFontsAndMinimum) {
  // Only the presence of the variable counts, not its value. When it is set, a screen with another
  // DPI fails at the ASSERT below instead of skipping the test unnoticed.
  const char* expected = std::getenv("SONARELO_GUI_EXPECT_DPI");
  auto window = MakeWindow(SmallWindow());
  if (!expected && window->dpi() != 144) GTEST_SKIP() << "needs a 144 DPI screen: run_dpi144.sh";
  ASSERT_EQ(window->dpi(), 144);
  EXPECT_EQ(OuterSize(window->hwnd()), (gui::Size{900, 750}));
  EXPECT_EQ(FontOf(window->hwnd()).lfHeight, -18);  // 9 pt at 144 DPI
  EXPECT_EQ(window->minimumOuterSize(), (gui::Size{750, 600}));
  EXPECT_EQ(SmallestSize(*window), (gui::Size{750, 600}));
  auto& label = Made(window->layout().addLabel("fija"));
  label.setFixedSize(700, 100);
  // The label's 700 x 100 units are 1050 x 150 pixels. The width with its frame exceeds the
  // minimum of 750 and wins; the height stays at the given 600. No margins were set, so none are
  // added.
  const gui::Size wide{ForClient(*window, 1050, 150).width, 600};
  EXPECT_EQ(window->minimumOuterSize(), wide);
  EXPECT_EQ(SmallestSize(*window), wide);
  EXPECT_EQ(FontOf(label.hwnd()).lfHeight, -18);
}

// The smallest model that gives the table something to show. The overrides are private here, yet
// the view reaches them through the TableModel interface.
class Rows : public gui::TableModel {
  int RowCount() const override { return 3; }
  std::string Value(int, int) const override { return "x"; }
};

// Sends WM_DPICHANGED by hand, so one 96 DPI screen is enough to see fonts, fixed sizes, column
// widths and the minimum go from 96 to 144 DPI.
TEST(MainWindow, DpiChangeRebuildsFontsAndLayout) {
  auto window = MakeWindow(SmallWindow());
  if (window->dpi() != 96) GTEST_SKIP() << "starts from a 96 DPI screen";
  auto& group = Made(window->layout().addGroupBox("Grupo", gui::Orientation::Vertical));
  // A font set on the group rather than inherited from the window: the change must rebuild it at
  // the new size and keep it bold, and the label inside must receive the new one.
  ASSERT_TRUE(group.setFont({"Segoe UI", 9, true}));
  auto& inherited = Made(group.layout().addLabel("hereda"));
  auto& fixed = Made(window->layout().addLabel("fija"));
  fixed.setFixedSize(100, 20);
  // Declared after the window and so destroyed before it, which means the table outlives its model
  // at the end of this test.
  Rows rows;
  auto& table = Made(window->layout().addTableView(rows));
  ASSERT_TRUE(table.addColumn("Archivo", 100));
  window->layoutNow();
  ASSERT_EQ(FontOf(inherited.hwnd()).lfHeight, -12);

  // A list rather than a single number, so that a second call of the callback would also show.
  std::vector<int> told;
  window->onDpiChanged = [&](int dpi) { told.push_back(dpi); };
  // 900 x 750 is the 600 x 500 unit window at 144 DPI, the rectangle the system would suggest.
  // Both halves of wParam carry the DPI, one for each axis.
  RECT suggested{10, 10, 10 + 900, 10 + 750};
  SendMessageW(window->hwnd(), WM_DPICHANGED, MAKEWPARAM(144, 144),
               reinterpret_cast<LPARAM>(&suggested));
  EXPECT_EQ(window->dpi(), 144);
  EXPECT_EQ(told, std::vector<int>{144});
  EXPECT_EQ(FontOf(window->hwnd()).lfHeight, -18);
  EXPECT_EQ(FontOf(inherited.hwnd()).lfHeight, -18);
  EXPECT_EQ(FontOf(inherited.hwnd()).lfWeight, FW_BOLD);
  const RECT rect = gui_test::ChildRect(fixed.hwnd());
  EXPECT_EQ(rect.right - rect.left, 150);
  EXPECT_EQ(rect.bottom - rect.top, 30);
  EXPECT_EQ(SendMessageW(table.hwnd(), LVM_GETCOLUMNWIDTH, 0, 0), 150);
  EXPECT_EQ(OuterSize(window->hwnd()), (gui::Size{900, 750}));
  EXPECT_EQ(window->minimumOuterSize(), (gui::Size{750, 600}));
}

// A real message box owned by the window, answered with OK as a user would.
void ShowMessageBox(const gui::MainWindow& window) {
  // Must exist before the box opens, because the next call returns only when the box has closed;
  // the timer fires inside the box's own message loop. The OK is posted rather than sent, so the
  // timer callback returns before the box handles it.
  gui_test::DialogUser user([](HWND box) { PostMessageW(box, WM_COMMAND, IDOK, 0); });
  gui::MessageBox(window.hwnd(), "prueba", "Un aviso", MB_OK);
  EXPECT_TRUE(user.acted());
}

// The focus as in a dialog: on a control from the start, back on the control that had
// it after a message box, elsewhere only when that control can no longer take it; Enter
// presses the focused button.
TEST(MainWindow, KeyboardFocusLikeADialog) {
  // Without a hook the message boxes below are real dialogs, which really take the focus away from
  // the window.
  gui::SetMessageBoxHook(nullptr);
  auto window = MakeWindow();
  gui::Box& row = window->layout().addBox(gui::Orientation::Horizontal);
  auto& first = Made(row.addButton("Uno"));
  auto& second = Made(row.addButton("Dos"));
  auto& third = Made(row.addButton("Tres"));
  int thirdClicked = 0;
  third.onClicked = [&] { ++thirdClicked; };
  window->show();
  gui_test::PumpMessages();
  gui_test::Activate(window->hwnd());
  EXPECT_EQ(GetFocus(), first.hwnd()) << "the first control, when nothing else is named";

  // The second button, not the first: returning to it cannot be confused with falling back to the
  // first control.
  SetFocus(second.hwnd());
  ShowMessageBox(*window);
  gui_test::Activate(window->hwnd());
  EXPECT_EQ(GetFocus(), second.hwnd()) << "back after a message box";

  // The button that had the focus can no longer take it. The default names the third button, so
  // landing on the first would show that the default was passed over.
  window->defaultFocus = [&]() -> gui::Widget* { return &third; };
  second.setEnabled(false);
  ShowMessageBox(*window);
  gui_test::Activate(window->hwnd());
  EXPECT_EQ(GetFocus(), third.hwnd()) << "the control it had is disabled: the default one";

  // The message is built by hand and given to IsDialogMessageW, which turns Enter into a press of
  // the focused button and returns TRUE when it has handled the message.
  MSG enter{third.hwnd(), WM_KEYDOWN, VK_RETURN, 0, 0, {}};
  EXPECT_TRUE(IsDialogMessageW(window->hwnd(), &enter));
  EXPECT_EQ(thirdClicked, 1) << "Enter presses the focused button";

  // defaultFocus still names the third button, so this also shows that a control able to take the
  // focus comes before the default.
  window->setFocus(first);
  EXPECT_EQ(GetFocus(), first.hwnd());
  ShowMessageBox(*window);
  gui_test::Activate(window->hwnd());
  EXPECT_EQ(GetFocus(), first.hwnd());
}

// Builds the memory block that Explorer hands over with a drop: a DROPFILES header, the paths each
// ending in a null, and one more null to close the list. The test does not free it, because by
// Win32 convention the receiver of WM_DROPFILES does so with DragFinish.
HDROP MakeDrop(const std::vector<std::wstring>& paths) {
  size_t chars = 1;  // the final empty string
  // Each path takes its length plus its null. For "ab" and "c" the total is 1 + 3 + 2 = 6
  // characters.
  for (const auto& path : paths) chars += path.size() + 1;
  // The zeroed memory supplies the closing null of the list, which the copying loop does not
  // write.
  HGLOBAL memory =
      GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + chars * sizeof(wchar_t));
  auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
  // The distance in bytes from the start of the header to the first path. fWide below marks the
  // paths as UTF-16; otherwise they would be read in the ANSI code page.
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  auto* text = reinterpret_cast<wchar_t*>(reinterpret_cast<BYTE*>(drop) + sizeof(DROPFILES));
  for (const auto& path : paths) {
    std::memcpy(text, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
    text += path.size() + 1;
  }
  GlobalUnlock(memory);
  return static_cast<HDROP>(memory);
}

TEST(MainWindow, DeliversDroppedFilesAsUnicodePaths) {
  gui::WindowOptions options;
  options.acceptDroppedFiles = true;
  auto window = MakeWindow(options);
  EXPECT_TRUE(GetWindowLongPtrW(window->hwnd(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
  const std::vector<std::string> paths{
      "C:\\Música\\canción ñ.mp3",
      "D:\\カラオケ\\曲 1.mp4",
      "C:\\Carpeta con espacios",
      "C:\\🎵 pista.m4a",
  };
  std::vector<std::wstring> wide;
  for (const auto& path : paths) wide.push_back(gui::Widen(path));
  std::vector<std::string> received;
  int calls = 0;
  // Counts the calls as well as keeping the list: four files dropped together must arrive in one
  // call and in their order.
  window->onFilesDropped = [&](const std::vector<std::string>& dropped) {
    received = dropped;
    ++calls;
  };
  SendMessageW(window->hwnd(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop(wide)), 0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(received, paths);
}

TEST(MainWindow, CloseCanBeRefused) {
  auto window = MakeWindow();
  bool allow = false;
  int asked = 0;
  window->onCloseRequested = [&] {
    ++asked;
    return allow;
  };
  window->close();
  EXPECT_EQ(asked, 1);
  // A refused close leaves both the handle held by the object and the system's window in place.
  EXPECT_TRUE(window->hwnd() && IsWindow(window->hwnd()));
  allow = true;
  window->close();
  EXPECT_EQ(asked, 2);
  // After an accepted close the MainWindow object still exists, but its handle is null.
  EXPECT_EQ(window->hwnd(), nullptr);
}

TEST(MainWindow, IconsAreMadeFromAnImageForTheWindowsDpi) {
  auto window = MakeWindow();
  // Four bytes for each of the 64 x 64 pixels, all with the value 200.
  gui::Image image{64, 64, std::vector<uint8_t>(64 * 64 * 4, 200)};
  ASSERT_TRUE(window->setIcon(image));
  const struct {
    WPARAM which;
    int metric;
  } icons[] = {{ICON_BIG, SM_CXICON}, {ICON_SMALL, SM_CXSMICON}};
  for (const auto& icon : icons) {
    // The icon belongs to the window and is not destroyed here.
    auto handle = reinterpret_cast<HICON>(SendMessageW(window->hwnd(), WM_GETICON, icon.which, 0));
    ASSERT_NE(handle, nullptr);
    ICONINFO info{};
    // GetIconInfo makes new copies of both bitmaps, which the caller has to delete, hence the two
    // DeleteObject calls at the end of the loop.
    ASSERT_TRUE(GetIconInfo(handle, &info));
    BITMAP color{};
    GetObjectW(info.hbmColor, sizeof color, &color);
    // The width must match the system's icon size at the window's own DPI, so the 64-pixel image
    // is scaled once for each of the two icons.
    EXPECT_EQ(color.bmWidth, gui::SystemMetricForDpi(icon.metric, window->dpi()));
    EXPECT_EQ(color.bmBitsPixel, 32);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
  }
}

}  // namespace
