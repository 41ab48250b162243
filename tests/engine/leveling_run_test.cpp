// The leveling run both front ends share, played against the fake FFmpeg:
// the order files are handed out in, files that write one output, and the
// stop; the tally both front ends read, and the estimate of the time a run
// has left.
#include "engine/run/leveling_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/files/fsys.h"
#include "engine/files/winpath.h"
#include "engine/level/level.h"
#include "engine/run/run_tally.h"
#include "engine/run/time_left.h"
#include "engine/testing/runner_timings.h"
#include "support/fake_trace.h"
#include "support/programs.h"
#include "support/temp_dir.h"

using namespace sonarelo;
using sonarelo::test::TempDir;
using namespace std::chrono_literals;

namespace {

using testsupport::readTrace;
using testsupport::TraceEvent;

MeasureRef measured(double I, double TP) {
  Measure m;
  m.I = I;
  m.TP = TP;
  m.SampleRate = 44100;
  return std::make_shared<const Measure>(m);
}

class LevelingRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setRunnerTimingsForTests(5000ms, 100ms, 1000ms);
    trace = tmp.full("trace.txt");
    testsupport::setEnv("FAKE_FFMPEG_TRACE", trace);
  }
  void TearDown() override {
    setRunnerTimingsForTests(0ms, 0ms, 0ms);
    testsupport::setEnv("FAKE_FFMPEG_TRACE", "");
  }
  // A stand-in media file of about `size` bytes (the run hands out the
  // largest first).
  std::string media(const std::string& relative, std::vector<std::string> script, size_t size) {
    script.push_back("# " + std::string(size, 'x'));
    if (const size_t slash = relative.rfind('/'); slash != std::string::npos) {
      tmp.dir(relative.substr(0, slash));
    }
    return testsupport::fakeMediaFile(tmp.full(relative), script);
  }
  // What a front end does with one file of the run: waits for its turn, levels it.
  std::string levelOne(LevelingRun& run, const std::string& src, const std::string& outDir) {
    if (!run.waitForTurn(index.at(src))) return "not its turn";
    const ProcessFileResult r =
        ProcessFile(ffmpeg, src, measured(-20, -10), Destination::intoFolder(outDir), {100, false},
                    &run.book());
    if (r) return "leveled";
    return failedWith(r, ErrorKind::Stopped) ? "stopped" : "error: " + r.error().message;
  }
  bool waitForTrace(const std::function<bool(const std::vector<TraceEvent>&)>& ready) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (ready(readTrace(trace))) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  const std::string ffmpeg = testsupport::fakeFFmpeg();
  TempDir tmp;
  std::string trace;
  std::map<std::string, size_t> index;
};

TEST_F(LevelingRunTest, LargestFirstAndOneOutputWrittenInListOrder) {
  const std::string out = tmp.dir("Salida");
  // Both "tema.mp3" would write Salida/tema.mp3: the second (larger and
  // quicker) one waits for the slow first, and the run then refuses to
  // write over the first's copy. Without the wait the second would be
  // written first and the first refused.
  const std::vector<std::string> files = {
      media("a/tema.mp3", {"level: sleep 300", "level: encode"}, 100),
      media("pequeño.mp3", {"level: encode"}, 10),
      media("grande.mp3", {"level: encode"}, 5000),
      media("b/tema.mp3", {"level: encode"}, 3000),
  };
  for (size_t i = 0; i < files.size(); ++i) index[files[i]] = i;
  LevelingRun run(files, Destination::intoFolder(out));
  std::vector<std::string> outcomes(files.size());
  run.execute(2, [&](size_t i) { outcomes[i] = levelOne(run, files[i], out); });
  EXPECT_EQ(outcomes, (std::vector<std::string>{
                          "leveled", "leveled", "leveled",
                          "error: ya hay otro archivo con ese nombre en la carpeta de salida"}));
  EXPECT_NE(fsys::readFile(winpath::join(out, "tema.mp3")).bytes.find("level: sleep 300"),
            std::string::npos);

  // The order, on one worker: the largest first; the group's places in it
  // go to its members in list order.
  std::vector<size_t> handedOut;
  LevelingRun(files, Destination::intoFolder(out)).execute(1, [&](size_t i) {
    handedOut.push_back(i);
  });
  EXPECT_EQ(handedOut, (std::vector<size_t>{2, 0, 3, 1}));
}

TEST_F(LevelingRunTest, StopKillsWhatRunsAndHandsOutNothingMore) {
  const std::string out = tmp.dir("Salida");
  // Handed out in this order (largest first) to 3 workers: "rápido" is done
  // at once, a/tema and lento hang, b/tema waits for a/tema, último waits
  // for a worker.
  const std::vector<std::string> files = {
      media("rápido.mp3", {"level: encode"}, 4000),
      media("a/tema.mp3", {"level: encode", "level: hang"}, 3000),
      media("b/tema.mp3", {"level: encode"}, 2000),
      media("lento.mp3", {"level: encode", "level: hang"}, 1000),
      media("último.mp3", {"level: encode"}, 10),
  };
  std::vector<std::string> before;
  for (size_t i = 0; i < files.size(); ++i) {
    index[files[i]] = i;
    before.push_back(fsys::readFile(files[i]).bytes);
  }
  LevelingRun run(files, Destination::intoFolder(out));
  std::vector<std::optional<std::string>> outcomes(files.size());
  std::thread worker(
      [&] { run.execute(3, [&](size_t i) { outcomes[i] = levelOne(run, files[i], out); }); });
  const bool bothHang = waitForTrace([&](const std::vector<TraceEvent>& events) {
    int started = 0;
    for (const TraceEvent& e : events) started += e.start ? 1 : 0;
    return started == 3;
  });
  run.stop();
  worker.join();
  ASSERT_TRUE(bothHang);

  EXPECT_EQ(outcomes[0], "leveled");
  EXPECT_EQ(outcomes[1], "stopped");
  EXPECT_EQ(outcomes[2], "not its turn");
  EXPECT_EQ(outcomes[3], "stopped");
  EXPECT_EQ(outcomes[4], std::nullopt) << "no file is handed out after the stop";
  EXPECT_TRUE(run.stopped());
  for (const TraceEvent& e : readTrace(trace)) {
    EXPECT_TRUE(e.start || e.input == files[0])
        << "a killed child never ends by itself: " << e.input;
  }
  // Only the finished copy is there: the killed children's files are gone.
  std::vector<std::string> names;
  for (const auto& e : fsys::listDir(out).entries) names.push_back(e.name);
  EXPECT_EQ(names, std::vector<std::string>{"rápido.mp3"});
  for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(fsys::readFile(files[i]).bytes, before[i]);
}

TEST(TimeLeft, FromTheAudioLeftAtTheRunsSpeed) {
  // Four files of 60, 120, 0 (unknown: the mean of the known, 100) and 120 s.
  TimeLeft clock({60, 120, 0, 120});
  EXPECT_EQ(clock.secondsLeft(), std::nullopt) << "no estimate before the first file";
  EXPECT_EQ(runProgressText(clock.done(), clock.total(), clock.secondsLeft()), "Nivelando 1 de 4");
  clock.fileDone(1, 30);  // 120 s of audio in 30 s: 4x
  ASSERT_TRUE(clock.secondsLeft());
  EXPECT_DOUBLE_EQ(*clock.secondsLeft(), (60 + 100 + 120) / 4.0);
  clock.fileDone(1, 31);  // done once only
  EXPECT_EQ(clock.done(), 1u);
  clock.fileDone(0, 60);  // 180 s in 60 s: 3x
  EXPECT_DOUBLE_EQ(*clock.secondsLeft(), (100 + 120) / 3.0);
  clock.fileDone(2, 70);
  clock.fileDone(3, 80);
  EXPECT_EQ(clock.secondsLeft(), std::nullopt) << "nothing left to estimate";

  TimeLeft unknown({0, 0, 0, 0});  // by file count
  unknown.fileDone(2, 10);
  EXPECT_DOUBLE_EQ(*unknown.secondsLeft(), 30);
}

TEST(TimeLeft, CountLineOfTheWindow) {
  const struct {
    size_t done, total;
    std::optional<double> left;
    const char* text;
  } cases[] = {
      {0, 300, std::nullopt, "Nivelando 1 de 300"},
      {36, 300, 12 * 60.0, "Nivelando 37 de 300 \u00b7 quedan unos 12 min"},
      {36, 300, 11 * 60.0 + 1, "Nivelando 37 de 300 \u00b7 quedan unos 12 min"},
      {299, 300, 59.9, "Nivelando 300 de 300 \u00b7 quedan menos de 1 min"},
      {2, 3, 60.0, "Nivelando 3 de 3 \u00b7 quedan unos 1 min"},
      {3, 3, std::nullopt, "Nivelando 3 de 3"},
  };
  for (const auto& c : cases) EXPECT_EQ(runProgressText(c.done, c.total, c.left), c.text);
}

// Files end in any order; the summary names the failures in list order and
// counts the held files, and a stopped run the files it never reached.
TEST(RunTally, CountsFailuresInListOrderHeldAndTime) {
  const auto started = RunTally::Clock::now() - std::chrono::milliseconds(10200);
  RunTally tally({0, 0, 0, 0, 0}, started);  // no durations known: by file count
  EXPECT_EQ(tally.secondsLeft(), std::nullopt) << "no estimate before the first file";
  tally.failed(3, {"d.mp3", "no se pudo leer el archivo"});
  ASSERT_TRUE(tally.secondsLeft());
  // Four files left at the pace of the first: four times its time.
  EXPECT_GE(*tally.secondsLeft(), 4 * 10.2);
  EXPECT_LE(*tally.secondsLeft(), 4 * tally.seconds());
  tally.leveled(2, true);
  tally.failed(0, {"a.mp3", "error de FFmpeg: x"});
  tally.leveled(1, false);
  EXPECT_EQ(tally.leveledCount(), 2);
  EXPECT_EQ(tally.failedCount(), 2);
  EXPECT_EQ(tally.done(), 4u);
  EXPECT_EQ(tally.total(), 5u);

  const RunDetails d = tally.details();
  EXPECT_EQ(d.heldDown, 1);
  ASSERT_EQ(d.failures.size(), 2u);
  EXPECT_EQ(d.failures[0].name, "a.mp3");
  EXPECT_EQ(d.failures[1].name, "d.mp3");
  EXPECT_GE(d.seconds, 10.2);
  const std::string summary = tally.summary(Destination(), "", false);
  EXPECT_EQ(summary, summaryText(2, 2, Destination(), "", tally.details()));
  EXPECT_NE(
      summary.find("\nSin llegar al volumen pedido, para no saturar: 1\nTiempo total: 10 s\n\n"
                   "No se nivelaron:\na.mp3: error de FFmpeg: x\nd.mp3: no se pudo leer el "
                   "archivo"),
      std::string::npos)
      << summary;
  EXPECT_EQ(tally.summary(Destination(), "", true),
            stoppedSummaryText(2, 2, 1, Destination(), "", tally.details()));
  tally.leveled(4, false);
  EXPECT_EQ(tally.secondsLeft(), std::nullopt) << "nothing left to estimate";
}

}  // namespace
