// Check boxes, sliders and push buttons: when their events are raised. Progress bars,
// and the progress and flash on a window's taskbar button.
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "gui/box.h"
#include "gui/check_box.h"
#include "gui/progress_bar.h"
#include "gui/push_button.h"
#include "gui/slider.h"
#include "gui/taskbar.h"
#include "support/gui_test.h"

namespace {

using gui_test::Made;

TEST(CheckBox, RaisesAnEventOnlyWhenTheStateChanges) {
  auto window = gui_test::MakeWindow();
  auto& check = Made(window->layout().addCheckBox("Activar"));
  window->show();
  std::vector<bool> events;
  check.onCheckedChanged = [&](bool checked) { events.push_back(checked); };
  const auto click = [&] { SendMessageW(check.hwnd(), BM_CLICK, 0, 0); };
  const struct {
    const char* name;
    std::function<void()> act;
    std::vector<bool> events;
    bool checked;
  } steps[] = {
      {"program checks", [&] { check.setChecked(true); }, {true}, true},
      {"program checks again", [&] { check.setChecked(true); }, {}, true},
      {"program unchecks", [&] { check.setChecked(false); }, {false}, false},
      {"program unchecks again", [&] { check.setChecked(false); }, {}, false},
      {"user clicks", click, {true}, true},
      {"user clicks again", click, {false}, false},
      {"program follows the user", [&] { check.setChecked(false); }, {}, false},
  };
  for (const auto& step : steps) {
    events.clear();
    step.act();
    EXPECT_EQ(events, step.events) << step.name;
    EXPECT_EQ(check.isChecked(), step.checked) << step.name;
    EXPECT_EQ(SendMessageW(check.hwnd(), BM_GETCHECK, 0, 0) == BST_CHECKED, step.checked)
        << step.name;
  }
}

TEST(Slider, ProgramPositionsRaiseAtOnceEvenWhenUnchanged) {
  auto window = gui_test::MakeWindow();
  auto& slider = Made(window->layout().addSlider());
  slider.setRange(0, 100);
  std::vector<int> events;
  slider.onValueChanged = [&](int position) { events.push_back(position); };
  const struct {
    const char* name;
    std::function<void()> act;
    std::vector<int> events;
  } steps[] = {
      {"set", [&] { slider.setPosition(30); }, {30}},
      {"set the same", [&] { slider.setPosition(30); }, {30}},
      {"set past the end", [&] { slider.setPosition(150); }, {100}},
      {"a range that excludes the position moves it", [&] { slider.setRange(0, 50); }, {50}},
      {"a range that keeps it says nothing", [&] { slider.setRange(0, 80); }, {}},
      {"arrow key", [&] { SendMessageW(slider.hwnd(), WM_KEYDOWN, VK_LEFT, 0); }, {49}},
  };
  for (const auto& step : steps) {
    events.clear();
    step.act();
    EXPECT_EQ(events, step.events) << step.name;
  }
  events.clear();
  const auto page = static_cast<int>(SendMessageW(slider.hwnd(), TBM_GETPAGESIZE, 0, 0));
  SendMessageW(slider.hwnd(), WM_KEYDOWN, VK_NEXT, 0);
  EXPECT_EQ(events, std::vector<int>{49 + page}) << "page key, default page";
  EXPECT_NE(SendMessageW(slider.hwnd(), TBM_GETTOOLTIPS, 0, 0), 0) << "value tip while dragging";
}

TEST(Slider, FollowsEveryStepOfADrag) {
  auto window = gui_test::MakeWindow();
  auto& slider = Made(window->layout().addSlider());
  slider.setFixedWidth(400);
  window->show();
  slider.setRange(0, 10);
  slider.setPosition(0);
  std::vector<int> events;
  slider.onValueChanged = [&](int position) { events.push_back(position); };

  RECT thumb{};
  RECT channel{};
  SendMessageW(slider.hwnd(), TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
  SendMessageW(slider.hwnd(), TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
  const int y = (thumb.top + thumb.bottom) / 2;
  int x = (thumb.left + thumb.right) / 2;
  SendMessageW(slider.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  const int step = (channel.right - channel.left) / 10;
  std::vector<int> seen;
  for (int i = 0; i < 5; ++i) {
    x += step;
    SendMessageW(slider.hwnd(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y));
    seen.push_back(slider.position());
  }
  SendMessageW(slider.hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  ASSERT_GE(seen.back(), 4) << "the drag moved the thumb";
  // One event per new position, in order, while the button was still down.
  std::vector<int> distinct;
  for (int position : seen) {
    if (position != 0 && (distinct.empty() || distinct.back() != position)) {
      distinct.push_back(position);
    }
  }
  EXPECT_EQ(events, distinct);
}

TEST(PushButton, RaisesClicked) {
  auto window = gui_test::MakeWindow();
  auto& button = Made(window->layout().addButton("Aceptar"));
  window->show();
  int clicks = 0;
  button.onClicked = [&] { ++clicks; };
  SendMessageW(button.hwnd(), BM_CLICK, 0, 0);
  EXPECT_EQ(clicks, 1);
}

TEST(ProgressBar, PositionInsideTheRange) {
  auto window = gui_test::MakeWindow();
  auto& bar = Made(window->layout().addProgressBar());
  window->show();
  const auto range = [&] {
    PBRANGE r{};
    SendMessageW(bar.hwnd(), PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&r));
    return std::make_pair(r.iLow, r.iHigh);
  };
  EXPECT_EQ(range(), std::make_pair(0, 100));
  EXPECT_EQ(bar.position(), 0);
  const struct {
    const char* name;
    std::function<void()> act;
    std::pair<int, int> range;
    int position;
  } steps[] = {
      {"a range", [&] { bar.setRange(0, 3); }, {0, 3}, 0},
      {"a position", [&] { bar.setPosition(2); }, {0, 3}, 2},
      {"the end", [&] { bar.setPosition(3); }, {0, 3}, 3},
      {"past the end", [&] { bar.setPosition(7); }, {0, 3}, 3},
      {"back to the start", [&] { bar.setPosition(0); }, {0, 3}, 0},
      {"a range of more than 65535", [&] { bar.setRange(0, 70000); }, {0, 70000}, 0},
      {"a position in it", [&] { bar.setPosition(69999); }, {0, 70000}, 69999},
  };
  for (const auto& step : steps) {
    step.act();
    EXPECT_EQ(range(), step.range) << step.name;
    EXPECT_EQ(bar.position(), step.position) << step.name;
  }
}

// The button flashes only for a window the user is not looking at; the
// progress is shown and cleared alike, or refused alike where the shell has
// no taskbar list, and neither fails the program.
TEST(Taskbar, FlashesOnlyWhenTheWindowIsNotInFront) {
  auto window = gui_test::MakeWindow();
  window->show();
  SetForegroundWindow(window->hwnd());
  if (GetForegroundWindow() != window->hwnd()) GTEST_SKIP() << "no foreground window here";
  gui::Taskbar taskbar(window->hwnd());
  EXPECT_FALSE(taskbar.flashUnlessForeground());

  const bool shown = taskbar.setProgress(1, 3);
  EXPECT_EQ(taskbar.setProgress(3, 3), shown);
  EXPECT_EQ(taskbar.clearProgress(), shown);

  auto other = gui_test::MakeWindow();
  other->show();
  SetForegroundWindow(other->hwnd());
  ASSERT_EQ(GetForegroundWindow(), other->hwnd());
  EXPECT_TRUE(taskbar.flashUnlessForeground());
}

}  // namespace
