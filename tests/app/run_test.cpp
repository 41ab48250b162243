// Measuring in the background and the leveling run, on the real window with
// the fake FFmpeg playing each file's part: statuses, worker count and order,
// the busy state, the progress bar, the confirmation and the summaries.
#include <windows.h>
// windows.h first: commctrl.h needs its types.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "app/adding.h"
#include "app/busy.h"
#include "app/choosers.h"
#include "app/file_list.h"
#include "app/leveling.h"
#include "app/measuring.h"
#include "app/sites.h"
#include "app/startup.h"
#include "app/testing/overrides.h"
#include "app/volume_controls.h"
#include "app/widgets.h"
#include "app_test_support.h"
#include "base/numfmt.h"
#include "engine/files/fsys.h"
#include "engine/files/winpath.h"
#include "engine/loudness/volume.h"
#include "engine/run/worker_pool.h"
#include "engine/testing/keep_awake_count.h"
#include "gui/check_box.h"
#include "gui/dialogs.h"
#include "gui/label.h"
#include "gui/main_window.h"
#include "gui/number_edit.h"
#include "gui/progress_bar.h"
#include "gui/push_button.h"
#include "gui/slider.h"
#include "gui/table_view.h"
#include "gui/text.h"
#include "support/fake_trace.h"
#include "support/programs.h"
#include "support/summary_text.h"
#include "support/temp_dir.h"

using sonarelo::test::TempDir;

namespace {

using testsupport::mostAtOnce;
using testsupport::readTrace;
using testsupport::TraceEvent;

using testsupport::sitesLine;

bool enabled(const gui::Widget* w) {
  return IsWindowEnabled(w->hwnd()) != FALSE;
}

// The window's controls a user can act on (buttons and boxes, the slider, the
// number field, the table), by their text or else their class: the enabled
// ones, or all of them.
std::vector<std::string> actionableControls(bool enabledOnly) {
  struct Search {
    bool enabledOnly;
    std::vector<std::string> found;
  } search{enabledOnly, {}};
  EnumChildWindows(
      mainWindow->hwnd(),
      [](HWND w, LPARAM param) {
        auto& s = *reinterpret_cast<Search*>(param);
        wchar_t cls[64] = {};
        GetClassNameW(w, cls, 64);
        const std::wstring c = cls;
        const bool button = _wcsicmp(cls, L"Button") == 0;
        // A group box is a BUTTON too, but nothing to act on.
        const bool group = button && (GetWindowLongW(w, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX;
        const bool actionable = (button && !group) || _wcsicmp(cls, L"Edit") == 0 ||
                                c == TRACKBAR_CLASSW || c == WC_LISTVIEWW;
        if (actionable && IsWindowVisible(w) && (!s.enabledOnly || IsWindowEnabled(w))) {
          const std::string text = apptest::windowText(w);
          s.found.push_back(text.empty() ? gui::Narrow(c) : text);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  std::sort(search.found.begin(), search.found.end());
  return search.found;
}
std::pair<int, int> progressRange() {
  PBRANGE r{};
  SendMessageW(progressBar->hwnd(), PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&r));
  return {r.iLow, r.iHigh};
}
int progressPos() {
  return static_cast<int>(SendMessageW(progressBar->hwnd(), PBM_GETPOS, 0, 0));
}

class ProgramTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { apptest::startOnce(); }
  void SetUp() override {
    apptest::useFakeFFmpeg();
    apptest::takeMessages();
    apptest::answerMessagesWith(IDOK);
    setLogicalProcessorsForTests(2);
    testsupport::setEnv("FAKE_FFMPEG_TRACE", "");
    clearList();
    replaceCheck->setChecked(false);
    limitCheck->setChecked(true);
    albumCheck->setChecked(false);
    setTargetVolume("", 100);
  }
  void TearDown() override {
    gui::SetFolderDialogHook(nullptr);
    gui::SetOpenFileDialogHook(nullptr);
    testsupport::setEnv("FAKE_FFMPEG_TRACE", "");
  }

  // A stand-in media file whose measuring and encoding the fake plays.
  std::string media(const std::string& name, const std::vector<std::string>& script) {
    return testsupport::fakeMediaFile(tmp.full(name), script);
  }

  static void waitMeasured() { ASSERT_TRUE(apptest::waitMeasured()); }
  static void addAndMeasure(const std::vector<std::string>& paths) {
    addFiles(paths);
    waitMeasured();
  }
  static gui::MessageBoxCall levelAll() { return apptest::levelAll(); }
  static gui::MessageBoxCall waitSummary() { return apptest::waitSummary(); }

  TempDir tmp;
};

TEST(LogicalProcessors, AtLeastOne) {
  EXPECT_GE(sonarelo::logicalProcessors(), 1);
}

TEST_F(ProgramTest, MeasuredFilesShowTheirVolumeOrWhyNot) {
  const std::vector<std::string> files = {
      media("radio.mp3", {"analyze: measure -14 -1"}),
      media("Canción baja.mp4", {"analyze: measure -20 -6 48000"}),
      media("silencio.mp3", {"analyze: measure -inf -inf"}),
      tmp.file("dañado.mp3", "not a script: the fake fails like FFmpeg on bad data"),
  };
  {
    std::lock_guard hold(batchMu);
    addFiles(files);
    EXPECT_EQ(apptest::volumes(), std::vector<std::string>(4, "\u2026"));
    EXPECT_EQ(apptest::statuses(), std::vector<std::string>(4, "Analizando volumen..."));
    // The computer stays awake while the batch works.
    EXPECT_TRUE(apptest::waitFor([] { return sonarelo::keepAwakeHeldForTests() == 1; }));
  }
  waitMeasured();
  EXPECT_TRUE(apptest::waitFor([] { return sonarelo::keepAwakeHeldForTests() == 0; }));

  const sonarelo::MeasureResult broken = sonarelo::measureFile(ffmpegProgram(), files[3]);
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(apptest::volumes(), (std::vector<std::string>{"100", "50", "0", "\u2014"}));
  EXPECT_EQ(
      apptest::statuses(),
      (std::vector<std::string>{"Listo para nivelar", "Listo para nivelar", "Silencio / sin audio",
                                "Error: " + sonarelo::messageOf(broken)}));
  std::lock_guard lock(listMu);
  EXPECT_TRUE(model.items[0]->M && model.items[2]->M->Silent);
  EXPECT_FALSE(model.items[3]->M);
}

TEST_F(ProgramTest, TwoLogicalProcessorsMeasureOneFileAtATimeInListOrder) {
  const std::string trace = tmp.full("trace.txt");
  testsupport::setEnv("FAKE_FFMPEG_TRACE", trace);
  std::vector<std::string> files;
  for (int i = 0; i < 5; ++i) {
    files.push_back(
        media("f" + std::to_string(i) + ".mp3", {"analyze: sleep 150", "analyze: measure -14 -1"}));
  }
  addAndMeasure(files);

  const auto events = readTrace(trace);
  ASSERT_EQ(events.size(), 10u);
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].start, i % 2 == 0) << i;
    EXPECT_EQ(events[i].input, files[i / 2]) << i;
  }
}

TEST_F(ProgramTest, SixteenLogicalProcessorsMeasureUpToFourAtOnce) {
  setLogicalProcessorsForTests(16);
  const std::string trace = tmp.full("trace.txt");
  testsupport::setEnv("FAKE_FFMPEG_TRACE", trace);
  // Each measure waits for the test's word: the overlap is the pool's.
  const std::string go = tmp.full("go");
  std::vector<std::string> files;
  for (int i = 0; i < 8; ++i) {
    files.push_back(media("f" + std::to_string(i) + ".mp3",
                          {"analyze: wait-file " + go + " 60000", "analyze: measure -14 -1"}));
  }
  addFiles(files);
  ASSERT_TRUE(apptest::waitFor([&] { return readTrace(trace).size() == 4; }));
  tmp.file("go");
  waitMeasured();
  const auto events = readTrace(trace);
  ASSERT_EQ(events.size(), 16u);
  EXPECT_EQ(mostAtOnce(events), 4);
  EXPECT_EQ(apptest::statuses(), std::vector<std::string>(8, "Listo para nivelar"));
}

// The user selects files while they are measured: the rows that each measured file
// updates keep the selection and the current row, and "Quitar seleccionados" then
// removes exactly the chosen files.
TEST_F(ProgramTest, SelectionMadeWhileMeasuringSurvivesAndIsRemoved) {
  std::vector<std::string> files;
  for (int i = 0; i < 6; ++i) {
    files.push_back(
        media("f" + std::to_string(i) + ".mp3", {"analyze: sleep 300", "analyze: measure -14 -1"}));
  }
  {
    std::lock_guard hold(batchMu);  // nothing is measured before the first choice
    addFiles(files);
    apptest::clickRow(1);
    apptest::clickRow(4, MK_CONTROL);
  }
  // The first file measured, the others most likely still measuring (one at a time):
  // one more row.
  ASSERT_TRUE(apptest::waitFor([] { return apptest::volumes()[0] != "\u2026"; }));
  apptest::clickRow(2, MK_CONTROL);
  const std::vector<int> chosen = {1, 2, 4};
  ASSERT_EQ(tableView->selectedRows(), chosen);

  std::vector<std::vector<int>> seen;  // every other selection the updates left
  ASSERT_TRUE(apptest::waitFor([&] {
    if (tableView->selectedRows() != chosen) seen.push_back(tableView->selectedRows());
    return apptest::volumes()[5] != "\u2026";
  }));
  EXPECT_TRUE(seen.empty()) << seen.size() << " updates changed the selection";
  EXPECT_EQ(apptest::statuses(), std::vector<std::string>(6, "Listo para nivelar"));
  EXPECT_EQ(tableView->selectedRows(), chosen);
  EXPECT_EQ(tableView->currentRow(), 2);

  SendMessageW(removeButton->hwnd(), BM_CLICK, 0, 0);
  std::vector<std::string> listed;
  for (const auto& it : model.items) listed.push_back(it->Path);
  EXPECT_EQ(listed, (std::vector<std::string>{files[0], files[3], files[5]}));
  EXPECT_EQ(tableView->rowCount(), 3);
  EXPECT_TRUE(tableView->selectedRows().empty());
}

TEST_F(ProgramTest, EmptyBatchOnlyWritesItsLogLine) {
  const std::string log = tmp.full("debug.log");
  const std::string f = media("a.mp3", {"analyze: measure -14 -1"});
  addAndMeasure({f});
  testsupport::setEnv("SONARELO_LOG", log);
  addFiles({f});  // already listed: an empty batch
  ASSERT_TRUE(apptest::waitFor([&] {
    return sonarelo::fsys::readFile(log).bytes.find("measure start 0") != std::string::npos;
  }));
  testsupport::setEnv("SONARELO_LOG", "");
  EXPECT_EQ(model.items.size(), 1u);
  EXPECT_TRUE(apptest::takeMessages().empty());
}

TEST_F(ProgramTest, LevelAllOnAnEmptyListOnlyTells) {
  SendMessageW(levelButton->hwnd(), BM_CLICK, 0, 0);
  const auto shown = apptest::takeMessages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "Arrastra archivos MP3 o MP4 a la ventana, o usa \"Agregar archivos\".");
  EXPECT_EQ(shown[0].style, static_cast<UINT>(MB_ICONINFORMATION));
  EXPECT_EQ(shown[0].title, "Sonarelo MP3 MP4");
  EXPECT_FALSE(busy);
}

TEST_F(ProgramTest, ReplaceRefusedStartsNothing) {
  const std::string f = media("a.mp3", {"analyze: measure -20 -10", "level: encode"});
  addAndMeasure({f});
  replaceCheck->setChecked(true);
  limitCheck->setChecked(false);
  apptest::answerMessagesWith(IDNO);
  SendMessageW(levelButton->hwnd(), BM_CLICK, 0, 0);
  const auto shown = apptest::takeMessages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "Se van a REEMPLAZAR los archivos originales.\n¿Deseas continuar?");
  EXPECT_EQ(shown[0].style, static_cast<UINT>(MB_YESNO | MB_ICONWARNING));
  EXPECT_FALSE(busy);
  EXPECT_EQ(apptest::statuses(), std::vector<std::string>{"Listo para nivelar"});
  EXPECT_EQ(sonarelo::fsys::readFile(f).bytes.find("#leveled"), std::string::npos);
}

TEST_F(ProgramTest, CopyRunIntoNiveladosWithBusyStateAndProgress) {
  const sonarelo::Measure held{-20, -2, 0, 0, 44100, false};
  // As the run will take it from its checked box.
  const double heldReached = sonarelo::GainFor(held, {100, true}).reached;
  ASSERT_LT(heldReached, 99.5) << "the peak limit must hold this file";
  const std::vector<std::string> files = {
      media("a.mp3", {"analyze: measure -20 -10", "level: encode"}),
      media("b.mp4", {"analyze: measure -20 -2", "level: encode"}),
      media("c.mp3",
            {"analyze: measure -20 -10", "level: stderr c.mp3: Invalid data", "level: exit 1"}),
  };
  addAndMeasure(files);

  const TaskbarCalls taskbarBefore = taskbarCallsForTests();
  std::unique_lock hold(batchMu);  // the run waits, as it would for a measuring batch
  SendMessageW(levelButton->hwnd(), BM_CLICK, 0, 0);
  EXPECT_TRUE(busy);
  // The big button stops the run and the table keeps its selection;
  // everything else the user could change waits for the run's end.
  EXPECT_EQ(levelButton->text(), "DETENER");
  EXPECT_EQ(actionableControls(true), (std::vector<std::string>{"DETENER", "SysListView32"}));
  EXPECT_EQ(countLabel->text(), "Nivelando 1 de 3");
  EXPECT_EQ(progressRange(), std::make_pair(0, 3));
  EXPECT_EQ(progressPos(), 0);
  // The computer stays awake from the press to the last file.
  EXPECT_TRUE(apptest::waitFor([] { return sonarelo::keepAwakeHeldForTests() == 1; }));
  // The presets (disabled) cannot change the target the window shows while
  // the run levels to the one it read.
  SendMessageW(presetButtons[0]->hwnd(), BM_CLICK, 0, 0);
  EXPECT_EQ(volumeSlider->position(), 100);
  EXPECT_EQ(volumeEdit->value(), 100);
  // Files dropped during the run are ignored.
  addFiles({media("late.mp3", {"analyze: measure -14 -1"})});
  EXPECT_EQ(model.items.size(), 3u);
  EXPECT_EQ(apptest::statuses()[0], "Listo para nivelar") << "not before the lock is free";
  hold.unlock();

  const gui::MessageBoxCall summary = waitSummary();
  EXPECT_EQ(sonarelo::keepAwakeHeldForTests(), 0) << "let go before the summary";
  // The counts, the file the peak limit held, the failed one by name and reason.
  EXPECT_EQ(testsupport::withoutRunTime(summary.text),
            "Proceso terminado.\n\nNivelados: 2\nCon error: 1\nSin llegar al volumen pedido, "
            "para no saturar: 1\n\nNo se nivelaron:\nc.mp3: error de FFmpeg: c.mp3: Invalid "
            "data\n\nLos archivos nivelados están en la carpeta \"Nivelados\" junto a "
            "cada original.\n\n" +
                sitesLine());
  EXPECT_NE(summary.text.find("\nTiempo total: "), std::string::npos);
  EXPECT_EQ(summary.style, static_cast<UINT>(MB_ICONINFORMATION));
  EXPECT_EQ(summary.owner, mainWindow->hwnd());

  const auto s = apptest::statuses();
  EXPECT_TRUE(std::regex_match(s[0], std::regex("Nivelado a 100 en \\d+ s  >  Nivelados"))) << s[0];
  const std::string held0 = sonarelo::formatFixed(heldReached, 0);
  EXPECT_TRUE(std::regex_match(s[1], std::regex("Nivelado a 100 \\(máx\\. sin saturar: " + held0 +
                                                "\\) en \\d+ s  >  Nivelados")))
      << s[1];
  EXPECT_TRUE(s[2].starts_with("Error: ") && s[2].find("Invalid data") != std::string::npos)
      << s[2];
  EXPECT_EQ(apptest::volumes(), (std::vector<std::string>{"100", held0, "50"}));
  EXPECT_TRUE(sonarelo::fsys::stat(tmp.full("Nivelados/a.mp3")).ok);
  EXPECT_TRUE(sonarelo::fsys::stat(tmp.full("Nivelados/b.mp4")).ok);
  EXPECT_FALSE(sonarelo::fsys::stat(tmp.full("Nivelados/c.mp3")).ok);

  EXPECT_EQ(progressRange(), std::make_pair(0, 3));
  EXPECT_EQ(progressPos(), 3);
  // The taskbar button showed each step, and was cleared at the end.
  const TaskbarCalls taskbar = taskbarCallsForTests();
  EXPECT_EQ(taskbar.progress - taskbarBefore.progress, 4) << "0, then one for each file";
  EXPECT_EQ(taskbar.lastProgress, 3);
  EXPECT_EQ(taskbar.cleared - taskbarBefore.cleared, 1);
  EXPECT_EQ(levelButton->text(), "NIVELAR TODO");
  EXPECT_EQ(countLabel->text(), "3 archivo(s) en la lista");
  // Everything the user can act on is enabled again.
  EXPECT_EQ(actionableControls(true), actionableControls(false));
  EXPECT_GE(actionableControls(false).size(), 17u);
  std::lock_guard lock(listMu);
  EXPECT_TRUE(model.items[0]->Done && model.items[0]->M);
  EXPECT_FALSE(model.items[2]->Done);
}

TEST_F(ProgramTest, ChosenFolderRunNamesTheFolder) {
  const std::string out = tmp.dir("Salida");
  gui::SetFolderDialogHook([&](const gui::FolderOptions&) { return out; });
  SendMessageW(outDirButton->hwnd(), BM_CLICK, 0, 0);
  EXPECT_EQ(outDir, out);
  addAndMeasure({media("a.mp3", {"analyze: measure -20 -10", "level: encode"})});
  const gui::MessageBoxCall summary = levelAll();
  EXPECT_EQ(testsupport::withoutRunTime(summary.text),
            "Proceso terminado.\n\nNivelados: 1\nCon error: 0\n\n"
            "Los archivos nivelados están en:\n" +
                out + "\n\n" + sitesLine());
  EXPECT_TRUE(apptest::statuses()[0].ends_with("  >  Salida")) << apptest::statuses()[0];
  EXPECT_TRUE(sonarelo::fsys::stat(sonarelo::winpath::join(out, "a.mp3")).ok);
}

TEST_F(ProgramTest, ReplaceRunAcceptedReplacesTheOriginals) {
  const std::string f = media("a.mp3", {"analyze: measure -20 -10", "level: encode"});
  addAndMeasure({f});
  replaceCheck->setChecked(true);
  apptest::answerMessagesWith(IDYES);
  const gui::MessageBoxCall summary = levelAll();
  EXPECT_EQ(testsupport::withoutRunTime(summary.text),
            "Proceso terminado.\n\nNivelados: 1\nCon error: 0\n\n" + sitesLine());
  EXPECT_TRUE(
      std::regex_match(apptest::statuses()[0], std::regex("Nivelado a 100 en \\d+ s, reemplazado")))
      << apptest::statuses()[0];
  EXPECT_NE(sonarelo::fsys::readFile(f).bytes.find("#leveled volume="), std::string::npos);
  EXPECT_FALSE(sonarelo::fsys::stat(tmp.full("Nivelados")).ok);
  std::lock_guard lock(listMu);
  EXPECT_FALSE(model.items[0]->M) << "a replaced file is measured afresh next time";
  EXPECT_TRUE(model.items[0]->Done);
}

// The run takes the peak limit's box as it stood at the click: checking it
// while the replacement question is open changes nothing for this run.
TEST_F(ProgramTest, ThePeakLimitIsReadBeforeTheReplaceQuestion) {
  const std::string f = media("a.mp3", {"analyze: measure -20 -2", "level: encode"});
  addAndMeasure({f});
  replaceCheck->setChecked(true);
  limitCheck->setChecked(false);
  apptest::answerMessagesWith(IDYES);
  apptest::whileNextMessageIsOpen([] { limitCheck->setChecked(true); });
  const gui::MessageBoxCall summary = levelAll();
  EXPECT_EQ(testsupport::withoutRunTime(summary.text),
            "Proceso terminado.\n\nNivelados: 1\nCon error: 0\n\n" + sitesLine());
  EXPECT_TRUE(
      std::regex_match(apptest::statuses()[0], std::regex("Nivelado a 100 en \\d+ s, reemplazado")))
      << "read from its box before the question: " << apptest::statuses()[0];
  EXPECT_NE(sonarelo::fsys::readFile(f).bytes.find("#leveled volume=6.00dB"), std::string::npos);
}

// By album, a file of the album that could not be measured: the rest of its
// folder is leveled as one album all the same (each with the album's gain,
// of their blocks gated together), and the summary says so; a file of another
// folder is an album of its own.
TEST_F(ProgramTest, AnAlbumWithAFileThatFailsToMeasureIsLeveledFromTheRest) {
  tmp.dir("Disco");
  tmp.dir("Suelto");
  // Equal numbers of blocks at -20 and -26 LUFS pool to -22.04 LUFS.
  const std::vector<std::string> files = {
      media("Disco\\fuerte.mp3",
            {"analyze: blocks 50 -20", "analyze: measure -20 -12", "level: encode"}),
      tmp.file("Disco\\dañado.mp3", "not a script: the fake fails like FFmpeg on bad data"),
      media("Disco\\suave.mp3",
            {"analyze: blocks 50 -26", "analyze: measure -26 -18", "level: encode"}),
      media("Suelto\\solo.mp3",
            {"analyze: blocks 50 -20", "analyze: measure -20 -12", "level: encode"}),
  };
  addAndMeasure(files);
  albumCheck->setChecked(true);
  EXPECT_EQ(model.Tip(0, 1),
            "-20.0 LUFS · pico -12.0 dBTP · álbum: -22.0 LUFS · al nivelar a 100: +8.0 dB");
  EXPECT_EQ(model.Tip(2, 1),
            "-26.0 LUFS · pico -18.0 dBTP · álbum: -22.0 LUFS · al nivelar a 100: +8.0 dB");
  EXPECT_EQ(model.Tip(3, 1),
            "-20.0 LUFS · pico -12.0 dBTP · álbum: -20.0 LUFS · al nivelar a 100: +6.0 dB");

  const gui::MessageBoxCall summary = levelAll();
  const std::string text = testsupport::withoutRunTime(summary.text);
  EXPECT_TRUE(
      text.starts_with("Proceso terminado.\n\nNivelados: 3\nCon error: 1\n"
                       "Álbumes nivelados sin los archivos que no se pudieron medir: 1\n"
                       "\nNo se nivelaron:\ndañado.mp3: "))
      << summary.text;
  auto leveled = [&](const std::string& name) {
    const std::string bytes = sonarelo::fsys::readFile(tmp.full(name)).bytes;
    const size_t at = bytes.find("#leveled ");
    return at == std::string::npos ? std::string() : bytes.substr(at);
  };
  EXPECT_EQ(leveled("Disco\\Nivelados\\fuerte.mp3"), "#leveled volume=8.04dB:precision=double\n");
  EXPECT_EQ(leveled("Disco\\Nivelados\\suave.mp3"), "#leveled volume=8.04dB:precision=double\n");
  EXPECT_EQ(leveled("Suelto\\Nivelados\\solo.mp3"), "#leveled volume=6.00dB:precision=double\n");
  // Each row shows the volume it reached: the album's spread, kept.
  EXPECT_EQ(apptest::volumes(), (std::vector<std::string>{"126", "\u2014", "63", "100"}));
  // And its status says so: the album went to the target, the file to its own volume.
  const std::vector<std::string> statuses = apptest::statuses();
  ASSERT_EQ(statuses.size(), 4u);
  EXPECT_TRUE(statuses[0].starts_with("Nivelado por álbum a 126 en ")) << statuses[0];
  EXPECT_TRUE(statuses[2].starts_with("Nivelado por álbum a 63 en ")) << statuses[2];
  EXPECT_TRUE(statuses[3].starts_with("Nivelado por álbum a 100 en ")) << statuses[3];
}

TEST_F(ProgramTest, RunWhereEveryFileFails) {
  addAndMeasure({tmp.file("x.mp3", "bad"), tmp.file("y.mp3", "bad")});
  const gui::MessageBoxCall summary = levelAll();
  EXPECT_EQ(testsupport::withoutRunTime(summary.text),
            "Proceso terminado.\n\nNivelados: 0\nCon error: 2\n\nNo se nivelaron:\nx.mp3: no se "
            "pudo leer el archivo\ny.mp3: no se pudo leer el archivo\n\n" +
                sitesLine());
}

TEST_F(ProgramTest, RunPressedWhileABatchMeasuresWaitsForIt) {
  const std::string measured = tmp.full("measured.txt"), leveled = tmp.full("leveled.txt");
  std::vector<std::string> files;
  for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) {
    files.push_back(
        media(name, {"analyze: trace " + measured, "analyze: sleep 400", "analyze: measure -20 -10",
                     "level: trace " + leveled, "level: encode"}));
  }
  addFiles(files);
  // Pressed once the batch is measuring (and so holds the lock).
  ASSERT_TRUE(apptest::waitFor([&] { return !readTrace(measured).empty(); }));
  SendMessageW(levelButton->hwnd(), BM_CLICK, 0, 0);
  EXPECT_TRUE(busy) << "the busy state shows at once";
  waitSummary();
  const auto m = readTrace(measured), l = readTrace(leveled);
  ASSERT_EQ(m.size(), 6u);
  ASSERT_FALSE(l.empty());
  long long lastMeasured = 0;
  for (const auto& e : m) lastMeasured = std::max(lastMeasured, e.t);
  EXPECT_LE(lastMeasured, l.front().t);
  EXPECT_EQ(apptest::statuses().size(), 3u);
  for (const auto& s : apptest::statuses()) EXPECT_TRUE(s.starts_with("Nivelado a 100")) << s;
}

// Files are leveled several at once (one per logical processor), each row
// reading "Nivelando..." while its FFmpeg works, and the progress bar counts
// the files as they finish, in any order.
TEST_F(ProgramTest, SeveralFilesAreLeveledAtOnce) {
  setLogicalProcessorsForTests(3);
  // Every leveling waits for the test's word, so the workers' overlap is
  // what the pool allows, not what the machine's speed makes of it.
  const std::string go = tmp.full("go");
  std::vector<std::string> files;
  for (int i = 0; i < 6; ++i) {
    files.push_back(
        media("f" + std::to_string(i) + ".mp3",
              {"analyze: measure -20 -10", "level: wait-file " + go + " 60000", "level: encode"}));
  }
  addAndMeasure(files);
  const std::string trace = tmp.full("trace.txt");
  testsupport::setEnv("FAKE_FFMPEG_TRACE", trace);
  SendMessageW(levelButton->hwnd(), BM_CLICK, 0, 0);
  size_t mostRows = 0;
  std::vector<int> positions;
  const auto watch = [&] {
    const auto s = apptest::statuses();
    mostRows = std::max<size_t>(mostRows, std::count(s.begin(), s.end(), "Nivelando..."));
    if (positions.empty() || positions.back() != progressPos()) positions.push_back(progressPos());
  };
  // Three FFmpeg runs under way, three rows leveling, nothing done yet.
  ASSERT_TRUE(apptest::waitFor([&] {
    watch();
    return readTrace(trace).size() == 3 && mostRows == 3;
  }));
  EXPECT_EQ(progressPos(), 0);
  tmp.file("go");
  ASSERT_TRUE(apptest::waitFor([&] {
    watch();
    return !busy;
  }));
  const gui::MessageBoxCall summary = waitSummary();
  EXPECT_EQ(testsupport::withoutRunTime(summary.text),
            "Proceso terminado.\n\nNivelados: 6\nCon error: 0\n\n"
            "Los archivos nivelados están en la carpeta \"Nivelados\" junto a "
            "cada original.\n\n" +
                sitesLine());
  EXPECT_EQ(mostRows, 3u);
  EXPECT_EQ(mostAtOnce(readTrace(trace)), 3);
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  EXPECT_EQ(progressPos(), 6);
  for (const auto& s : apptest::statuses()) EXPECT_TRUE(s.starts_with("Nivelado a 100")) << s;
}

// A run with a worker per logical processor must leave the computer usable:
// the window's FFmpeg children, measuring and leveling, run below normal.
TEST_F(ProgramTest, FFmpegRunsBelowNormalPriority) {
  const std::string seen = tmp.full("priority.txt");
  const std::vector<std::string> files = {
      media("a.mp3", {"priority " + seen, "analyze: measure -20 -10", "level: encode"}),
      media("b.mp4", {"priority " + seen, "analyze: measure -20 -10", "level: encode"}),
  };
  addAndMeasure(files);
  levelAll();
  std::vector<std::string> lines;
  const std::string text = sonarelo::fsys::readFile(seen).bytes;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  ASSERT_EQ(lines.size(), 4u) << text;  // two measures, two levelings
  for (const std::string& l : lines) EXPECT_TRUE(l.ends_with(" below-normal")) << l;
}

// "DETENER" mid-run: the children die at once, their files go, the originals
// stay as they were; the finished file keeps its outcome and every other row
// is ready to level again.
TEST_F(ProgramTest, StopMidRunKillsTheChildrenAndKeepsWhatIsDone) {
  setLogicalProcessorsForTests(2);
  const std::string trace = tmp.full("trace.txt");
  // Handed out largest first: "rápido" is done at once, the hanging two
  // take both workers, "último" is never reached.
  const std::vector<std::string> files = {
      media("último.mp3", {"analyze: measure -20 -10", "level: encode"}),
      media("cuelga1.mp3", {"analyze: measure -20 -10", "level: encode", "level: hang",
                            "# " + std::string(1000, 'x')}),
      media("cuelga2.mp3", {"analyze: measure -20 -10", "level: encode", "level: hang",
                            "# " + std::string(2000, 'x')}),
      media("rápido.mp3",
            {"analyze: measure -20 -10", "level: encode", "# " + std::string(3000, 'x')}),
  };
  std::vector<std::string> before;
  for (const std::string& f : files) before.push_back(sonarelo::fsys::readFile(f).bytes);
  addAndMeasure(files);
  testsupport::setEnv("FAKE_FFMPEG_TRACE", trace);
  SendMessageW(levelButton->hwnd(), BM_CLICK, 0, 0);
  ASSERT_TRUE(apptest::waitFor([] {
    const auto s = apptest::statuses();
    return s[3].starts_with("Nivelado a") && s[1] == "Nivelando..." && s[2] == "Nivelando...";
  }));
  ASSERT_TRUE(apptest::waitFor([] { return progressPos() == 1; }));
  EXPECT_EQ(countLabel->text(), "Nivelando 2 de 4 \u00b7 quedan menos de 1 min");

  SendMessageW(levelButton->hwnd(), BM_CLICK, 0, 0);
  const gui::MessageBoxCall summary = waitSummary();
  EXPECT_EQ(testsupport::withoutRunTime(summary.text),
            "Proceso detenido.\n\nNivelados: 1\nCon error: 0\nSin nivelar: 3\n\n"
            "Los archivos nivelados están en la carpeta \"Nivelados\" junto a "
            "cada original.\n\n" +
                sitesLine());
  const auto s = apptest::statuses();
  EXPECT_TRUE(s[3].starts_with("Nivelado a 100")) << s[3];
  for (int i : {0, 1, 2}) EXPECT_EQ(s[i], "Listo para nivelar") << i;
  // The hanging children were killed: neither ended by itself, and no
  // leveling of "último" ever started.
  for (const TraceEvent& e : readTrace(trace)) {
    EXPECT_NE(e.input, files[0]);
    if (e.input != files[3]) {
      EXPECT_TRUE(e.start) << e.input;
    }
  }
  std::vector<std::string> left;
  for (const auto& e : sonarelo::fsys::listDir(tmp.full("Nivelados")).entries)
    left.push_back(e.name);
  EXPECT_EQ(left, std::vector<std::string>{"rápido.mp3"}) << "no temporary file is left";
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(sonarelo::fsys::readFile(files[i]).bytes, before[i]) << files[i];
  }
  EXPECT_FALSE(busy);
  EXPECT_EQ(levelButton->text(), "NIVELAR TODO");
  EXPECT_TRUE(enabled(levelButton));
  EXPECT_EQ(countLabel->text(), "4 archivo(s) en la lista");
  std::lock_guard lock(listMu);
  for (int i : {0, 1, 2}) EXPECT_TRUE(model.items[i]->M) << "the measure is kept";
}

}  // namespace
