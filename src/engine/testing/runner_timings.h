#pragma once
// For tests only: the stall watchdog's timings, shortened so that a stall
// shows in a second or two. The program itself never calls this.
#include <chrono>

namespace sonarelo {

// Sets the stall limit, the ticker period and the bound on draining the pipes
// after exit for every later run. Zero restores the program's values.
void setRunnerTimingsForTests(std::chrono::milliseconds stall, std::chrono::milliseconds tick,
                              std::chrono::milliseconds drain);

}  // namespace sonarelo
