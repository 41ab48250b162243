#pragma once
// One leveling run over a list of files, as both front ends run it: files on
// several workers at once, the largest first; files that would write one
// output one after another, in list order; one run book; and a stop that
// ends the run at once.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/ffmpeg/stop_signal.h"
#include "engine/level/destination.h"
#include "engine/level/run_book.h"

namespace sonarelo {

class LevelingRun {
 public:
  LevelingRun(std::vector<std::string> sources, const Destination& destination);

  // Hands each file's index to levelOne on `workers` threads, in the run's
  // order, and returns once every file handed out has been done. The threads
  // answer to the run's stop (StopSignal). After a stop, the files not yet
  // handed out are skipped.
  void execute(int workers, const std::function<void(std::size_t)>& levelOne);

  // For levelOne, before it writes file i's output: waits until the earlier
  // files of the list with the same output are done. False when the run was
  // stopped meanwhile: i is not to be leveled.
  [[nodiscard]] bool waitForTurn(std::size_t i);

  RunBook& book() { return book_; }

  // Stops handing out files and kills the FFmpeg children of the files
  // being measured or leveled (their runs end with ErrorKind::Stopped). Any
  // thread.
  void stop();
  [[nodiscard]] bool stopped() const { return signal_.stopped(); }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  std::vector<std::string> sources_;
  RunBook book_;
  StopSignal signal_;
  std::vector<std::size_t> order_;     // the order in which files are handed out
  std::vector<std::size_t> previous_;  // the earlier file with the same output, or kNone
  std::mutex mu_;
  std::condition_variable turn_;
  std::vector<bool> done_;
};

}  // namespace sonarelo
