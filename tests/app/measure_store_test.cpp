// The measures the window keeps between starts: a library added again is
// shown measured with no FFmpeg run.
#include "engine/store/measure_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/adding.h"
#include "app/file_list.h"
#include "app/measuring.h"
#include "app/testing/overrides.h"
#include "app_test_support.h"
#include "engine/files/fsys.h"
#include "support/fake_trace.h"
#include "support/programs.h"
#include "support/temp_dir.h"

namespace {

// The statuses that are not "Listo para nivelar", with their row.
std::vector<std::string> notReady(const std::vector<std::string>& statuses) {
  std::vector<std::string> odd;
  for (size_t i = 0; i < statuses.size(); ++i) {
    if (statuses[i] != "Listo para nivelar") odd.push_back(std::to_string(i) + ": " + statuses[i]);
  }
  return odd;
}

class StoreWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { apptest::startOnce(); }
  void SetUp() override {
    apptest::useFakeFFmpeg();
    apptest::takeMessages();
    apptest::answerMessagesWith(IDOK);
    setLogicalProcessorsForTests(16);
    clearList();
  }
  void TearDown() override {
    testsupport::setEnv("FAKE_FFMPEG_TRACE", "");
    setLogicalProcessorsForTests(0);
    clearList();
  }
  sonarelo::test::TempDir tmp;
};

TEST_F(StoreWindowTest, AFolderAddedAgainIsShownMeasuredWithNoRun) {
  // The window started with the store of the test's own cache folder.
  ASSERT_TRUE(sonarelo::activeMeasureStore());
  const std::string library = tmp.dir("biblioteca");
  for (int i = 0; i < 500; ++i) {
    const int lufs = -8 - i % 20;
    testsupport::fakeMediaFile(tmp.full("biblioteca/" + std::to_string(1000 + i) + ".mp3"),
                               {"analyze: measure " + std::to_string(lufs) + " -1"});
  }
  const std::string trace = tmp.full("trace.txt");
  testsupport::setEnv("FAKE_FFMPEG_TRACE", trace);
  addFiles({library});
  ASSERT_TRUE(apptest::waitMeasured());
  const std::vector<std::string> first = apptest::volumes();
  ASSERT_EQ(first.size(), 500u);
  ASSERT_EQ(apptest::statuses().size(), 500u);
  ASSERT_EQ(notReady(apptest::statuses()), std::vector<std::string>{});
  EXPECT_EQ(testsupport::readTrace(trace).size(), 1000u);  // a start and an end each
  ASSERT_TRUE(sonarelo::fsys::removeFile(trace));

  // As after a new start: the store as the last batch saved it (the batch
  // saves it, still holding the batches' lock, once its rows are shown).
  { const std::lock_guard saved(batchMu); }
  clearList();
  sonarelo::useUserMeasureStore();
  addFiles({library});
  ASSERT_TRUE(apptest::waitMeasured());
  EXPECT_EQ(apptest::volumes(), first);
  EXPECT_EQ(notReady(apptest::statuses()), std::vector<std::string>{});
  std::vector<std::string> measuredAgain;
  for (const testsupport::TraceEvent& e : testsupport::readTrace(trace)) {
    if (e.start) measuredAgain.push_back(e.input);
  }
  EXPECT_EQ(measuredAgain, std::vector<std::string>{});
}

}  // namespace
