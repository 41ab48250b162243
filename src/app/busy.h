#pragma once
// The busy state of a leveling run, and the window's other waits on the user.
// GUI thread only.
#include <functional>

// True while a leveling run is active: from its start until its end has been
// handled on the GUI thread. Only setBusy writes it.
extern bool busy;

// Disables (true) or enables (false) the controls that change the list, the
// options or the target volume; the level button reads "DETENER" during a run.
void setBusy(bool b);

// What the window does once it is free again (neither busy nor in a modal
// loop), from the message loop: set once, by the window as it is built.
void setOnFree(std::function<void()> then);

// Held while a message box or a dialog of the program is open. Each runs a
// modal loop, in which queued work (paths handed over by later starts) would
// otherwise run nested inside it, and a box inside that one, without end.
class ModalScope {
 public:
  ModalScope();
  ~ModalScope();
  ModalScope(const ModalScope&) = delete;
  ModalScope& operator=(const ModalScope&) = delete;
};

// True while the window is busy with anything: a run, or a message box or a
// dialog open (ModalScope).
bool occupied();
