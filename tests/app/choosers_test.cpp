// The dialogs behind the buttons (answered by hooks here; the widget layer's
// tests open the real ones), the output folder and the line that tells where
// the leveled files go.
#include <windows.h>
// windows.h first: commctrl.h needs its types.
#include <commctrl.h>
#include <gtest/gtest.h>

#include "app/adding.h"
#include "app/busy.h"
#include "app/file_list.h"
#include "app/choosers.h"
#include "app/testing/overrides.h"
#include "app/widgets.h"
#include "app_test_support.h"
#include "base/utf.h"
#include "gui/check_box.h"
#include "gui/dialogs.h"
#include "gui/label.h"
#include "gui/main_window.h"
#include "gui/push_button.h"
#include "support/gui_test.h"
#include "support/temp_dir.h"

using sonarelo::test::TempDir;

namespace {

const char* const kNivelados = "Guardar en: carpeta \"Nivelados\" junto a cada archivo";

void click(const gui::PushButton* b) { SendMessageW(b->hwnd(), BM_CLICK, 0, 0); }

class ChoosersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { apptest::startOnce(); }
  void SetUp() override {
    apptest::takeMessages();
    clearList();
    gui::SetFolderDialogHook([this](const gui::FolderOptions& o) {
      folderCalls.push_back(o);
      return folderAnswer;
    });
    gui::SetOpenFileDialogHook([this](const gui::OpenFileOptions& o) {
      fileCalls.push_back(o);
      return fileAnswer;
    });
  }
  void TearDown() override {
    gui::SetFolderDialogHook(nullptr);
    gui::SetOpenFileDialogHook(nullptr);
    // The process must not end while a batch starts FFmpeg.
    holdBatches.unlock();
    EXPECT_TRUE(apptest::waitFor([] { return analysisBatchesRunningForTests() == 0; }));
  }
  std::vector<gui::FolderOptions> folderCalls;
  std::vector<gui::OpenFileOptions> fileCalls;
  std::string folderAnswer;
  std::vector<std::string> fileAnswer;
  std::unique_lock<std::mutex> holdBatches{batchMu};  // nothing is measured while testing
  TempDir tmp;
};

TEST_F(ChoosersTest, AddFilesHandsEveryChosenFileInOneCall) {
  fileAnswer = {tmp.file("b.mp3"), tmp.file("a.mp4"), tmp.file("c.mp3")};
  click(addFilesButton);
  ASSERT_EQ(fileCalls.size(), 1u);
  EXPECT_EQ(fileCalls[0].title, "Agregar archivos MP3 / MP4");
  EXPECT_EQ(fileCalls[0].filter, "MP3 y MP4 (*.mp3;*.mp4)|*.mp3;*.mp4");
  EXPECT_EQ(fileCalls[0].flags, 0x80208u);
  EXPECT_EQ(fileCalls[0].owner, mainWindow->hwnd());
  EXPECT_TRUE(fileCalls[0].initialFolder.empty());
  ASSERT_EQ(model.items.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(model.items[i]->Path, fileAnswer[i]);

  fileAnswer.clear();  // cancelled: nothing, no message
  click(addFilesButton);
  EXPECT_EQ(model.items.size(), 3u);
  EXPECT_TRUE(apptest::takeMessages().empty());
}

TEST_F(ChoosersTest, AddFolderHandsTheFolderOnlyWhenNotBusy) {
  tmp.file("disco/uno.mp3");
  tmp.file("disco/dos.mp4");
  folderAnswer = tmp.full("disco");
  click(addFolderButton);
  ASSERT_EQ(folderCalls.size(), 1u);
  EXPECT_EQ(folderCalls[0].instruction, "Agregar todos los MP3/MP4 de una carpeta");
  EXPECT_TRUE(folderCalls[0].initialFolder.empty());
  EXPECT_EQ(model.items.size(), 2u);

  busy = true;  // the button is disabled in a run; its handler checks too
  click(addFolderButton);
  EXPECT_EQ(folderCalls.size(), 1u);
  addFiles({tmp.file("tarde.mp3")});
  busy = false;
  EXPECT_EQ(model.items.size(), 2u) << "addFiles ignores paths while busy";
}

// The cases of the output folder button and the replace box, in the order a
// user meets them; outDir is never emptied again once set.
TEST_F(ChoosersTest, OutputFolderAndReplaceBox) {
  EXPECT_EQ(outLabel->text(), kNivelados);

  // Checked, then the button, then cancel: unchecked, nothing chosen.
  replaceCheck->setChecked(true);
  EXPECT_EQ(outLabel->text(), "Los originales serán reemplazados");
  click(outDirButton);
  ASSERT_EQ(folderCalls.size(), 1u);
  EXPECT_EQ(folderCalls[0].instruction, "Carpeta donde guardar los archivos nivelados");
  EXPECT_FALSE(replaceCheck->isChecked());
  EXPECT_EQ(SendMessageW(replaceCheck->hwnd(), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(outDir, "");
  EXPECT_EQ(outLabel->text(), kNivelados);

  // Unchecked, the button, cancel: nothing changes.
  click(outDirButton);
  EXPECT_EQ(outLabel->text(), kNivelados);

  // Checked, the button, F confirmed.
  const std::string f = tmp.dir("Salida");
  replaceCheck->setChecked(true);
  folderAnswer = f;
  click(outDirButton);
  EXPECT_EQ(outDir, f);
  EXPECT_FALSE(replaceCheck->isChecked());
  EXPECT_EQ(outLabel->text(), "Guardar en: " + f);

  // The box with F chosen, both ways; F stays.
  replaceCheck->setChecked(true);
  EXPECT_EQ(outLabel->text(), "Los originales serán reemplazados");
  EXPECT_EQ(outDir, f);
  replaceCheck->setChecked(false);
  EXPECT_EQ(outLabel->text(), "Guardar en: " + f);

  // Cancelled later: F is kept, and the folder browser does not start at it.
  folderAnswer.clear();
  click(outDirButton);
  EXPECT_EQ(outDir, f);
  EXPECT_TRUE(folderCalls.back().initialFolder.empty());

  // A run makes the button do nothing.
  const size_t calls = folderCalls.size();
  busy = true;
  onOutDirButton();
  busy = false;
  EXPECT_EQ(folderCalls.size(), calls);
}

// The tool tip the window shows for a widget ("" when it has none).
std::string toolTipOf(HWND widget) {
  struct Search {
    HWND widget;
    std::wstring text;
  } search{widget, {}};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND tip, LPARAM p) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(p);
        wchar_t name[64] = {};
        GetClassNameW(tip, name, 64);
        if (std::wstring(name) != TOOLTIPS_CLASSW) return TRUE;
        wchar_t text[1024] = {};
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.hwnd = GetParent(s.widget);
        tool.uId = reinterpret_cast<UINT_PTR>(s.widget);
        if (!SendMessageW(tip, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool))) return TRUE;
        tool.lpszText = text;
        SendMessageW(tip, TTM_GETTEXTW, 1024, reinterpret_cast<LPARAM>(&tool));
        s.text = text;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return sonarelo::narrow(search.text);
}

// A long folder is shortened in the label's middle, named whole in its tool tip,
// and never makes the window wider.
TEST_F(ChoosersTest, LongOutputFolderNeverWidensTheWindow) {
  SetWindowPos(mainWindow->hwnd(), nullptr, 0, 0, mainWindow->toPixels(920),
               mainWindow->toPixels(700), SWP_NOMOVE | SWP_NOZORDER);
  mainWindow->layoutNow();
  RECT before{};
  GetWindowRect(mainWindow->hwnd(), &before);
  const auto minimum = mainWindow->minimumOuterSize();

  std::string folder = "C:\\Usuarios\\María José\\Documentos";
  for (int i = 0; i < 8; ++i) folder += "\\Proyectos de audio " + std::to_string(i);
  folder += "\\final del camino";
  folderAnswer = folder;
  click(outDirButton);
  mainWindow->layoutNow();
  gui_test::PumpMessages();

  RECT after{};
  GetWindowRect(mainWindow->hwnd(), &after);
  EXPECT_EQ(after.right - after.left, before.right - before.left);
  EXPECT_EQ(mainWindow->minimumOuterSize(), minimum);
  EXPECT_EQ(outLabel->text(), "Guardar en: " + folder);
  const std::string shown = apptest::windowText(outLabel->hwnd());
  EXPECT_TRUE(shown.starts_with("Guardar en: C:\\Usuarios\\")) << shown;
  EXPECT_TRUE(shown.ends_with("\u2026\\final del camino")) << shown;
  EXPECT_LT(shown.size(), outLabel->text().size());
  EXPECT_EQ(toolTipOf(outLabel->hwnd()), folder);
  const RECT label = gui_test::ChildRect(outLabel->hwnd());
  RECT row{};
  GetClientRect(GetParent(outLabel->hwnd()), &row);
  EXPECT_LE(label.right, row.right) << "the label stays inside its row";

  // Replacing the originals names no folder: no tool tip; the folder comes back with it.
  replaceCheck->setChecked(true);
  EXPECT_EQ(apptest::windowText(outLabel->hwnd()), "Los originales serán reemplazados");
  EXPECT_EQ(toolTipOf(outLabel->hwnd()), "");
  replaceCheck->setChecked(false);
  EXPECT_EQ(toolTipOf(outLabel->hwnd()), folder);
}

}  // namespace
