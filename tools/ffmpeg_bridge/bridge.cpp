// ffmpeg.exe for running the program under Wine on Linux: a Windows console
// program that runs the host's FFmpeg with the same arguments, relays its
// standard output and standard error byte for byte as they come, and exits
// with its exit status. See README.md for how and why.
#include <winsock2.h>
#include <ws2tcpip.h>
// winsock2.h before windows.h: windows.h would bring the old winsock.h.
#include <bcrypt.h>
#include <shellapi.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_handle.h"
#include "base/utf.h"
#include "engine/ffmpeg/cmdline.h"

namespace {

[[noreturn]] void fail(const std::string& why) {
  const std::string line = "ffmpeg bridge: " + why + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written,
            nullptr);
  ExitProcess(1);
}

// Wine's own mapping between Windows and host paths (kernel32 exports it).
using ToUnix = char*(CDECL*)(LPCWSTR);
using ToDos = WCHAR*(CDECL*)(LPCSTR);

std::string hostPath(const std::wstring& windowsPath) {
  static const auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
  if (!toUnix) fail("not running under Wine");
  char* unix = toUnix(windowsPath.c_str());
  if (!unix) return {};
  std::string out(unix);
  HeapFree(GetProcessHeap(), 0, unix);
  return out;
}

std::wstring dosPath(const std::string& unixPath) {
  static const auto toDos = reinterpret_cast<ToDos>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_dos_file_name")));
  if (!toDos) fail("not running under Wine");
  WCHAR* dos = toDos(unixPath.c_str());
  if (!dos) return {};
  std::wstring out(dos);
  HeapFree(GetProcessHeap(), 0, dos);
  return out;
}

// "C:\..." or "C:/...": the arguments that name files (the input and output).
bool isWindowsPath(const std::wstring& a) {
  return a.size() >= 3 && ((a[0] >= L'A' && a[0] <= L'Z') || (a[0] >= L'a' && a[0] <= L'z')) &&
         a[1] == L':' && (a[2] == L'\\' || a[2] == L'/');
}

// One argument for the shell: single-quoted, any quote in it spelled '\''.
std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string randomToken() {
  unsigned char bytes[16];
  if (BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
    fail("no random numbers");
  }
  static const char hex[] = "0123456789abcdef";
  std::string t;
  for (unsigned char b : bytes) {
    t += hex[b >> 4];
    t += hex[b & 15];
  }
  return t;
}

// The first line a peer sends, without its end; empty on error or time-out.
std::string readLine(SOCKET s, DWORD timeoutMs) {
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs),
             sizeof timeoutMs);
  std::string line;
  char c = 0;
  while (line.size() < 100 && recv(s, &c, 1, 0) == 1) {
    if (c == '\n') {
      DWORD none = 0;  // back to blocking reads
      setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&none), sizeof none);
      return line;
    }
    line += c;
  }
  return {};
}

void relay(SOCKET from, HANDLE to) {
  char buf[16384];
  for (;;) {
    const int n = recv(from, buf, sizeof buf, 0);
    if (n <= 0) break;
    DWORD done = 0;
    for (int off = 0; off < n; off += static_cast<int>(done)) {
      if (!WriteFile(to, buf + off, static_cast<DWORD>(n - off), &done, nullptr)) return;
    }
  }
}

}  // namespace

int wmain() {
  int argc = 0;
  sonarelo::UniqueLocalMemory<LPWSTR*> argv(CommandLineToArgvW(GetCommandLineW(), &argc));
  if (!argv) fail("no command line");

  // The host FFmpeg: a host path, given by whoever set up the run folder.
  wchar_t host[4096];
  const DWORD hostLen = GetEnvironmentVariableW(L"SONARELO_HOST_FFMPEG", host, 4096);
  std::string command =
      shellQuote(hostLen > 0 && hostLen < 4096 ? sonarelo::narrow(host) : "ffmpeg");
  for (int i = 1; i < argc; ++i) {
    const std::wstring a = argv.get()[i];
    std::string arg = sonarelo::narrow(a);
    // The program names its files "file:" and the path: the host's FFmpeg
    // gets "file:" and the host's path.
    const bool fileUrl = a.starts_with(L"file:") && isWindowsPath(a.substr(5));
    if (fileUrl || isWindowsPath(a)) {
      const std::string mapped = hostPath(fileUrl ? a.substr(5) : a);
      if (!mapped.empty()) arg = (fileUrl ? "file:" : "") + mapped;
    }
    command += " " + shellQuote(arg);
  }
  argv.reset();

  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) fail("no sockets");
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only
  addr.sin_port = 0;
  int addrLen = sizeof addr;
  if (listener == INVALID_SOCKET ||
      bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener, 8) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &addrLen) != 0) {
    fail("cannot listen on the loopback address");
  }
  const std::string port = std::to_string(ntohs(addr.sin_port));
  const std::string outToken = randomToken(), errToken = randomToken(), ctlToken = randomToken();

  // The host side: three connections back, each opened with its token; FFmpeg
  // writes into the first two; the third carries the exit status, and its
  // closing without a reply means this bridge has gone, so FFmpeg is ended.
  const std::string tcp = "/dev/tcp/127.0.0.1/" + port;
  const std::string script =
      "exec 2>/dev/null\n"  // the shell's own notes (a killed job) go nowhere
      "exec 3<>" +
      tcp + " || exit 1; printf '%s\\n' " + outToken + " >&3\n" + "exec 4<>" + tcp +
      " || exit 1; printf '%s\\n' " + errToken + " >&4\n" + "exec 5<>" + tcp +
      " || exit 1; printf '%s\\n' " + ctlToken + " >&5\n" + command +
      " </dev/null >&3 2>&4 5<&- &\n" +
      "pid=$!\n"
      "exec 3>&- 4>&-\n"
      "{ IFS= read -r reply <&5; [ \"$reply\" = done ] || kill -KILL $pid 2>/dev/null; } &\n"
      "wait $pid; st=$?\n"
      "printf 'status %d\\n' \"$st\" >&5\n";

  const std::wstring bash = dosPath("/bin/bash");
  if (bash.empty()) fail("no /bin/bash on the host");
  std::wstring cmd = sonarelo::widen(sonarelo::buildCommandLine("/bin/bash", {"-c", script}));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(bash.c_str(), cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &si, &pi)) {
    fail("cannot start the host shell");
  }
  // Wine gives no handle of a host process (these are of no use); the status
  // comes by its socket.
  const sonarelo::UniqueKernelHandle thread(pi.hThread), process(pi.hProcess);

  // Accept the three connections; any other peer is closed.
  SOCKET out = INVALID_SOCKET, err = INVALID_SOCKET, ctl = INVALID_SOCKET;
  const ULONGLONG deadline = GetTickCount64() + 60000;
  while (out == INVALID_SOCKET || err == INVALID_SOCKET || ctl == INVALID_SOCKET) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) fail("the host FFmpeg did not start");
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(listener, &ready);
    timeval wait{static_cast<long>((deadline - now) / 1000), 0};
    if (select(0, &ready, nullptr, nullptr, &wait) <= 0) continue;
    sockaddr_in peer{};
    int peerLen = sizeof peer;
    SOCKET s = accept(listener, reinterpret_cast<sockaddr*>(&peer), &peerLen);
    if (s == INVALID_SOCKET) continue;
    const std::string line =
        peer.sin_addr.s_addr == htonl(INADDR_LOOPBACK) ? readLine(s, 5000) : std::string();
    SOCKET* slot = line == outToken   ? &out
                   : line == errToken ? &err
                   : line == ctlToken ? &ctl
                                      : nullptr;
    if (slot && *slot == INVALID_SOCKET) {
      *slot = s;
    } else {
      closesocket(s);
    }
  }
  closesocket(listener);

  std::thread toOut(relay, out, GetStdHandle(STD_OUTPUT_HANDLE));
  std::thread toErr(relay, err, GetStdHandle(STD_ERROR_HANDLE));
  toOut.join();
  toErr.join();
  const std::string status = readLine(ctl, 0);  // as long as FFmpeg runs
  send(ctl, "done\n", 5, 0);
  shutdown(ctl, SD_SEND);
  if (!status.starts_with("status ")) fail("the host FFmpeg ended without a status");
  const int code = std::atoi(status.c_str() + 7);
  closesocket(out);
  closesocket(err);
  closesocket(ctl);
  std::fflush(nullptr);
  ExitProcess(static_cast<UINT>(code));
}
