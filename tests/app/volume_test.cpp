// The target volume: the stored file under AppData, the three linked controls
// and the LUFS label, and the volume the window starts with.
#include <windows.h>
// windows.h first: winioctl.h needs its types.
#include <gtest/gtest.h>
#include <winioctl.h>

#include <functional>

#include "app/stored_options.h"
#include "app/volume_controls.h"
#include "app/widgets.h"
#include "app_test_support.h"
#include "base/unique_handle.h"
#include "base/utf.h"
#include "engine/files/fsys.h"
#include "engine/files/winpath.h"
#include "gui/check_box.h"
#include "gui/label.h"
#include "gui/main_window.h"
#include "gui/number_edit.h"
#include "gui/push_button.h"
#include "gui/slider.h"
#include "support/programs.h"
#include "support/temp_dir.h"

using sonarelo::test::TempDir;

namespace {

std::string stored() {
  const auto c = sonarelo::fsys::readFile(configFile());
  return c.ok ? c.bytes : "<none>";
}

// A configuration folder of the test's own for every test here.
class StoredVolumeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = sonarelo::fsys::getEnv("AppData");
    testsupport::setEnv("AppData", tmp.path());
  }
  void TearDown() override { testsupport::setEnv("AppData", saved); }
  void store(const std::string& text) {
    const std::string path = configFile();
    sonarelo::fsys::createDirs(sonarelo::winpath::dir(path));
    ASSERT_TRUE(sonarelo::fsys::writeFile(path, text));
  }
  TempDir tmp;
  std::string saved;
};

TEST_F(StoredVolumeTest, FileLivesUnderAppData) {
  EXPECT_EQ(configFile(), tmp.path() + "\\Sonarelo\\config.txt");
  testsupport::setEnv("AppData", "");
  EXPECT_EQ(configFile(), "");
  EXPECT_EQ(loadTargetVolume(), 100);
  saveTargetVolume(120);  // nowhere to write: silently nothing
  EXPECT_FALSE(sonarelo::fsys::stat(tmp.full("Sonarelo")).ok);
}

TEST_F(StoredVolumeTest, LoadFallsBackTo100UnlessAUsableNumberIsStored) {
  EXPECT_EQ(loadTargetVolume(), 100) << "no file";
  const struct {
    const char* text;
    double want;
  } cases[] = {
      {"", 100},    {"   \r\n", 100}, {"fuerte", 100}, {"-1", 100},    {"200.5", 100}, {"nan", 100},
      {"inf", 100}, {"1e999", 100},   {"150\n", 150},  {" 42\t", 42},  {"99.9", 99.9}, {"0", 0},
      {"200", 200}, {"7.25", 7.25},   {"1e2", 100},    {"12abc", 100},
  };
  for (const auto& c : cases) {
    store(c.text);
    EXPECT_EQ(loadTargetVolume(), c.want) << "stored \"" << c.text << "\"";
  }
}

// Whatever stands at the stored file's name, the program reads no more than a
// short number's worth of it: a huge file threw std::bad_alloc at every start.
TEST_F(StoredVolumeTest, NoStoredFileIsReadWhole) {
  {
    store("");
    const sonarelo::UniqueFileHandle h(CreateFileW(sonarelo::widen(configFile()).c_str(),
                                                   GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(h);
    DWORD none = 0;  // sparse where the file system can: nothing is written
    DeviceIoControl(h.get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &none, nullptr);
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = 1LL << 42;  // 4 TiB
    ASSERT_TRUE(SetFileInformationByHandle(h.get(), FileEndOfFileInfo, &end, sizeof end));
  }
  EXPECT_EQ(loadTargetVolume(), 100) << "a 4 TiB file";
  store("150" + std::string(40, ' '));
  EXPECT_EQ(loadTargetVolume(), 150) << "a number with some blanks";
  store("150" + std::string(100, ' '));
  EXPECT_EQ(loadTargetVolume(), 100) << "longer than any number the program stores";
}

// A link planted at the stored file's name is replaced, never written through.
TEST_F(StoredVolumeTest, SavingNeverWritesThroughALink) {
  const std::string other = tmp.full("ajeno.txt");
  const struct {
    const char* name;
    std::function<bool()> plant;
  } links[] = {
      {"hard link",
       [&] {
         return CreateHardLinkW(sonarelo::widen(configFile()).c_str(),
                                sonarelo::widen(other).c_str(), nullptr) != 0;
       }},
      {"symbolic link", [&] { return !tmp.fileLink(other, "Sonarelo\\config.txt").empty(); }},
  };
  for (const auto& link : links) {
    SCOPED_TRACE(link.name);
    tmp.file("ajeno.txt", "ajeno");
    sonarelo::fsys::createDirs(sonarelo::winpath::dir(configFile()));
    sonarelo::fsys::removeFile(configFile());
    ASSERT_TRUE(link.plant());
    ASSERT_EQ(stored(), "ajeno") << "the link is in place";
    saveTargetVolume(120);
    EXPECT_EQ(sonarelo::fsys::readFile(other).bytes, "ajeno") << "the linked file is untouched";
    EXPECT_EQ(stored(), "120");
    EXPECT_EQ(loadTargetVolume(), 120);
  }
}

TEST_F(StoredVolumeTest, SaveWritesTheWholeNumberAlone) {
  for (const auto& [v, want] : {std::pair{99.9, "99"}, {200.0, "200"}, {0.4, "0"}, {57.0, "57"}}) {
    saveTargetVolume(v);
    EXPECT_EQ(stored(), want) << v;
  }
}

class VolumeControlsTest : public StoredVolumeTest {
 protected:
  static void SetUpTestSuite() { apptest::startOnce(); }
  void SetUp() override {
    StoredVolumeTest::SetUp();
    setTargetVolume("", 100);
  }
};

TEST_F(VolumeControlsTest, EachSourceMovesTheOthersClampedAndStored) {
  setTargetVolume("", 250);
  EXPECT_EQ(volumeSlider->position(), 200);
  EXPECT_EQ(volumeEdit->value(), 200);
  EXPECT_EQ(stored(), "200");

  setTargetVolume("", -5);
  EXPECT_EQ(volumeSlider->position(), 0);
  EXPECT_EQ(volumeEdit->value(), 0);
  EXPECT_EQ(lufsLabel->text(), "Volumen 0 = silencio");
  EXPECT_EQ(stored(), "0");

  volumeEdit->setValue(42);  // as if typed: the edit is never written back
  setTargetVolume("num", 97.6);
  EXPECT_EQ(volumeSlider->position(), 97);
  EXPECT_EQ(volumeEdit->value(), 42);
  EXPECT_EQ(stored(), "97");

  setTargetVolume("slider", 120);
  EXPECT_EQ(volumeEdit->value(), 120);
  EXPECT_EQ(volumeSlider->position(), 97) << "the slider is not written back";

  // A preset equal to the volume still rewrites the file.
  setTargetVolume("", 100);
  ASSERT_TRUE(sonarelo::fsys::removeFile(configFile()));
  SendMessageW(presetButtons[2]->hwnd(), BM_CLICK, 0, 0);
  EXPECT_EQ(stored(), "100");
}

TEST_F(VolumeControlsTest, PresetsAndTheRealSliderAndEdit) {
  const int presets[] = {80, 90, 100, 110, 120, 150};
  for (size_t i = 0; i < presetButtons.size(); ++i) {
    SendMessageW(presetButtons[i]->hwnd(), BM_CLICK, 0, 0);
    EXPECT_EQ(volumeSlider->position(), presets[i]);
    EXPECT_EQ(volumeEdit->value(), presets[i]);
    EXPECT_EQ(stored(), std::to_string(presets[i]));
  }
  // A key on the slider: the edit follows, the file holds the new position.
  SetFocus(volumeSlider->hwnd());
  SendMessageW(volumeSlider->hwnd(), WM_KEYDOWN, VK_RIGHT, 0);
  SendMessageW(volumeSlider->hwnd(), WM_KEYUP, VK_RIGHT, 0);
  EXPECT_EQ(volumeSlider->position(), 151);
  EXPECT_EQ(volumeEdit->value(), 151);
  EXPECT_EQ(stored(), "151");
}

// Typed into the real edit and left, as a user does: the edit, the slider, the
// label and the stored file end on the same whole number, the one a run uses.
TEST_F(VolumeControlsTest, TypedVolumeEndsAsTheWholeNumberEverythingUses) {
  const struct {
    const char* typed;
    int volume;
  } cases[] = {{"250", 200}, {"1500", 200}, {"97.6", 97}, {"99,5", 99}, {"-5", 0}, {"120", 120}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    setTargetVolume("", 100);
    SetFocus(volumeEdit->hwnd());
    ASSERT_EQ(GetFocus(), volumeEdit->hwnd());
    SendMessageW(volumeEdit->hwnd(), EM_SETSEL, 0, -1);
    for (const char* k = c.typed; *k; ++k) {
      SendMessageW(volumeEdit->hwnd(), WM_CHAR, static_cast<WPARAM>(*k), 0);
    }
    SetFocus(limitCheck->hwnd());  // leaves the edit
    EXPECT_EQ(volumeSlider->position(), c.volume);
    EXPECT_EQ(volumeEdit->value(), c.volume);
    EXPECT_EQ(volumeEdit->text(), std::to_string(c.volume));
    EXPECT_EQ(stored(), std::to_string(c.volume));
    const std::string label = lufsLabel->text();
    setTargetVolume("", c.volume);
    EXPECT_EQ(label, lufsLabel->text()) << "the label of that volume";
  }
}

TEST_F(VolumeControlsTest, NestedCallChangesNothing) {
  ASSERT_TRUE(sonarelo::fsys::removeFile(configFile()));
  updatingTarget = true;
  setTargetVolume("", 50);
  updatingTarget = false;
  EXPECT_EQ(volumeSlider->position(), 100);
  EXPECT_EQ(volumeEdit->value(), 100);
  EXPECT_EQ(stored(), "<none>");
}

TEST_F(VolumeControlsTest, LabelShowsTheLufsOfTheSlider) {
  const struct {
    double v;
    const char* lufs;
  } cases[] = {{100, "-14.0"}, {200, "-8.0"}, {50, "-20.0"}, {150, "-10.5"}, {1, "-54.0"}};
  for (const auto& c : cases) {
    setTargetVolume("", c.v);
    EXPECT_EQ(lufsLabel->text(), std::string("Equivale a ") + c.lufs +
                                     " LUFS   (100 = estándar radio / streaming -14 LUFS)");
  }
}

// In a process of its own: the window starts with the stored fraction, shown as
// the whole number it levels to.
TEST(StartUpVolume, StoredFractionStartsSliderAndEditOnItsWholeNumber) {
  if (mainWindow) GTEST_SKIP() << "the window was started by another test of this process";
  TempDir tmp;
  testsupport::setEnv("AppData", tmp.path());
  sonarelo::fsys::createDirs(tmp.full("Sonarelo"));
  ASSERT_TRUE(sonarelo::fsys::writeFile(tmp.full("Sonarelo\\config.txt"), "99.9"));
  apptest::startOnce();
  EXPECT_EQ(volumeSlider->position(), 99);
  EXPECT_EQ(volumeEdit->value(), 99) << "the edit shows the whole number the slider holds";
  EXPECT_EQ(volumeEdit->text(), "99");
  EXPECT_EQ(lufsLabel->text(),
            "Equivale a -14.1 LUFS   (100 = estándar radio / streaming -14 LUFS)");
  EXPECT_EQ(sonarelo::fsys::readFile(tmp.full("Sonarelo\\config.txt")).bytes, "99")
      << "rewritten once at start with the whole number";
}

// The "sin recodificar" and album boxes start as remembered and are
// remembered at each click, in a file of their own: the stored volume keeps
// holding the number alone, which every version of the program reads.
TEST(StartUpOptions, TheBoxesAreRememberedBesideTheVolume) {
  if (mainWindow) GTEST_SKIP() << "the window was started by another test of this process";
  TempDir tmp;
  testsupport::setEnv("AppData", tmp.path());
  sonarelo::fsys::createDirs(tmp.full("Sonarelo"));
  ASSERT_TRUE(sonarelo::fsys::writeFile(tmp.full("Sonarelo\\config.txt"), "120"));
  ASSERT_TRUE(sonarelo::fsys::writeFile(tmp.full("Sonarelo\\opciones.txt"),
                                        "otra=3\r\n sin-recodificar = 1 \r\n"));
  apptest::startOnce();
  ASSERT_NE(losslessCheck, nullptr);
  ASSERT_NE(albumCheck, nullptr);
  EXPECT_EQ(losslessCheck->text(), "MP3 y MP4 sin recodificar (ajuste exacto en pasos de 1,5 dB)");
  EXPECT_EQ(albumCheck->text(), "Nivelar por álbum (cada carpeta conserva sus diferencias)");
  EXPECT_TRUE(losslessCheck->isChecked());
  EXPECT_FALSE(albumCheck->isChecked()) << "off unless remembered on";

  struct Click {
    gui::CheckBox* box;
    const char* stored;
  };
  for (const Click& click : {Click{losslessCheck, "sin-recodificar=0\npor-album=0\n"},
                             Click{albumCheck, "sin-recodificar=0\npor-album=1\n"},
                             Click{losslessCheck, "sin-recodificar=1\npor-album=1\n"},
                             Click{albumCheck, "sin-recodificar=1\npor-album=0\n"}}) {
    SendMessageW(click.box->hwnd(), BM_CLICK, 0, 0);
    EXPECT_EQ(sonarelo::fsys::readFile(optionsFile()).bytes, click.stored);
    const StoredOptions read = loadOptions();
    EXPECT_EQ(read.exactSteps, losslessCheck->isChecked()) << click.stored;
    EXPECT_EQ(read.byAlbum, albumCheck->isChecked()) << click.stored;
  }
  EXPECT_EQ(sonarelo::fsys::readFile(tmp.full("Sonarelo\\config.txt")).bytes, "120");

  // Off unless the file says on; each line on its own.
  struct Stored {
    const char* text;
    bool lossless, album;
  };
  for (const Stored& stored : {Stored{"", false, false}, Stored{"sin-recodificar=0", false, false},
                               Stored{"sin-recodificar=si", false, false},
                               Stored{"x", false, false}, Stored{"por-album=1", false, true},
                               Stored{"por-album = 1\r\nsin-recodificar=1", true, true}}) {
    ASSERT_TRUE(sonarelo::fsys::writeFile(optionsFile(), stored.text));
    EXPECT_EQ(loadOptions().exactSteps, stored.lossless) << stored.text;
    EXPECT_EQ(loadOptions().byAlbum, stored.album) << stored.text;
  }
  testsupport::setEnv("AppData", "");
  EXPECT_EQ(optionsFile(), "");
  EXPECT_FALSE(loadOptions().exactSteps);
  EXPECT_FALSE(loadOptions().byAlbum);
}

}  // namespace
