#include "engine/run/keep_awake.h"
#include "engine/testing/keep_awake_count.h"

namespace sonarelo {

// The command line and the engine's tests run here; the window that asks
// runs on Windows only.
KeepAwake::KeepAwake() = default;
KeepAwake::~KeepAwake() = default;

int keepAwakeHeldForTests() {
  return 0;
}

}  // namespace sonarelo
