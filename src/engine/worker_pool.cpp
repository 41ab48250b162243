/*
 * Starts the workers, feeds them ascending indices from the calling thread, then closes the queue
 * so that their loops end and the threads can be joined.
 */
#include "engine/worker_pool.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "engine/handoff.h"

namespace sonarelo {

void HandOutInOrder(std::size_t count, int workers, const std::function<void(std::size_t)>& work) {
  HandOff<std::size_t> queue;
  WaitGroup group;
  // Counted before any thread starts, so Done cannot run ahead of it.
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

int workerCount(int logical) {
  return std::clamp(logical / 2, 1, 4);
}

}  // namespace sonarelo
