#pragma once
// The leveling run behind "NIVELAR TODO": every listed file, several at once
// (as many as the logical processors), on background tasks; "DETENER" stops it.
#include <string>
#include <vector>

#include "app/file_list.h"
#include "engine/level/destination.h"
#include "engine/loudness/volume.h"
#include "engine/status_text.h"

// What a run captures when it starts and uses unchanged to its end.
struct RunSettings {
  std::vector<ItemRef> items;
  sonarelo::LevelOptions options;  // the volume and both boxes, as they stood when asked for
  sonarelo::Destination destination;
  std::string ffmpeg;  // the FFmpeg program the start-up located
};

// "NIVELAR TODO": checks, asks before replacing, captures the run's settings,
// shows the busy state and starts levelItems on a background task.
void startProcess();
// The big button's click: startProcess, or stopProcess while a run is going.
void onLevelButton();

// The run itself, on its background task (waits for batchMu first).
void levelItems(RunSettings run);

// "DETENER": the run under way stops handing out files, its FFmpeg children
// die and their temporary files go; the run then ends with its summary.
void stopProcess();
