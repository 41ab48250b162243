#include "engine/run/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <numeric>
#include <thread>
#include <vector>

#include "engine/files/fsys.h"
#include "engine/run/handoff.h"

namespace sonarelo {

namespace {

const int processorsAtStart = usableProcessors();
std::atomic<int> processorsForTests{0};

}  // namespace

int logicalProcessors() {
  const int forTests = processorsForTests.load();
  return forTests > 0 ? forTests : processorsAtStart;
}

void setLogicalProcessorsForTests(int count) {
  processorsForTests.store(count);
}

void HandOutInOrder(std::size_t count, int workers, const std::function<void(std::size_t)>& work) {
  HandOff<std::size_t> queue;
  WaitGroup group;
  group.Add(workers);
  std::vector<std::thread> pool;
  pool.reserve(static_cast<std::size_t>(workers));
  for (int w = 0; w < workers; ++w) {
    pool.emplace_back([&] {
      while (const std::optional<std::size_t> next = queue.Take()) work(*next);
      group.Done();
    });
  }
  for (std::size_t i = 0; i < count; ++i) queue.Put(i);
  queue.Close();
  group.Wait();
  for (std::thread& t : pool) t.join();
}

std::vector<std::size_t> LargestFirst(const std::vector<std::uint64_t>& sizes,
                                      const std::vector<std::size_t>& group) {
  std::vector<std::size_t> order(sizes.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
  // Each group's members in list order, then its places in the order refilled from them.
  std::map<std::size_t, std::vector<std::size_t>> members;
  for (std::size_t i = 0; i < group.size(); ++i) members[group[i]].push_back(i);
  std::map<std::size_t, std::size_t> used;
  for (std::size_t& slot : order) {
    const std::size_t g = group[slot];
    slot = members[g][used[g]++];
  }
  return order;
}

std::vector<std::size_t> LargestFilesFirst(const std::vector<std::string>& paths,
                                           std::vector<std::size_t> group) {
  std::vector<std::uint64_t> sizes(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) sizes[i] = fsys::fileSize(paths[i]).value_or(0);
  if (group.empty()) {
    group.resize(paths.size());
    std::iota(group.begin(), group.end(), std::size_t{0});
  }
  return LargestFirst(sizes, group);
}

int workerCount(int logical) {
  return std::clamp(logical / 2, 1, 4);
}

}  // namespace sonarelo
