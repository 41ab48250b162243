// gui::Synchronize: closures from any thread run on the GUI thread, in order, none lost.
#include "gui/synchronize.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "support/gui_test.h"

namespace {

TEST(Synchronize, RunsEveryClosureOnTheGuiThreadInEachThreadsOrder) {
  auto window = gui_test::MakeWindow();
  constexpr int kThreads = 4;
  constexpr int kEach = 2000;
  const DWORD guiThread = GetCurrentThreadId();
  std::vector<std::pair<int, int>> ran;  // touched on the GUI thread only
  int elsewhere = 0;
  std::atomic<int> queued{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        gui::Synchronize([&, t, i] {
          if (GetCurrentThreadId() != guiThread) ++elsewhere;
          ran.emplace_back(t, i);
        });
        ++queued;
      }
    });
  }
  // The GUI thread keeps running closures while the threads still queue them.
  EXPECT_TRUE(gui_test::PumpUntil([&] { return ran.size() == size_t{kThreads} * kEach; }));
  for (auto& thread : threads) thread.join();
  gui_test::PumpMessages();
  EXPECT_EQ(queued.load(), kThreads * kEach);
  ASSERT_EQ(ran.size(), size_t{kThreads} * kEach);
  EXPECT_EQ(elsewhere, 0);
  std::vector<int> next(kThreads, 0);
  for (const auto& [thread, sequence] : ran) {
    EXPECT_EQ(sequence, next[thread]) << "thread " << thread;
    next[thread] = sequence + 1;
  }
}

TEST(Synchronize, ClosuresQueuedWithoutAWindowRunOnceOneExists) {
  int ran = 0;
  gui::Synchronize([&] { ++ran; });
  gui_test::PumpMessages();
  EXPECT_EQ(ran, 0) << "no window yet";
  auto window = gui_test::MakeWindow();
  EXPECT_TRUE(gui_test::PumpUntil([&] { return ran == 1; }));
}

TEST(Synchronize, ClosuresOfAClosedWindowRunWithTheNextOne) {
  std::vector<int> ran;
  {
    auto first = gui_test::MakeWindow();
    gui::Synchronize([&] { ran.push_back(1); });
    gui::Synchronize([&] { ran.push_back(2); });
  }  // gone before its wake-up message was handled
  gui_test::PumpMessages();
  EXPECT_TRUE(ran.empty());
  auto second = gui_test::MakeWindow();
  gui::Synchronize([&] { ran.push_back(3); });
  EXPECT_TRUE(gui_test::PumpUntil([&] { return ran.size() == 3; }));
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

// Closures run outside the queue's lock: one may queue the next.
TEST(Synchronize, AClosureMayQueueAnother) {
  auto window = gui_test::MakeWindow();
  int rounds = 0;
  std::function<void()> again = [&] {
    if (++rounds < 50) gui::Synchronize(again);
  };
  gui::Synchronize(again);
  EXPECT_TRUE(gui_test::PumpUntil([&] { return rounds == 50; }));
}

}  // namespace
