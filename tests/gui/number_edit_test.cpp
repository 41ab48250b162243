// The number edit: the text it shows, the number it holds, and when it says so.
#include "gui/number_edit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "gui/box.h"
#include "gui/number_text.h"
#include "support/gui_test.h"

namespace {

using gui_test::Made;

// Comma and point both mark decimals, and spaces are accepted around a number but not inside it.
// Exponents, "inf" and "nan" are refused although the C library's parsers accept them. Text that
// is no number gives nullopt, which keeps an empty box apart from a typed 0.
TEST(NumberText, ParsesWhatAUserTypes) {
  const struct {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"12", 12},
      {" 7.5 ", 7.5},
      {"7,5", 7.5},
      {"-3", -3},
      {"+4", 4},
      {"12.", 12},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"1e3", std::nullopt},
      {"abc", std::nullopt},
      {"1.2.3", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"4 5", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(gui::ParseNumber(c.text), c.value) << c.text;
}

// Each test gets a new window with one number edit ranging from 0 to 200. The window owns the
// edit, so edit_ is valid as long as window_ is; events_ collects each value the edit reports.
class NumberEditTest : public testing::Test {
 protected:
  void SetUp() override {
    window_ = gui_test::MakeWindow();
    edit_ = &Made(window_->layout().addNumberEdit());
    edit_->setRange(0, 200);
    // Attached after the range is set, so events_ starts empty whatever the setup reported.
    edit_->onValueChanged = [this](double value) { events_.push_back(value); };
  }
  void send(UINT message, WPARAM wParam, LPARAM lParam = 0) {
    SendMessageW(edit_->hwnd(), message, wParam, lParam);
  }
  void type(const char* text) {
    // Sends one WM_CHAR for each byte, so the text must be plain ASCII.
    for (const char* c = text; *c; ++c) send(WM_CHAR, static_cast<WPARAM>(*c));
  }
  // Selects the whole text, so that the next character typed replaces it.
  void selectAll() { send(EM_SETSEL, 0, -1); }

  std::unique_ptr<gui::MainWindow> window_;
  gui::NumberEdit* edit_ = nullptr;
  std::vector<double> events_;
};

TEST_F(NumberEditTest, ProgramValuesStepsAndTheWheel) {
  // The steps build on each other: each starts from the value the one before it left. Up from 99.9
  // gives 100.9, which shows that the step is added to the held value and not to the "100" on
  // screen. Steps with no events are those where the value stays the same. Two half notches of 60
  // add up to one WHEEL_DELTA of 120.
  const struct {
    const char* name;
    std::function<void()> act;
    std::vector<double> events;
    double value;
    const char* text;
  } steps[] = {
      {"a value shown rounded", [&] { edit_->setValue(99.9); }, {99.9}, 99.9, "100"},
      {"the same value again", [&] { edit_->setValue(99.9); }, {}, 99.9, "100"},
      {"Up adds a step", [&] { send(WM_KEYDOWN, VK_UP); }, {100.9}, 100.9, "101"},
      {"Down takes it off", [&] { send(WM_KEYDOWN, VK_DOWN); }, {99.9}, 99.9, "100"},
      {"above the range", [&] { edit_->setValue(250); }, {200}, 200, "200"},
      {"Up at the top", [&] { send(WM_KEYDOWN, VK_UP); }, {}, 200, "200"},
      {"below the range", [&] { edit_->setValue(-5); }, {0}, 0, "0"},
      {"a wheel notch", [&] { send(WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA)); }, {1}, 1, "1"},
      {"half a notch", [&] { send(WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA / 2)); }, {}, 1, "1"},
      {"the other half", [&] { send(WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA / 2)); }, {2}, 2, "2"},
      {"wheel down", [&] { send(WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA)); }, {1}, 1, "1"},
  };
  for (const auto& step : steps) {
    events_.clear();
    step.act();
    EXPECT_EQ(events_, step.events) << step.name;
    EXPECT_EQ(edit_->value(), step.value) << step.name;
    EXPECT_EQ(edit_->text(), step.text) << step.name;
  }
}

TEST_F(NumberEditTest, DecimalsShownRoundToEven) {
  edit_->setDecimals(1);
  // 2.25 is exact in binary, so it is a true tie between 2.2 and 2.3, and the even digit wins.
  // Only the text is rounded; the value keeps all its digits.
  edit_->setValue(2.25);
  EXPECT_EQ(edit_->text(), "2.2");
  EXPECT_EQ(edit_->value(), 2.25);
}

TEST_F(NumberEditTest, TypingRaisesParsedNumbersAndKeepsTheText) {
  selectAll();
  // Typed one after another into the same text. An event comes only when the parsed number differs
  // from the held one: "42." still reads as 42, and "42.50" as 42.5.
  const struct {
    const char* keys;
    std::vector<double> events;
    double value;
    const char* text;
  } steps[] = {
      {"4", {4}, 4, "4"},          {"2", {42}, 42, "42"},
      {".", {}, 42, "42."},  // the same number: nothing, and the point stays
      {"5", {42.5}, 42.5, "42.5"}, {"0", {}, 42.5, "42.50"},
      {"0", {}, 42.5, "42.500"},
  };
  for (const auto& step : steps) {
    events_.clear();
    type(step.keys);
    EXPECT_EQ(events_, step.events) << step.keys;
    EXPECT_EQ(edit_->value(), step.value) << step.keys;
    EXPECT_EQ(edit_->text(), step.text) << step.keys;
  }
  // The program echoing the value it was told leaves the typing alone.
  events_.clear();
  // Rewriting the text here would show the value without decimals and wipe out what the user is
  // typing.
  edit_->setValue(42.5);
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(edit_->text(), "42.500");

  // Past an end: that end, never the digits typed so far ("300" is not 30).
  selectAll();
  type("300");
  // 3 and 30 are within the range and reported as typed; 300 is reported as 200, while the box
  // keeps showing "300" during the typing.
  EXPECT_EQ(events_, (std::vector<double>{3, 30, 200}));
  EXPECT_EQ(edit_->value(), 200);
  EXPECT_EQ(edit_->text(), "300");
  events_.clear();
  selectAll();
  type("-5");
  // The lone "-" is no number and reports nothing; "-5" is then held at the lower end, 0. One
  // event for two keys.
  EXPECT_EQ(events_, (std::vector<double>{0}));
  EXPECT_EQ(edit_->value(), 0);
  // Not a number: the held value stays.
  events_.clear();
  selectAll();
  type("x");
  EXPECT_TRUE(events_.empty());
  // Leaving the box shows the value held.
  send(WM_KILLFOCUS, 0);
  EXPECT_EQ(edit_->text(), "0");
}

TEST_F(NumberEditTest, FocusLeavingOrEnterFinishesTheEditing) {
  int finished = 0;
  edit_->onEditingFinished = [&] {
    // Changes the value from inside the callback, so the edit must write its text from what it
    // holds after the callback returns: 97.6 becomes 97 and the box shows "97".
    ++finished;
    edit_->setValue(std::trunc(edit_->value()));  // as a program that wants whole numbers
  };
  const struct {
    const char* name;
    std::function<void()> finish;
  } ways[] = {
      {"focus leaves", [&] { send(WM_KILLFOCUS, 0); }},
      {"Enter", [&] {
         // A real Enter key gives both messages, a key down and a character. Together they must
         // finish the editing once, not twice.
         send(WM_KEYDOWN, VK_RETURN);
         send(WM_CHAR, VK_RETURN);
       }},
  };
  for (const auto& way : ways) {
    finished = 0;
    selectAll();
    type("97,6");
    EXPECT_EQ(edit_->value(), 97.6) << way.name;
    way.finish();
    EXPECT_EQ(finished, 1) << way.name;
    EXPECT_EQ(edit_->value(), 97) << way.name;
    EXPECT_EQ(edit_->text(), "97") << way.name << ": the text shows the value the program kept";
  }
  // Enter is the box's own key, not a dialog key for the window.
  MSG enter{edit_->hwnd(), WM_KEYDOWN, VK_RETURN, 0, 0, {}};
  // DLGC_WANTMESSAGE tells IsDialogMessageW to leave this key to the control; otherwise Enter
  // would go to the dialog handling and the edit would not see it.
  EXPECT_TRUE(SendMessageW(edit_->hwnd(), WM_GETDLGCODE, VK_RETURN,
                           reinterpret_cast<LPARAM>(&enter)) &
              DLGC_WANTMESSAGE);
}

}  // namespace
