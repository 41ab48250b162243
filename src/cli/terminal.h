#pragma once
// What differs between the systems for a console program: whether a stream
// is a terminal, the console's text encoding, and Ctrl-C. One file per OS.
#include <functional>
#include <string>

namespace sonarelo::cli {

bool stdinIsTerminal();
bool stderrIsTerminal();

// Makes the console show UTF-8 (Windows); nothing elsewhere.
void prepareConsole();

// From now on Ctrl-C (and SIGTERM) runs handler once, on a thread of its own;
// the handler ends the process. Call before any other thread starts: on POSIX
// the signals are blocked in every thread (and in every FFmpeg child, which
// therefore leaves the interruption to us) and taken by one waiting thread.
void onInterrupt(std::function<void()> handler);

// One line typed by the user on standard input; empty at end of input.
std::string readAnswer();

}  // namespace sonarelo::cli
