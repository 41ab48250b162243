// Ctrl-C during a long encoding (POSIX signals; the Windows console's Ctrl-C
// takes the same path once the handler runs).
#ifndef _WIN32
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "cli/options.h"
#include "cli_process.h"
#include "engine/ffmpeg/native_path.h"
#include "engine/files/fsys.h"
#include "engine/files/winpath.h"
#include "support/media_files.h"
#include "support/programs.h"
#include "support/temp_dir.h"

extern char** environ;

using namespace sonarelo;
using sonarelo::test::TempDir;
using ::testing::HasSubstr;

namespace {

// The processes whose parent is pid, from /proc.
std::vector<pid_t> childrenOf(pid_t pid) {
  std::vector<pid_t> found;
  for (const auto& e : fsys::listDir("/proc").entries) {
    if (e.name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat("/proc/" + e.name + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == pid) {
      found.push_back(std::stoi(e.name));
    }
  }
  return found;
}

// Alive and not merely waiting to be reaped.
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

TEST(CliInterrupt, CtrlCKillsFFmpegRemovesPartialFilesAndReportsWhatFinished) {
  NEED_REAL_FFMPEG(!testsupport::realFFmpeg().empty());
  TempDir tmp;
  const std::string music = tmp.dir("música");
  const std::string shortOne = winpath::join(music, "a corto.mp3");
  const std::string piece = tmp.full("trozo.mp3");
  const std::string longOne = winpath::join(music, "largo.mp3");
  ASSERT_TRUE(testsupport::makeTone(shortOne, {.dBFS = -20, .seconds = 2}));
  ASSERT_TRUE(testsupport::makeTone(piece, {.dBFS = -20, .seconds = 10}));
  // Eight minutes by copying the packets: long to encode, quick to make.
  ASSERT_TRUE(testsupport::runRealFFmpeg(
      {"-stream_loop", "47", "-i", nativePath(piece), "-c", "copy", nativePath(longOne)}));
  const std::string original = fsys::readFile(longOne).bytes;

  const std::string outFile = tmp.full("salida.txt"), errFile = tmp.full("errores.txt");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT, 0644);
  const std::string program = clitest::cliProgram(), ffmpeg = testsupport::realFFmpeg();
  // Two at once: the long file is handed out first (the largest go first),
  // the short one beside it ends while the long one still encodes.
  std::vector<std::string> args = {program,    "nivelar", "--trabajos", "2",
                                   "--ffmpeg", ffmpeg,    music};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  // Interrupted once the short file's row is printed (its copy is in place)
  // and FFmpeg is writing the long file's.
  // The program's own file, under a random name.
  const auto partialExists = [&] {
    for (const auto& e : fsys::listDir(winpath::join(music, "Nivelados")).entries) {
      if (e.name.starts_with(".sonarelo_tmp_")) return true;
    }
    return false;
  };
  const std::string shortCopy = nativePath(winpath::join(music, "Nivelados\\a corto.mp3"));
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  std::vector<pid_t> children;
  while (std::chrono::steady_clock::now() < giveUp) {
    if (partialExists() && fsys::stat(shortCopy).ok &&
        fsys::readFile(outFile).bytes.find("a corto.mp3") != std::string::npos) {
      children = childrenOf(pid);
      if (!children.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(children.empty()) << "the long encoding never started";
  kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), cli::kExitInterrupted);

  for (const pid_t child : children) EXPECT_FALSE(running(child)) << "FFmpeg " << child;
  const std::string nivelados = winpath::join(music, "Nivelados");
  std::vector<std::string> names;
  for (const auto& e : fsys::listDir(nivelados).entries) names.push_back(e.name);
  EXPECT_EQ(names, std::vector<std::string>{"a corto.mp3"});
  EXPECT_EQ(fsys::readFile(longOne).bytes, original);
  const std::string out = fsys::readFile(outFile).bytes;
  EXPECT_THAT(out, HasSubstr("a corto.mp3"));
  EXPECT_THAT(out, HasSubstr("Nivelado a 100"));
  EXPECT_THAT(out, HasSubstr("Nivelados: 1\nCon error: 0"));
  EXPECT_THAT(fsys::readFile(errFile).bytes, HasSubstr("Interrumpido"));
}

}  // namespace
#endif
