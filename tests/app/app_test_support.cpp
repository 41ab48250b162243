// The program's window for the tests: built once per test program, with
// message boxes answered and recorded instead of shown.
#include "app_test_support.h"

#include <windows.h>
// windows.h first: commctrl.h needs its types.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "app/busy.h"
#include "app/file_list.h"
#include "app/startup.h"
#include "app/testing/overrides.h"
#include "app/widgets.h"
#include "base/utf.h"
#include "engine/ffmpeg/runner.h"
#include "gui/application.h"
#include "gui/push_button.h"
#include "gui/table_view.h"
#include "support/gui_test.h"
#include "support/programs.h"

namespace apptest {

namespace {
std::vector<gui::MessageBoxCall> messages;
// One entry for each entry of messages, at the same index: the hook appends to both and
// takeMessages empties both.
std::vector<size_t> rows;
int answer = IDOK;
std::function<void()> duringMessage;
}  // namespace

void startOnce(const std::vector<std::string>& args) {
  static bool started = false;
  if (started) return;
  // Set before the start-up runs, so a failed start is not tried again by the next test.
  started = true;
  static auto app = gui::Application::Start();
  // Installed before startProgram, so boxes shown during the start-up are recorded too.
  gui::SetMessageBoxHook([](const gui::MessageBoxCall& call) {
    messages.push_back(call);
    rows.push_back(model.items.size());
    // Taken out before it runs, so a box opened by the action itself does not run it again. The
    // answer is read afterwards, so the action can still change it.
    if (auto action = std::exchange(duringMessage, {})) action();
    return answer;
  });
  ASSERT_TRUE(startProgram(args));
  gui_test::PumpMessages();
}

std::vector<gui::MessageBoxCall> takeMessages() {
  // Tests that want rowsAtMessages must read it before this call, and before waitSummary, which
  // calls it.
  rows.clear();
  return std::exchange(messages, {});
}
std::vector<size_t> rowsAtMessages() {
  return rows;
}
void answerMessagesWith(int a) {
  answer = a;
}
void whileNextMessageIsOpen(std::function<void()> action) {
  duringMessage = std::move(action);
}

void useFakeFFmpeg() {
  setFFmpegProgramForTests(testsupport::fakeFFmpeg());
}

bool waitFor(const std::function<bool()>& done) {
  return gui_test::PumpUntil(done);
}

std::vector<std::string> statuses() {
  std::vector<std::string> out;
  for (int row = 0; row < model.RowCount(); ++row) out.push_back(model.Value(row, 2));
  return out;
}

std::vector<std::string> volumes() {
  std::vector<std::string> out;
  for (int row = 0; row < model.RowCount(); ++row) out.push_back(model.Value(row, 1));
  return out;
}

void clickRow(int row, WPARAM keys) {
  BYTE state[256] = {};
  GetKeyboardState(state);
  // The keys are given twice: in the thread's keyboard state, where the high bit 0x80 means down,
  // for code that asks GetKeyState, and in the messages' wParam.
  state[VK_CONTROL] = (keys & MK_CONTROL) ? BYTE{0x80} : BYTE{0};
  state[VK_SHIFT] = (keys & MK_SHIFT) ? BYTE{0x80} : BYTE{0};
  SetKeyboardState(state);
  RECT rect{};
  // LVM_GETITEMRECT reads from left which part of the row is wanted, then overwrites the whole
  // rectangle.
  rect.left = LVIR_BOUNDS;
  SendMessageW(tableView->hwnd(), LVM_GETITEMRECT, static_cast<WPARAM>(row),
               reinterpret_cast<LPARAM>(&rect));
  const LPARAM at = MAKELPARAM(rect.left + 20, (rect.top + rect.bottom) / 2);
  SendMessageW(tableView->hwnd(), WM_LBUTTONDOWN, MK_LBUTTON | keys, at);
  SendMessageW(tableView->hwnd(), WM_LBUTTONUP, keys, at);
  state[VK_CONTROL] = state[VK_SHIFT] = 0;
  SetKeyboardState(state);
}

std::string windowText(HWND w) {
  // One character more for the terminator that GetWindowTextW writes; the resize then cuts the
  // string to the count it returned.
  std::wstring t(static_cast<size_t>(GetWindowTextLengthW(w)) + 1, L'\0');
  t.resize(static_cast<size_t>(GetWindowTextW(w, t.data(), static_cast<int>(t.size()))));
  return sonarelo::narrow(t);
}

bool waitMeasured() {
  return waitFor([] {
    const auto s = statuses();
    return std::none_of(s.begin(), s.end(),
                        [](const std::string& t) { return t == "Analizando volumen..."; });
  });
}

gui::MessageBoxCall waitSummary() {
  std::vector<gui::MessageBoxCall> shown;
  waitFor([&] {
    // Gathered across polls, because takeMessages empties the record each time. Boxes not yet
    // taken when the wait starts are gathered as well.
    for (auto& m : takeMessages()) shown.push_back(m);
    return !shown.empty() && !busy;
  });
  return shown.empty() ? gui::MessageBoxCall{} : shown.back();
}

gui::MessageBoxCall levelAll() {
  SendMessageW(levelButton->hwnd(), BM_CLICK, 0, 0);
  return waitSummary();
}

}  // namespace apptest
