#pragma once
// What differs between the systems for a console program: whether a stream
// is a terminal, the console's text encoding, and Ctrl-C. One file per OS.
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace sonarelo::cli {

bool stdinIsTerminal();
bool stderrIsTerminal();

// True when the terminal on standard error is sure to read escape sequences
// ("\x1b[K"): a POSIX terminal's; never a Windows console.
bool stderrReadsEscapes();

// Writes text (UTF-8) to stream: to a Windows console as UTF-16, whatever its
// code page (which is left as the user had it); to a file or pipe as the UTF-8
// bytes themselves.
void writeText(std::FILE* stream, std::string_view text);

// From now on Ctrl-C (and SIGTERM) runs handler once, on a thread of its own;
// the handler ends the process. Call before any other thread starts: on POSIX
// the signals are blocked in every thread (and in every FFmpeg child, which
// therefore leaves the interruption to us) and taken by one waiting thread.
void onInterrupt(std::function<void()> handler);

// One line typed by the user on standard input; empty at end of input.
std::string readAnswer();

}  // namespace sonarelo::cli
