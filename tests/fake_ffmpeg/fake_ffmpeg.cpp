// A stand-in for FFmpeg in the runner's tests. It plays a small script (README.md beside this
// file) of output, pauses, hangs, lingering children and exit statuses that the real FFmpeg
// cannot be made to produce on demand. It links the base layer only, nothing of the engine.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "base/unique_handle.h"
#include "base/utf.h"
#else
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
extern char** environ;
#endif

namespace {

using namespace std::literals;

// ---- The few system services the directives need, one branch per OS.

#ifdef _WIN32
using sonarelo::narrow;
using sonarelo::UniqueFileHandle;
using sonarelo::UniqueKernelHandle;
using sonarelo::widen;
#endif

enum class Stream { kOut, kErr };

// Unbuffered, so output interleaves with the scripted pauses exactly. A reader that went away
// (broken pipe) is not our concern: the rest of the text is dropped quietly.
void writeAll(Stream s, std::string_view data) {
#ifdef _WIN32
  const HANDLE h = GetStdHandle(s == Stream::kOut ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  while (!data.empty()) {
    DWORD done = 0;
    const auto chunk = static_cast<DWORD>(std::min<size_t>(data.size(), 1 << 20));
    if (!WriteFile(h, data.data(), chunk, &done, nullptr) || done == 0) return;
    data.remove_prefix(done);
  }
#else
  const int fd = s == Stream::kOut ? STDOUT_FILENO : STDERR_FILENO;
  while (!data.empty()) {
    const ssize_t done = write(fd, data.data(), data.size());
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return;
    data.remove_prefix(static_cast<size_t>(done));
  }
#endif
}

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Paths are UTF-8; errno tells why opening failed.
File openFile(const std::string& path, const char* mode) {
#ifdef _WIN32
  return File(_wfopen(widen(path).c_str(), widen(mode).c_str()));
#else
  return File(std::fopen(path.c_str(), mode));
#endif
}

std::optional<std::string> readFile(const std::string& path) {
  const File f = openFile(path, "rb");
  if (!f) return std::nullopt;
  std::string bytes;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f.get())) > 0;) bytes.append(buf, n);
  if (std::ferror(f.get())) return std::nullopt;
  return bytes;
}

// True when this call made the file (it did not exist before).
bool createNewFile(const std::string& path) {
#ifdef _WIN32
  return static_cast<bool>(UniqueFileHandle(CreateFileW(
      widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)));
#else
  return static_cast<bool>(openFile(path, "wx"));
#endif
}

// One append-mode write per line, so runs that overlap never interleave inside a line.
void appendLine(const std::string& path, const std::string& line) {
#ifdef _WIN32
  const UniqueFileHandle h(CreateFileW(widen(path).c_str(), FILE_APPEND_DATA,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD done = 0;
  if (h) WriteFile(h.get(), line.data(), static_cast<DWORD>(line.size()), &done, nullptr);
#else
  // "a" is O_APPEND; the whole line leaves the buffer in one write(2) when the file closes.
  if (const File f = openFile(path, "ab")) std::fwrite(line.data(), 1, line.size(), f.get());
#endif
}

// The priority this process runs at: Windows' class of it, or the nice value.
std::string priorityName() {
#ifdef _WIN32
  switch (GetPriorityClass(GetCurrentProcess())) {
    case IDLE_PRIORITY_CLASS:
      return "idle";
    case BELOW_NORMAL_PRIORITY_CLASS:
      return "below-normal";
    case NORMAL_PRIORITY_CLASS:
      return "normal";
    case ABOVE_NORMAL_PRIORITY_CLASS:
      return "above-normal";
    case HIGH_PRIORITY_CLASS:
      return "high";
    case REALTIME_PRIORITY_CLASS:
      return "realtime";
    default:
      return "unknown";
  }
#else
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, 0);
  return errno == 0 ? "nice " + std::to_string(nice) : "unknown";
#endif
}

std::string getEnv(const char* name) {
#ifdef _WIN32
  const wchar_t* v = _wgetenv(widen(name).c_str());
  return v ? narrow(v) : std::string();
#else
  const char* v = std::getenv(name);
  return v ? v : "";
#endif
}

// A system-wide clock, so the times of different runs in one trace file compare.
int64_t monotonicMs() {
#ifdef _WIN32
  LARGE_INTEGER count, freq;
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&freq);
  const int64_t c = count.QuadPart, f = freq.QuadPart;
  return c / f * 1000 + c % f * 1000 / f;
#else
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
#endif
}

void sleepMs(int64_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

[[noreturn]] void hang() {
  for (;;) sleepMs(3600 * 1000);
}

// Starts a copy of this program that sleeps ms and holds our stdout and stderr open meanwhile,
// as a program started by FFmpeg could. Not waited for.
bool startSleeper(int64_t ms) {
  const std::string msText = std::to_string(ms);
#ifdef _WIN32
  wchar_t exe[32768];
  const DWORD len = GetModuleFileNameW(nullptr, exe, 32768);
  if (len == 0 || len >= 32768) return false;
  std::wstring cmd = L"\"" + std::wstring(exe, len) + L"\" --fake-sleep " + widen(msText);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  // Our standard handles may have come to us without the inherit flag.
  for (HANDLE h : {si.hStdInput, si.hStdOutput, si.hStdError}) {
    if (h && h != INVALID_HANDLE_VALUE) SetHandleInformation(h, HANDLE_FLAG_INHERIT, 1);
  }
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(exe, cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &si, &pi)) {
    return false;
  }
  const UniqueKernelHandle process(pi.hProcess), thread(pi.hThread);  // not waited for
  return true;
#else
  char exe[4096];
  const ssize_t len = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (len <= 0) return false;
  exe[len] = '\0';
  std::string flag = "--fake-sleep";
  char* argv[] = {exe, flag.data(), const_cast<char*>(msText.c_str()), nullptr};
  pid_t pid = 0;
  return posix_spawn(&pid, exe, nullptr, nullptr, argv, environ) == 0;
#endif
}

// ---- The script.

std::optional<int64_t> toInt(std::string_view s) {
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size() || v < 0) return std::nullopt;
  return v;
}

std::vector<std::string_view> splitWords(std::string_view s) {
  std::vector<std::string_view> words;
  while (true) {
    const size_t start = s.find_first_not_of(" \t");
    if (start == s.npos) return words;
    s.remove_prefix(start);
    const size_t end = std::min(s.find_first_of(" \t"), s.size());
    words.push_back(s.substr(0, end));
    s.remove_prefix(end);
  }
}

// \n \r \t and \\ become the characters they name; any other backslash stays as it is.
std::string unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const char next = i + 1 < s.size() ? s[i + 1] : '\0';
    const char named = next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next;
    if (s[i] == '\\' && std::strchr("nrt\\", next) && next != '\0') {
      out += named;
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

// FFmpeg prints loudness with "%5.1f"; anything that is not a finite number (such as "-inf")
// keeps its spelling, right-aligned in the same width.
std::string loudness(std::string_view text, double offset = 0) {
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  char buf[64];
  if (ec == std::errc{} && end == text.data() + text.size() && std::isfinite(v)) {
    std::snprintf(buf, sizeof buf, "%5.1f", v + offset);
  } else if (offset != 0) {
    return "-70.0";  // the gate's floor, FFmpeg's threshold for silence
  } else {
    std::snprintf(buf, sizeof buf, "%5.*s", static_cast<int>(text.size()), text.data());
  }
  return buf;
}

// Modeled on a real FFmpeg 7.1 run of the measuring command (its summary layout is exact).
std::string measureLog(const std::string& input, std::string_view i, std::string_view tp,
                       int64_t rate) {
  const std::string hz = std::to_string(rate) + " Hz";
  std::string log = "ffmpeg stats and -progress period set to 2.\n";
  log += "Input #0, mp3, from '" + input + "':\n";
  log +=
      "  Metadata:\n"
      "    title           : Fake\n"
      "    encoder         : Lavf61.7.100\n"
      "  Duration: 00:03:25.05, start: 0.025057, bitrate: 320 kb/s\n";
  log += "  Stream #0:0: Audio: mp3 (mp3float), " + hz + ", stereo, fltp, 320 kb/s\n";
  log +=
      "Stream mapping:\n"
      "  Stream #0:0 -> #0:0 (mp3 (mp3float) -> pcm_s16le (native))\n"
      "Output #0, null, to 'pipe:':\n"
      "  Metadata:\n"
      "    encoder         : Lavf61.7.100\n";
  log += "  Stream #0:0: Audio: pcm_s16le, " + hz + ", stereo, s16, " +
         std::to_string(rate * 32 / 1000) + " kb/s\n";
  log +=
      "      Metadata:\n"
      "        encoder         : Lavc61.19.100 pcm_s16le\n"
      "[Parsed_ebur128_0 @ 0x5581b4c0] Summary:\n\n"
      "  Integrated loudness:\n";
  log += "    I:         " + loudness(i) + " LUFS\n";
  log += "    Threshold: " + loudness(i, -10) + " LUFS\n\n";
  log +=
      "  Loudness range:\n"
      "    LRA:         0.0 LU\n"
      "    Threshold:   0.0 LUFS\n"
      "    LRA low:     0.0 LUFS\n"
      "    LRA high:    0.0 LUFS\n\n"
      "  True peak:\n";
  log += "    Peak:      " + loudness(tp) + " dBFS\n";
  log +=
      "[out#0/null @ 0x5581b3a0] video:0KiB audio:35344KiB subtitle:0KiB other streams:0KiB "
      "global headers:0KiB muxing overhead: unknown\n"
      "size=N/A time=00:03:25.02 bitrate=N/A speed= 412x    \n";
  return log;
}

// The meter's line for the 100 ms that end at seconds, its momentary value
// lufs (laid out as FFmpeg 7.1's ebur128 with framelog=verbose prints it).
std::string blockLine(double seconds, std::string_view lufs) {
  char t[32];
  std::snprintf(t, sizeof t, "%-10g", seconds);
  std::string m = loudness(lufs);
  return std::string("[Parsed_ebur128_0 @ 0x5581b4c0] t: ") + t + " TARGET:-23 LUFS    M:" + m +
         " S:" + m + "     I: " + m + " LUFS       LRA:   0.0 LU  FTPK: " + m + " dBFS  TPK: " + m +
         " dBFS\n";
}

class Run {
 public:
  explicit Run(std::vector<std::string> args)
      : args_(std::move(args)), input_(fileName(after("-i"))), filter_(after("-af")) {
    for (const std::string& a : args_) measuring_ = measuring_ || a.find("ebur128") != a.npos;
  }

  int main() {
    if (std::string t = getEnv("FAKE_FFMPEG_TRACE"); !t.empty()) startTrace(std::move(t));
    std::vector<std::string> lines;
    if (const auto bytes = readFile(input_); bytes && bytes->starts_with("#fake-ffmpeg")) {
      lines = splitLines(*bytes, "\n");
      if (!lines.empty() && lines.front() != "#fake-ffmpeg") lines.clear();  // only a look-alike
    }
    if (lines.empty()) {
      if (const std::string env = getEnv("FAKE_FFMPEG_SCRIPT"); !env.empty()) {
        lines = splitLines(env, ";\n");
      } else {
        writeAll(Stream::kErr, input_ + ": Invalid data found when processing input\n");
        return finish(1);
      }
    }
    for (const std::string& line : lines) {
      if (const std::optional<int> status = execute(line)) return finish(*status);
    }
    return finish(0);
  }

 private:
  // The program names every file "file:" and its path, as FFmpeg's file protocol reads it.
  static std::string fileName(std::string name) {
    return name.starts_with("file:") ? name.substr(5) : name;
  }

  // The argument that follows the first occurrence of option.
  std::string after(std::string_view option) const {
    const auto it = std::ranges::find(args_, option);
    return it != args_.end() && it + 1 != args_.end() ? *(it + 1) : std::string();
  }

  static std::vector<std::string> splitLines(std::string_view text, const char* separators) {
    std::vector<std::string> lines;
    for (size_t start = 0; start <= text.size();) {
      const size_t end = std::min(text.find_first_of(separators, start), text.size());
      std::string_view line = text.substr(start, end - start);
      if (line.ends_with('\r')) line.remove_suffix(1);
      lines.emplace_back(line);
      start = end + 1;
    }
    return lines;
  }

  void startTrace(std::string path) {
    appendLine(path, "start " + input_ + " " + std::to_string(monotonicMs()) + "\n");
    traces_.push_back(std::move(path));
  }

  int finish(int status) {
    for (const std::string& path : traces_) {
      appendLine(path, "end " + input_ + " " + std::to_string(monotonicMs()) + "\n");
    }
    return status;
  }

  static int badLine(std::string_view line) {
    writeAll(Stream::kErr, "fake_ffmpeg: bad script line: " + std::string(line) + "\n");
    return 99;
  }

  // Runs one script line; a value means: exit now with that status.
  std::optional<int> execute(std::string_view line) {
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    if (line.empty() || line.starts_with('#')) return std::nullopt;
    const std::string_view original = line;
    for (const auto& [prefix, wanted] : {std::pair{"analyze:"sv, true}, {"level:"sv, false}}) {
      if (!line.starts_with(prefix)) continue;
      if (measuring_ != wanted) return std::nullopt;
      line.remove_prefix(prefix.size());
      line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    }
    const size_t gap = std::min(line.find_first_of(" \t"), line.size());
    const std::string_view name = line.substr(0, gap);
    const std::string_view rest = line.substr(std::min(gap + 1, line.size()));
    const std::vector<std::string_view> words = splitWords(rest);
    std::vector<int64_t> nums;
    for (const std::string_view w : words) nums.push_back(toInt(w).value_or(-1));
    const auto numbers = [&](size_t count) {
      return words.size() == count && std::ranges::all_of(nums, [](int64_t n) { return n >= 0; });
    };

    if (name == "stderr" || name == "stdout") {
      writeAll(name == "stderr" ? Stream::kErr : Stream::kOut, unescape(rest) + "\n");
    } else if (name == "stderr-file" && !rest.empty()) {
      const std::optional<std::string> bytes = readFile(std::string(rest));
      if (!bytes) return badLine(original);
      writeAll(Stream::kErr, *bytes);
    } else if (name == "progress" && numbers(2)) {
      for (int64_t k = 0; k < nums[0]; ++k) {
        writeAll(Stream::kOut, "out_time_ms=0\nprogress=continue\n");
        sleepMs(nums[1]);
      }
    } else if (name == "stderr-every" && numbers(2)) {
      for (int64_t k = 1; k <= nums[0]; ++k) {
        writeAll(Stream::kErr, "frame= " + std::to_string(k) + "\n");
        sleepMs(nums[1]);
      }
    } else if (name == "sleep" && numbers(1)) {
      sleepMs(nums[0]);
    } else if (name == "hang" && words.empty()) {
      hang();
    } else if (name == "hang-once" && !rest.empty()) {
      if (createNewFile(std::string(rest))) hang();
      if (!openFile(std::string(rest), "rb")) return badLine(original);  // could not be made
    } else if (name == "measure" && (words.size() == 2 || words.size() == 3)) {
      const int64_t rate = words.size() == 3 ? nums[2] : 44100;
      if (rate <= 0) return badLine(original);
      writeAll(Stream::kErr, measureLog(input_, words[0], words[1], rate));
    } else if (name == "blocks" && words.size() == 2 && nums[0] >= 0) {
      std::string text;
      for (int64_t k = 0; k < nums[0]; ++k) {
        blocksShown_ += 1;
        text += blockLine(static_cast<double>(blocksShown_) / 10, words[1]);
      }
      writeAll(Stream::kErr, text);
    } else if (name == "encode" && words.empty()) {
      return encode();
    } else if (name == "grandchild" && numbers(1)) {
      if (!startSleeper(nums[0])) return badLine(original);
    } else if (name == "echo-args" && words.empty()) {
      for (const std::string& a : args_) writeAll(Stream::kErr, "ARG[" + a + "]\n");
    } else if (name == "trace" && !rest.empty()) {
      startTrace(std::string(rest));
    } else if (name == "wait-file" && words.size() == 2 && nums[1] >= 0) {
      // Polls: the test makes the file once it has seen what it waits for.
      const std::string path(words[0]);
      for (int64_t waited = 0; waited < nums[1] && !openFile(path, "rb"); waited += 10) sleepMs(10);
    } else if (name == "priority" && !rest.empty()) {
      appendLine(std::string(rest), "priority " + input_ + " " + priorityName() + "\n");
    } else if (name == "exit" && numbers(1)) {
      return static_cast<int>(nums[0]);
    } else {
      return badLine(original);
    }
    return std::nullopt;
  }

  // The output is the input's bytes plus a line naming the filter, so a test can tell which
  // gain reached which file.
  std::optional<int> encode() {
    const std::string output = args_.empty() ? input_ : fileName(args_.back());
    std::optional<std::string> bytes = readFile(input_);
    if (!bytes) {
      writeAll(Stream::kErr, input_ + ": " + std::strerror(errno) + "\n");
      return 1;
    }
    if (!bytes->empty() && !bytes->ends_with('\n')) *bytes += '\n';
    *bytes += "#leveled " + filter_ + "\n";
    errno = 0;
    const File f = openFile(output, "wb");
    const bool ok = f && std::fwrite(bytes->data(), 1, bytes->size(), f.get()) == bytes->size() &&
                    std::fflush(f.get()) == 0;
    if (!ok) {
      writeAll(Stream::kErr, output + ": " + std::strerror(errno ? errno : EIO) + "\n");
      return 1;
    }
    return std::nullopt;
  }

  std::vector<std::string> args_;  // all arguments after the program's name
  std::string input_;              // the argument after "-i"
  std::string filter_;             // the argument after "-af"
  bool measuring_ = false;         // an ebur128 filter is in the command
  int64_t blocksShown_ = 0;        // the meter's 100 ms lines written so far
  std::vector<std::string> traces_;
};

int fakeMain(std::vector<std::string> args) {
#ifndef _WIN32
  signal(SIGPIPE, SIG_IGN);
#endif
  if (args.size() == 2 && args[0] == "--fake-sleep") {
    sleepMs(toInt(args[1]).value_or(0));
    return 0;
  }
  return Run(std::move(args)).main();
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int k = 1; k < argc; ++k) args.push_back(narrow(argv[k]));
  return fakeMain(std::move(args));
}
#else
int main(int argc, char** argv) {
  return fakeMain(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
