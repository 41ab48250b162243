// The real program closed while it works: the process ends at once, without
// waiting for its background work, and takes its FFmpeg children with it;
// nothing half-written is left and no original is touched.
#include <windows.h>
// windows.h first: tlhelp32.h needs its types.
#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <chrono>
#include <functional>
#include <thread>

#include "base/utf.h"
#include "engine/ffmpeg/cmdline.h"
#include "engine/files/fsys.h"
#include "engine/files/winpath.h"
#include "support/programs.h"
#include "program_process.h"
#include "support/temp_dir.h"

using sonarelo::test::TempDir;
namespace fsys = sonarelo::fsys;
namespace winpath = sonarelo::winpath;

namespace {

using namespace apptest;

class Closing : public ::testing::Test {
 protected:
  void SetUp() override {
    trace = tmp.full("trace.txt");
    testsupport::setEnv("FAKE_FFMPEG_TRACE", trace);
    folder = tmp.dir("Música");
  }
  void TearDown() override { testsupport::setEnv("FAKE_FFMPEG_TRACE", ""); }
  int traced(const std::string& word) {
    const std::string t = fsys::readFile(trace).bytes;
    int n = 0;
    for (size_t p = 0; (p = t.find(word, p)) != std::string::npos; ++p) ++n;
    return n;
  }
  int runsStarted() { return traced("start "); }
  int runsEnded() { return traced("end "); }
  TempDir tmp;
  std::string trace, folder;
};

enum class Moment { Measuring, LevelingACopy, Replacing };

TEST_F(Closing, EndsAtOnceAndLeavesNothingHalfDone) {
  struct Case {
    const char* name;
    Moment moment;
  };
  const Case cases[] = {
      {"while FFmpeg measures", Moment::Measuring},
      {"while FFmpeg writes a leveled copy", Moment::LevelingACopy},
      {"while FFmpeg writes the file that replaces the original", Moment::Replacing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    folder = tmp.dir(std::string("Música/") + c.name);
    const std::string song = testsupport::fakeMediaFile(
        winpath::join(folder, "canción.mp3"),
        c.moment == Moment::Measuring
            ? std::vector<std::string>{"analyze: sleep 60000", "analyze: measure -14 -1"}
            : std::vector<std::string>{"analyze: measure -20 -9", "level: encode",
                                       "level: sleep 60000"});
    const std::string original = fsys::readFile(song).bytes;
    fsys::writeFile(trace, "");
    RunningProgram program(tmp, true, {song});

    HWND window = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (window = program.window()) != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return runsStarted() >= 1; }));
    if (c.moment != Moment::Measuring) {
      if (c.moment == Moment::Replacing) {
        PostMessageW(childWithText(window, L"Reemplazar archivos originales"), BM_CLICK, 0, 0);
      }
      PostMessageW(childWithText(window, L"NIVELAR TODO"), BM_CLICK, 0, 0);
      if (c.moment == Moment::Replacing) {
        HWND question = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (question = messageBoxOf(program.pid())) != nullptr; }));
        PostMessageW(GetDlgItem(question, IDYES), BM_CLICK, 0, 0);
      }
      // The program's own file, under a random name.
      const std::string into =
          c.moment == Moment::Replacing ? folder : winpath::join(folder, "Nivelados");
      ASSERT_TRUE(waitUntil([&] {
        for (const auto& e : fsys::listDir(into).entries) {
          if (e.name.starts_with(".sonarelo_tmp_")) return true;
        }
        return false;
      }));
      // The file is made before FFmpeg starts: the encoding's run is the second.
      ASSERT_TRUE(waitUntil([&] { return runsStarted() >= 2; }));
    }
    // FFmpeg works: it is a child of the program until the window closes.
    ASSERT_FALSE(childrenOf(program.pid()).empty());

    PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(program.ended(20000));
    EXPECT_EQ(program.exitCode(), 0u);
    // The 60 s run was neither waited for nor let run on.
    EXPECT_EQ(runsEnded(), runsStarted() - 1);
    EXPECT_TRUE(childrenOf(program.pid()).empty()) << "an FFmpeg child outlived the program";
    EXPECT_EQ(fsys::readFile(song).bytes, original);
    EXPECT_EQ(namesIn(folder), (c.moment == Moment::LevelingACopy
                                    ? std::vector<std::string>{"Nivelados", "canción.mp3"}
                                    : std::vector<std::string>{"canción.mp3"}));
    if (c.moment == Moment::LevelingACopy) {
      EXPECT_TRUE(namesIn(winpath::join(folder, "Nivelados")).empty());
    }
  }
}

// Closed while the start-up's warning is still open (before the message loop
// runs): the program ends instead of waiting without a window.
TEST_F(Closing, BeforeTheMessageLoopEndsTheProgram) {
  const std::string song =
      testsupport::fakeMediaFile(winpath::join(folder, "tema.mp3"), {"analyze: measure -14 -1"});
  RunningProgram program(tmp, false, {song});
  HWND warning = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (warning = messageBoxOf(program.pid())) != nullptr; }));
  EXPECT_NE(
      childWithText(warning, L"No se encontró ffmpeg.exe junto al programa. Reinstala Sonarelo."),
      nullptr);
  HWND window = program.window();
  ASSERT_NE(window, nullptr);
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_TRUE(program.ended(20000)) << "the program waits with no window";
  EXPECT_EQ(runsStarted(), 0);
}

}  // namespace
