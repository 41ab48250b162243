/*
 * Builds error values from Windows error codes and HRESULTs, both through Describe, which adds the
 * system's own wording when there is one.
 */
#include "gui/result.h"

#include <cstdio>

#include "base/unique_handle.h"
#include "gui/text.h"

namespace gui {
namespace {

std::string SystemMessage(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes Windows allocate the text, which the caller must free;
  // `owned` does so on return. On failure the pointer stays null and the length is 0, giving an
  // empty message.
  const sonarelo::UniqueLocalMemory<wchar_t*> owned(text);
  std::wstring message(text ? text : L"", length);
  // System messages end in a period and a line break, which would look wrong before the closing
  // parenthesis.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.')) {
    message.pop_back();
  }
  return Narrow(message);
}

// `format` must take exactly one unsigned long, and its output must fit 32 characters. Code 5 with
// "error %lu" gives "error 5".
std::string Describe(std::string_view what, unsigned long code, const char* format) {
  char number[32];
  std::snprintf(number, sizeof number, format, code);
  std::string text(what);
  text += " failed (";
  text += number;
  const std::string message = SystemMessage(code);
  if (!message.empty()) text += ": " + message;
  text += ")";
  return text;
}

}  // namespace

Error LastErrorText(std::string_view what, DWORD error) {
  return Error(Describe(what, error, "error %lu"));
}

Error HresultText(std::string_view what, HRESULT hr) {
  return Error(Describe(what, static_cast<unsigned long>(hr), "0x%08lX"));
}

}  // namespace gui
