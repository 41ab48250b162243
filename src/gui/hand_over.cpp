#include "gui/hand_over.h"

#include <string_view>

#include "base/utf.h"

namespace gui {

namespace {

// The tag of a hand-over: "SNRP".
constexpr ULONG_PTR kPathsTag = 0x534E5250;
// A command line holds at most 32,767 UTF-16 units; a little room beyond.
constexpr DWORD kMostBytes = 65536 * sizeof(wchar_t);

}  // namespace

bool handOverPaths(HWND window, const std::vector<std::string>& paths, UINT timeoutMs) {
  // Each path in UTF-16 and ended by a NUL.
  std::wstring packed;
  for (const std::string& p : paths) {
    packed += sonarelo::widen(p);
    packed.push_back(L'\0');
  }
  const DWORD bytes = static_cast<DWORD>(packed.size() * sizeof(wchar_t));
  if (bytes > kMostBytes) return false;
  COPYDATASTRUCT data{};
  data.dwData = kPathsTag;
  data.cbData = bytes;
  data.lpData = packed.data();
  DWORD_PTR answer = 0;
  // A window still starting (not yet in its message loop) counts as hung to
  // the system: the wait is the timeout alone.
  return SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_BLOCK,
                             timeoutMs, &answer) != 0 &&
         answer == TRUE;
}

std::optional<std::vector<std::string>> handedOverPaths(const COPYDATASTRUCT& data) {
  if (data.dwData != kPathsTag || data.cbData > kMostBytes || data.cbData % sizeof(wchar_t) != 0) {
    return std::nullopt;
  }
  if (data.cbData == 0) return std::vector<std::string>{};
  if (!data.lpData) return std::nullopt;
  const std::wstring_view text(static_cast<const wchar_t*>(data.lpData),
                               data.cbData / sizeof(wchar_t));
  if (text.back() != L'\0') return std::nullopt;
  std::vector<std::string> paths;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find(L'\0', start);
    if (end > start) paths.push_back(sonarelo::narrow(text.substr(start, end - start)));
    start = end + 1;
  }
  return paths;
}

}  // namespace gui
