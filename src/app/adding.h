#pragma once
// Adding files to the list: dropped, chosen, named on the command line or
// handed over by a later start. GUI thread only.
#include <string>
#include <vector>

// Adds the media files that paths stand for, skipping those already listed
// (compared after lower-casing), and starts measuring them in the background.
void addFiles(const std::vector<std::string>& paths);
// Paths a later start of the program handed over. They join one gathered
// batch, which addHandedOverPaths adds (from the message loop, after the
// hand-overs queued with them) once the window is free: while it is busy with
// anything (occupied()) they wait, and all of them together go through one
// addFiles, so they show at most one message box.
void handOverPaths(const std::vector<std::string>& paths);
// Adds the gathered paths, if any, when the window is free; else nothing.
void addHandedOverPaths();
