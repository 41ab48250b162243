#pragma once
// For tests only: a look into a leveling copy (the exact-steps write, or the
// copy of a file at its target) each time it asks whether the run was
// stopped, which it does before each piece it copies and each read of the
// file's tail. The program itself never calls this.
#include <functional>

namespace sonarelo {

// Runs hook on the copying thread each time a copy asks (an empty function
// removes it).
void setStopAskedHookForTests(std::function<void()> hook);

}  // namespace sonarelo
