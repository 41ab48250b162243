// The in-order hand-out of a batch: the unbuffered queue, the wait group and
// the pool built on them; the largest-first order of a batch.
#include "engine/run/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/run/handoff.h"

namespace {

// The taker thread alone touches taken and backlog until the join, so neither needs a lock; only
// the count of finished puts is shared while both run.
TEST(HandOff, PutReturnsOnlyOnceTakenSoNothingWaitsInABacklog) {
  sonarelo::HandOff<int> queue;
  std::atomic<int> putsDone{0};
  std::vector<int> taken;
  bool backlog = false;
  std::thread taker([&] {
    while (auto v = queue.Take()) {
      // Every put that has returned was taken: at most the one just taken.
      if (putsDone.load() > static_cast<int>(taken.size()) + 1) backlog = true;
      // Stored after the check above, which is why that check allows one more: on the third take
      // the size is still 2 and three puts may have returned.
      taken.push_back(*v);
      std::this_thread::yield();
    }
  });
  for (int i = 0; i < 200; ++i) {
    EXPECT_TRUE(queue.Put(i));
    ++putsDone;
  }
  // Closing makes Take return empty, which ends the taker's loop; without it the join would wait
  // forever.
  queue.Close();
  taker.join();
  EXPECT_FALSE(backlog);
  ASSERT_EQ(taken.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(taken[i], i);
  EXPECT_FALSE(queue.Put(1)) << "a closed queue takes nothing";
}

TEST(HandOutInOrder, EveryItemOnceNoMoreInHandThanWorkers) {
  for (const auto& [items, workers] : {std::pair{0, 3}, {1, 4}, {10, 1}, {37, 3}, {8, 4}}) {
    std::mutex mu;
    std::vector<size_t> seen;
    std::atomic<int> inHand{0}, most{0};
    sonarelo::HandOutInOrder(static_cast<size_t>(items), workers, [&](size_t i) {
      const int now = ++inHand;
      // Raises the highest count seen to now. A failed exchange reloads m, so the loop also ends
      // when another worker has stored a count at least as high.
      for (int m = most.load(); now > m && !most.compare_exchange_weak(m, now);) {
      }
      // Holds the item for a moment so that workers overlap and an excess would show in the count.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      {
        std::lock_guard lock(mu);
        seen.push_back(i);
      }
      --inHand;
    });
    EXPECT_LE(most.load(), workers);
    ASSERT_EQ(seen.size(), static_cast<size_t>(items));
    if (workers == 1) {
      for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], i) << "one worker keeps order";
    }
    // Several workers may finish out of order; sorted, the list must be 0, 1, 2 and so on, which
    // exposes a missing or repeated item.
    std::sort(seen.begin(), seen.end());
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], i);
  }
}

// In the last case size alone gives 2, 0, 3, 1. Group 1 owns the last two places and fills them in
// list order, so item 1 goes before the larger item 3.
TEST(LargestFirst, LargestFirstTiesAndGroupsInListOrder) {
  struct Case {
    const char* what;
    std::vector<std::uint64_t> sizes;
    std::vector<size_t> group;
    std::vector<size_t> order;
  };
  const Case cases[] = {
      {"nothing", {}, {}, {}},
      {"largest first", {1, 5, 3}, {0, 1, 2}, {1, 2, 0}},
      {"equal sizes keep list order", {2, 2, 1, 2}, {0, 1, 2, 3}, {0, 1, 3, 2}},
      // By size alone: 1, 3, 2, 0. Group 0 holds places 1 and 4, group 2
      // places 2 and 3; each fills them in list order.
      {"a group keeps its list order", {1, 9, 5, 7}, {0, 0, 2, 2}, {0, 2, 3, 1}},
      {"one group is the list", {1, 3, 2}, {0, 0, 0}, {0, 1, 2}},
      {"a large last member waits for its group", {4, 1, 8, 2}, {0, 1, 2, 1}, {2, 0, 1, 3}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sonarelo::LargestFirst(c.sizes, c.group), c.order) << c.what;
  }
}

// The half is rounded down and then kept within bounds: 7 gives 3, 1 is raised from 0 to 1, and 16
// is cut from 8 to 4.
TEST(WorkerCount, HalfTheLogicalProcessorsFromOneToFour) {
  const std::map<int, int> cases = {{1, 1}, {2, 1}, {3, 1}, {4, 2},  {5, 2},
                                    {6, 3}, {7, 3}, {8, 4}, {16, 4}, {64, 4}};
  for (const auto& [logical, workers] : cases) {
    EXPECT_EQ(sonarelo::workerCount(logical), workers) << logical << " logical processors";
  }
}

}  // namespace
