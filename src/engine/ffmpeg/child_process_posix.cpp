#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "engine/ffmpeg/child_process.h"
#include "engine/files/fsys.h"

extern char** environ;

namespace sonarelo {

namespace {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

bool makePipe(Fd& r, Fd& w) {
  int fds[2];
  // Close-on-exec on both ends: a child started by another thread at the same
  // moment must not inherit them (posix_spawn's dup2 clears the flag on the
  // copies it makes for its own child).
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  r = Fd(fds[0]);
  w = Fd(fds[1]);
  return true;
}

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

class PosixChild;

// Every running child, so that the program's end can kill them all; and
// whether it has come (no child starts after that).
struct Children {
  std::mutex mu;
  std::set<PosixChild*> live;
  bool ended = false;
};

Children& children() {
  static Children c;
  return c;
}

class PosixChild final : public ChildProcess {
 public:
  PosixChild(pid_t pid, Fd out, Fd err, Fd cancelR, Fd cancelW)
      : pid_(pid),
        out_(std::move(out)),
        err_(std::move(err)),
        cancelR_(std::move(cancelR)),
        cancelW_(std::move(cancelW)) {}

  ~PosixChild() override {
    {
      std::lock_guard lock(children().mu);
      children().live.erase(this);
    }
    // Never leave a zombie behind, whatever the caller did.
    std::lock_guard lock(mu_);
    if (!reaped_) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      reaped_ = true;
    }
  }

  size_t Read(Stream s, char* buf, size_t cap) override {
    const int fd = (s == Stream::Out ? out_ : err_).get();
    for (;;) {
      std::array<pollfd, 2> p{{{fd, POLLIN, 0}, {cancelR_.get(), POLLIN, 0}}};
      const int r = ::poll(p.data(), p.size(), -1);
      if (r < 0) {
        if (errno == EINTR) continue;
        return 0;
      }
      if (p[1].revents) return 0;
      const ssize_t n = ::read(fd, buf, cap);
      if (n < 0 && errno == EINTR) continue;
      return n > 0 ? static_cast<size_t>(n) : 0;
    }
  }

  void CancelReads() override {
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(cancelW_.get(), &c, 1);
  }

  int Wait() override {
    // Wait without reaping, so that Kill can never hit a recycled process id.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
    std::lock_guard lock(mu_);
    int status = 0;
    if (!reaped_) {
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      reaped_ = true;
      exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return exitStatus_;
  }

  bool Kill() override {
    std::lock_guard lock(mu_);
    if (reaped_) return false;
    return ::kill(pid_, SIGKILL) == 0;
  }

  bool exited() {
    std::lock_guard lock(mu_);
    if (reaped_) return true;
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid != 0;
  }

 private:
  pid_t pid_;
  Fd out_, err_, cancelR_, cancelW_;
  std::mutex mu_;
  bool reaped_ = false;
  int exitStatus_ = -1;
};

}  // namespace

std::string findProgram(const std::string& program) {
  if (program.empty()) return {};
  if (program.find('/') != std::string::npos) return isExecutableFile(program) ? program : "";
  const std::string path = fsys::getEnv("PATH");
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const std::string dir = path.substr(start, end - start);
    // Only folders given in full: an empty element means the current folder,
    // and any other relative one depends on it.
    if (dir.starts_with('/')) {
      const std::string candidate = dir + "/" + program;
      if (isExecutableFile(candidate)) return candidate;
    }
    start = end + 1;
  }
  return {};
}

// Children keep this process's priority here: the window that lowers it is a
// Windows program.
void setChildPriority(ChildPriority) {}

ChildPriority childPriority() {
  return ChildPriority::AsParent;
}

Result<std::unique_ptr<ChildProcess>> ChildProcess::Start(const std::string& program,
                                                          const std::vector<std::string>& args) {
  const std::string exe = findProgram(program);
  if (exe.empty()) return fail("no se encontró el programa " + program);

  Fd outR, outW, errR, errW, cancelR, cancelW;
  if (!makePipe(outR, outW) || !makePipe(errR, errW) || !makePipe(cancelR, cancelW)) {
    return fail("no se pudo crear una tubería");
  }

  std::vector<std::string> argvStore;
  argvStore.reserve(args.size() + 1);
  argvStore.push_back(program);
  argvStore.insert(argvStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outW.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, errW.get(), 2);
  // Children get the default SIGPIPE behaviour even if we ignore it.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  std::lock_guard lock(children().mu);
  if (children().ended) {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return fail("el programa está terminando");
  }
  const int rc = ::posix_spawn(&pid, exe.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail(std::string("no se pudo iniciar: ") + std::strerror(rc));

  // Our copies of the write ends go, so end of file arrives when the child's do.
  outW.reset();
  errW.reset();
  auto child = std::make_unique<PosixChild>(pid, std::move(outR), std::move(errR),
                                            std::move(cancelR), std::move(cancelW));
  children().live.insert(child.get());
  return child;
}

void endAllChildren(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    {
      std::lock_guard lock(children().mu);
      children().ended = true;
      bool allGone = true;
      for (PosixChild* c : children().live) {
        c->Kill();
        allGone = allGone && c->exited();
      }
      if (allGone || std::chrono::steady_clock::now() >= deadline) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace sonarelo
