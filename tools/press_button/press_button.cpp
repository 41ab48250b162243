// press_button: presses a button of a running program's window, found by the
// window's title and the button's text, and returns at once. Used by the
// scripted screenshot session; exits 1 when either is not found.
//   press_button "WINDOW TITLE" "BUTTON TEXT"
#include <windows.h>

#include <string>

namespace {

struct Search {
  std::wstring text;
  HWND found = nullptr;
};

std::wstring textOf(HWND w) {
  std::wstring t(static_cast<size_t>(GetWindowTextLengthW(w)) + 1, L'\0');
  t.resize(static_cast<size_t>(GetWindowTextW(w, t.data(), static_cast<int>(t.size()))));
  return t;
}

BOOL CALLBACK matchChild(HWND w, LPARAM p) {
  auto& s = *reinterpret_cast<Search*>(p);
  if (textOf(w) != s.text) return TRUE;
  s.found = w;
  return FALSE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  HWND window = FindWindowW(nullptr, argv[1]);
  if (!window) return 1;
  Search s{argv[2]};
  EnumChildWindows(window, matchChild, reinterpret_cast<LPARAM>(&s));
  if (!s.found) return 1;
  // Posted, not sent: the program may open a modal box in its handler.
  PostMessageW(s.found, BM_CLICK, 0, 0);
  return 0;
}
