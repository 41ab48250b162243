#pragma once
// For tests only: a fault injected into the replacement, at the moment the
// finished file is about to be put in place. The program itself never calls this.
#include <functional>

namespace sonarelo {

// Runs hook just before each finished file is put in place (an empty
// function removes it).
void setBeforePlacementHookForTests(std::function<void()> hook);

}  // namespace sonarelo
