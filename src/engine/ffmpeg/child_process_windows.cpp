#include <windows.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "base/unique_handle.h"
#include "base/utf.h"
#include "engine/ffmpeg/child_process.h"
#include "engine/ffmpeg/cmdline.h"
#include "engine/ffmpeg/hide_windows.h"
#include "engine/files/fsys.h"
#include "engine/files/unicode_case.h"
#include "engine/files/winpath.h"

namespace sonarelo {

namespace {

// Inheritable handles exist only inside this lock, between being made
// inheritable and being closed after CreateProcessW; so a child started by
// another thread can never inherit another child's pipe ends, even where the
// handle list below is not honoured.
std::mutex& spawnMutex() {
  static std::mutex m;
  return m;
}

std::atomic<ChildPriority> priorityOfChildren{ChildPriority::AsParent};

// Set under spawnMutex once the program ends: no child starts after that.
bool childrenEnded = false;

// Every child belongs to this job, which kills them when its last handle
// closes: when the program ends, however it ends, its children end with it.
HANDLE childJob() {
  // Never closed: the system closes it as the process ends, and that is what
  // ends the children.
  static const HANDLE job = [] {
    UniqueKernelHandle j(CreateJobObjectW(nullptr, nullptr));
    if (!j) return HANDLE{};
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    if (!SetInformationJobObject(j.get(), JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
      return HANDLE{};
    }
    return j.release();
  }();
  return job;
}

bool isFile(const std::wstring& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool isSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// "C:\x" or "\\server\share": not relative to the current folder, nor to a
// drive's current folder ("C:x") or root ("\x").
bool isFullPath(const std::wstring& dir) {
  if (dir.size() >= 3 && dir[1] == L':' && isSeparator(dir[2])) {
    return (dir[0] >= L'A' && dir[0] <= L'Z') || (dir[0] >= L'a' && dir[0] <= L'z');
  }
  return dir.size() >= 3 && isSeparator(dir[0]) && isSeparator(dir[1]) && !isSeparator(dir[2]);
}

std::vector<std::wstring> splitList(const std::wstring& s) {
  std::vector<std::wstring> out;
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find(L';', start);
    if (end == std::wstring::npos) end = s.size();
    if (end > start) out.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::wstring envW(const wchar_t* name) {
  std::wstring v(32767, L'\0');
  const DWORD n = GetEnvironmentVariableW(name, v.data(), static_cast<DWORD>(v.size()));
  if (n == 0 || n >= v.size()) return {};
  v.resize(n);
  return v;
}

// A pipe whose read end (ours) is overlapped, so a blocked read can be
// cancelled; the write end (the child's) is an ordinary synchronous handle.
bool makePipe(UniqueFileHandle& readEnd, UniqueFileHandle& writeEnd) {
  static std::atomic<unsigned long> serial{0};
  wchar_t name[128];
  swprintf(name, 128, L"\\\\.\\pipe\\sonarelo-%lu-%lu-%llu", GetCurrentProcessId(), ++serial,
           static_cast<unsigned long long>(GetTickCount64()));
  readEnd.reset(CreateNamedPipeW(
      name, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536, 65536,
      0, nullptr));
  if (!readEnd) return false;
  writeEnd.reset(
      CreateFileW(name, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return static_cast<bool>(writeEnd);
}

// The events a child's reads wait on: one per stream, and the one that cancels them.
struct ReadEvents {
  UniqueKernelHandle streams[2];
  UniqueKernelHandle cancel;
};

// Manual-reset events, all or none.
bool makeReadEvents(ReadEvents& e) {
  for (UniqueKernelHandle* h : {&e.streams[0], &e.streams[1], &e.cancel}) {
    h->reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!*h) return false;
  }
  return true;
}

// The attribute list of an extended STARTUPINFO, in a buffer of its own;
// ended before its buffer goes.
class AttributeList {
 public:
  // An empty list (get() null) when the system offers none.
  explicit AttributeList(DWORD count) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, count, 0, &size);
    if (size == 0) return;
    buffer_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
    if (InitializeProcThreadAttributeList(list, count, 0, &size)) list_.reset(list);
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_.get(); }

 private:
  std::vector<char> buffer_;
  UniqueAny<LPPROC_THREAD_ATTRIBUTE_LIST, &DeleteProcThreadAttributeList> list_;
};

// Both handles of a started process.
struct StartedProcess {
  UniqueKernelHandle process;
  UniqueKernelHandle thread;
};

class WindowsChild final : public ChildProcess {
 public:
  WindowsChild(UniqueKernelHandle process, UniqueFileHandle out, UniqueFileHandle err,
               ReadEvents events)
      : process_(std::move(process)),
        pipes_{std::move(out), std::move(err)},
        events_{std::move(events.streams[0]), std::move(events.streams[1])},
        cancel_(std::move(events.cancel)) {}

  ~WindowsChild() override {
    // A child is never left running or unwaited behind us.
    if (WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_.get(), 1);
      WaitForSingleObject(process_.get(), INFINITE);
    }
  }

  size_t Read(Stream s, char* buf, size_t cap) override {
    const int i = s == Stream::Out ? 0 : 1;
    if (WaitForSingleObject(cancel_.get(), 0) == WAIT_OBJECT_0) return 0;
    OVERLAPPED ov{};
    ov.hEvent = events_[i].get();
    ResetEvent(ov.hEvent);
    DWORD got = 0;
    if (ReadFile(pipes_[i].get(), buf, static_cast<DWORD>(cap), &got, &ov)) return got;
    if (GetLastError() != ERROR_IO_PENDING) return 0;
    HANDLE waits[2] = {ov.hEvent, cancel_.get()};
    const DWORD w = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    if (w != WAIT_OBJECT_0) CancelIoEx(pipes_[i].get(), &ov);
    // The OVERLAPPED lives on this stack: always wait for the read to finish.
    if (!GetOverlappedResult(pipes_[i].get(), &ov, &got, TRUE)) return 0;
    return w == WAIT_OBJECT_0 || got > 0 ? got : 0;
  }

  void CancelReads() override { SetEvent(cancel_.get()); }

  int Wait() override {
    WaitForSingleObject(process_.get(), INFINITE);
    DWORD code = 0;
    if (!GetExitCodeProcess(process_.get(), &code)) return -1;
    return static_cast<int>(code);
  }

  bool Kill() override { return TerminateProcess(process_.get(), 1) != 0; }

 private:
  UniqueKernelHandle process_;
  UniqueFileHandle pipes_[2];
  UniqueKernelHandle events_[2];
  UniqueKernelHandle cancel_;
};

}  // namespace

std::string findProgram(const std::string& program) {
  if (program.empty()) return {};
  const std::wstring p = widen(program);
  if (p.find_first_of(L"\\/:") != std::wstring::npos) return isFile(p) ? program : "";
  // A bare name: only PATH folders given in full, never the current folder,
  // and only programs proper: a .bat or .cmd would run through the command
  // interpreter, which reads the user's file names as commands.
  static constexpr const wchar_t* kExts[] = {L".exe", L".com"};  // .exe first: FFmpeg is one
  const std::string given = toLower(winpath::ext(program));
  const bool takenAsGiven = given == ".exe" || given == ".com";
  for (const auto& dir : splitList(envW(L"PATH"))) {
    if (!isFullPath(dir)) continue;
    std::wstring base = dir;
    if (!isSeparator(base.back())) base += L'\\';
    base += p;
    if (takenAsGiven) {
      if (isFile(base)) return narrow(base);
      continue;
    }
    for (const wchar_t* e : kExts) {
      if (isFile(base + e)) return narrow(base + e);
    }
  }
  return {};
}

void setChildPriority(ChildPriority priority) {
  priorityOfChildren = priority;
}

ChildPriority childPriority() {
  return priorityOfChildren;
}

Result<std::unique_ptr<ChildProcess>> ChildProcess::Start(const std::string& program,
                                                          const std::vector<std::string>& args) {
  const std::string exe = findProgram(program);
  if (exe.empty()) return fail("no se encontró el programa " + program);

  UniqueFileHandle outR, outW, errR, errW;
  if (!makePipe(outR, outW) || !makePipe(errR, errW)) {
    return fail("no se pudo crear una tubería");
  }
  UniqueFileHandle nul(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!nul) return fail("no se pudo abrir el dispositivo nulo");
  ReadEvents events;
  if (!makeReadEvents(events)) return fail("no se pudo crear un evento");

  std::wstring cmd = widen(buildCommandLine(exe, args));
  const std::wstring app = widen(exe);

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof(si);
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = nul.get();
  si.StartupInfo.hStdOutput = outW.get();
  si.StartupInfo.hStdError = errW.get();
  DWORD flags = CREATE_UNICODE_ENVIRONMENT;
  hideWindow(si.StartupInfo, flags);

  // The child inherits exactly its three standard handles.
  HANDLE inherit[3] = {nul.get(), outW.get(), errW.get()};
  const AttributeList attrs(1);
  if (attrs.get() && UpdateProcThreadAttribute(attrs.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                               inherit, sizeof(inherit), nullptr, nullptr)) {
    si.lpAttributeList = attrs.get();
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }

  // Started suspended, so it is in the job before it can do anything; a
  // crashing child shows no error dialog of the system.
  flags |= CREATE_SUSPENDED;
  const HANDLE job = childJob();
  StartedProcess started;
  BOOL ok = FALSE;
  DWORD startError = 0;
  {
    std::lock_guard lock(spawnMutex());
    if (childrenEnded) return fail("el programa está terminando");
    bool inheritable = true;
    for (HANDLE h : inherit) {
      inheritable =
          inheritable && SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
    if (inheritable) {
      PROCESS_INFORMATION pi{};
      const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
      ok = CreateProcessW(app.c_str(), cmd.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                          &si.StartupInfo, &pi);
      startError = GetLastError();
      SetErrorMode(oldMode);
      started.process.reset(pi.hProcess);
      started.thread.reset(pi.hThread);
    } else {
      startError = GetLastError();
    }
    // Closed while still under the lock: no later child can inherit them.
    nul.reset();
    outW.reset();
    errW.reset();
    // Assigned under the lock too, so the program's end never misses it. A
    // system that refuses (an outer job without nesting) still runs it.
    if (ok && job) AssignProcessToJobObject(job, started.process.get());
  }
  if (!ok) {
    return fail("no se pudo iniciar " + program + " (error " + std::to_string(startError) + ")");
  }
  // Set while it is still suspended, so FFmpeg never runs at another priority
  // (Wine ignores the creation flag of the class; the call it honours).
  if (childPriority() == ChildPriority::BelowNormal) {
    SetPriorityClass(started.process.get(), BELOW_NORMAL_PRIORITY_CLASS);
  }
  if (ResumeThread(started.thread.get()) == static_cast<DWORD>(-1)) {
    startError = GetLastError();
    TerminateProcess(started.process.get(), 1);
    WaitForSingleObject(started.process.get(), INFINITE);
    return fail("no se pudo iniciar " + program + " (error " + std::to_string(startError) + ")");
  }
  started.thread.reset();
  return std::make_unique<WindowsChild>(std::move(started.process), std::move(outR),
                                        std::move(errR), std::move(events));
}

void endAllChildren(std::chrono::milliseconds bound) {
  {
    std::lock_guard lock(spawnMutex());
    childrenEnded = true;
  }
  const HANDLE job = childJob();
  if (!job) return;
  TerminateJobObject(job, 1);
  // Their files can be removed only once they are gone.
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(bound.count());
  for (;;) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
    if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info,
                                   nullptr) ||
        info.ActiveProcesses == 0 || GetTickCount64() >= deadline) {
      return;
    }
    Sleep(10);
  }
}

}  // namespace sonarelo
