#pragma once
// True while a leveling run is active: from its start until its end has been
// handled on the GUI thread. GUI thread only.
extern bool busy;
