#pragma once
// For tests only: how many requests to keep the computer awake the system
// granted and are not let go yet (always 0 where nothing is asked). The
// program itself never calls this.
namespace sonarelo {

int keepAwakeHeldForTests();

}  // namespace sonarelo
