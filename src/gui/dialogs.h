#pragma once
// The common dialogs the program uses: choosing files to open and choosing a folder.
// Each can be answered by a hook instead of a real dialog, for tests.
// clang-format off
#include <windows.h>  // first: the other Win32 headers build on it
#include <commdlg.h>  // the OFN_* flags callers pass
// clang-format on

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace gui {

struct OpenFileOptions {
  HWND owner = nullptr;
  std::string title;
  // "Description|*.a;*.b|Other|*.c": pairs of a description and patterns.
  std::string filter;
  // OFN_* flags, e.g. OFN_ALLOWMULTISELECT | OFN_NOCHANGEDIR; OFN_EXPLORER,
  // OFN_FILEMUSTEXIST and OFN_HIDEREADONLY are always added.
  DWORD flags = 0;
  std::string initialFolder;
};

// Full paths in the order the dialog gives them; empty when cancelled or failed.
std::vector<std::string> OpenFileDialog(const OpenFileOptions& options);

struct FolderOptions {
  HWND owner = nullptr;
  std::string instruction;  // the text above the folder tree
  std::string initialFolder;
};

// The chosen file-system folder; empty when cancelled or not a file-system folder.
std::string BrowseForFolder(const FolderOptions& options);

using OpenFileHook = std::function<std::vector<std::string>(const OpenFileOptions&)>;
using FolderHook = std::function<std::string(const FolderOptions&)>;
// Install a hook answering instead of the real dialog (none restores it); each returns
// the hook it replaces.
OpenFileHook SetOpenFileDialogHook(OpenFileHook hook);
FolderHook SetFolderDialogHook(FolderHook hook);

// "A|*.a|B|*.b" as Win32 wants it: "A\0*.a\0B\0*.b\0\0".
std::wstring Win32Filter(std::string_view filter);
// The file buffer an open-file dialog filled: one full path, or a folder followed by
// names; both end with an empty string.
std::vector<std::string> ParseOpenFileResult(std::wstring_view buffer);

}  // namespace gui
