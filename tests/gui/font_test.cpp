// Fonts: a widget without a font of its own shows its nearest ancestor's.
#include <gtest/gtest.h>

#include "gui/box.h"
#include "gui/container.h"
#include "gui/group_box.h"
#include "gui/label.h"
#include "support/gui_test.h"

namespace {

using gui_test::Made;

// Asks the window itself with WM_GETFONT, so the tests see the font the control really draws with.
// If there is no font to read, the structure stays zeroed and its weight of 0 matches neither
// normal nor bold.
LOGFONTW FontOf(const gui::Widget& widget) {
  LOGFONTW font{};
  auto handle = reinterpret_cast<HFONT>(SendMessageW(widget.hwnd(), WM_GETFONT, 0, 0));
  GetObjectW(handle, sizeof font, &font);
  return font;
}

TEST(Fonts, ContentsOfABoldGroupBoxAreBoldUnlessTheyHaveTheirOwnFont) {
  auto window = gui_test::MakeWindow();
  auto& group = Made(window->layout().addGroupBox("Opciones", gui::Orientation::Vertical));
  // Set before the labels exist, so here they take the font as they are made. The next test covers
  // the opposite order.
  ASSERT_TRUE(group.setFont({"Segoe UI", 9, true}));
  auto& plain = Made(group.layout().addLabel("hereda"));
  auto& own = Made(group.layout().addLabel("propia"));
  ASSERT_TRUE(own.setFont({"Segoe UI", 12, false, true, true}));
  auto& nested = Made(group.layout().addContainer(gui::Orientation::Horizontal));
  auto& deep = Made(nested.layout().addLabel("más adentro"));
  auto& outside = Made(window->layout().addLabel("fuera"));

  const int bold = FW_BOLD;
  const int normal = FW_NORMAL;
  const struct {
    const char* name;
    const gui::Widget* widget;
    int weight;
    bool italicUnderlined;
    // Heights for 96 DPI, negative because they measure characters without the internal leading: 9
    // points are 9 * 96 / 72 = 12 pixels and 12 points are 16.
    LONG height;
  } cases[] = {
      {"in the group", &plain, bold, false, -12},
      {"own font kept", &own, normal, true, -16},
      {"inside a container in the group", &deep, bold, false, -12},
      {"outside: the window's font", &outside, normal, false, -12},
  };
  const LONG scale = window->dpi();
  for (const auto& c : cases) {
    const LOGFONTW font = FontOf(*c.widget);
    EXPECT_EQ(font.lfWeight, c.weight) << c.name;
    EXPECT_EQ(font.lfItalic != 0, c.italicUnderlined) << c.name;
    EXPECT_EQ(font.lfUnderline != 0, c.italicUnderlined) << c.name;
    // Multiplying before dividing keeps the precision: at 120 DPI, -12 * 120 / 96 gives -15.
    EXPECT_EQ(font.lfHeight, c.height * scale / 96) << c.name;
  }
  EXPECT_EQ(group.font(), plain.font());
}

TEST(Fonts, ChangingAnAncestorsFontReachesWidgetsMadeBefore) {
  auto window = gui_test::MakeWindow();
  auto& panel = Made(window->layout().addContainer(gui::Orientation::Vertical));
  auto& label = Made(panel.layout().addLabel("texto"));
  auto& own = Made(panel.layout().addLabel("propia"));
  // Apart from bold this matches the font the window gets next, so the normal weight checked below
  // shows that a font of its own is left alone.
  ASSERT_TRUE(own.setFont({"Segoe UI", 9}));
  ASSERT_TRUE(window->setFont({"Segoe UI", 9, true}));
  EXPECT_EQ(FontOf(label).lfWeight, FW_BOLD);
  EXPECT_EQ(FontOf(own).lfWeight, FW_NORMAL);
  ASSERT_TRUE(panel.setFont({"Segoe UI", 18}));
  // The same as points * DPI / 72, so 18 points at 96 DPI are 24 pixels.
  EXPECT_EQ(FontOf(label).lfHeight, -18 * window->dpi() * 2 / 144);
  // Without its own font the panel falls back to the window's, which was made bold above, and the
  // label below it must follow two levels down.
  panel.clearFont();
  EXPECT_EQ(FontOf(label).lfWeight, FW_BOLD);
}

}  // namespace
