#include "engine/ffmpeg/runner.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <optional>
#include <thread>

#include "engine/debug_log.h"
#include "engine/ffmpeg/child_process.h"
#include "engine/ffmpeg/native_path.h"
#include "engine/ffmpeg/stop_signal.h"
#include "engine/files/fsys.h"
#include "engine/files/winpath.h"
#include "engine/testing/runner_timings.h"

namespace sonarelo {

const std::chrono::seconds stallTimeout{120};

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kTickPeriod{5000};
constexpr milliseconds kDrainBound{5000};
constexpr milliseconds kStoppedDrainBound{100};

std::atomic<long long> stallOverride{0}, tickOverride{0}, drainOverride{0};

milliseconds current(const std::atomic<long long>& o, milliseconds fallback) {
  const long long v = o.load();
  return v > 0 ? milliseconds(v) : fallback;
}

// Tells the waiter when both pipe readers have reached the end of their streams.
struct DrainLatch {
  std::mutex mu;
  std::condition_variable cv;
  int open = 2;

  void done() {
    std::lock_guard lock(mu);
    --open;
    cv.notify_all();
  }
  bool waitFor(milliseconds bound) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, bound, [&] { return open == 0; });
  }
  void waitAll() {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return open == 0; });
  }
};

}  // namespace

std::string findFFmpegIn(const std::string& dir) {
  for (const char* name : {"ffmpeg.exe", "ffmpeg"}) {
    const std::string candidate = winpath::join(dir, name);
    const fsys::Info info = fsys::stat(candidate);
    if (info.ok && !info.isDir) return candidate;
  }
  return {};
}

FFmpegLocation locateFFmpeg() {
  if (const std::string exe = fsys::executablePath(); !exe.empty()) {
    if (std::string found = findFFmpegIn(winpath::dir(exe)); !found.empty()) {
      return {std::move(found), true};
    }
  }
  return {"ffmpeg", false};
}

size_t watchWriter::Write(const char* data, size_t n) {
  std::lock_guard lock(mu);
  last = Clock::now();
  if (keep) buf.append(data, n);
  return n;
}

Clock::duration watchWriter::idle() {
  std::lock_guard lock(mu);
  return Clock::now() - last;
}

void setRunnerTimingsForTests(milliseconds stall, milliseconds tick, milliseconds drain) {
  stallOverride = stall.count();
  tickOverride = tick.count();
  drainOverride = drain.count();
}

RunResult run(const std::string& ffmpeg, const std::vector<std::string>& args) {
  dbg("run %s %v", ffmpeg, args);
  // The end's line says how FFmpeg ended and how much it said, once it ran.
  struct LogEnd {
    int status = 0;
    std::optional<size_t> logBytes;  // told once FFmpeg ran to its end
    ~LogEnd() {
      if (logBytes) {
        dbg("run end: status %d, %d bytes of log", status, *logBytes);
      } else {
        dbg("run end");
      }
    }
  } logEnd;

  std::vector<std::string> full = {"-nostdin", "-progress", "pipe:1", "-stats_period", "2"};
  full.insert(full.end(), args.begin(), args.end());

  const milliseconds stall = current(stallOverride, stallTimeout);
  const milliseconds tick = current(tickOverride, kTickPeriod);
  const milliseconds drain = current(drainOverride, kDrainBound);

  const Clock::time_point start = Clock::now();
  watchWriter errW(true, start);
  watchWriter outW(false, start);

  StopSignal* const signal = StopSignal::current();
  const auto stoppedResult = [] { return RunResult{"", fail("detenido", ErrorKind::Stopped)}; };
  if (signal && signal->stopped()) return stoppedResult();

  Result<std::unique_ptr<ChildProcess>> started = ChildProcess::Start(nativePath(ffmpeg), full);
  if (!started) return {"", std::unexpected(std::move(started).error())};
  const std::unique_ptr<ChildProcess>& child = *started;
  // A stop of the run kills the child; a failed kill means it has just exited.
  const StopSignal::Watch watch([&child] { (void)child->Kill(); });

  DrainLatch latch;
  auto pump = [&](ChildProcess::Stream s, watchWriter& w) {
    return std::thread([&, s] {
      char chunk[16384];
      while (const size_t n = child->Read(s, chunk, sizeof chunk)) w.Write(chunk, n);
      latch.done();
    });
  };
  std::thread errReader = pump(ChildProcess::Stream::Err, errW);
  std::thread outReader = pump(ChildProcess::Stream::Out, outW);

  // The waiter posts exactly one result into a one-slot queue and never
  // waits for anyone to take it.
  std::promise<Result<void>> slot;
  std::future<Result<void>> result = slot.get_future();
  std::thread waiter([&] {
    const int status = child->Wait();
    logEnd.status = status;
    // A stopped run wants no log: its readers are not waited for long (under
    // Wine a killed child's pipes can stay open for seconds).
    const bool stopped = signal && signal->stopped();
    const bool drained = latch.waitFor(stopped ? std::min(drain, kStoppedDrainBound) : drain);
    if (!drained) child->CancelReads();
    latch.waitAll();
    errReader.join();
    outReader.join();
    Result<void> outcome;
    if (status != 0) {
      outcome = fail("FFmpeg terminó con el código " + std::to_string(status));
    } else if (!drained) {
      outcome = fail("FFmpeg dejó abiertas sus salidas al terminar");
    }
    slot.set_value(std::move(outcome));
  });

  Clock::time_point nextTick = start + tick;
  for (;;) {
    if (result.wait_until(nextTick) == std::future_status::ready) {
      Result<void> outcome = result.get();
      waiter.join();
      if (!outcome && signal && signal->stopped()) return stoppedResult();
      std::lock_guard lock(errW.mu);
      logEnd.logBytes = errW.buf.size();
      return {std::move(errW.buf), std::move(outcome)};
    }
    nextTick += tick;
    if (errW.idle() > stall && outW.idle() > stall) {
      child->Kill();  // a failed kill means it has just exited by itself
      (void)result.get();
      waiter.join();
      return {"", fail("FFmpeg se trabó (no avanzó en 2 minutos)", ErrorKind::Stalled)};
    }
  }
}

RunResult runRetryingStall(const std::string& ffmpeg, const std::vector<std::string>& args) {
  RunResult r = run(ffmpeg, args);
  if (failedWith(r.outcome, ErrorKind::Stalled)) r = run(ffmpeg, args);
  return r;
}

}  // namespace sonarelo
