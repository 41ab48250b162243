// The command line's words: what is a usage error, what each option sets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "cli/options.h"
#include "cli_process.h"
#include "sonarelo/version.h"

using namespace sonarelo::cli;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Run as a user runs it: status 2, the reason and the usage text on standard
// error, nothing on standard output (and no FFmpeg needed).
TEST(CliWords, UsageErrorsEndWithStatusTwoAndTheUsageText) {
  struct Case {
    std::vector<std::string> args;
    std::string reason;
  } cases[] = {
      {{}, "falta la orden"},
      {{"pesar", "a.mp3"}, "orden desconocida"},
      {{"medir", "--rapido", "a.mp3"}, "opción desconocida: --rapido"},
      {{"nivelar", "--volumen", "201", "a.mp3"}, "de 0 a 200"},
      {{"nivelar", "--volumen", "-1", "a.mp3"}, "de 0 a 200"},
      {{"nivelar", "--volumen", "alto", "a.mp3"}, "de 0 a 200"},
      {{"nivelar", "--salida", "x", "--reemplazar", "a.mp3"}, "no van juntas"},
      {{"nivelar", "--reemplazar", "--salida", "x", "a.mp3"}, "no van juntas"},
      {{"nivelar", "a.mp3", "--volumen"}, "falta el valor de --volumen"},
      {{"medir", "--formato", "xml", "a.mp3"}, "formato desconocido"},
      {{"medir", "--trabajos", "0", "a.mp3"}, "--trabajos"},
      {{"medir", "--trabajos", "1.5", "a.mp3"}, "--trabajos"},
      {{"medir", "--volumen", "90", "a.mp3"}, "solo para nivelar"},
      {{"nivelar"}, "falta al menos una RUTA"},
  };
  for (const Case& c : cases) {
    const clitest::Outcome o = clitest::runCli(c.args);
    const std::string said = ::testing::PrintToString(c.args);
    EXPECT_EQ(o.status, kExitUsage) << said;
    EXPECT_THAT(o.err, HasSubstr(c.reason)) << said;
    EXPECT_THAT(o.err, HasSubstr("Uso: sonarelo-cli medir")) << said;
    EXPECT_EQ(o.out, "") << said;
  }
}

TEST(CliWords, HelpPrintsTheUsageText) {
  const clitest::Outcome o = clitest::runCli({"--ayuda"});
  EXPECT_EQ(o.status, kExitOk);
  EXPECT_THAT(o.out, StartsWith("Uso: sonarelo-cli medir"));
  EXPECT_THAT(o.out, HasSubstr("--reemplazar"));
  // Every line fits a console of 80 columns without touching its last one (where
  // the console's own wrap would leave an empty line after it).
  std::istringstream text(o.out);
  for (std::string line; std::getline(text, line);) {
    size_t columns = 0;
    for (const char c : line) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    EXPECT_LE(columns, 79u) << line;
  }
}

// The help answers to each of its names, and wins over words that would
// otherwise be a usage error (no command yet; an option measuring does not take).
TEST(CliWords, HelpAnswersToEachNameWhateverElseIsWritten) {
  for (const char* name : {"--ayuda", "-h", "--help", "/?"}) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{name}, {"medir", "--volumen", "90", name, "--rapido"}}) {
      const Parsed p = parseArgs(args);
      const std::string said = ::testing::PrintToString(args);
      EXPECT_EQ(p.error, "") << said;
      EXPECT_TRUE(p.options.help) << said;
    }
  }
}

// --version prints the program's version and nothing else; after "--", "/?"
// is a path like any other.
TEST(CliWords, VersionAndAPathCalledLikeTheHelp) {
  const clitest::Outcome o = clitest::runCli({"--version"});
  EXPECT_EQ(o.status, kExitOk);
  EXPECT_EQ(o.out, std::string("sonarelo-cli ") + sonarelo::kVersion + "\n");
  const clitest::Outcome help = clitest::runCli({"/?"});
  EXPECT_EQ(help.status, kExitOk);
  EXPECT_THAT(help.out, StartsWith("Uso: sonarelo-cli medir"));
  const Parsed p = parseArgs({"medir", "--", "/?"});
  EXPECT_FALSE(p.options.help);
  EXPECT_EQ(p.options.paths, std::vector<std::string>{"/?"});
}

TEST(CliWords, EveryOptionReachesTheSettings) {
  const Parsed p = parseArgs({"nivelar", "--volumen", "0", "--sin-limite", "--reemplazar", "--si",
                              "--trabajos", "3", "--formato", "json", "--ffmpeg", "f",
                              "--sin-memoria", "a", "--", "--raro.mp3", "-"});
  ASSERT_EQ(p.error, "");
  const Options& o = p.options;
  EXPECT_EQ(o.command, Command::Level);
  EXPECT_EQ(o.level.target, 0);
  EXPECT_TRUE(!o.level.peakLimit && o.replace && o.yes && o.noMemory);
  EXPECT_EQ(o.jobs, 3);
  EXPECT_EQ(o.format, Format::Json);
  EXPECT_EQ(o.ffmpeg, "f");
  EXPECT_EQ(o.paths, (std::vector<std::string>{"a", "--raro.mp3", "-"}));

  const Parsed d = parseArgs({"medir", "x"});
  ASSERT_EQ(d.error, "");
  EXPECT_EQ(d.options.level.target, 100);
  EXPECT_EQ(d.options.jobs, 0);
  EXPECT_FALSE(!d.options.level.peakLimit || d.options.level.exactSteps || d.options.replace ||
               d.options.noMemory);
  EXPECT_EQ(d.options.format, Format::Text);
  EXPECT_EQ(parseArgs({"nivelar", "--volumen", "200", "--salida", "s", "x"}).options.level.target,
            200);
}

}  // namespace
