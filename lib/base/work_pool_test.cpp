#include "base/work_pool.h"

#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tolvik {
namespace {

TEST(AvailableCpus, AtLeastOne) { EXPECT_GE(availableCpus(), 1u); }

TEST(RunOrdered, EveryItemRunsOnceWhenNoneFails) {
  for (size_t count : {0u, 1u, 2u, 7u, 1000u}) {
    std::vector<int> runs(count, 0);  // one slot per item, written only by its item
    std::optional<ItemFailure> failure = runOrdered(count, [&](size_t i) -> Result<void> {
      ++runs[i];
      return {};
    });
    EXPECT_FALSE(failure.has_value()) << count;
    EXPECT_EQ(runs, std::vector<int>(count, 1)) << count;
  }
}

// Whatever the timing, the failure reported is the lowest failing index, and every item before it
// has run.
TEST(RunOrdered, TheLowestFailingIndexWinsAndEverythingBeforeItRan) {
  struct Case {
    size_t count;
    std::vector<size_t> failing;
    size_t first;
  };
  for (const Case& c : {Case{1, {0}, 0}, Case{10, {9}, 9}, Case{500, {499, 3, 250}, 3},
                        Case{500, {17, 18, 19, 400}, 17}, Case{2000, {1999, 1000}, 1000}}) {
    for (int round = 0; round < 50; ++round) {
      std::vector<char> failing(c.count, 0);
      for (size_t i : c.failing) failing[i] = 1;
      std::vector<char> ran(c.count, 0);
      std::optional<ItemFailure> failure = runOrdered(c.count, [&](size_t i) -> Result<void> {
        ran[i] = 1;
        if (failing[i]) return std::unexpected(Error("item " + std::to_string(i)));
        return {};
      });
      ASSERT_TRUE(failure.has_value());
      EXPECT_EQ(failure->index, c.first);
      EXPECT_EQ(failure->error.message(), "item " + std::to_string(c.first));
      for (size_t i = 0; i < c.first; ++i) ASSERT_TRUE(ran[i]) << i;
    }
  }
}

TEST(RunOrdered, ExceptionsBecomeTheItemsFailure) {
  std::optional<ItemFailure> oom = runOrdered(100, [](size_t i) -> Result<void> {
    if (i == 40 || i == 60) throw std::bad_alloc();
    return {};
  });
  ASSERT_TRUE(oom.has_value());
  EXPECT_EQ(oom->index, 40u);
  EXPECT_EQ(oom->error.message(), "out of memory");

  std::optional<ItemFailure> other = runOrdered(3, [](size_t i) -> Result<void> {
    if (i == 1) throw std::length_error("too long");
    return {};
  });
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(other->index, 1u);
  EXPECT_EQ(other->error.message(), "too long");
}

// The worker threads are kept from one run to the next; a run started inside an item, or on
// another thread while one is going, does its items on its own thread, with the same results.
TEST(RunOrdered, RunsInsideItemsAndOnSeveralThreadsAtOnce) {
  std::vector<std::vector<int>> inner(20, std::vector<int>(30, 0));
  std::optional<ItemFailure> outer = runOrdered(inner.size(), [&](size_t i) -> Result<void> {
    std::optional<ItemFailure> failure = runOrdered(inner[i].size(), [&](size_t j) -> Result<void> {
      ++inner[i][j];
      if (j == 25) return std::unexpected(Error("inner " + std::to_string(i)));
      return {};
    });
    if (!failure || failure->index != 25) return std::unexpected(Error("wrong inner failure"));
    return {};
  });
  EXPECT_FALSE(outer.has_value());
  for (const std::vector<int>& runs : inner) {
    for (size_t j = 0; j <= 25; ++j) ASSERT_EQ(runs[j], 1) << j;
  }

  std::vector<std::vector<int>> runs(4, std::vector<int>(500, 0));
  std::vector<std::thread> callers;
  for (std::vector<int>& mine : runs) {
    callers.emplace_back([&mine] {
      for (int round = 0; round < 10; ++round) {
        runOrdered(mine.size(), [&mine](size_t i) -> Result<void> {
          ++mine[i];
          return {};
        });
      }
    });
  }
  for (std::thread& t : callers) t.join();
  for (const std::vector<int>& mine : runs) EXPECT_EQ(mine, std::vector<int>(500, 10));
}

// The threads of a run may run on every CPU the process may run on: none is kept on one of
// them, which on a busy machine would wait behind another process while other CPUs idle.
TEST(RunOrdered, ThreadsAreNotPinned) {
  if (availableCpus() < 2) GTEST_SKIP() << "one CPU";
  cpu_set_t before;
  ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof before, &before), 0);
  std::mutex mutex;
  std::condition_variable seenMore;
  std::map<pthread_t, cpu_set_t> masks;
  std::optional<ItemFailure> failure = runOrdered(4 * availableCpus(), [&](size_t) -> Result<void> {
    cpu_set_t mine;
    if (pthread_getaffinity_np(pthread_self(), sizeof mine, &mine) != 0) return std::unexpected(Error("getaffinity"));
    std::unique_lock lock(mutex);
    masks[pthread_self()] = mine;
    seenMore.notify_all();
    // Each item waits for a second thread, so that the run has at least two.
    if (!seenMore.wait_for(lock, std::chrono::seconds(60), [&] { return masks.size() >= 2; })) {
      return std::unexpected(Error("no second thread joined"));
    }
    return {};
  });
  ASSERT_FALSE(failure.has_value()) << failure->error.message();
  for (const auto& [thread, mask] : masks) EXPECT_TRUE(CPU_EQUAL(&mask, &before));
  cpu_set_t after;
  ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof after, &after), 0);
  EXPECT_TRUE(CPU_EQUAL(&before, &after));
}

// A tree of tasks, each pushing its children when it runs, at several priorities: every task runs
// exactly once and run() returns only when the last has. Also from inside an ordered run (the crew
// then busy) and from several threads at once.
TEST(TaskQueue, TasksThatPushTasksAllRunOnce) {
  // Node n has children 4n+1 .. 4n+4, below `count`.
  const auto runTree = [](size_t count) {
    std::vector<int> runs(count, 0);
    TaskQueue queue;
    queue.push({0, nullptr, 0});
    queue.run([&](const TaskQueue::Task& task, TaskQueue& q) {
      ++runs[task.index];
      for (size_t child = 4 * task.index + 1; child <= 4 * task.index + 4 && child < count; ++child) {
        q.push({child % TaskQueue::kPriorities, nullptr, child});
      }
    });
    return runs == std::vector<int>(count, 1);
  };
  for (size_t count : {1u, 2u, 5u, 100u, 20000u}) EXPECT_TRUE(runTree(count)) << count;

  std::vector<char> inner(8, 0);
  runOrdered(inner.size(), [&](size_t i) -> Result<void> {
    inner[i] = runTree(3000) ? 1 : 0;
    return {};
  });
  EXPECT_EQ(inner, std::vector<char>(8, 1));

  std::vector<char> fromThreads(4, 0);
  std::vector<std::thread> callers;
  for (char& ok : fromThreads) {
    callers.emplace_back([&ok, &runTree] {
      bool all = true;
      for (int round = 0; round < 10; ++round) all = all && runTree(5000);
      ok = all ? 1 : 0;
    });
  }
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(fromThreads, std::vector<char>(4, 1));

  TaskQueue empty;
  empty.run([](const TaskQueue::Task&, TaskQueue&) { FAIL() << "no task was pushed"; });
}

}  // namespace
}  // namespace tolvik
