#pragma once
// Measuring or leveling the files the options name, printing as files finish.
#include "cli/options.h"

namespace sonarelo::cli {

// Runs the command and returns the exit status. Ctrl-C from here on ends the
// process with kExitInterrupted once the finished files are reported.
int runCommand(const Options& options);

// Installs the Ctrl-C handling (before any thread starts).
void installInterruptHandling();

}  // namespace sonarelo::cli
