#include "app/analysis.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <thread>

#include "engine/debug_log.h"
#include "engine/numfmt.h"
#include "engine/volume.h"
#include "engine/worker_pool.h"
#include "gui/synchronize.h"

namespace {

int countLogicalProcessors() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    return std::popcount(static_cast<unsigned long long>(process));
  }
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

const int processorsAtStart = countLogicalProcessors();
std::atomic<int> processorsForTests{0};

}  // namespace

int workerCount(int logical) { return std::clamp(logical / 2, 1, 4); }

int logicalProcessors() {
  const int forTests = processorsForTests.load();
  return forTests > 0 ? forTests : processorsAtStart;
}

void setLogicalProcessorsForTests(int count) { processorsForTests.store(count); }

void analyzeOne(const ItemRef& it) {
  const sonarelo::AnalyzeResult r = sonarelo::Analyze(it->Path);
  {
    std::lock_guard lock(listMu);
    if (r.err) {
      it->Current = "\u2014";
      it->Status = "Error: " + sonarelo::messageOf(r.err);
    } else if (r.measure->Silent) {
      it->M = r.measure;
      it->Current = "0";
      it->Status = "Silencio / sin audio";
    } else {
      it->M = r.measure;
      it->Current = sonarelo::formatFixed(sonarelo::lufsToScale(r.measure->I), 0);
      if (!it->Done) it->Status = "Listo para nivelar";
    }
  }
  gui::Synchronize(refreshTable);
}

void analyzeItems(std::vector<ItemRef> batch) {
  sonarelo::dbg("analyze start %d", static_cast<int>(batch.size()));
  std::lock_guard batchLock(batchMu);
  sonarelo::HandOutInOrder(batch.size(), workerCount(logicalProcessors()),
                           [&batch](size_t i) { analyzeOne(batch[i]); });
}

void startAnalysis(std::vector<ItemRef> batch) {
  std::thread(analyzeItems, std::move(batch)).detach();
}
