// program_stand_in: the windows the installer's check needs and the program
// cannot give on demand.
//   program_stand_in hang TITLE     a window of that title whose thread never
//                                   answers again (a hung program)
//   program_stand_in guarded TITLE  a window of that title that answers, in a
//                                   process nobody may query (as another
//                                   user's is); prints "closed" and exits 3 on
//                                   WM_CLOSE; says "ready PID" with its own
//                                   process id
//   program_stand_in query PID      prints the image path of a process, or
//                                   "denied" when it cannot be queried
//   program_stand_in texts TITLE    prints the texts of the first top-level
//                                   window whose title starts with TITLE and
//                                   of all its descendants, one a line
// Each prints "ready" once its window exists.
#include <aclapi.h>
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

void print(std::wstring_view text) {
  std::string out(
      static_cast<size_t>(WideCharToMultiByte(
          CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr)),
      '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                      static_cast<int>(out.size()), nullptr, nullptr);
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

LRESULT CALLBACK answer(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_CLOSE) {
    print(L"closed");
    ExitProcess(3);
  }
  return DefWindowProcW(w, m, wp, lp);
}

HWND makeWindow(const wchar_t* title) {
  WNDCLASSW c{};
  c.lpfnWndProc = answer;
  c.hInstance = GetModuleHandleW(nullptr);
  c.lpszClassName = L"ProgramStandIn";
  RegisterClassW(&c);
  HWND w = CreateWindowW(c.lpszClassName, title, WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr,
                         nullptr, c.hInstance, nullptr);
  ShowWindow(w, SW_SHOWNOACTIVATE);
  return w;
}

// An empty DACL: no access for anyone, the owner included.
bool denyEveryone() {
  ACL acl;
  if (!InitializeAcl(&acl, sizeof acl, ACL_REVISION)) return false;
  return SetSecurityInfo(GetCurrentProcess(), SE_KERNEL_OBJECT,
                         DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                         nullptr, &acl, nullptr) == ERROR_SUCCESS;
}

struct Texts {
  std::wstring prefix;
  HWND found = nullptr;
};

std::wstring textOf(HWND w) {
  wchar_t buffer[4096];
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(w, WM_GETTEXT, std::size(buffer), reinterpret_cast<LPARAM>(buffer),
                           SMTO_ABORTIFHUNG, 2000, &length)) {
    return {};
  }
  return std::wstring(buffer, length);
}

BOOL CALLBACK matchTop(HWND w, LPARAM p) {
  auto& s = *reinterpret_cast<Texts*>(p);
  if (!IsWindowVisible(w) || !textOf(w).starts_with(s.prefix)) return TRUE;
  s.found = w;
  return FALSE;
}

BOOL CALLBACK printChild(HWND w, LPARAM) {
  if (IsWindowVisible(w)) {
    std::wstring t = textOf(w);
    if (!t.empty()) print(t);
  }
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  std::wstring mode = argv[1];
  if (mode == L"hang") {
    makeWindow(argv[2]);
    print(L"ready");
    Sleep(INFINITE);
  }
  if (mode == L"guarded") {
    if (!denyEveryone()) return 1;
    makeWindow(argv[2]);
    print(L"ready " + std::to_wstring(GetCurrentProcessId()));
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    return 0;
  }
  if (mode == L"query") {
    HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                           static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
    wchar_t path[MAX_PATH];
    DWORD size = MAX_PATH;
    bool known = p && QueryFullProcessImageNameW(p, 0, path, &size);
    if (p) CloseHandle(p);
    print(known ? std::wstring_view(path, size) : L"denied");
    return 0;
  }
  if (mode == L"texts") {
    Texts s{argv[2]};
    EnumWindows(matchTop, reinterpret_cast<LPARAM>(&s));
    if (!s.found) return 1;
    print(textOf(s.found));
    EnumChildWindows(s.found, printChild, 0);
    return 0;
  }
  return 2;
}
