#include "app/analysis.h"

#include <atomic>
#include <thread>

#include "base/numfmt.h"
#include "engine/debug_log.h"
#include "engine/status_text.h"
#include "engine/volume.h"
#include "engine/worker_pool.h"
#include "gui/synchronize.h"

namespace {

const int processorsAtStart = sonarelo::usableProcessors();
std::atomic<int> processorsForTests{0};

}  // namespace

int logicalProcessors() {
  const int forTests = processorsForTests.load();
  return forTests > 0 ? forTests : processorsAtStart;
}

void setLogicalProcessorsForTests(int count) {
  processorsForTests.store(count);
}

void analyzeOne(const ItemRef& it) {
  const sonarelo::AnalyzeResult r = sonarelo::Analyze(it->Path);
  {
    std::lock_guard lock(listMu);
    if (r.err) {
      it->Current = "\u2014";
      it->Status = sonarelo::measuredStatus(r);
    } else if (r.measure->Silent) {
      it->M = r.measure;
      it->Current = "0";
      it->Status = sonarelo::measuredStatus(r);
    } else {
      it->M = r.measure;
      it->Current = sonarelo::formatFixed(sonarelo::lufsToScale(r.measure->I), 0);
      if (!it->Done) it->Status = sonarelo::measuredStatus(r);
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
