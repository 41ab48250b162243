// The main window as the program builds it: texts, fonts, colours, columns,
// the gradient strip, sizes, and the start-up with its FFmpeg warning.
#include <windows.h>
// windows.h first: commctrl.h needs its types.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <map>

#include "app/file_list.h"
#include "app/startup.h"
#include "app/strip.h"
#include "app/widgets.h"
#include "app_test_support.h"
#include "base/utf.h"
#include "engine/ffmpeg/runner.h"
#include "gui/application.h"
#include "gui/image_view.h"
#include "gui/label.h"
#include "gui/main_window.h"
#include "gui/table_view.h"
#include "gui/widget.h"
#include "sonarelo/version.h"
#include "support/gui_test.h"
#include "support/programs.h"

using gui_test::Rgb;

namespace {

// A snapshot taken when the window was visited; font stays all zero for a window that reports
// none.
struct Shown {
  HWND hwnd;
  std::string text;
  LOGFONTW font;
};

// Every child window of the main window with its text and font.
std::vector<Shown> allWindows() {
  std::vector<Shown> out;
  EnumChildWindows(
      mainWindow->hwnd(),
      [](HWND h, LPARAM p) -> BOOL {
        // EnumChildWindows visits descendants at every depth. The lambda captures nothing, as it
        // must convert to a plain callback, so the list travels in the LPARAM.
        auto& list = *reinterpret_cast<std::vector<Shown>*>(p);
        Shown s{h, apptest::windowText(h), {}};
        const gui::Widget* w = gui::Widget::FromHwnd(h);
        // A window that belongs to no widget, such as the header inside a list view, is asked for
        // its font by message.
        HFONT f = w ? w->font() : reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0));
        if (f) GetObjectW(f, sizeof s.font, &s.font);
        list.push_back(s);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&out));
  return out;
}

// The result points into all, which must outlive it and not grow meanwhile. The first match wins
// when several windows share a text.
const Shown* find(const std::vector<Shown>& all, const std::string& text) {
  for (const auto& s : all) {
    if (s.text == text) return &s;
  }
  return nullptr;
}

// The pixel of a window's painting that differs most from the background it
// was drawn on: the colour of its text.
uint32_t inkOf(HWND w, uint32_t background) {
  gui_test::Capture c = gui_test::CaptureClient(w);
  auto dist = [](uint32_t a, uint32_t b) {
    int d = 0;
    // Adds up the differences of the three colour bytes and leaves the top byte out. Rgb(11, 27,
    // 58) against white gives 244 + 228 + 197 = 669.
    for (int s = 0; s < 24; s += 8) d += std::abs(int((a >> s) & 255) - int((b >> s) & 255));
    return d;
  };
  // A window painted in a single colour, the background, returns that background.
  uint32_t best = background;
  for (uint32_t px : c.pixels) {
    // Smoothed edge pixels lie between background and ink, so the farthest pixel is one in the
    // full text colour.
    if (dist(px, background) > dist(best, background)) best = px;
  }
  return best;
}

class MainWindowTest : public ::testing::Test {
 protected:
  // The tests share one window, since startOnce does nothing after its first call; a size or state
  // one test leaves is what the next one finds.
  static void SetUpTestSuite() { apptest::startOnce(); }
};

TEST_F(MainWindowTest, TitleTextsFontsAndColours) {
  EXPECT_EQ(mainWindow->title(), "Sonarelo MP3 MP4  -  Valtrena");
  const auto all = allWindows();
  struct Case {
    const char* text;
    double points;
    bool bold;
    bool underline;
    uint32_t ink;  // 0xFFFFFFFF: not checked
  };
  const uint32_t none = 0xFFFFFFFF;
  // A named string, because cases keeps its c_str() pointer and needs it alive to the end of the
  // test.
  const std::string footer =
      std::string("Sonarelo MP3 MP4 v") + sonarelo::kVersion + "  \u2014  Valtrena:";
  const Case cases[] = {
      {"Nivelador de volumen MP3 \u00b7 MP4", 17, true, false, Rgb(11, 27, 58)},
      {"Sube o baja el volumen de tu música y videos, sin procesar el sonido", 10, false, false,
       Rgb(95, 105, 125)},
      {"Una creación de Valtrena", 9, true, false, Rgb(11, 27, 58)},
      {"Arrastra aquí tus archivos o carpetas MP3 / MP4", 12, true, false, none},
      {"Agregar archivos...", 9, false, false, none},
      {"Agregar carpeta...", 9, false, false, none},
      {"Quitar seleccionados", 9, false, false, none},
      {"Limpiar lista", 9, false, false, none},
      {"0 archivo(s) en la lista", 9, false, false, none},
      {"0", 9, false, false, none},
      {"200", 9, false, false, none},
      {"Evitar saturación: no subir más de lo que aguanta cada archivo (recomendado)", 9, false,
       false, none},
      {"Reemplazar archivos originales", 9, false, false, none},
      {"Elegir carpeta de salida...", 9, false, false, none},
      {"Guardar en: carpeta \"Nivelados\" junto a cada archivo", 9, false, false, none},
      {"NIVELAR TODO", 12, true, false, none},
      {footer.c_str(), 9, false, false, Rgb(80, 80, 80)},
      {"\u00b7", 9, false, false, none},
      {"80", 9, false, false, none},
      {"150", 9, false, false, none},
  };
  const int dpi = mainWindow->dpi();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Shown* s = find(all, c.text);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(sonarelo::narrow(s->font.lfFaceName), "Segoe UI");
    // A negative lfHeight is a character height: points * DPI / 72. Points are taken times ten to
    // keep a fraction, hence 720. For 9 points at 96 DPI, 90 * 96 / 720 = 12, so -12.
    EXPECT_EQ(s->font.lfHeight, -MulDiv(static_cast<int>(c.points * 10), dpi, 720));
    EXPECT_EQ(s->font.lfWeight >= FW_BOLD, c.bold);
    EXPECT_EQ(s->font.lfUnderline != 0, c.underline);
    if (c.ink != none) {
      const uint32_t white = Rgb(255, 255, 255);
      const bool onWhite = c.ink == Rgb(11, 27, 58) || c.ink == Rgb(95, 105, 125);
      // inkOf must be given the colour really behind the text: white for the two inks tested
      // above, the button face for the grey of the footer.
      EXPECT_EQ(inkOf(s->hwnd, onWhite ? white : Rgb(GetSysColor(COLOR_BTNFACE))), c.ink);
    }
  }
  // The six links: underlined blue, a blank after the caption, a tool tip.
  int links = 0;
  for (const auto& s : all) {
    // No row of cases is underlined, so an underlined window is taken for a link.
    if (s.font.lfUnderline) {
      ++links;
      EXPECT_EQ(s.text.back(), ' ');
      EXPECT_NE(s.text.find(".example"), std::string::npos);
    }
  }
  EXPECT_EQ(links, 6);
  // The group box's title, and the LUFS label inheriting its bold font.
  const Shown* group = find(all, "Volumen deseado (0 a 200)");
  ASSERT_NE(group, nullptr);
  EXPECT_GE(group->font.lfWeight, FW_BOLD);
  // Asks the control itself instead of Widget::font(), so the test also shows that the inherited
  // font was applied to the window.
  HFONT lufsFont = reinterpret_cast<HFONT>(SendMessageW(lufsLabel->hwnd(), WM_GETFONT, 0, 0));
  LOGFONTW lf{};
  GetObjectW(lufsFont, sizeof lf, &lf);
  EXPECT_GE(lf.lfWeight, FW_BOLD);
}

TEST_F(MainWindowTest, TableColumns) {
  struct Col {
    const char* title;
    int width;
    int fmt;
  };
  const Col cols[] = {{"Archivo", 330, LVCFMT_LEFT},
                      {"Volumen actual", 105, LVCFMT_CENTER},
                      {"Estado", 240, LVCFMT_LEFT},
                      {"Carpeta", 180, LVCFMT_LEFT}};
  HWND list = tableView->hwnd();
  // LVS_OWNERDATA means the list asks for its rows' contents instead of storing them; without
  // LVS_SINGLESEL several rows can be selected.
  EXPECT_TRUE(GetWindowLongW(list, GWL_STYLE) & LVS_OWNERDATA);
  EXPECT_FALSE(GetWindowLongW(list, GWL_STYLE) & LVS_SINGLESEL);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(cols[i].title);
    wchar_t title[64] = {};
    LVCOLUMNW c{};
    c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    c.pszText = title;
    c.cchTextMax = 64;
    ASSERT_TRUE(
        SendMessageW(list, LVM_GETCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&c)));
    EXPECT_EQ(sonarelo::narrow(title), cols[i].title);
    // The widths in cols are units at 96 DPI: 330 becomes 495 pixels at 144 DPI.
    EXPECT_EQ(c.cx, MulDiv(cols[i].width, mainWindow->dpi(), 96));
    // Other format bits may be set as well; the mask leaves just the justification.
    EXPECT_EQ(c.fmt & LVCFMT_JUSTIFYMASK, cols[i].fmt);
  }
  LVCOLUMNW extra{};
  extra.mask = LVCF_WIDTH;
  // Index 4 would be a fifth column, so the request must fail.
  EXPECT_FALSE(SendMessageW(list, LVM_GETCOLUMNW, 4, reinterpret_cast<LPARAM>(&extra)));
}

TEST_F(MainWindowTest, GradientStrip) {
  const gui::Image strip = makeStripImage();
  ASSERT_EQ(strip.width, 600);
  ASSERT_EQ(strip.height, 4);
  // The expected values fit a straight blend over 599 steps, cut to whole numbers. In column 300
  // red is 230 * 300 / 599 = 115.2, so 115, and blue is 226 - 186 * 300 / 599 = 132.8, so 132.
  const std::map<int, std::array<int, 3>> want = {{0, {0, 98, 226}},
                                                  {1, {0, 97, 225}},
                                                  {300, {115, 61, 132}},
                                                  {598, {229, 25, 40}},
                                                  {599, {230, 25, 40}}};
  for (const auto& [x, rgb] : want) {
    for (int y = 0; y < 4; ++y) {
      SCOPED_TRACE(testing::Message() << "column " << x << " row " << y);
      // Four bytes per pixel and no padding between rows: column 300 of row 2 starts at (2 * 600 +
      // 300) * 4 = 6000.
      const uint8_t* px = &strip.rgba[static_cast<size_t>((y * 600 + x) * 4)];
      EXPECT_EQ(px[0], rgb[0]);
      EXPECT_EQ(px[1], rgb[1]);
      EXPECT_EQ(px[2], rgb[2]);
      EXPECT_EQ(px[3], 255);
    }
  }
  ASSERT_TRUE(stripView->bitmap().has_value());
  EXPECT_EQ(stripView->bitmap()->pixelWidth(), 600);
  // The logo is drawn at two device pixels per unit: 125.5 x 96 units.
  ASSERT_TRUE(logoView->bitmap().has_value());
  EXPECT_DOUBLE_EQ(logoView->bitmap()->layoutWidth(), 125.5);
  EXPECT_DOUBLE_EQ(logoView->bitmap()->layoutHeight(), 96);
  EXPECT_NE(SendMessageW(mainWindow->hwnd(), WM_GETICON, ICON_BIG, 0), 0);
}

TEST_F(MainWindowTest, MinimumSizeAndGrowth) {
  MINMAXINFO info{};
  // Asks for the limits with the message Windows sends while a window is being resized.
  SendMessageW(mainWindow->hwnd(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  const int dpi = mainWindow->dpi();
  // At least, not exactly: the minimum may be larger than 700 x 520 units.
  EXPECT_GE(info.ptMinTrackSize.x, MulDiv(700, dpi, 96));
  EXPECT_GE(info.ptMinTrackSize.y, MulDiv(520, dpi, 96));

  RECT before{};
  GetClientRect(tableView->hwnd(), &before);
  RECT outer{};
  GetWindowRect(mainWindow->hwnd(), &outer);
  SetWindowPos(mainWindow->hwnd(), nullptr, 0, 0, outer.right - outer.left + 200,
               outer.bottom - outer.top + 150, SWP_NOMOVE | SWP_NOZORDER);
  // Lays out before the table is measured, so the result does not hang on a layout that is merely
  // scheduled.
  mainWindow->layoutNow();
  gui_test::PumpMessages();
  RECT after{};
  GetClientRect(tableView->hwnd(), &after);
  // The table takes the whole growth in both directions: the space around it stays the same.
  EXPECT_EQ(after.right - after.left, before.right - before.left + 200);
  EXPECT_EQ(after.bottom - after.top, before.bottom - before.top + 150);
}

// The window fits the work area of a 1366 x 768 screen at 100 % and of a
// 1920 x 1080 screen at 150 % (task bar taken off): 1280 x 680 units leaves room
// for both. On a short screen the file table gives up its height first: at the
// minimum size every other control keeps the size it has at the start, and all
// of them are inside the window. Run at 96 DPI and in the 144 DPI prefix.
TEST_F(MainWindowTest, FitsSmallAndScaledScreensAtDpi96AndDpi144) {
  const int dpi = mainWindow->dpi();
  const gui::Size minimum = mainWindow->minimumOuterSize();
  EXPECT_LE(minimum.width, MulDiv(1280, dpi, 96));
  EXPECT_LE(minimum.height, MulDiv(680, dpi, 96));

  // Sets a known size first, as an earlier test may have left the shared window larger.
  SetWindowPos(mainWindow->hwnd(), nullptr, 0, 0, mainWindow->toPixels(920),
               mainWindow->toPixels(700), SWP_NOMOVE | SWP_NOZORDER);
  mainWindow->layoutNow();
  const auto sizes = [] {
    std::map<HWND, gui::Size> out;
    for (const Shown& s : allWindows()) {
      RECT r{};
      GetWindowRect(s.hwnd, &r);
      out[s.hwnd] = {r.right - r.left, r.bottom - r.top};
    }
    return out;
  };
  // The heights at this size are what the controls are compared with once the window has shrunk.
  const auto started = sizes();
  RECT table{};
  GetWindowRect(tableView->hwnd(), &table);

  // One pixel by one is far below the minimum, so the window's own limit decides the size it gets.
  SetWindowPos(mainWindow->hwnd(), nullptr, 0, 0, 1, 1, SWP_NOMOVE | SWP_NOZORDER);
  mainWindow->layoutNow();
  RECT outer{};
  GetWindowRect(mainWindow->hwnd(), &outer);
  EXPECT_EQ(outer.right - outer.left, minimum.width);
  EXPECT_EQ(outer.bottom - outer.top, minimum.height);
  RECT client{};
  GetClientRect(mainWindow->hwnd(), &client);
  for (const auto& [hwnd, size] : sizes()) {
    if (!IsWindowVisible(hwnd)) continue;
    const std::string name = apptest::windowText(hwnd);
    RECT r{};
    GetWindowRect(hwnd, &r);
    // Converts both corners from screen to client coordinates, so they can be compared with
    // client, whose left and top are 0.
    MapWindowPoints(HWND_DESKTOP, mainWindow->hwnd(), reinterpret_cast<POINT*>(&r), 2);
    EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= client.right && r.bottom <= client.bottom)
        << name << " is cut off by the window's edge";
    // The table, and the containers it lies in, gave up height; nothing else did.
    const bool holdsTable = hwnd == tableView->hwnd() || IsChild(hwnd, tableView->hwnd());
    if (!holdsTable) {
      // A window that was not there at the first measurement makes at() throw, which fails the
      // test.
      EXPECT_EQ(size.height, started.at(hwnd).height) << name;
    }
  }
  RECT small{};
  GetWindowRect(tableView->hwnd(), &small);
  EXPECT_LT(small.bottom - small.top, table.bottom - table.top);
  EXPECT_GE(small.bottom - small.top, mainWindow->toPixels(64)) << "the header and two rows";
  // Gives the window its size back for the tests that follow.
  SetWindowPos(mainWindow->hwnd(), nullptr, 0, 0, mainWindow->toPixels(920),
               mainWindow->toPixels(700), SWP_NOMOVE | SWP_NOZORDER);
}

// Widening or maximizing moves most controls; each one that moved or changed
// size is painted again at its place, none keeps the pixels it had.
TEST_F(MainWindowTest, ControlsThatMoveArePaintedAgain) {
  SetWindowPos(mainWindow->hwnd(), nullptr, 0, 0, mainWindow->toPixels(920),
               mainWindow->toPixels(700), SWP_NOMOVE | SWP_NOZORDER);
  mainWindow->layoutNow();
  // Carries out pending paints, so an update region found later comes from the move and not from
  // before it.
  gui_test::PumpMessages();
  const auto places = [] {
    std::map<HWND, RECT> out;
    for (const Shown& s : allWindows()) {
      if (!IsWindowVisible(s.hwnd)) continue;
      RECT r{};
      GetWindowRect(s.hwnd, &r);
      MapWindowPoints(HWND_DESKTOP, mainWindow->hwnd(), reinterpret_cast<POINT*>(&r), 2);
      out[s.hwnd] = r;
    }
    return out;
  };
  for (const auto& [hwnd, rect] : places()) {
    // Without a rectangle GetUpdateRect just tells whether something waits to be painted. This
    // must be clear at the start, or the check after the move would prove nothing.
    ASSERT_FALSE(GetUpdateRect(hwnd, nullptr, FALSE)) << apptest::windowText(hwnd);
  }
  const auto before = places();
  // Both rounds compare with the places before maximizing. Restoring should bring the controls
  // back there, so few or none may differ then, and the number moved is checked after maximizing
  // only.
  for (const int command : {SW_MAXIMIZE, SW_RESTORE}) {
    ShowWindow(mainWindow->hwnd(), command);
    int moved = 0;
    for (const auto& [hwnd, rect] : places()) {
      if (EqualRect(&rect, &before.at(hwnd))) continue;
      ++moved;
      // Checked before messages are pumped, since painting empties the update region.
      EXPECT_TRUE(GetUpdateRect(hwnd, nullptr, FALSE))
          << apptest::windowText(hwnd) << " moved and keeps its old pixels";
    }
    if (command == SW_MAXIMIZE) {
      EXPECT_GT(moved, 10);
    }
    // Paints what is waiting, so the next round starts without old update regions.
    gui_test::PumpMessages();
  }
}

// Run by the 144 DPI prefix (see tests/gui/run_dpi144.sh).
TEST_F(MainWindowTest, MinimumSizeDpi144) {
  if (mainWindow->dpi() != 144) GTEST_SKIP() << "needs a 144 DPI screen";
  MINMAXINFO info{};
  SendMessageW(mainWindow->hwnd(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  // The limits of 700 x 520 units at 144 DPI: 700 * 144 / 96 = 1050 and 520 * 144 / 96 = 780.
  EXPECT_GE(info.ptMinTrackSize.x, 1050);
  EXPECT_GE(info.ptMinTrackSize.y, 780);
}

}  // namespace
