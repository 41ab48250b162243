#pragma once
// A child process with its standard output and standard error piped to us and
// its standard input the null device. One implementation per OS.
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

namespace sonarelo {

class ChildProcess {
 public:
  enum class Stream { Out, Err };

  // Starts program with args, no shell involved. A program without a folder
  // is looked up only in the PATH folders given in full (on Windows only as
  // an .exe or .com), never in the current folder. The child inherits nothing of
  // ours but its own three standard handles, even when several threads start
  // children at the same moment.
  [[nodiscard]] static Result<std::unique_ptr<ChildProcess>> Start(
      const std::string& program, const std::vector<std::string>& args);

  virtual ~ChildProcess() = default;

  // Blocks until bytes arrive; returns their count, or 0 at end of file,
  // on a read error, or once CancelReads was called.
  virtual size_t Read(Stream s, char* buf, size_t cap) = 0;
  // Wakes blocked readers and makes later reads return 0.
  virtual void CancelReads() = 0;
  // Waits for the child to exit and returns its exit status.
  virtual int Wait() = 0;
  // Forced termination; false when it failed (for example, it had already exited).
  virtual bool Kill() = 0;
};

// How eagerly the system runs the children started from now on. A program
// that stays in front of the user (the window) runs its children below normal,
// so a run with one FFmpeg per logical processor leaves the computer
// responsive; one run from a console (the command line) keeps the priority it
// was started with, which its user chose. Set at start-up, before any child.
// (Windows only: elsewhere children keep this process's priority.)
enum class ChildPriority { AsParent, BelowNormal };
void setChildPriority(ChildPriority priority);
ChildPriority childPriority();

// Finds program the way Start does; empty when nothing qualifies.
std::string findProgram(const std::string& program);

// For the program's end: kills every child still running, refuses to start
// new ones, and returns once they have exited (or after bound).
void endAllChildren(std::chrono::milliseconds bound);

}  // namespace sonarelo
