// The FFmpeg runner and its stall watchdog, played against the fake FFmpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "engine/debug_log.h"
#include "engine/ffmpeg/child_process.h"
#include "engine/ffmpeg/native_path.h"
#include "engine/ffmpeg/runner.h"
#include "engine/files/fsys.h"
#include "engine/files/winpath.h"
#include "engine/testing/runner_timings.h"
#include "support/programs.h"
#include "support/temp_dir.h"

using namespace sonarelo;
using sonarelo::test::TempDir;
using namespace std::chrono_literals;

namespace {

class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Shortened for the tests only: a 1.5 s stall limit, a 250 ms ticker
    // and a 1 s bound on draining the pipes after the child exits.
    setRunnerTimingsForTests(1500ms, 250ms, 1000ms);
    testsupport::setEnv("SONARELO_LOG", "");
  }
  void TearDown() override {
    // Tests that move the current folder leave no later test to depend on it.
    std::filesystem::current_path(savedDir);
    setRunnerTimingsForTests(0ms, 0ms, 0ms);
    testsupport::setEnv("FAKE_FFMPEG_SCRIPT", "");
    testsupport::setEnv("SONARELO_LOG", "");
  }
  RunResult runScript(const std::string& script) const {
    testsupport::setEnv("FAKE_FFMPEG_SCRIPT", script);
    return run(ffmpeg, {"-hide_banner", "-i", "x"});
  }
  std::string ffmpeg = testsupport::fakeFFmpeg();
  const std::filesystem::path savedDir = std::filesystem::current_path();
  TempDir tmp;
};

TEST_F(RunnerTest, OutcomesOfAChild) {
  struct Case {
    const char* name;
    const char* script;
    bool ok;
    bool stalled;
    std::vector<std::string> inText;
  };
  const Case cases[] = {
      {"success keeps the whole log", "stderr uno;stderr dos;exit 0", true, false, {"uno\ndos\n"}},
      {"non-zero exit keeps the whole log",
       "stderr uno;stderr dos;exit 1",
       false,
       false,
       {"uno\ndos\n"}},
      {"streams left open after exit",
       "stderr antes;grandchild 4000;exit 0",
       false,
       false,
       {"antes\n"}},
      {"nothing written at all is a stall", "hang", false, true, {}},
      {"progress only on standard output is alive",
       "progress 14 250;stderr fin",
       true,
       false,
       {"fin\n"}},
      {"standard error now and then is alive",
       "stderr-every 6 500;stderr fin",
       true,
       false,
       {"frame= 5\n", "fin\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = runScript(c.script);
    EXPECT_EQ(r.outcome.has_value(), c.ok) << messageOf(r.outcome);
    EXPECT_EQ(failedWith(r.outcome, ErrorKind::Stalled), c.stalled);
    if (c.stalled) {
      EXPECT_EQ(r.text, "");
    }
    for (const auto& piece : c.inText) EXPECT_NE(r.text.find(piece), std::string::npos) << r.text;
  }
}

TEST_F(RunnerTest, StartFailureIsLoggedWithRunEnd) {
  const std::string log = tmp.file("debug.log");
  fsys::removeFile(log);
  testsupport::setEnv("SONARELO_LOG", log);
  ffmpeg = winpath::join(tmp.path(), "no_such_ffmpeg.exe");

  const RunResult r = run(ffmpeg, {"-i", "a b.mp3"});
  EXPECT_FALSE(r.outcome.has_value());
  EXPECT_FALSE(failedWith(r.outcome, ErrorKind::Stalled));
  EXPECT_EQ(r.text, "");
  EXPECT_EQ(fsys::readFile(log).bytes, "run " + ffmpeg + " [-i a b.mp3]\nrun end\n");
}

TEST_F(RunnerTest, DebugLogIsOffUnlessNamedAndNeverFails) {
  const std::string log = winpath::join(tmp.path(), "debug.log");
  testsupport::setEnv("SONARELO_LOG", "");
  EXPECT_TRUE(runScript("exit 0").outcome.has_value());
  EXPECT_FALSE(fsys::stat(log).ok);

  testsupport::setEnv("SONARELO_LOG", winpath::join(tmp.path(), "missing\\folder\\debug.log"));
  EXPECT_TRUE(runScript("exit 0").outcome.has_value());
  EXPECT_FALSE(fsys::stat(winpath::join(tmp.path(), "missing")).ok);

  testsupport::setEnv("SONARELO_LOG", log);
  (void)runScript("exit 0");
  (void)runScript("stderr half a log;exit 3");
  const std::string text = fsys::readFile(log).bytes;
  const std::string line = "run " + ffmpeg + " [-hide_banner -i x]\n";
  EXPECT_EQ(text, line + "run end: status 0, 0 bytes of log\n" + line +
                      "run end: status 3, 11 bytes of log\n");
}

// Names and FFmpeg's words reach the log with their control characters spelled
// out: each record stays one line, and the log is safe to show on a terminal.
TEST_F(RunnerTest, DebugLogSpellsOutControlCharacters) {
  const std::string log = winpath::join(tmp.path(), "debug.log");
  testsupport::setEnv("SONARELO_LOG", log);
  dbg("run %s %v", std::string("a\x1b[2Jb\nc"), std::vector<std::string>{"canción ñ", "x\ty"});
  EXPECT_EQ(fsys::readFile(log).bytes, "run a\\x1b[2Jb\\x0ac [canción ñ x\\x09y]\n");
}

#ifndef _WIN32
// SONARELO_LOG names what it may: only a regular file of that very name is
// written. A FIFO never gets a line nor holds the program up waiting for a
// reader, and a link never leads the line elsewhere.
TEST_F(RunnerTest, DebugLogWritesOnlyARegularFileOfItsOwnName) {
  const std::string other = tmp.file("otro.txt", "ajeno\n");
  const std::string fifo = tmp.full("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = tmp.fileLink(other, "enlace.log");
  const std::string dangling = tmp.fileLink(tmp.full("nuevo.txt"), "colgante.log");
  ASSERT_FALSE(link.empty());
  ASSERT_FALSE(dangling.empty());

  // A reader holds the FIFO open, so opening it to write succeeds at once.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  testsupport::setEnv("SONARELO_LOG", fifo);
  dbg("run end");
  char byte = 0;
  EXPECT_LE(::read(reader, &byte, 1), 0) << "the FIFO got a line";
  ::close(reader);

  for (const std::string& name : {link, dangling}) {
    testsupport::setEnv("SONARELO_LOG", name);
    dbg("run end");
  }
  EXPECT_EQ(fsys::readFile(other).bytes, "ajeno\n");
  EXPECT_FALSE(fsys::stat(tmp.full("nuevo.txt")).ok) << "created through the dangling link";
  EXPECT_TRUE(fsys::lstat(link).isLink);

  // Last: with no reader, opening the FIFO to write would wait for ever.
  testsupport::setEnv("SONARELO_LOG", fifo);
  dbg("run end");
  SUCCEED() << "not held up by a FIFO without a reader";
}
#endif

TEST_F(RunnerTest, ArgumentsArriveExactly) {
  const std::vector<std::string> args = {"plain",
                                         "with space",
                                         "tab\there",
                                         "quote\"inside",
                                         "\"",
                                         "",
                                         "trailing\\",
                                         "a\\\\b",
                                         "back\\\"quote",
                                         "end\\\\",
                                         "-leading-dash",
                                         "Música ñandú.mp3",
                                         "emoji 🎵",
                                         "C:\\Mis cosas\\",
                                         "two  spaces"};
  testsupport::setEnv("FAKE_FFMPEG_SCRIPT", "echo-args");
  const RunResult r = run(ffmpeg, args);
  ASSERT_TRUE(r.outcome.has_value()) << r.text;
  std::string expected;
  for (const char* lead : {"-nostdin", "-progress", "pipe:1", "-stats_period", "2"}) {
    expected += std::string("ARG[") + lead + "]\n";
  }
  for (const auto& a : args) expected += "ARG[" + a + "]\n";
  EXPECT_EQ(r.text, expected);
}

#ifdef _WIN32
// The window lowers its children's priority; by default they run at ours.
TEST_F(RunnerTest, ChildrenRunAtThePriorityAsked) {
  const std::string seen = tmp.full("priority.txt");
  for (const ChildPriority p : {ChildPriority::AsParent, ChildPriority::BelowNormal}) {
    setChildPriority(p);
    const RunResult r = runScript("priority " + seen);
    ASSERT_TRUE(r.outcome.has_value()) << r.text;
  }
  setChildPriority(ChildPriority::AsParent);
  EXPECT_EQ(fsys::readFile(seen).bytes, "priority x normal\npriority x below-normal\n");
}
#endif

TEST_F(RunnerTest, FourChildrenAtOnceEachKeepTheirOwnLog) {
  setRunnerTimingsForTests(60s, 250ms, 5s);
  std::vector<std::string> files;
  for (int i = 0; i < 4; ++i) {
    const std::string marker = "hilo-" + std::to_string(i);
    files.push_back(testsupport::fakeMediaFile(
        tmp.file("f" + std::to_string(i) + ".mp3"),
        {"stderr " + marker, "sleep 400", "stderr " + marker + "-fin", "progress 2 100"}));
  }
  std::vector<RunResult> results(4);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] { results[i] = run(ffmpeg, {"-i", files[i]}); });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const std::string marker = "hilo-" + std::to_string(i);
    EXPECT_TRUE(results[i].outcome.has_value()) << messageOf(results[i].outcome);
    EXPECT_EQ(results[i].text, marker + "\n" + marker + "-fin\n");
  }
}

TEST_F(RunnerTest, BareNameIsLookedUpOnlyInPath) {
  const std::string bin = tmp.dir("bin");
  const std::string here = tmp.dir("here");
#ifdef _WIN32
  const char* name = "ffmpeg.exe";
#else
  const char* name = "ffmpeg";
#endif
  const std::string fake = fsys::readFile(testsupport::fakeFFmpeg()).bytes;
  ASSERT_FALSE(fake.empty());
  const std::string inPath = winpath::join(bin, name);
  const std::string inHere = winpath::join(here, name);
  ASSERT_TRUE(fsys::writeFile(inPath, fake));
  ASSERT_TRUE(fsys::writeFile(inHere, fake));
#ifndef _WIN32
  ASSERT_EQ(system(("chmod +x '" + nativePath(inPath) + "' '" + nativePath(inHere) + "'").c_str()),
            0);
#endif
  const std::string savedPath = fsys::getEnv("PATH");
  testsupport::setEnv("FAKE_FFMPEG_SCRIPT", "stderr found");
  ASSERT_TRUE(testsupport::setCurrentDir(here));

  testsupport::setEnv("PATH", nativePath(bin));
  const RunResult viaPath = run("ffmpeg", {});
  EXPECT_TRUE(viaPath.outcome.has_value());
  EXPECT_EQ(viaPath.text, "found\n");

  // Only the current folder holds it: never started from there.
  testsupport::setEnv("PATH", nativePath(tmp.dir("empty")));
  const RunResult notFound = run("ffmpeg", {});
  EXPECT_FALSE(notFound.outcome.has_value());
  EXPECT_EQ(notFound.text, "");

  testsupport::setEnv("PATH", savedPath);
  ASSERT_TRUE(testsupport::setCurrentDir(tmp.path()));
}

// A bare name is looked up only in PATH folders given in full, and on Windows
// only as a program proper (.exe, .com): a relative folder depends on where
// the program happens to be started, and a .bat or .cmd would run through
// the command interpreter with the user's file names as its arguments.
TEST_F(RunnerTest, BareNameIsLookedUpOnlyInFullFoldersAsAProgram) {
#ifdef _WIN32
  const char sep = ';';
  const std::string exe = ".exe";
#else
  const char sep = ':';
  const std::string exe = "";
#endif
  // Each file holds its own name, which tells which one was found.
  const std::string files[] = {"ffmpeg" + exe,       "full/ffmpeg" + exe,  "rel/ffmpeg" + exe,
                               "scripts/ffmpeg.bat", "scripts/ffmpeg.cmd", "com/ffmpeg.com"};
  for (const std::string& name : files) {
    const std::string file = tmp.file(name, name);
#ifndef _WIN32
    ASSERT_EQ(::chmod(nativePath(file).c_str(), 0755), 0);
#endif
  }
  const std::string full = nativePath(tmp.full("full"));
  const std::string scripts = nativePath(tmp.full("scripts"));
  const std::string com = nativePath(tmp.full("com"));
  const std::string up = "../" + winpath::base(tmp.path()) + "/rel";
#ifdef _WIN32
  std::string slashed = full;
  std::ranges::replace(slashed, '\\', '/');
#endif
  struct Case {
    const char* name;
    std::string path;
    std::string program;
    std::string found;  // the name of the file found; "" for none
  };
  const Case cases[] = {
      {"a full folder", full, "ffmpeg", "full/ffmpeg" + exe},
      {"the current folder", ".", "ffmpeg", ""},
      {"a relative folder", "rel", "ffmpeg", ""},
      {"a relative folder from here", "./rel", "ffmpeg", ""},
      {"a relative folder from above", up, "ffmpeg", ""},
      {"relative folders before a full one", std::string(".") + sep + "rel" + sep + full, "ffmpeg",
       "full/ffmpeg" + exe},
      {"an empty element", std::string(1, sep) + "rel", "ffmpeg", ""},
#ifdef _WIN32
      {"with forward slashes", slashed, "ffmpeg", "full/ffmpeg.exe"},
      {"in the long form", "\\\\?\\" + full, "ffmpeg", "full/ffmpeg.exe"},
      {"relative with backslashes", ".\\rel", "ffmpeg", ""},
      {"from the root of the current drive", full.substr(2), "ffmpeg", ""},
      {"from the drive's current folder", tmp.path().substr(0, 2) + "rel", "ffmpeg", ""},
      {"scripts only", scripts, "ffmpeg", ""},
      {"a .com", com, "ffmpeg", "com/ffmpeg.com"},
      {"an .exe named in full", full, "ffmpeg.exe", "full/ffmpeg.exe"},
      {"an .exe named in full, upper case", full, "ffmpeg.EXE", "full/ffmpeg.exe"},
      {"a .com named in full", com, "ffmpeg.com", "com/ffmpeg.com"},
      {"a .bat named in full", scripts, "ffmpeg.bat", ""},
      {"a .cmd named in full", scripts, "ffmpeg.cmd", ""},
#endif
  };
  const std::string savedPath = fsys::getEnv("PATH");
  const std::string savedPathExt = fsys::getEnv("PATHEXT");
  testsupport::setEnv("PATHEXT", ".COM;.EXE;.BAT;.CMD");
  ASSERT_TRUE(testsupport::setCurrentDir(tmp.path()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::setEnv("PATH", c.path);
    const std::string found = findProgram(c.program);
    EXPECT_EQ(found.empty() ? "" : fsys::readFile(found).bytes, c.found) << found;
  }
  testsupport::setEnv("PATH", savedPath);
  testsupport::setEnv("PATHEXT", savedPathExt);
}

TEST_F(RunnerTest, FFmpegBesideTheExecutable) {
  struct Case {
    const char* name;
    std::vector<std::string> files, dirs;
    const char* found;  // "" for none
  };
  const Case cases[] = {
      {"both: the .exe wins", {"ffmpeg.exe", "ffmpeg"}, {}, "ffmpeg.exe"},
      {"a folder named ffmpeg.exe is passed over", {"ffmpeg"}, {"ffmpeg.exe"}, "ffmpeg"},
      {"only ffmpeg.exe", {"ffmpeg.exe"}, {}, "ffmpeg.exe"},
      {"neither", {"other.exe"}, {"ffmpeg"}, ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string sub = "exe" + std::to_string(n++);
    const std::string dir = tmp.dir(sub);
    for (const auto& f : c.files) tmp.file(sub + "/" + f, "x");
    for (const auto& d : c.dirs) tmp.dir(sub + "/" + d);
    const std::string found = findFFmpegIn(dir);
    EXPECT_EQ(found, *c.found ? winpath::join(dir, c.found) : "");
  }
}

}  // namespace
