#include <windows.h>

#include <atomic>

#include "engine/debug_log.h"
#include "engine/run/keep_awake.h"
#include "engine/testing/keep_awake_count.h"

namespace sonarelo {

namespace {
std::atomic<int> heldCount{0};
}  // namespace

KeepAwake::KeepAwake() {
  // The previous state, or 0 when the system refused.
  held_ = SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) != 0;
  if (held_) {
    ++heldCount;
  } else {
    dbg("keep awake refused %d", static_cast<long long>(GetLastError()));
  }
}

KeepAwake::~KeepAwake() {
  if (!held_) return;
  if (SetThreadExecutionState(ES_CONTINUOUS) == 0) {
    dbg("keep awake not let go %d", static_cast<long long>(GetLastError()));
  }
  --heldCount;
}

int keepAwakeHeldForTests() {
  return heldCount.load();
}

}  // namespace sonarelo
