// cell_point: prints where on the screen the middle of a cell of a running
// program's table lies ("X Y", screen pixels), for the scripted screenshot
// session to rest the mouse there. Exits 1 when the window, its table or the
// cell is not found.
//   cell_point "WINDOW TITLE" ROW COLUMN
#include <windows.h>
// windows.h first: commctrl.h needs its types.
#include <commctrl.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return 2;
  HWND window = FindWindowW(nullptr, argv[1]);
  if (!window) return 1;
  // The table, however deep in the window's containers.
  HWND list = nullptr;
  EnumChildWindows(
      window,
      [](HWND w, LPARAM p) -> BOOL {
        wchar_t name[64] = {};
        GetClassNameW(w, name, 64);
        if (wcscmp(name, WC_LISTVIEWW) != 0) return TRUE;
        *reinterpret_cast<HWND*>(p) = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&list));
  if (!list) return 1;
  const int row = _wtoi(argv[2]);
  const int column = _wtoi(argv[3]);

  // The rectangle is asked for in the program's own memory: a list answers
  // only with pointers into its own process.
  DWORD pid = 0;
  GetWindowThreadProcessId(list, &pid);
  HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE,
                               pid);
  if (!process) return 1;
  void* remote = VirtualAllocEx(process, nullptr, sizeof(RECT), MEM_COMMIT, PAGE_READWRITE);
  RECT rect{};
  rect.top = column;
  rect.left = LVIR_LABEL;
  bool ok = remote && WriteProcessMemory(process, remote, &rect, sizeof rect, nullptr) &&
            SendMessageW(list, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row),
                         reinterpret_cast<LPARAM>(remote)) &&
            ReadProcessMemory(process, remote, &rect, sizeof rect, nullptr);
  if (remote) VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  CloseHandle(process);
  if (!ok) return 1;
  POINT middle{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  ClientToScreen(list, &middle);
  std::printf("%ld %ld\n", static_cast<long>(middle.x), static_cast<long>(middle.y));
  return 0;
}
