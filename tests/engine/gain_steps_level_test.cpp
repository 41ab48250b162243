// Leveling an MP3 in whole gain steps (the exact editor's way, without
// FFmpeg) when it cannot go to its end: the run's stop during the copy, and a
// copy that cannot be written. Either way the original stays as it was, no
// temporary file is left, nothing is placed, and nothing is re-encoded in the
// editor's place (the fake FFmpeg, which would be asked to, is never run).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "engine/files/fsys.h"
#include "engine/files/winpath.h"
#include "engine/level/level.h"
#include "engine/loudness/volume.h"
#include "engine/run/leveling_run.h"
#include "engine/testing/copy_hook.h"
#include "mp3_bytes.h"
#include "support/programs.h"
#include "support/temp_dir.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

using namespace sonarelo;
using sonarelo::test::TempDir;

namespace {

// An MP3 measured 6 dB below volume 100: four steps of 1.5 dB to take.
MeasureRef mp3Measure() {
  Measure m;
  m.I = scaleToLUFS(100) - 6;
  m.TP = -20;
  m.SampleRate = 44100;
  m.Duration = 60;
  m.Format = "mp3";
  return std::make_shared<const Measure>(m);
}

class GainStepsLevel : public ::testing::Test {
 protected:
  void SetUp() override {
    trace = tmp.full("trace.txt");
    testsupport::setEnv("FAKE_FFMPEG_TRACE", trace);
  }
  void TearDown() override {
    setStopAskedHookForTests({});
    testsupport::setEnv("FAKE_FFMPEG_TRACE", "");
  }
  // frames Layer III frames (417 bytes each) in a folder of their own.
  std::string mp3(const std::string& folder, std::size_t frames) {
    return tmp.file(folder + "/canción.mp3", mp3bytes::layer3Frames(frames));
  }
  bool ffmpegRan() const { return fsys::readFile(trace).bytes.find("start ") != std::string::npos; }

  // The names in a folder (none when it is not there).
  static std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fsys::listDir(dir).entries) names.push_back(e.name);
    return names;
  }
  // The size of the program's temporary file in a folder, if there is one.
  static std::optional<std::uint64_t> temporarySize(const std::string& dir) {
    for (const std::string& name : namesIn(dir)) {
      if (name.starts_with(".sonarelo_tmp_")) return fsys::fileSize(winpath::join(dir, name));
    }
    return std::nullopt;
  }

  const std::string ffmpeg = testsupport::fakeFFmpeg();
  const MeasureRef measure = mp3Measure();
  TempDir tmp;
  std::string trace;
};

// DETENER (the run's stop) during the copy: the copy asks before each piece
// (and each read of the tail), so it ends at once, as FFmpeg's way does, with
// ErrorKind::Stopped. Replacing the original in place, and writing a copy
// into a folder, by steps and as it is (no step to take).
TEST_F(GainStepsLevel, TheRunsStopEndsTheCopy) {
  const struct {
    const char* name;
    bool replace;
    bool asIs;     // at its target already: copied as it is (copy mode only)
    bool midCopy;  // stopped once the copy has written bytes; otherwise at its first ask
  } table[] = {
      {"in place, at the first ask", true, false, false},
      {"in place, during the copy", true, false, true},
      {"into a folder, during the copy", false, false, true},
      {"as it is into a folder, during the copy", false, true, true},
  };
  int n = 0;
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    // 15,000 frames: 6.3 MB, seven pieces of the copy.
    const std::string folder = "caso " + std::to_string(++n);
    const std::string src = mp3(folder, 15000);
    const std::string original = fsys::readFile(src).bytes;
    const std::optional<fsys::FileState> before = fsys::fileState(src);
    const std::string written = c.replace ? tmp.full(folder) : tmp.full(folder + "/Nivelados");
    const Destination destination = c.replace ? Destination::inPlace() : Destination();
    const LevelOptions options{c.asIs ? lufsToScale(measure->I) : 100, false, true};

    LevelingRun run({src}, destination);
    int asksAfterTheStop = 0;
    std::optional<std::uint64_t> writtenAtTheStop;
    setStopAskedHookForTests([&] {
      if (run.stopped()) {
        ++asksAfterTheStop;
        return;
      }
      const std::uint64_t bytes = temporarySize(written).value_or(0);
      if (c.midCopy && bytes == 0) return;
      writtenAtTheStop = bytes;
      run.stop();
    });
    std::optional<ProcessFileResult> r;
    run.execute(1, [&](std::size_t) {
      r = ProcessFile(ffmpeg, src, measure, destination, options, &run.book());
    });
    setStopAskedHookForTests({});

    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(failedWith(*r, ErrorKind::Stopped)) << (r->has_value() ? "leveled" : messageOf(*r));
    ASSERT_TRUE(writtenAtTheStop.has_value()) << "the copy never asked whether to stop";
    EXPECT_EQ(asksAfterTheStop, 0) << "the copy ended where it saw the stop";
    if (c.midCopy) {
      EXPECT_GT(*writtenAtTheStop, 0u);
      EXPECT_LT(*writtenAtTheStop, original.size()) << "stopped before the copy's end";
    }
    EXPECT_TRUE(fsys::readFile(src).bytes == original) << "the original, byte for byte";
    EXPECT_EQ(fsys::fileState(src), before) << "the original untouched";
    EXPECT_EQ(temporarySize(written), std::nullopt) << "no temporary file left";
    if (!c.replace) {
      EXPECT_EQ(namesIn(written), std::vector<std::string>{}) << "nothing placed";
    }
    EXPECT_FALSE(ffmpegRan());
  }
}

#if GTEST_HAS_DEATH_TEST && !defined(_WIN32)
// A copy that cannot be written (here a file size limit on the process, which
// makes writes past it fail as a full disk does) is the file's error, said as
// such, and never a reason to re-encode the file the user asked to keep
// unencoded. In a process of its own: the limit cannot be undone.
TEST_F(GainStepsLevel, ACopyThatCannotBeWrittenIsTheFilesError) {
  for (const bool replace : {true, false}) {
    SCOPED_TRACE(replace ? "in place" : "into a folder");
    const std::string folder = replace ? "en su lugar" : "a otra carpeta";
    // 5,000 frames: 2 MB, past the limit of 256 KB.
    const std::string src = mp3(folder, 5000);
    const std::string original = fsys::readFile(src).bytes;
    const std::optional<fsys::FileState> before = fsys::fileState(src);
    const Destination destination = replace ? Destination::inPlace() : Destination();
    // In the child: its exit status says what went wrong (0: nothing).
    const auto levelUnderTheLimit = [&] {
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{256 << 10, 256 << 10};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(8);
      const ProcessFileResult r =
          ProcessFile(ffmpeg, src, measure, destination, {100, false, true});
      std::fprintf(stderr, "outcome: %s\n", r ? "leveled" : messageOf(r).c_str());
      const bool said = !r && messageOf(r) == "no se pudo escribir la copia";
      std::_Exit((said ? 0 : 1) | (r && !r->plan.inSteps ? 2 : 0) |
                 (ffmpegRan() ? 4 : 0));
    };
    EXPECT_EXIT(levelUnderTheLimit(), ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(fsys::readFile(src).bytes == original) << "the original, byte for byte";
    EXPECT_EQ(fsys::fileState(src), before) << "the original untouched";
    const std::vector<std::string> left =
        replace ? std::vector<std::string>{"canción.mp3"}
                : std::vector<std::string>{"Nivelados", "canción.mp3"};
    EXPECT_EQ(namesIn(tmp.full(folder)), left) << "no temporary file left";
    if (!replace) {
      EXPECT_EQ(namesIn(tmp.full(folder + "/Nivelados")), std::vector<std::string>{})
          << "nothing placed";
    }
  }
}
#endif

}  // namespace
