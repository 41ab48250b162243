#include <windows.h>

#include <functional>
#include <mutex>
#include <thread>

#include "base/utf.h"
#include "cli/terminal.h"

namespace sonarelo::cli {

namespace {

bool isConsole(DWORD which) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

std::function<void()>& interruptHandler() {
  static std::function<void()> h;
  return h;
}

BOOL WINAPI onConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  static std::once_flag once;
  std::call_once(once, [] { interruptHandler()(); });
  return TRUE;
}

}  // namespace

bool stdinIsTerminal() {
  return isConsole(STD_INPUT_HANDLE);
}
bool stderrIsTerminal() {
  return isConsole(STD_ERROR_HANDLE);
}

bool stderrReadsEscapes() {
  // Not every console that takes the escape-sequence mode reads the sequences
  // (older console hosts, Wine's): the progress line is covered with blanks,
  // which every console shows alike, and the console's mode is left as the
  // user had it.
  return false;
}

void writeText(std::FILE* stream, std::string_view text) {
  const DWORD which = stream == stdout   ? STD_OUTPUT_HANDLE
                      : stream == stderr ? STD_ERROR_HANDLE
                                         : 0;
  if (which == 0 || !isConsole(which)) {
    std::fwrite(text.data(), 1, text.size(), stream);
    return;
  }
  std::fflush(stream);
  const std::wstring wide = widenShown(text);
  DWORD written = 0;
  WriteConsoleW(GetStdHandle(which), wide.data(), static_cast<DWORD>(wide.size()), &written,
                nullptr);
}

void onInterrupt(std::function<void()> handler) {
  interruptHandler() = std::move(handler);
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

std::string readAnswer() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  wchar_t buf[256];
  DWORD got = 0;
  if (!ReadConsoleW(in, buf, 255, &got, nullptr)) return {};
  std::wstring line(buf, got);
  while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) line.pop_back();
  return narrow(line);
}

}  // namespace sonarelo::cli
