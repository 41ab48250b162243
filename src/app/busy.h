#pragma once
// The busy state of a leveling run. GUI thread only.

// True while a leveling run is active: from its start until its end has been
// handled on the GUI thread. Only setBusy writes it.
extern bool busy;

// Disables (true) or enables (false) the controls that change the list, the
// options or the target volume; the level button reads "DETENER" during a run.
void setBusy(bool b);
