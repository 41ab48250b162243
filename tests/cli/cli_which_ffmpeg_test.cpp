// Which FFmpeg sonarelo-cli runs: the one --ffmpeg names, else the one the
// environment names, else the one beside the program, else the PATH's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "cli/options.h"
#include "cli_process.h"
#include "engine/files/winpath.h"
#include "engine/loudness/measure.h"
#include "support/media_files.h"
#include "support/programs.h"
#include "support/temp_dir.h"

using namespace sonarelo;
using sonarelo::test::TempDir;
using ::testing::HasSubstr;

namespace {

using testsupport::ScopedEnv;

class CliWhichFFmpeg : public ::testing::Test {
 protected:
  void SetUp() override {
    NEED_REAL_FFMPEG(!testsupport::realFFmpeg().empty() && !testsupport::mediaFFmpeg().empty());
    // Taken before any case changes the environment it comes from.
    real = testsupport::realFFmpeg();
    song = tmp.full("canción.mp3");
    ASSERT_TRUE(testsupport::makeTone(song, {.dBFS = -20, .seconds = 3}));
    const MeasureResult a = measureFile(real, song);
    ASSERT_TRUE(a.has_value());
    lufs = (*a)->I;
  }

  TempDir tmp;
  std::string real, song;
  double lufs = 0;
};

// With nothing named, and no FFmpeg on the PATH, the program measures with
// the FFmpeg the build put beside it; a variable set but empty names nothing.
TEST_F(CliWhichFFmpeg, FindsTheOneBesideItWhenNoneIsNamed) {
#ifndef SONARELO_FFMPEG_BESIDE_CLI
  GTEST_SKIP() << "this build put no FFmpeg beside sonarelo-cli (a Linux build configured "
                  "with -DSONARELO_FFMPEG_LINUX=FOLDER does; scripts/ffmpeg-linux.sh prints it)";
#endif
  const ScopedEnv path("PATH", tmp.dir("sin ffmpeg"));
  for (const std::optional<std::string>& variable : {std::optional<std::string>(), {""}}) {
    SCOPED_TRACE(variable ? "SONARELO_FFMPEG empty" : "SONARELO_FFMPEG unset");
    const ScopedEnv named(cli::kFFmpegVariable, variable);
    const clitest::Outcome o = clitest::runCli({"medir", "--formato", "json", song});
    ASSERT_EQ(o.status, cli::kExitOk) << o.err;
    const clitest::Json rows = clitest::parseJson(o.out);
    ASSERT_EQ(rows.items.size(), 1u) << o.out;
    ASSERT_EQ(rows.items[0]["lufs"].kind, clitest::Json::Kind::Number) << o.out;
    EXPECT_NEAR(rows.items[0]["lufs"].number, lufs, 0.05);
  }
}

// The order of the choices, each case telling by its outcome which FFmpeg
// ran: the real one measures, the old fake and a missing program are refused
// with their path named.
TEST_F(CliWhichFFmpeg, TheOptionWinsOverTheVariableWhichWinsOverTheRest) {
  const std::string missing = tmp.full("no hay/ffmpeg");
  const std::string fake = testsupport::fakeFFmpeg();
  const ScopedEnv old("FAKE_FFMPEG_SCRIPT",
                      "stdout ffmpeg version 5.1.6-0+deb12u1 Copyright (c) 2000-2024 the FFmpeg "
                      "developers");
  const struct {
    const char* what;
    std::string option;    // --ffmpeg's value; empty: not given
    std::string variable;  // SONARELO_FFMPEG's value
    std::string refusal;   // the words of the error; empty: it measures
  } cases[] = {
      {"the variable over the one beside", "", missing,
       "No se pudo ejecutar FFmpeg (" + missing + ")"},
      {"the variable's program is run", "", fake, "Se encontró FFmpeg 5.1.6-0+deb12u1 (" + fake},
      {"the option over the variable", real, missing, ""},
      {"the option over a working variable", missing, real,
       "No se pudo ejecutar FFmpeg (" + missing + ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ScopedEnv named(cli::kFFmpegVariable, c.variable);
    std::vector<std::string> args = {"medir", "--formato", "tsv"};
    if (!c.option.empty()) args.insert(args.end(), {"--ffmpeg", c.option});
    args.push_back(song);
    const clitest::Outcome o = clitest::runCli(args);
    if (c.refusal.empty()) {
      EXPECT_EQ(o.status, cli::kExitOk) << o.err;
      const auto lines = clitest::parseTsv(o.out);
      ASSERT_EQ(lines.size(), 2u) << o.out;
      ASSERT_EQ(lines[1].size(), 5u) << o.out;
      EXPECT_NEAR(std::stod(lines[1][2]), lufs, 0.05);
    } else {
      EXPECT_EQ(o.status, cli::kExitFailed);
      EXPECT_THAT(o.err, HasSubstr(c.refusal));
      EXPECT_EQ(o.out, "");
    }
  }
}

}  // namespace
