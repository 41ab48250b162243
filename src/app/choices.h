#pragma once
// What the list's tool tip, the measuring and a leveling run read of the
// window as it stands: the user's choices, and the FFmpeg the start-up
// located. GUI thread only, but for ffmpegProgram (see there).
#include <string>

#include "engine/level/destination.h"
#include "engine/loudness/volume.h"

// The folder chosen for leveled files; empty means a "Nivelados" folder
// beside each original. Only chooseOutDir writes it; never emptied again.
extern std::string outDir;

// Where a run started now would put the leveled files: in place when the
// replace box is checked, else into outDir, else beside each original.
sonarelo::Destination chosenDestination();

// What leveling a file would be asked now: the slider's volume and the two boxes.
sonarelo::LevelOptions shownLevelOptions();

// The FFmpeg program that startProgram located, for the measuring and the
// leveling ("ffmpeg", for the PATH, until then).
const std::string& ffmpegProgram();
// Set on the GUI thread by the start-up (and by tests), before any task that
// reads it starts.
void useFFmpegProgram(const std::string& program);
