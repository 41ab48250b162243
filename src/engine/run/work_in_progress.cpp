#include "engine/run/work_in_progress.h"

#include <chrono>
#include <thread>
#include <vector>

#include "engine/ffmpeg/child_process.h"
#include "engine/files/fsys.h"

namespace sonarelo {

namespace {

std::mutex& placementMutex() {
  static std::mutex m;
  return m;
}

struct Partials {
  std::mutex mu;
  std::vector<std::string> paths;
};

Partials& partials() {
  static Partials p;
  return p;
}

}  // namespace

PartialFile::PartialFile(std::string path) : path_(std::move(path)) {
  std::lock_guard lock(partials().mu);
  partials().paths.push_back(path_);
}

PartialFile::~PartialFile() {
  dismiss();
}

void PartialFile::dismiss() {
  if (!registered_) return;
  registered_ = false;
  std::lock_guard lock(partials().mu);
  auto& paths = partials().paths;
  for (auto it = paths.begin(); it != paths.end(); ++it) {
    if (*it == path_) {
      paths.erase(it);
      break;
    }
  }
}

std::unique_lock<std::mutex> placementLock() {
  return std::unique_lock(placementMutex());
}

void endWork() {
  using namespace std::chrono_literals;
  endAllChildren(3s);
  // Kept locked: the process ends with this lock held.
  placementMutex().lock();
  std::vector<std::string> left;
  {
    std::lock_guard lock(partials().mu);
    left = partials().paths;
  }
  // A killed child may hold its file for a moment longer on some systems.
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  for (const std::string& path : left) {
    while (!fsys::removeFile(path) && fsys::stat(path).ok &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
  }
}

}  // namespace sonarelo
