#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <thread>

#include "cli/terminal.h"

namespace sonarelo::cli {

bool stdinIsTerminal() {
  return isatty(STDIN_FILENO) == 1;
}
bool stderrIsTerminal() {
  return isatty(STDERR_FILENO) == 1;
}

bool stderrReadsEscapes() {
  return true;
}

void writeText(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

void onInterrupt(std::function<void()> handler) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set, handler = std::move(handler)] {
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    handler();
  }).detach();
}

std::string readAnswer() {
  std::string line;
  std::getline(std::cin, line);
  return line;
}

}  // namespace sonarelo::cli
