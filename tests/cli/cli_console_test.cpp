// sonarelo-cli's text in a real Windows console: written as UTF-16 whatever
// the console's code page, the progress line wiped without escape sequences
// (a console may take their mode and still not read them, as Wine's 8.0 does:
// "\x1b[K" would land in its buffer as three characters), and as UTF-8 bytes
// where standard output is a file.
#ifdef _WIN32
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>

#include "base/utf.h"
#include "cli/options.h"
#include "cli/terminal.h"
#include "cli_process.h"
#include "engine/files/fsys.h"
#include "support/programs.h"
#include "support/temp_dir.h"

using namespace sonarelo;
using sonarelo::test::TempDir;
using ::testing::HasSubstr;

namespace {

// This process's console, made if it has none, and a fresh screen buffer of
// it (blank, the cursor at the top left) as standard output and standard
// error for the test's length.
class ConsoleBuffer {
 public:
  ConsoleBuffer() {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    const auto make = [&] {
      return CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                       CONSOLE_TEXTMODE_BUFFER, nullptr);
    };
    handle_ = make();
    if (handle_ == INVALID_HANDLE_VALUE) {
      // Started without a terminal, Wine gives the test a console without a
      // screen of its own, which makes no buffers: a new console instead.
      FreeConsole();
      AllocConsole();
      handle_ = make();
    }
    // Wide and tall enough that no line wraps and nothing scrolls away.
    if (handle_ != INVALID_HANDLE_VALUE) SetConsoleScreenBufferSize(handle_, {200, 400});
    std::fflush(stdout);
    std::fflush(stderr);
    SetStdHandle(STD_OUTPUT_HANDLE, handle_);
    SetStdHandle(STD_ERROR_HANDLE, handle_);
  }
  ~ConsoleBuffer() {
    SetStdHandle(STD_OUTPUT_HANDLE, out_);
    SetStdHandle(STD_ERROR_HANDLE, err_);
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  ConsoleBuffer(const ConsoleBuffer&) = delete;
  ConsoleBuffer& operator=(const ConsoleBuffer&) = delete;

  bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE handle() const { return handle_; }

  DWORD mode() const {
    DWORD m = 0;
    GetConsoleMode(handle_, &m);
    return m;
  }

  // The buffer's rows down to the last that shows anything, each without its
  // trailing blanks, as UTF-8.
  std::vector<std::string> rows() const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(handle_, &info)) return {};
    std::vector<std::string> shown;
    size_t used = 0;
    for (SHORT y = 0; y < info.dwSize.Y; ++y) {
      std::wstring row(static_cast<size_t>(info.dwSize.X), L' ');
      DWORD read = 0;
      ReadConsoleOutputCharacterW(handle_, row.data(), static_cast<DWORD>(row.size()), {0, y},
                                  &read);
      row.resize(read);
      while (!row.empty() && row.back() == L' ') row.pop_back();
      shown.push_back(narrow(row));
      if (!row.empty()) used = shown.size();
    }
    shown.resize(used);
    return shown;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  HANDLE out_ = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE err_ = GetStdHandle(STD_ERROR_HANDLE);
};

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
    start = nl + 1;
  }
  return out;
}

const std::string kAccented = "Análisis, Niño, canción";

// The text reads back from the console exactly, whichever code page the
// console has: bytes written as they are would show as the code page reads them.
TEST(CliConsole, AccentedTextReadsBackWhateverTheCodePage) {
  const UINT before = GetConsoleOutputCP();
  for (const UINT codePage : {static_cast<UINT>(CP_UTF8), 850u, 1252u}) {
    SCOPED_TRACE(codePage);
    ConsoleBuffer console;
    ASSERT_TRUE(console.ok()) << "no console: " << GetLastError();
    ASSERT_TRUE(SetConsoleOutputCP(codePage));
    cli::writeText(stdout, kAccented + "\n");
    cli::writeText(stderr, "¿Qué? ¡Sí! " + kAccented + "\n");
    EXPECT_EQ(console.rows(), (std::vector<std::string>{kAccented, "¿Qué? ¡Sí! " + kAccented}));
  }
  SetConsoleOutputCP(before);
}

struct ConsoleRun {
  DWORD status = 1;
  std::vector<std::string> screen;  // the console's rows afterwards
  std::string file;                 // the bytes written to the file
};

// Runs sonarelo-cli in this test's console: standard output and standard
// error each go to a fresh screen buffer or to one file, as chosen; standard
// input is the null device.
ConsoleRun runInConsole(const std::vector<std::string>& args, bool outToConsole, bool errToConsole,
                        const std::string& filePath) {
  ConsoleRun r;
  ConsoleBuffer console;
  if (!console.ok()) return r;
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const HANDLE file = CreateFileW(widen(filePath).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                  &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  const HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inherited, OPEN_EXISTING, 0, nullptr);
  std::wstring line = L"\"" + widen(clitest::cliProgram()) + L"\"";
  for (const std::string& a : args) line += L" \"" + widen(a) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nul;
  si.hStdOutput = outToConsole ? console.handle() : file;
  si.hStdError = errToConsole ? console.handle() : file;
  PROCESS_INFORMATION pi{};
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    WaitForSingleObject(pi.hProcess, INFINITE);
    GetExitCodeProcess(pi.hProcess, &r.status);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  CloseHandle(file);
  CloseHandle(nul);
  r.screen = console.rows();
  r.file = fsys::readFile(filePath).bytes;
  return r;
}

// The program itself: its help in the console shows line by line as written;
// sent to a file it is UTF-8 bytes; a usage error goes to the console alone.
TEST(CliConsole, TheProgramWritesTheConsoleAndFilesEachInItsOwnWay) {
  TempDir tmp;
  const std::vector<std::string> help = lines(cli::usageText());
  ASSERT_THAT(cli::usageText(), HasSubstr("versi\xC3\xB3n"));
  std::vector<std::string> refusal = {"sonarelo-cli: opci\xC3\xB3n desconocida: --canci\xC3\xB3n",
                                      ""};
  refusal.insert(refusal.end(), help.begin(), help.end());
  const struct {
    const char* what;
    std::vector<std::string> args;
    bool outToConsole, errToConsole;
    DWORD status;
    std::vector<std::string> screen;  // the console's rows
    std::vector<std::string> fileLines;
  } cases[] = {
      {"help to the console", {"--ayuda"}, true, false, 0, help, {}},
      {"help to a file", {"--ayuda"}, false, true, 0, {}, help},
      {"usage error", {"medir", "--canción"}, false, true, 2, refusal, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ConsoleRun r =
        runInConsole(c.args, c.outToConsole, c.errToConsole, tmp.full("salida.txt"));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.screen, c.screen);
    EXPECT_EQ(lines(r.file), c.fileLines);
  }
}

// A run's progress line, drawn and wiped on the console, leaves nothing behind:
// no escape sequence shown as text, no bar.
TEST(CliConsole, TheProgressLineLeavesNothingBehind) {
  TempDir tmp;
  std::vector<std::string> args = {"medir", "--ffmpeg", testsupport::fakeFFmpeg()};
  for (int i = 0; i < 3; ++i) {
    args.push_back(testsupport::fakeMediaFile(tmp.full("canción " + std::to_string(i) + ".mp3"),
                                              {"sleep 300", "measure -20 -3"}));
  }
  // What "ffmpeg -version" answers, for the check at start.
  testsupport::setEnv("FAKE_FFMPEG_SCRIPT",
                      "stdout ffmpeg version 7.1.5 Copyright (c) 2000-2025 the FFmpeg developers");
  const ConsoleRun r = runInConsole(args, false, true, tmp.full("tabla.txt"));
  testsupport::setEnv("FAKE_FFMPEG_SCRIPT", "");
  EXPECT_EQ(r.status, 0u);
  EXPECT_EQ(lines(r.file).size(), 4u) << r.file;  // the header and three files
  for (const std::string& row : r.screen) {
    EXPECT_EQ(row.find('\x1b'), std::string::npos) << row;
    EXPECT_EQ(row.find("[K"), std::string::npos) << row;
    EXPECT_EQ(row.find("[#"), std::string::npos) << row;
    EXPECT_EQ(row.find("[-"), std::string::npos) << row;
  }
}

}  // namespace
#endif
