// Box layout: the arithmetic alone, then the same rules on real windows.
#include "gui/layout.h"

#include <gtest/gtest.h>

#include "gui/box.h"
#include "gui/container.h"
#include "gui/label.h"
#include "gui/push_button.h"
#include "support/gui_test.h"

namespace {

using gui::kUnlimited;
using gui::Orientation;
using gui::Rect;
using gui::SizeHints;
using gui::layout::Extent;
using gui::layout::Item;
using gui_test::Made;

// Extents list minimum, preferred size, maximum and stretch factor, in that order; sizes holds one
// result per item.
struct DistributeCase {
  const char* name;
  std::vector<Extent> items;
  int available;
  std::vector<int> sizes;
};

TEST(LayoutArithmetic, DistributesAlongOneAxis) {
  const DistributeCase cases[] = {
      {"leftover nobody stretches for stays unused",
       {{0, 10, kUnlimited, 0}, {0, 20, kUnlimited, 0}},
       100,
       {10, 20}},
      {"leftover is shared by stretch factor",
       {{0, 10, kUnlimited, 1}, {0, 10, kUnlimited, 3}},
       100,
       {30, 70}},
      {"an item at its maximum leaves the rest to the others",
       {{0, 10, 20, 1}, {0, 10, kUnlimited, 1}},
       100,
       {20, 80}},
      {"a fixed item keeps its size beside a flexible one",
       {{50, 50, 50, 1}, {0, 0, kUnlimited, 1}},
       200,
       {50, 150}},
      {"a shortage shrinks items by their room above the minimum",
       {{10, 30, kUnlimited, 0}, {10, 50, kUnlimited, 0}},
       40,
       {17, 23}},
      {"below the minimums every item keeps its minimum",
       {{10, 30, kUnlimited, 1}, {10, 50, kUnlimited, 1}},
       5,
       {10, 10}},
      {"rounding leftovers go to the first items",
       {{0, 0, kUnlimited, 1}, {0, 0, kUnlimited, 1}, {0, 0, kUnlimited, 1}},
       10,
       {4, 3, 3}},
  };
  for (const auto& c : cases) {
    // Items start from their preferred sizes. With 100 to fill, two tens leave 80, shared 1 to 3
    // as 20 and 60. With 40 for 30 and 50, the 40 missing are taken in proportion to the room
    // above the minimums, 20 and 40: that leaves 16.7 and 23.3, rounded to 17 and 23. An item
    // capped at 20 takes 10 of its 40, and the other gets the remaining 70.
    EXPECT_EQ(gui::layout::Distribute(c.items, c.available), c.sizes) << c.name;
  }
}

// The minimum is also the preferred size, so this item can grow but not shrink; without a stretch
// factor it does not ask for leftover length.
Item Widget(int width, int height, int stretch = 0) {
  return Item{SizeHints{{width, height}, {width, height}, {kUnlimited, kUnlimited}}, stretch};
}
// Minimum, preferred and maximum are equal, so it keeps its size in both directions and is centred
// where there is more room.
Item Fixed(int width, int height) {
  return Item{SizeHints{{width, height}, {width, height}, {width, height}}, 0};
}
// Has no size of its own and lives on leftover length through its stretch factor. The true marks
// it as a space, which changes how spacing is counted around it.
Item Space(int stretch = 1) {
  return Item{SizeHints{}, stretch, true};
}

// The rects are in the order of the items and include the spaces.
struct ArrangeCase {
  const char* name;
  Orientation orientation;
  std::vector<Item> items;
  std::vector<Rect> rects;
};

TEST(LayoutArithmetic, ArrangesItemsInABox) {
  // Area 200 x 50 with margins 5, 6, 7, 8: the inside is x 5..193, y 6..42.
  const Rect area{0, 0, 200, 50};
  const ArrangeCase cases[] = {
      {"spaces on both sides centre a widget",
       Orientation::Horizontal,
       {Space(), Fixed(20, 10), Space()},
       {{5, 6, 84, 36}, {89, 19, 20, 10}, {109, 6, 84, 36}}},
      {"one space pushes what follows to the far end, spacing kept",
       Orientation::Horizontal,
       {Fixed(20, 10), Space(), Fixed(30, 10)},
       {{5, 19, 20, 10}, {25, 6, 134, 36}, {163, 19, 30, 10}}},
      {"stretch factors share the width; items fill the height",
       Orientation::Horizontal,
       {Widget(10, 5, 1), Widget(10, 5, 2)},
       {{5, 6, 65, 36}, {74, 6, 119, 36}}},
      {"a widget taller than the box keeps its minimum height",
       Orientation::Horizontal,
       {Widget(10, 40)},
       {{5, 6, 10, 40}}},
      {"a column: spacing between items, widths filled up to the maximum",
       Orientation::Vertical,
       {Widget(10, 5), Fixed(50, 5), Widget(10, 5, 1)},
       {{5, 6, 188, 5}, {74, 15, 50, 5}, {5, 24, 188, 18}}},
  };
  // Left, top, right, bottom: the right edge is 200 - 7 = 193 and the lower one 50 - 8 = 42,
  // leaving 188 x 36 inside.
  const gui::Margins margins{5, 6, 7, 8};
  for (const auto& c : cases) {
    const gui::layout::Box box{c.orientation, margins, 4};
    // The gap of 4 falls between widgets, not beside spaces: with one widget, 188 - 20 leaves 84
    // on each side, and with two, 188 - 20 - 30 - 4 leaves 134. Stretched 1 to 2, the leftover 164
    // makes widths of 65 and 119. Across the box a fixed item is centred, (36 - 10) / 2 + 6 = 19,
    // while one that is too tall starts at the top and runs over the lower margin.
    EXPECT_EQ(gui::layout::Arrange(box, c.items, area), c.rects) << c.name;
  }
}

TEST(LayoutArithmetic, MeasuresMarginsSpacingAndLargestCrossSize) {
  const gui::layout::Box column{Orientation::Vertical, {1, 2, 3, 4}, 4};
  const std::vector<Item> items{
      Item{SizeHints{{20, 10}, {30, 10}, {kUnlimited, 10}}},
      Space(),
      Item{SizeHints{{40, 15}, {50, 20}, {kUnlimited, kUnlimited}}},
  };
  const SizeHints hints = gui::layout::Measure(column, items);
  // One gap: spaces take no spacing of their own.
  EXPECT_EQ(hints.min, (gui::Size{40 + 4, 10 + 15 + 4 + 6}));
  EXPECT_EQ(hints.pref, (gui::Size{50 + 4, 10 + 20 + 4 + 6}));
  // One unlimited item makes the total unlimited, and the result stays at exactly kUnlimited:
  // margins and other sizes are not added on top of it.
  EXPECT_EQ(hints.max, (gui::Size{kUnlimited, kUnlimited}));
}

// The same rules through real widgets, in pixels of the window's DPI.
TEST(BoxLayout, PlacesRealWidgets) {
  auto window = gui_test::MakeWindow();
  gui::Box& root = window->layout();
  root.setMargins(10, 10, 10, 10);
  root.setSpacing(6);
  gui::Box& row = root.addBox(Orientation::Horizontal);
  row.addSpace();
  auto& centred = Made(row.addButton("Centro"));
  centred.setFixedSize(100, 30);
  row.addSpace();
  auto& hidden = Made(root.addLabel("oculta"));
  hidden.setVisible(false);
  // The stretch factor of 1 gives the panel the height that the other children of the root leave.
  auto& panel = Made(root.addContainer(Orientation::Vertical, 1));
  panel.layout().setMargins(4, 4, 4, 4);
  auto& inner = Made(panel.layout().addLabel("dentro"));
  inner.setFixedHeight(20);
  auto& bottom = Made(root.addButton("Abajo"));
  bottom.setFixedHeight(24);
  window->layoutNow();

  // Each length is converted by itself and then added, as the layout does. At a fractional scale,
  // rounding a sum can differ by a pixel from adding rounded parts.
  const auto px = [&](int units) { return window->toPixels(units); };
  RECT client{};
  GetClientRect(window->hwnd(), &client);
  const RECT button = gui_test::ChildRect(centred.hwnd());
  EXPECT_EQ(button.right - button.left, px(100));
  EXPECT_EQ(button.bottom - button.top, px(30));
  EXPECT_EQ(button.top, px(10));
  // An odd number of leftover pixels cannot be split evenly between the two spaces, hence the
  // tolerance of one.
  EXPECT_NEAR(button.left - 0, client.right - button.right, 1) << "centred";

  // The hidden label takes no room: the container follows the row directly and takes
  // what the bottom button leaves.
  const RECT box = gui_test::ChildRect(panel.hwnd());
  // One gap, not two: a hidden widget loses its spacing along with its height.
  EXPECT_EQ(box.top, px(10) + px(30) + px(6));
  EXPECT_EQ(box.left, px(10));
  EXPECT_EQ(box.right, client.right - px(10));
  const RECT last = gui_test::ChildRect(bottom.hwnd());
  EXPECT_EQ(last.bottom, client.bottom - px(10));
  EXPECT_EQ(box.bottom + px(6), last.top);

  // Positions are relative to the parent, so inside the panel only the panel's own margin of 4
  // counts and not where the panel lies.
  const RECT label = gui_test::ChildRect(inner.hwnd());
  EXPECT_EQ(label.left, px(4));
  EXPECT_EQ(label.top, px(4));
  EXPECT_EQ(label.bottom - label.top, px(20));
  EXPECT_FALSE(IsWindowVisible(hidden.hwnd()));
}

// The program changes texts and sizes and leaves the layout to the window.
TEST(BoxLayout, FollowsChangesAndResizingWithoutBeingAsked) {
  auto window = gui_test::MakeWindow();
  gui::Box& row = window->layout().addBox(Orientation::Horizontal);
  auto& label = Made(row.addLabel("corto"));
  auto& after = Made(row.addButton("Después"));
  window->layout().addSpace();
  auto& bottom = Made(window->layout().addButton("Abajo"));
  window->layoutNow();
  const LONG before = gui_test::ChildRect(after.hwnd()).left;
  label.setText("un texto bastante más largo que el de antes");
  // A new text does not move the neighbours at once; the layout runs when the waiting messages are
  // handled.
  gui_test::PumpMessages();
  EXPECT_GT(gui_test::ChildRect(after.hwnd()).left, before);

  RECT outer{};
  GetWindowRect(window->hwnd(), &outer);
  SetWindowPos(window->hwnd(), nullptr, 0, 0, outer.right - outer.left,
               outer.bottom - outer.top + 100, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT client{};
  GetClientRect(window->hwnd(), &client);
  // Checked with no pump in between: a resize lays the window out before SetWindowPos returns. The
  // space takes the 100 extra pixels, so the button stays on the lower edge.
  EXPECT_EQ(gui_test::ChildRect(bottom.hwnd()).bottom, client.bottom);
}

// Widgets that only move (the window grew, a flexible space before them) are
// painted again at their new place: the pixels they had are not carried over.
TEST(BoxLayout, RepaintsWidgetsThatOnlyMoved) {
  auto window = gui_test::MakeWindow();
  gui::Box& row = window->layout().addBox(Orientation::Horizontal);
  row.addSpace();
  auto& button = Made(row.addButton("Derecha"));
  // A fixed size makes sure that the wider window moves the button without resizing it, since a
  // resize could cause a repaint by itself.
  button.setFixedSize(90, 30);
  gui::Box& lower = window->layout().addBox(Orientation::Horizontal);
  lower.addSpace();
  auto& panel = Made(lower.addContainer(Orientation::Vertical));
  auto& inner = Made(panel.layout().addLabel("dentro de un panel que se mueve"));
  // The window has to be visible, because a hidden one gathers no area to repaint and the checks
  // below would have nothing to find.
  window->show();
  gui_test::PumpMessages();
  const struct {
    const char* name;
    HWND hwnd;
  } moved[] = {
      {"button", button.hwnd()}, {"panel", panel.hwnd()}, {"label in the panel", inner.hwnd()}};
  // Nothing may be waiting to be painted yet, or a pending area at the end would prove nothing.
  // FALSE keeps the query from erasing the background.
  for (const auto& m : moved) ASSERT_FALSE(GetUpdateRect(m.hwnd, nullptr, FALSE)) << m.name;
  const RECT before = gui_test::ChildRect(button.hwnd());
  const RECT innerBefore = gui_test::ChildRect(inner.hwnd());

  RECT outer{};
  GetWindowRect(window->hwnd(), &outer);
  SetWindowPos(window->hwnd(), nullptr, 0, 0, outer.right - outer.left + 150,
               outer.bottom - outer.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  const RECT after = gui_test::ChildRect(button.hwnd());
  // The flexible space takes all the added width, so the button moves by exactly 150.
  ASSERT_EQ(after.left, before.left + 150);
  ASSERT_EQ(after.right - after.left, before.right - before.left) << "moved, not resized";
  const RECT innerAfter = gui_test::ChildRect(inner.hwnd());
  // The label keeps its place in the panel but moves on the screen along with it. It needs
  // painting too, although its own rectangle did not change.
  ASSERT_TRUE(EqualRect(&innerBefore, &innerAfter)) << "still at its place in the panel";
  for (const auto& m : moved) {
    // No messages are pumped after the resize, so the areas to repaint are still pending and can
    // be seen here.
    EXPECT_TRUE(GetUpdateRect(m.hwnd, nullptr, FALSE)) << m.name << " waits to be painted";
  }
}

TEST(Widget, IsFoundFromItsWindow) {
  auto window = gui_test::MakeWindow();
  auto& panel = Made(window->layout().addContainer(Orientation::Vertical));
  auto& label = Made(panel.layout().addLabel("texto"));
  // A plain window inside ours that no widget stands for. Declared after the main window, it is
  // destroyed first, while its parent still exists.
  const gui::UniqueWindow made(CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 1, 1,
                                               window->hwnd(), nullptr, nullptr, nullptr));
  HWND stranger = made.get();
  const struct {
    const char* name;
    HWND hwnd;
    const gui::Widget* widget;
  } cases[] = {
      {"a common control", label.hwnd(), &label},
      {"a window of our own class", panel.hwnd(), &panel},
      {"the main window", window->hwnd(), window.get()},
      {"a window made by someone else", stranger, nullptr},
      {"no window", nullptr, nullptr},
  };
  // Being a child of one of our windows is not enough: the foreign handle gives null and not its
  // parent's widget. A null handle is accepted and gives null as well.
  for (const auto& c : cases) EXPECT_EQ(gui::Widget::FromHwnd(c.hwnd), c.widget) << c.name;
}

}  // namespace
