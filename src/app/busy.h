#pragma once
// The busy state of a leveling run and the chosen output folder. GUI thread only.
#include <string>

// True while a leveling run is active: from its start until its end has been
// handled on the GUI thread. Only setBusy writes it.
extern bool busy;

// The folder chosen for leveled files; empty means a "Nivelados" folder
// beside each original. Only chooseOutDir writes it; never emptied again.
extern std::string outDir;

// Disables (true) or enables (false) the controls that change the list, the
// options or the target volume; the level button reads "DETENER" during a run.
void setBusy(bool b);
