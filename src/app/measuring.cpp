#include "app/measuring.h"

#include <atomic>
#include <thread>

#include "app/choices.h"
#include "app/testing/overrides.h"
#include "base/numfmt.h"
#include "engine/debug_log.h"
#include "engine/loudness/volume.h"
#include "engine/run/keep_awake.h"
#include "engine/run/worker_pool.h"
#include "engine/status_text.h"
#include "engine/store/measure_store.h"

namespace {

std::atomic<int> batchesRunning{0};

}  // namespace

void setLogicalProcessorsForTests(int count) {
  sonarelo::setLogicalProcessorsForTests(count);
}

int analysisBatchesRunningForTests() {
  return batchesRunning.load();
}

void measureOne(const std::string& ffmpeg, const ItemRef& it) {
  const sonarelo::MeasureResult r = sonarelo::measureRemembered(ffmpeg, it->Path);
  std::string status = sonarelo::measuredStatus(r);
  {
    std::lock_guard lock(listMu);
    if (!r) {
      it->Current = "\u2014";
      it->Status = std::move(status);
    } else {
      it->M = *r;
      const bool silent = (*r)->Silent;
      it->Current = silent ? "0" : sonarelo::formatFixed(sonarelo::lufsToScale((*r)->I), 0);
      // A leveled file keeps its outcome; silence is said all the same.
      if (silent || !it->Done) it->Status = std::move(status);
    }
  }
  refreshItemLater(it);
}

void measureItems(const std::string& ffmpeg, std::vector<ItemRef> batch) {
  sonarelo::dbg("measure start %d", static_cast<int>(batch.size()));
  std::lock_guard batchLock(batchMu);
  sonarelo::HandOutInOrder(batch.size(), sonarelo::workerCount(sonarelo::logicalProcessors()),
                           [&](size_t i) { measureOne(ffmpeg, batch[i]); });
  // Once a batch: a library is tens of thousands of files.
  sonarelo::saveMeasureStore();
}

void startMeasuring(std::vector<ItemRef> batch) {
  ++batchesRunning;
  std::thread([ffmpeg = ffmpegProgram(), batch = std::move(batch)]() mutable {
    {
      const sonarelo::KeepAwake awake;  // until the batch has been measured
      measureItems(ffmpeg, std::move(batch));
    }
    --batchesRunning;
  }).detach();
}
