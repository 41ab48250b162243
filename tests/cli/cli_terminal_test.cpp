// sonarelo-cli on a terminal (a pseudo-terminal on standard input and
// standard error): the replacement question and the progress line.
#ifndef _WIN32
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "cli/options.h"
#include "cli_process.h"
#include "engine/files/fsys.h"
#include "engine/files/winpath.h"
#include "support/media_files.h"
#include "support/programs.h"
#include "support/temp_dir.h"

extern char** environ;

using namespace sonarelo;
using sonarelo::test::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

struct TerminalRun {
  int status = -1;
  std::string screen;  // what the terminal showed
  std::string out;     // standard output, sent to a file
};

// Runs sonarelo-cli with a terminal on standard input and standard error,
// typing answer once the question has shown.
TerminalRun onTerminal(const std::vector<std::string>& cliArgs, const std::string& answer,
                       const std::string& outFile) {
  TerminalRun r;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return r;
  const std::string slave = ptsname(master);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, slave.c_str(), O_RDWR, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, slave.c_str(), O_RDWR, 0);
  std::vector<std::string> args = cliArgs;
  args.insert(args.begin(), clitest::cliProgram());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    close(master);
    return r;
  }
  bool answered = false;
  // Until the program has closed its end of the terminal.
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 1000) < 0) break;
    if (!(p.revents & (POLLIN | POLLHUP))) continue;
    char buf[4096];
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    r.screen.append(buf, static_cast<size_t>(n));
    if (!answered && r.screen.find("[s/N]") != std::string::npos) {
      answered = true;
      if (write(master, answer.data(), answer.size()) < 0) break;
    }
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = fsys::readFile(outFile).bytes;
  return r;
}

TEST(CliTerminal, AsksBeforeReplacingAndShowsProgressOnTheTerminalOnly) {
  NEED_REAL_FFMPEG(!testsupport::realFFmpeg().empty());
  TempDir tmp;
  const std::string music = tmp.dir("música");
  const std::string uno = winpath::join(music, "uno.mp3");
  ASSERT_TRUE(testsupport::makeTone(uno, {.dBFS = -25, .seconds = 3}));
  const std::string original = fsys::readFile(uno).bytes;
  const std::vector<std::string> args = {"nivelar", "--reemplazar", "--ffmpeg",
                                         testsupport::realFFmpeg(), music};

  const TerminalRun no = onTerminal(args, "n\n", tmp.full("no.txt"));
  EXPECT_EQ(no.status, cli::kExitFailed);
  EXPECT_THAT(no.screen, HasSubstr("Se van a REEMPLAZAR los archivos originales."));
  EXPECT_THAT(no.screen, HasSubstr("¿Deseas continuar? [s/N]"));
  EXPECT_EQ(no.out, "");
  EXPECT_EQ(fsys::readFile(uno).bytes, original);

  const TerminalRun yes = onTerminal(args, "s\n", tmp.full("si.txt"));
  EXPECT_EQ(yes.status, cli::kExitOk) << yes.screen;
  EXPECT_THAT(yes.screen, HasSubstr("] 0/1"));
  EXPECT_THAT(yes.screen, HasSubstr("[" + std::string(30, '#') + "] 1/1"));
  EXPECT_THAT(yes.out, HasSubstr(", reemplazado"));
  EXPECT_THAT(yes.out, Not(HasSubstr("1/1")));
  EXPECT_NE(fsys::readFile(uno).bytes, original);
}

}  // namespace
#endif
