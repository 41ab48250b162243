#pragma once
// For tests only: what the window's tests set in place of what the program
// finds out for itself. The program never calls these.
#include <string>

// The FFmpeg program that later measuring batches and leveling runs use, in
// place of the one the start-up located.
void setFFmpegProgramForTests(const std::string& program);

// The processor count that later measuring batches use (0 counts again).
void setLogicalProcessorsForTests(int count);

// The measuring batches started and not yet ended (a test waits for none
// before its process ends, so it never ends while a batch starts FFmpeg).
int analysisBatchesRunningForTests();

// The taskbar requests the leveling runs made so far (GUI thread).
struct TaskbarCalls {
  int progress = 0;      // progress shown
  int lastProgress = -1;  // the position last shown
  int cleared = 0;       // progress taken off at a run's end
};
TaskbarCalls taskbarCallsForTests();
