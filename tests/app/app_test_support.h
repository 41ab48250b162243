#pragma once
// The program's window, built once per test program (as the program builds
// it once), with message boxes answered and recorded instead of shown.
#include <functional>
#include <string>
#include <vector>

#include "gui/message_box.h"

namespace apptest {

// Starts the GUI and runs the program's start-up with args (once per process).
void startOnce(const std::vector<std::string>& args = {});

// Message boxes shown since the last call, oldest first.
std::vector<gui::MessageBoxCall> takeMessages();

// The number of listed files when each of those message boxes was shown.
std::vector<size_t> rowsAtMessages();

// The answer the next message boxes give (IDOK by default).
void answerMessagesWith(int answer);

// The user clicks a row of the file table, holding Ctrl or Shift (MK_CONTROL,
// MK_SHIFT) or not.
void clickRow(int row, WPARAM keys = 0);

// Runs action (once) while the next message box is open, before it answers.
void whileNextMessageIsOpen(std::function<void()> action);

// Full text of a window.
std::string windowText(HWND w);

// Makes the fake FFmpeg beside the test program the one the program runs.
void useFakeFFmpeg();

// Dispatches messages until done holds; false only on a hang.
bool waitFor(const std::function<bool()>& done);

// The status column of every listed file, in list order.
std::vector<std::string> statuses();
// The present-volume column of every listed file, in list order.
std::vector<std::string> volumes();

// Dispatches messages until no row waits for its measurement; false on a hang.
bool waitMeasured();
// Dispatches messages until a leveling run has ended and shown its summary,
// which it returns (an empty call on a hang).
gui::MessageBoxCall waitSummary();
// Presses "NIVELAR TODO" for real, then waitSummary().
gui::MessageBoxCall levelAll();

}  // namespace apptest
