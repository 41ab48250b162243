#pragma once
// The leveling run behind "NIVELAR TODO": every listed file, several at once
// (as many as the logical processors), on background tasks; "DETENER" stops it.
#include <string>
#include <vector>

#include "app/file_list.h"
#include "engine/status_text.h"

// What a run captures when it starts and uses unchanged to its end.
struct RunSettings {
  std::vector<ItemRef> items;
  double target = 100;
  bool replace = false;
  std::string outDir;  // empty: a "Nivelados" folder beside each original
  bool avoidClipping = true;  // the peak limit's box, as it stood when the run was asked for
  std::string ffmpeg;         // the FFmpeg program the start-up located
};

using sonarelo::leveledStatus;
using sonarelo::summaryText;

// The run itself, on its background task (waits for batchMu first).
void levelItems(RunSettings run);

// "DETENER": the run under way stops handing out files, its FFmpeg children
// die and their temporary files go; the run then ends with its summary.
void stopProcess();
