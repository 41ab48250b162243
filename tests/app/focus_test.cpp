// The keyboard focus of the program's window, as a keyboard user meets it:
// on a control from the start, and back where it was after a message box, so
// that Tab and Enter go on from there.
#include <windows.h>
// windows.h first, as in the other tests of the window.
#include <gtest/gtest.h>

#include "app/file_list.h"
#include "app/widgets.h"
#include "app_test_support.h"
#include "gui/main_window.h"
#include "gui/message_box.h"
#include "gui/push_button.h"
#include "gui/table_view.h"
#include "support/gui_test.h"
#include "support/programs.h"
#include "support/temp_dir.h"

using sonarelo::test::TempDir;

namespace {

// In processes of their own: the focus the window starts with.
TEST(StartUpFocus, OnTheFirstButtonWhileTheListIsEmpty) {
  if (mainWindow) GTEST_SKIP() << "the window was started by another test of this process";
  apptest::useFakeFFmpeg();
  apptest::startOnce();
  gui_test::PumpMessages();
  gui_test::Activate(mainWindow->hwnd());
  EXPECT_EQ(GetFocus(), addFilesButton->hwnd());
}

TEST(StartUpFocus, OnTheTableWhenFilesAreGiven) {
  if (mainWindow) GTEST_SKIP() << "the window was started by another test of this process";
  TempDir tmp;
  apptest::useFakeFFmpeg();
  apptest::startOnce({tmp.file("uno.mp3", "x")});
  gui_test::PumpMessages();
  gui_test::Activate(mainWindow->hwnd());
  EXPECT_EQ(GetFocus(), tableView->hwnd());
}

class FocusTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { apptest::startOnce(); }
  void SetUp() override {
    clearList();
    apptest::takeMessages();
  }
};

// After a message box (the real one, answered as a user does) the focus is
// where it was; Tab then Enter press the next button.
TEST_F(FocusTest, BackAfterAMessageBoxWhereTabAndEnterGoOn) {
  SetFocus(outDirButton->hwnd());
  ASSERT_EQ(GetFocus(), outDirButton->hwnd());
  {
    auto answering = gui::SetMessageBoxHook(nullptr);
    gui_test::DialogUser user([](HWND box) { PostMessageW(box, WM_COMMAND, IDOK, 0); });
    gui::MessageBox(mainWindow->hwnd(), "Sonarelo MP3 MP4", "Un aviso", MB_ICONINFORMATION);
    gui::SetMessageBoxHook(answering);
    EXPECT_TRUE(user.acted());
  }
  gui_test::Activate(mainWindow->hwnd());
  EXPECT_EQ(GetFocus(), outDirButton->hwnd());

  MSG tab{GetFocus(), WM_KEYDOWN, VK_TAB, 0, 0, {}};
  EXPECT_TRUE(IsDialogMessageW(mainWindow->hwnd(), &tab));
  ASSERT_EQ(GetFocus(), levelButton->hwnd()) << "the next control that takes the focus";
  MSG enter{GetFocus(), WM_KEYDOWN, VK_RETURN, 0, 0, {}};
  EXPECT_TRUE(IsDialogMessageW(mainWindow->hwnd(), &enter));
  const auto shown = apptest::takeMessages();
  ASSERT_EQ(shown.size(), 1u) << "Enter pressed \"NIVELAR TODO\"";
  EXPECT_EQ(shown[0].text, "Arrastra archivos MP3 o MP4 a la ventana, o usa \"Agregar archivos\".");
}

}  // namespace
