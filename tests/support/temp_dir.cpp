#include "support/temp_dir.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include <thread>

#include "base/utf.h"
#include "engine/ffmpeg/cmdline.h"
#else
#include <unistd.h>
#endif

namespace sonarelo::test {

namespace fs = std::filesystem;

namespace {

// std::filesystem takes a plain std::string in the local code page on
// Windows; char8_t text is always UTF-8.
fs::path toPath(std::string_view utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string toUtf8(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

#ifdef _WIN32
// The standard library on Windows does not know links: it would descend into
// a linked folder. This removal leaves the targets of links alone.
void removeTree(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    DeleteFileW(path.c_str());
    return;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    WIN32_FIND_DATAW data{};
    const HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring_view name = data.cFileName;
        if (name != L"." && name != L"..") removeTree(path + L"\\" + data.cFileName);
      } while (FindNextFileW(find, &data));
      FindClose(find);
    }
  }
  RemoveDirectoryW(path.c_str());
}
#endif

#ifdef _WIN32
// Wine's own mapping between Windows and host paths (kernel32 exports it); empty
// elsewhere.
std::string hostPath(const std::string& windowsPath) {
  using ToUnix = char*(CDECL*)(LPCWSTR);
  const auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
  if (!toUnix) return "";
  char* unix = toUnix(toPath(windowsPath).wstring().c_str());
  if (!unix) return "";
  std::string out(unix);
  HeapFree(GetProcessHeap(), 0, unix);
  return out;
}

std::wstring windowsPathOfHost(const char* unixPath) {
  using ToDos = WCHAR*(CDECL*)(LPCSTR);
  const auto toDos = reinterpret_cast<ToDos>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_dos_file_name")));
  if (!toDos) return L"";
  WCHAR* dos = toDos(unixPath);
  if (!dos) return L"";
  std::wstring out(dos);
  HeapFree(GetProcessHeap(), 0, dos);
  return out;
}
#endif

}  // namespace

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  const fs::path base = fs::temp_directory_path();
#ifdef _WIN32
  const auto pid = static_cast<unsigned long>(GetCurrentProcessId());
#else
  const auto pid = static_cast<unsigned long>(getpid());
#endif
  const auto stamp =
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate =
        base / ("sonarelo-test-" + std::to_string(pid) + "-" + std::to_string(stamp % 1000000) +
                "-" + std::to_string(counter++));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      path_ = toUtf8(fs::path(candidate).make_preferred());
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
#ifdef _WIN32
  // The "\\?\" form reaches entries deeper than the classic path limit.
  const std::wstring w = toPath(path_).wstring();
  removeTree(w.starts_with(L"\\\\") ? L"\\\\?\\UNC" + w.substr(1) : L"\\\\?\\" + w);
#else
  std::error_code ec;
  fs::remove_all(toPath(path_), ec);
#endif
}

std::string TempDir::full(const std::string& relative) const {
  return toUtf8((toPath(path_) / toPath(relative)).make_preferred());
}

std::string TempDir::file(const std::string& relative, const std::string& contents) {
  const fs::path p = toPath(full(relative));
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << contents;
  out.close();
  if (!out) throw std::runtime_error("cannot write " + full(relative));
  return full(relative);
}

std::string TempDir::dir(const std::string& relative) {
  fs::create_directories(toPath(full(relative)));
  return full(relative);
}

std::string TempDir::folderLink(const std::string& target, const std::string& relative) {
  const std::string link = full(relative);
#ifdef _WIN32
  const std::wstring w = toPath(link).wstring();
  const DWORD flags = SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  CreateSymbolicLinkW(w.c_str(), toPath(target).wstring().c_str(), flags);
  // Some systems (Wine) report success without making anything: look.
  const DWORD attributes = GetFileAttributesW(w.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return "";
  }
#else
  std::error_code ec;
  fs::create_directory_symlink(toPath(target), toPath(link), ec);
  if (ec) return "";
#endif
  return link;
}

std::string TempDir::fileLink(const std::string& target, const std::string& relative) {
  const std::string link = full(relative);
#ifdef _WIN32
  const std::wstring w = toPath(link).wstring();
  CreateSymbolicLinkW(w.c_str(), toPath(target).wstring().c_str(),
                      SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  const DWORD attributes = GetFileAttributesW(w.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return link;
  }
  // Under Wine: the host's ln. Wine starts a host program but gives no handle
  // to wait on, so the link is awaited by its name (it shows the target).
  const std::string hostTarget = hostPath(target), hostLink = hostPath(link);
  const std::wstring ln = windowsPathOfHost("/bin/ln");
  if (hostTarget.empty() || hostLink.empty() || ln.empty()) return "";
  std::wstring command =
      sonarelo::widen(sonarelo::buildCommandLine("/bin/ln", {"-s", "--", hostTarget, hostLink}));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(ln.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                      nullptr, nullptr, &si, &pi)) {
    return "";
  }
  if (pi.hThread) CloseHandle(pi.hThread);
  if (pi.hProcess) CloseHandle(pi.hProcess);
  for (int i = 0; i < 200; ++i) {
    if (GetFileAttributesW(w.c_str()) != INVALID_FILE_ATTRIBUTES) return link;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return "";
#else
  std::error_code ec;
  fs::create_symlink(toPath(target), toPath(link), ec);
  return ec ? "" : link;
#endif
}

std::string otherDriveFor(const std::string& folder) {
#ifdef _WIN32
  // Wine maps drive Z: to the host's root: every folder has a second name there.
  const std::string unix = hostPath(folder);
  if (unix.empty()) return "";
  std::string alias = "Z:" + unix;
  for (char& c : alias) c = c == '/' ? '\\' : c;
  return alias;
#else
  (void)folder;
  return "";
#endif
}

}  // namespace sonarelo::test
