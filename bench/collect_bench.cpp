// Runs collect once over the given paths and prints how many media files it
// found and how long it took. bench/collect_bench.sh compares it with find.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/files/media.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PATH...\n", argv[0]);
    return 2;
  }
  const std::vector<std::string> paths(argv + 1, argv + argc);
  const auto start = std::chrono::steady_clock::now();
  const std::vector<std::string> found = sonarelo::collect(paths);
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  std::printf("%zu files in %.1f ms\n", found.size(), took.count());
  return 0;
}
