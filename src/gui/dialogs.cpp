#include "gui/dialogs.h"

#include <commdlg.h>
#include <shlobj.h>

#include <mutex>
#include <utility>

#include "base/unique_handle.h"
#include "gui/com_scope.h"
#include "gui/text.h"

namespace gui {
namespace {

constexpr size_t kFileBufferChars = 65536;

std::mutex& HookMutex() {
  static std::mutex mutex;
  return mutex;
}
OpenFileHook& FileHook() {
  static OpenFileHook hook;
  return hook;
}
FolderHook& FolderHookSlot() {
  static FolderHook hook;
  return hook;
}

template <class Hook>
Hook Current(Hook& slot) {
  std::lock_guard lock(HookMutex());
  return slot;
}

// A shell item list, which the shell allocates with the COM allocator.
using UniqueItemIdList = sonarelo::UniqueAny<PIDLIST_ABSOLUTE, &CoTaskMemFree>;

int CALLBACK FolderCallback(HWND dialog, UINT message, LPARAM, LPARAM data) {
  if (message == BFFM_INITIALIZED && data) {
    SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, data);
  }
  return 0;
}

}  // namespace

std::wstring Win32Filter(std::string_view filter) {
  std::wstring out = Widen(filter);
  if (out.empty()) return out;
  for (wchar_t& c : out) {
    if (c == L'|') c = L'\0';
  }
  out.push_back(L'\0');
  out.push_back(L'\0');
  return out;
}

std::vector<std::string> ParseOpenFileResult(std::wstring_view buffer) {
  std::vector<std::wstring> parts;
  size_t start = 0;
  while (start < buffer.size()) {
    const size_t end = buffer.find(L'\0', start);
    const std::wstring_view part = buffer.substr(
        start, end == std::wstring_view::npos ? std::wstring_view::npos : end - start);
    if (part.empty()) break;
    parts.emplace_back(part);
    if (end == std::wstring_view::npos) break;
    start = end + 1;
  }
  std::vector<std::string> paths;
  if (parts.size() == 1) {
    paths.push_back(Narrow(parts.front()));
  } else if (parts.size() > 1) {
    std::wstring folder = parts.front();
    if (!folder.ends_with(L'\\')) folder.push_back(L'\\');
    for (size_t i = 1; i < parts.size(); ++i) paths.push_back(Narrow(folder + parts[i]));
  }
  return paths;
}

std::vector<std::string> OpenFileDialog(const OpenFileOptions& options) {
  if (const OpenFileHook hook = Current(FileHook())) return hook(options);
  const std::wstring title = Widen(options.title);
  const std::wstring filter = Win32Filter(options.filter);
  const std::wstring folder = sonarelo::widen(options.initialFolder);
  std::wstring buffer(kFileBufferChars, L'\0');
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = options.owner;
  dialog.lpstrFilter = filter.empty() ? nullptr : filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = buffer.data();
  dialog.nMaxFile = static_cast<DWORD>(buffer.size());
  dialog.lpstrTitle = title.empty() ? nullptr : title.c_str();
  dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  dialog.Flags = options.flags | OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  if (!GetOpenFileNameW(&dialog)) return {};
  return ParseOpenFileResult(buffer);
}

std::string BrowseForFolder(const FolderOptions& options) {
  if (const FolderHook hook = Current(FolderHookSlot())) return hook(options);
  ComScope com;  // the new-style dialog needs an apartment
  const std::wstring instruction = Widen(options.instruction);
  const std::wstring initial = sonarelo::widen(options.initialFolder);
  BROWSEINFOW info{};
  info.hwndOwner = options.owner;
  info.lpszTitle = instruction.empty() ? nullptr : instruction.c_str();
  info.ulFlags = BIF_NEWDIALOGSTYLE | BIF_RETURNONLYFSDIRS;
  if (!initial.empty()) {
    info.lpfn = &FolderCallback;
    info.lParam = reinterpret_cast<LPARAM>(initial.c_str());
  }
  const UniqueItemIdList chosen(SHBrowseForFolderW(&info));
  if (!chosen) return {};
  std::wstring path(32768, L'\0');
  if (!SHGetPathFromIDListEx(chosen.get(), path.data(), static_cast<DWORD>(path.size()),
                             GPFIDL_DEFAULT)) {
    return {};
  }
  path.resize(path.find(L'\0'));
  return Narrow(path);
}

OpenFileHook SetOpenFileDialogHook(OpenFileHook hook) {
  std::lock_guard lock(HookMutex());
  return std::exchange(FileHook(), std::move(hook));
}

FolderHook SetFolderDialogHook(FolderHook hook) {
  std::lock_guard lock(HookMutex());
  return std::exchange(FolderHookSlot(), std::move(hook));
}

}  // namespace gui
