// Message boxes and common dialogs: hooks for tests, the filter and result formats, and
// the real dialogs answered from a timer as a user would.
#include "gui/dialogs.h"

#include <commctrl.h>
#include <dlgs.h>  // control ids of the common dialogs
#include <gtest/gtest.h>
#include <shlobj.h>  // the folder browser's messages

#include <functional>
#include <string>
#include <vector>

#include "gui/message_box.h"
#include "gui/text.h"
#include "support/gui_test.h"

namespace {

using gui_test::DialogUser;
using namespace std::string_literals;

TEST(MessageBoxHook, AnswersInsteadOfTheRealBox) {
  auto window = gui_test::MakeWindow();
  std::vector<gui::MessageBoxCall> calls;
  // The hook keeps a copy of the call and returns IDYES, so the code under test gets an answer at
  // once and no window waits for a click.
  gui::SetMessageBoxHook([&](const gui::MessageBoxCall& call) {
    calls.push_back(call);
    return IDYES;
  });
  const int answer = gui::MessageBox(window->hwnd(), "Sonarelo", "¿Continuar con 3 archivos?",
                                     MB_YESNO | MB_ICONQUESTION);
  // Taking the hook out comes before the checks: it holds references to this test's locals, and a
  // failed ASSERT leaves the function at once, which would leave a hook pointing at dead
  // variables.
  auto previous = gui::SetMessageBoxHook(nullptr);
  EXPECT_EQ(answer, IDYES);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].owner, window->hwnd());
  EXPECT_EQ(calls[0].title, "Sonarelo");
  EXPECT_EQ(calls[0].text, "¿Continuar con 3 archivos?");
  EXPECT_EQ(calls[0].style, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
  EXPECT_TRUE(previous) << "setting a hook hands back the one it replaces";
}

// Each label and pattern ends in its own NUL and one more NUL closes the list. An empty filter
// gives an empty string, not a pair of NULs.
TEST(FileDialogFormats, FilterBecomesDoubleNulTerminatedPairs) {
  const struct {
    const char* filter;
    // The expected values need the s suffix: a plain wide literal would turn into a string that
    // stops at the first \0, after "Audio y vídeo", and the rest would be lost.
    std::wstring win32;
  } cases[] = {
      {"Audio y vídeo|*.mp3;*.mp4", L"Audio y vídeo\0*.mp3;*.mp4\0\0"s},
      {"MP3|*.mp3|Todos|*.*", L"MP3\0*.mp3\0Todos\0*.*\0\0"s},
      {"", L""s},
  };
  for (const auto& c : cases) EXPECT_EQ(gui::Win32Filter(c.filter), c.win32) << c.filter;
}

// One chosen file arrives as a single full path. Several arrive as the folder followed by bare
// names, to be joined: "C:\Música" and "b.mp3" give "C:\Música\b.mp3". The root "D:\" already ends
// in a backslash and gets no second one. The names keep their order, b before a, and a buffer of
// NULs alone means nothing was chosen.
TEST(FileDialogFormats, ResultsBecomeFullPathsInDialogOrder) {
  const struct {
    std::wstring buffer;
    std::vector<std::string> paths;
  } cases[] = {
      {L"C:\\Música\\uno.mp3\0\0"s, {"C:\\Música\\uno.mp3"}},
      {L"C:\\Música\0b.mp3\0a.mp4\0\0"s, {"C:\\Música\\b.mp3", "C:\\Música\\a.mp4"}},
      {L"D:\\\0x.mp3\0y.mp3\0\0"s, {"D:\\x.mp3", "D:\\y.mp3"}},
      {L"\0\0"s, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(gui::ParseOpenFileResult(c.buffer), c.paths);
}

TEST(FileDialogHooks, AnswerInsteadOfTheRealDialogs) {
  std::vector<gui::OpenFileOptions> asked;
  gui::SetOpenFileDialogHook([&](const gui::OpenFileOptions& options) {
    asked.push_back(options);
    return std::vector<std::string>{"C:\\a.mp3"};
  });
  gui::SetFolderDialogHook(
      [](const gui::FolderOptions& options) { return options.instruction + "!"; });
  gui::OpenFileOptions options;
  options.title = "Abrir";
  options.filter = "MP3|*.mp3";
  options.flags = OFN_ALLOWMULTISELECT;
  EXPECT_EQ(gui::OpenFileDialog(options), std::vector<std::string>{"C:\\a.mp3"});
  // The hook adds "!" to the instruction, so "Carpeta!" shows both that the options reached it and
  // that its answer came back unchanged.
  EXPECT_EQ(gui::BrowseForFolder({nullptr, "Carpeta", ""}), "Carpeta!");
  // Both hooks go before the ASSERT below, because the first one refers to the local vector.
  gui::SetOpenFileDialogHook(nullptr);
  gui::SetFolderDialogHook(nullptr);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, "Abrir");
  EXPECT_EQ(asked[0].flags, static_cast<DWORD>(OFN_ALLOWMULTISELECT));
}

// The process id keeps test runs at the same time apart, and the space and the ñ put a harder path
// through the dialogs. GetTempPathW ends its result with a backslash, so the name can follow
// directly. The caller removes the folder.
std::wstring TempFolder() {
  wchar_t base[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, base);
  std::wstring folder =
      std::wstring(base) + L"gui prueba ñ " + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

// Makes two spellings of one path comparable, as Windows ignores case in names: "C:\Temp\" and
// "c:\temp" both become "c:\temp". The cast to unsigned char is needed because tolower is
// undefined for the negative values that UTF-8 bytes have in a signed char.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  while (text.ends_with('\\')) text.pop_back();
  return text;
}

// Posted, not sent, so the callback returns before the dialog handles the button and closes. The
// id sits in the low word of wParam and the zero high word means a click.
void Press(HWND dialog, int button) {
  PostMessageW(dialog, WM_COMMAND, button, 0);
}

TEST(RealDialogs, OpenFileCancelledGivesNothing) {
  // The user has to exist before the dialog opens, since the call below does not return until the
  // dialog is closed.
  DialogUser user([](HWND dialog) { Press(dialog, IDCANCEL); });
  gui::OpenFileOptions options;
  options.title = "Abrir archivos";
  options.filter = "Audio|*.mp3;*.mp4|Todos|*.*";
  options.flags = OFN_ALLOWMULTISELECT | OFN_NOCHANGEDIR;
  EXPECT_TRUE(gui::OpenFileDialog(options).empty());
  EXPECT_TRUE(user.acted());
  EXPECT_EQ(user.leftOpen(), 0);
}

TEST(RealDialogs, OpenFileGivesTheChosenFile) {
  const std::wstring folder = TempFolder();
  const std::wstring file = folder + L"\\canción 1.mp3";
  HANDLE made = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(made, INVALID_HANDLE_VALUE);
  // The file was opened with no sharing, so the handle is closed before the dialog looks at the
  // file.
  CloseHandle(made);
  DialogUser user([&](HWND dialog) {
    // The file name box has a different id depending on the dialog's template: an edit control or
    // a combo box. GetDlgItem gives null for an id the dialog lacks, and the second one is tried.
    HWND name = GetDlgItem(dialog, edt1);
    if (!name) name = GetDlgItem(dialog, cmb13);
    // The full path is typed, so the folder in which the dialog happens to start does not matter.
    SetWindowTextW(name, file.c_str());
    Press(dialog, IDOK);
  });
  gui::OpenFileOptions options;
  options.filter = "Audio|*.mp3";
  options.flags = OFN_ALLOWMULTISELECT | OFN_NOCHANGEDIR;
  const std::vector<std::string> chosen = gui::OpenFileDialog(options);
  EXPECT_TRUE(user.acted());
  EXPECT_EQ(user.leftOpen(), 0);
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(Lower(chosen[0]), Lower(gui::Narrow(file)));
  // The file goes first, as RemoveDirectoryW removes only an empty folder.
  DeleteFileW(file.c_str());
  RemoveDirectoryW(folder.c_str());
}

TEST(RealDialogs, FolderBrowserGivesTheSelectedFolderOrNothing) {
  const std::wstring folder = TempFolder();
  const struct {
    int button;
    std::string result;
  } cases[] = {{IDOK, Lower(gui::Narrow(folder))}, {IDCANCEL, ""}};
  // The dialog selects the folder it was given once its tree has filled in;
  // under Wine that first selection is sometimes lost, and now and then no
  // later one takes either. The user then selects the folder (every two
  // seconds: each selection makes the tree fill in again, which a loaded
  // machine takes a while to do) and answers once it is the one selected, or
  // after the wait with whatever is selected: the answer is then that folder.
  const std::wstring name = folder.substr(folder.find_last_of(L'\\') + 1);
  int ticks = 0;
  const auto selectedName = [](HWND dialog) {
    HWND tree = FindWindowExW(dialog, nullptr, WC_TREEVIEWW, nullptr);
    const HTREEITEM selected = tree ? TreeView_GetSelection(tree) : nullptr;
    wchar_t text[MAX_PATH] = {};
    TVITEMW item{};
    item.mask = TVIF_TEXT;
    item.hItem = selected;
    item.pszText = text;
    item.cchTextMax = MAX_PATH;
    return selected && TreeView_GetItem(tree, &item) ? std::wstring(text) : std::wstring();
  };
  const auto folderSelected = [&](HWND dialog) {
    if (selectedName(dialog) == name) return true;
    if (++ticks % 20 == 0) {
      SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(folder.c_str()));
    }
    return false;
  };
  for (const auto& c : cases) {
    std::wstring answered;  // the folder selected when the user answered
    DialogUser user(
        [&](HWND dialog) {
          answered = selectedName(dialog);
          Press(dialog, c.button);
        },
        folderSelected);
    const std::string chosen =
        gui::BrowseForFolder({nullptr, "Elija la carpeta de salida", gui::Narrow(folder)});
    EXPECT_TRUE(user.acted());
    EXPECT_EQ(user.leftOpen(), 0);
    if (c.button == IDOK && answered != name) {
      // Wine never selected the folder: the dialog still gives the one it showed selected.
      ASSERT_FALSE(answered.empty());
      EXPECT_EQ(Lower(chosen.substr(chosen.find_last_of('\\') + 1)), Lower(gui::Narrow(answered)));
    } else {
      EXPECT_EQ(Lower(chosen), c.result);
    }
  }
  RemoveDirectoryW(folder.c_str());
}

}  // namespace
