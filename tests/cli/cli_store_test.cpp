// The command line measures through the store of measures: a file measured
// once is not measured again by the next run, --sin-memoria measures it
// afresh, and two runs at once leave a valid store.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "cli_process.h"
#include "engine/files/fsys.h"
#include "engine/files/winpath.h"
#include "engine/store/measure_store.h"
#include "support/fake_trace.h"
#include "support/programs.h"
#include "support/temp_dir.h"

using namespace sonarelo;
using clitest::runCli;
using sonarelo::test::TempDir;

namespace {

class CliStore : public ::testing::Test {
 protected:
  // The FFmpeg runs that measured one of files since the trace was last read.
  int measured(const std::vector<std::string>& files) {
    int n = 0;
    for (const auto& e : testsupport::readTrace(trace)) {
      for (const std::string& f : files) n += e.start && e.input == f;
    }
    fsys::removeFile(trace);
    return n;
  }
  std::vector<std::string> media(const std::string& prefix, int count) {
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
      files.push_back(
          testsupport::fakeMediaFile(tmp.full(prefix + std::to_string(i) + ".mp3"),
                                     {"analyze: measure -" + std::to_string(10 + i) + " -3"}));
    }
    return files;
  }

  TempDir tmp;
  std::string cache = tmp.dir("cache");
  testsupport::ScopedEnv cached{"SONARELO_CACHE_DIR", cache};
  std::string trace = tmp.full("trace.txt");
  testsupport::ScopedEnv traced{"FAKE_FFMPEG_TRACE", trace};
  std::string ffmpeg = testsupport::fakeFFmpeg();
  // What the fake answers to the version check (each file has its own script).
  testsupport::ScopedEnv scripted{
      "FAKE_FFMPEG_SCRIPT",
      "stdout ffmpeg version 7.1.1 Copyright (c) 2000-2025 the FFmpeg developers"};
};

TEST_F(CliStore, AFileMeasuredOnceIsTakenFromTheStoreUnlessAskedNotTo) {
  const std::vector<std::string> files = media("f", 3);
  auto measure = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = {"medir", "--formato", "tsv", "--ffmpeg", ffmpeg};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), files.begin(), files.end());
    return runCli(args);
  };
  const clitest::Outcome first = measure({});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(measured(files), 3);
  const clitest::Outcome again = measure({});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(measured(files), 0);
  EXPECT_EQ(again.out, first.out);
  const clitest::Outcome afresh = measure({"--sin-memoria"});
  ASSERT_EQ(afresh.status, 0) << afresh.err;
  EXPECT_EQ(measured(files), 3);
  EXPECT_EQ(afresh.out, first.out);
}

TEST_F(CliStore, TwoRunsAtOnceLeaveAValidStore) {
  const std::vector<std::string> a = media("a", 20), b = media("b", 20);
  auto measure = [&](const std::vector<std::string>& files, clitest::Outcome& o) {
    std::vector<std::string> args = {"medir", "--trabajos", "2", "--ffmpeg", ffmpeg};
    args.insert(args.end(), files.begin(), files.end());
    o = runCli(args);
  };
  clitest::Outcome oa, ob;
  std::thread ta(measure, std::cref(a), std::ref(oa));
  std::thread tb(measure, std::cref(b), std::ref(ob));
  ta.join();
  tb.join();
  ASSERT_EQ(oa.status, 0) << oa.err;
  ASSERT_EQ(ob.status, 0) << ob.err;
  const auto stored = decodeStore(fsys::readFile(winpath::join(cache, "medidas.bin")).bytes);
  ASSERT_TRUE(stored);
  // The last to save took in what the other had saved, or saved before it.
  EXPECT_GE(stored->size(), 20u);
  EXPECT_EQ(fsys::listDir(cache).entries.size(), 1u) << "no temporary file left";
}

}  // namespace
