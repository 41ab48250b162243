#pragma once
// The leveling run behind "NIVELAR TODO": every listed file, one after
// another, on one background task.
#include <string>
#include <vector>

#include "app/file_list.h"

// What a run captures when it starts and uses unchanged to its end.
struct RunSettings {
  std::vector<ItemRef> items;
  double target = 100;
  bool replace = false;
  std::string outDir;  // empty: a "Nivelados" folder beside each original
};

// Has the GUI thread refresh the table; returns at once.
void refreshRows();

// The status of a leveled file: the target, the suffix when the peak limit
// held it more than half a point below, the whole seconds and where it went.
std::string leveledStatus(double target, double reached, long long seconds, bool replace,
                          const std::string& writtenPath);

// The summary shown when a run ends.
std::string summaryText(int leveled, int failed, bool replace, const std::string& outDir);

// The run itself, on its background task (waits for batchMu first).
void levelItems(RunSettings run);
