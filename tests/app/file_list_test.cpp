// The file list behind the table: drops, the command line, paths handed over
// by later starts, duplicates, removing and clearing, and the cells the table
// shows.
#include <windows.h>
// windows.h first: commctrl.h needs its types.
#include <commctrl.h>
#include <gtest/gtest.h>
#include <shlobj.h>

#include <cstring>

#include "app/adding.h"
#include "app/busy.h"
#include "app/file_list.h"
#include "app/testing/overrides.h"
#include "app/widgets.h"
#include "app_test_support.h"
#include "base/utf.h"
#include "engine/ffmpeg/runner.h"
#include "engine/files/winpath.h"
#include "gui/check_box.h"
#include "gui/dialogs.h"
#include "gui/hand_over.h"
#include "gui/label.h"
#include "gui/main_window.h"
#include "gui/progress_bar.h"
#include "gui/push_button.h"
#include "gui/slider.h"
#include "gui/table_view.h"
#include "support/gui_test.h"
#include "support/programs.h"
#include "support/temp_dir.h"

using sonarelo::test::TempDir;

namespace {

std::vector<std::string> listedPaths() {
  std::vector<std::string> out;
  for (const auto& it : model.items) out.push_back(it->Path);
  return out;
}

std::string countText() {
  return countLabel->text();
}

// Drops paths on the window the way Explorer does: a WM_DROPFILES message
// carrying an HDROP with wide paths.
void dropOnWindow(const std::vector<std::string>& paths) {
  std::wstring block;
  for (const auto& p : paths) {
    block += sonarelo::widen(p);
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  const size_t bytes = sizeof(DROPFILES) + block.size() * sizeof(wchar_t);
  HGLOBAL mem = GlobalAlloc(GHND, bytes);
  auto* df = static_cast<DROPFILES*>(GlobalLock(mem));
  df->pFiles = sizeof(DROPFILES);
  df->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(df) + sizeof(DROPFILES), block.data(),
              block.size() * sizeof(wchar_t));
  GlobalUnlock(mem);
  SendMessageW(mainWindow->hwnd(), WM_DROPFILES, reinterpret_cast<WPARAM>(mem), 0);
  gui_test::PumpMessages();
}

class FileListTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { apptest::startOnce(); }
  void SetUp() override {
    apptest::takeMessages();
    clearList();
  }
  // The files added are measured once the test has looked at them, and the
  // test ends only when that is done: its process must not end while a batch
  // starts FFmpeg.
  ~FileListTest() override {
    holdBatches.unlock();
    EXPECT_TRUE(apptest::waitFor([] { return analysisBatchesRunningForTests() == 0; }));
  }
  // Added files wait for their measurement while the test looks at them.
  std::unique_lock<std::mutex> holdBatches{batchMu};
  TempDir tmp;
};

TEST_F(FileListTest, DropOfFilesAndFoldersWithUnicodeNames) {
  const std::string a = tmp.file("Música/Canción ñandú 🎵.mp3", "x");
  const std::string b = tmp.file("Música/sub/vídeo.MP4", "x");
  tmp.file("Música/notas.txt", "x");
  const std::string c = tmp.file("suelto.mp3", "x");
  dropOnWindow({c, tmp.full("Música")});
  ASSERT_EQ(model.items.size(), 3u);
  EXPECT_EQ(sonarelo::winpath::base(model.items[0]->Path), "suelto.mp3");
  EXPECT_EQ(sonarelo::winpath::base(model.items[1]->Path), "Canción ñandú 🎵.mp3");
  EXPECT_EQ(sonarelo::winpath::base(model.items[2]->Path), "vídeo.MP4");
  EXPECT_EQ(countText(), "3 archivo(s) en la lista");
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(model.Value(row, 1), "\u2026");
    EXPECT_EQ(model.Value(row, 2), "Analizando volumen...");
  }
  EXPECT_EQ(tableView->rowCount(), 3);
  EXPECT_TRUE(apptest::takeMessages().empty());
}

TEST_F(FileListTest, DuplicatesByLowerCasedPath) {
  const std::string a = tmp.file("M/A.MP3", "x");
  addFiles({a});
  std::string lower = a;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  std::string slashes = a;
  for (char& ch : slashes) ch = ch == '\\' ? '/' : ch;

  addFiles({lower});  // same letters in another case: nothing added, nothing said
  EXPECT_EQ(model.items.size(), 1u);
  addFiles({a, a});
  EXPECT_EQ(model.items.size(), 1u);
  EXPECT_EQ(countText(), "1 archivo(s) en la lista");
  EXPECT_TRUE(apptest::takeMessages().empty());

  addFiles({slashes});  // another spelling of the path: another row
  EXPECT_EQ(model.items.size(), 2u);
}

TEST_F(FileListTest, NoMediaShowsWhyAndChangesNothing) {
  addFiles({tmp.file("ya.mp3", "x")});
  tmp.file("ya nivelada/Nivelados/copia.mp3", "x");
  struct Case {
    std::vector<std::string> dropped;
    std::string message;
  } cases[] = {
      {{tmp.file("notas.txt", "x"), tmp.dir("vacía")}, "Solo se aceptan archivos MP3 y MP4."},
      {{tmp.full("ya nivelada")},
       "No se encontraron archivos MP3 ni MP4 en la carpeta.\nLas carpetas \"Nivelados\" se "
       "omiten: guardan copias ya niveladas."},
      {{tmp.full("se fue.mp3")}, "No existe:\n" + tmp.full("se fue.mp3")},
  };
  for (const Case& c : cases) {
    dropOnWindow(c.dropped);
    EXPECT_EQ(model.items.size(), 1u);
    const auto shown = apptest::takeMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Sonarelo MP3 MP4");
    EXPECT_EQ(shown[0].text, c.message);
    EXPECT_EQ(shown[0].style, static_cast<UINT>(MB_ICONINFORMATION));
    EXPECT_EQ(shown[0].owner, mainWindow->hwnd());
  }
}

// Paths that later starts hand over while a dialog is open wait for it to
// close (its loop would otherwise add them, each with its own message), and
// the missing ones are then told in one message, ten named and spelled out.
TEST_F(FileListTest, PathsHandedOverDuringADialogWaitAndAreToldInOneMessage) {
  const std::string chosen = tmp.file("elegido.mp3", "x");
  std::vector<std::string> missing = {tmp.full("falta\nSe borraron todos tus archivos.mp3")};
  for (int i = 1; i < 300; ++i) missing.push_back(tmp.full("falta " + std::to_string(i) + ".mp3"));
  size_t shownMeanwhile = 0, listedMeanwhile = 0;
  gui::SetOpenFileDialogHook([&](const gui::OpenFileOptions&) {
    for (const std::string& path : missing) {
      EXPECT_TRUE(gui::handOverPaths(mainWindow->hwnd(), {path}));
    }
    gui_test::PumpMessages();  // as the dialog's own loop does
    shownMeanwhile = apptest::takeMessages().size();
    listedMeanwhile = model.items.size();
    return std::vector<std::string>{chosen};
  });
  SendMessageW(addFilesButton->hwnd(), BM_CLICK, 0, 0);
  gui::SetOpenFileDialogHook(nullptr);
  EXPECT_EQ(shownMeanwhile, 0u);
  EXPECT_EQ(listedMeanwhile, 0u);
  EXPECT_EQ(listedPaths(), std::vector<std::string>{chosen});

  gui_test::PumpMessages();
  std::string told = "No existen:\n" + tmp.full("falta\\x0aSe borraron todos tus archivos.mp3");
  for (int i = 1; i < 10; ++i) told += "\n" + missing[static_cast<size_t>(i)];
  const auto shown = apptest::takeMessages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, told + "\ny 290 más");
  EXPECT_EQ(listedPaths(), std::vector<std::string>{chosen});
}

TEST_F(FileListTest, RemoveSelectedRowsAndClear) {
  std::vector<std::string> files;
  for (int i = 0; i < 5; ++i) files.push_back(tmp.file("f" + std::to_string(i) + ".mp3", "x"));
  addFiles(files);
  ASSERT_EQ(model.items.size(), 5u);

  removeSelected();  // nothing selected: nothing happens
  EXPECT_EQ(model.items.size(), 5u);

  tableView->selectRow(0);
  tableView->selectRow(2);
  removeSelected();
  EXPECT_EQ(listedPaths(), (std::vector<std::string>{files[1], files[3], files[4]}));
  EXPECT_EQ(countText(), "3 archivo(s) en la lista");
  EXPECT_TRUE(tableView->selectedRows().empty());

  SendMessageW(progressBar->hwnd(), PBM_SETRANGE32, 0, 3);
  SendMessageW(progressBar->hwnd(), PBM_SETPOS, 3, 0);
  clearList();
  EXPECT_TRUE(model.items.empty());
  EXPECT_EQ(countText(), "0 archivo(s) en la lista");
  EXPECT_EQ(SendMessageW(progressBar->hwnd(), PBM_GETPOS, 0, 0), 0);
  EXPECT_EQ(tableView->rowCount(), 0);

  // A file removed and added again comes back waiting for its measurement.
  addFiles({files[1]});
  EXPECT_EQ(model.Value(0, 2), "Analizando volumen...");
}

// Adding and removing files rebuilds the table's rows; the files the user selected,
// and the current one, stay so where they remain listed.
TEST_F(FileListTest, TheSelectionFollowsTheFilesThatRemain) {
  std::vector<std::string> files;
  for (int i = 0; i < 8; ++i) files.push_back(tmp.file("f" + std::to_string(i) + ".mp3", "x"));
  addFiles({files[0], files[1], files[2], files[3], files[4]});
  apptest::clickRow(1);
  apptest::clickRow(4, MK_CONTROL);
  apptest::clickRow(3, MK_CONTROL);
  ASSERT_EQ(tableView->selectedRows(), (std::vector<int>{1, 3, 4}));
  ASSERT_EQ(tableView->currentRow(), 3);

  addFiles({files[5], files[6]});
  EXPECT_EQ(tableView->rowCount(), 7);
  EXPECT_EQ(tableView->selectedRows(), (std::vector<int>{1, 3, 4})) << "rows added below";
  EXPECT_EQ(tableView->currentRow(), 3);

  // Delete with the focus on another row: row 0 goes, the others move up.
  tableView->selectRow(1, false);
  tableView->selectRow(3, false);
  tableView->selectRow(4, false);
  tableView->selectRow(0);
  tableView->selectRow(6);
  removeSelected();
  EXPECT_EQ(listedPaths(),
            (std::vector<std::string>{files[1], files[2], files[3], files[4], files[5]}));
  EXPECT_TRUE(tableView->selectedRows().empty()) << "the selected files went";
  EXPECT_EQ(tableView->currentRow(), 2) << "the current file, one row up";

  apptest::clickRow(1);
  apptest::clickRow(3, MK_SHIFT);
  tableView->selectRow(0);  // the program's own selection counts as the user's
  addFiles({files[7]});
  EXPECT_EQ(tableView->selectedRows(), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(tableView->currentRow(), 3);
  // A Shift+click ranges from the current file.
  apptest::clickRow(5, MK_SHIFT);
  EXPECT_EQ(tableView->selectedRows(), (std::vector<int>{3, 4, 5}));

  clearList();
  EXPECT_TRUE(tableView->selectedRows().empty());
  EXPECT_EQ(tableView->currentRow(), -1);
}

// Delete removes the selected rows as "Quitar seleccionados" does, and not
// during a run; Ctrl+A selects every row.
TEST_F(FileListTest, DeleteAndCtrlAInTheTable) {
  std::vector<std::string> files;
  for (int i = 0; i < 5; ++i) files.push_back(tmp.file("f" + std::to_string(i) + ".mp3", "x"));
  addFiles(files);
  const auto press = [](WORD key, bool control) {
    BYTE state[256] = {};
    GetKeyboardState(state);
    state[VK_CONTROL] = control ? 0x80 : 0;
    SetKeyboardState(state);
    SendMessageW(tableView->hwnd(), WM_KEYDOWN, key, 0);
    SendMessageW(tableView->hwnd(), WM_KEYUP, key, 0);
    state[VK_CONTROL] = 0;
    SetKeyboardState(state);
  };
  SetFocus(tableView->hwnd());

  tableView->selectRow(1);
  tableView->selectRow(3);
  press(VK_DELETE, false);
  EXPECT_EQ(listedPaths(), (std::vector<std::string>{files[0], files[2], files[4]}));
  EXPECT_EQ(countText(), "3 archivo(s) en la lista");

  busy = true;
  tableView->selectRow(0);
  press(VK_DELETE, false);
  busy = false;
  EXPECT_EQ(model.items.size(), 3u) << "nothing is removed during a run";

  press('A', true);
  EXPECT_EQ(tableView->selectedRows(), (std::vector<int>{0, 1, 2}));
  press(VK_DELETE, false);
  EXPECT_TRUE(model.items.empty());
  EXPECT_EQ(countText(), "0 archivo(s) en la lista");
}

TEST_F(FileListTest, CellsOfARow) {
  const std::string f = tmp.file("Música/a.mp3", "x");
  addFiles({f});
  EXPECT_EQ(model.Value(0, 0), "a.mp3");
  EXPECT_EQ(model.Value(0, 3), sonarelo::winpath::dir(f));

  auto rel = std::make_shared<item>();
  rel->Path = "suelto.mp3";
  EXPECT_EQ(sonarelo::winpath::dir(rel->Path), ".");
  model.items.push_back(rel);
  EXPECT_EQ(model.Value(1, 3), ".");
  EXPECT_EQ(model.Value(1, 0), "suelto.mp3");
}

// Over the present volume of a measured row, a look at what leveling will do, as the
// window stands when the mouse comes.
TEST_F(FileListTest, TheVolumeCellTellsWhatLevelingWillDo) {
  const std::string f =
      testsupport::fakeMediaFile(tmp.full("vídeo.mp4"), {"analyze: measure -20 -1"});
  apptest::useFakeFFmpeg();
  addFiles({f});
  EXPECT_EQ(model.Tip(0, 1), "") << "nothing measured yet";
  holdBatches.unlock();
  const bool measured = apptest::waitFor([] { return model.Value(0, 2) == "Listo para nivelar"; });
  holdBatches.lock();
  ASSERT_TRUE(measured) << model.Value(0, 2);
  const struct {
    int volume;
    bool limit;
    const char* tip;
  } cases[] = {
      {100, true,
       "-20.0 LUFS · pico -1.0 dBTP · al nivelar a 100: +0.7 dB, limitado a 54 por el pico"},
      {100, false, "-20.0 LUFS · pico -1.0 dBTP · al nivelar a 100: +6.0 dB"},
      {40, true, "-20.0 LUFS · pico -1.0 dBTP · al nivelar a 40: -2.0 dB"},
  };
  for (const auto& c : cases) {
    volumeSlider->setPosition(c.volume);
    limitCheck->setChecked(c.limit);
    EXPECT_EQ(model.Tip(0, 1), c.tip) << c.volume << (c.limit ? " with" : " without") << " limit";
    EXPECT_EQ(model.Tip(0, 2), "") << "only the volume cell has a tip of its own";
  }
  limitCheck->setChecked(true);
  volumeSlider->setPosition(100);
}

// Run in a process of its own: the command line is handed over once the
// window exists and the FFmpeg warning has been answered.
TEST(StartUp, CommandLineAfterTheFFmpegWarning) {
  if (mainWindow) GTEST_SKIP() << "the window was started by another test of this process";
  TempDir tmp;
  const std::string file = tmp.file("uno.mp3", "x");
  tmp.file("carpeta/dos.mp4", "x");
  const std::string folder = tmp.full("carpeta");
  apptest::startOnce({file, folder});
  const auto rows = apptest::rowsAtMessages();
  const auto shown = apptest::takeMessages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "No se encontró ffmpeg.exe junto al programa. Reinstala Sonarelo.");
  EXPECT_EQ(shown[0].style, static_cast<UINT>(MB_ICONERROR));
  EXPECT_EQ(shown[0].owner, mainWindow->hwnd());
  EXPECT_EQ(rows[0], 0u) << "the warning comes before the paths are added";
  ASSERT_EQ(model.items.size(), 2u);
  EXPECT_EQ(model.items[0]->Path, file);
  EXPECT_EQ(sonarelo::winpath::base(model.items[1]->Path), "dos.mp4");
  EXPECT_EQ(countText(), "2 archivo(s) en la lista");
  EXPECT_TRUE(IsWindowVisible(mainWindow->hwnd()));
}

}  // namespace
