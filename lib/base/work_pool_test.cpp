#include "base/work_pool.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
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

// Whatever the timing and the order items are handed out in, the failure reported is the lowest
// failing index, and every item before it has run.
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
      std::optional<ItemFailure> failure = runOrdered(
          c.count,
          [&](size_t i) -> Result<void> {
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

// The CPU mask of each thread that did an item of a run, seen while it worked: each item waits
// for a second thread, so that the run has at least two and a started thread's mask is among them.
Result<std::map<pthread_t, cpu_set_t>> masksWhileWorking() {
  std::mutex mutex;
  std::condition_variable seenMore;
  std::map<pthread_t, cpu_set_t> masks;
  std::optional<ItemFailure> failure = runOrdered(4 * availableCpus(), [&](size_t) -> Result<void> {
    cpu_set_t mine;
    if (pthread_getaffinity_np(pthread_self(), sizeof mine, &mine) != 0) return std::unexpected(Error("getaffinity"));
    std::unique_lock lock(mutex);
    masks[pthread_self()] = mine;
    seenMore.notify_all();
    if (!seenMore.wait_for(lock, std::chrono::seconds(60), [&] { return masks.size() >= 2; })) {
      return std::unexpected(Error("no second thread joined"));
    }
    return {};
  });
  if (failure) return std::unexpected(std::move(failure->error));
  return masks;
}

// The threads of a run may run on every CPU the process may run on: none is kept on one of
// them, which on a busy machine would wait behind another process while other CPUs idle.
TEST(RunOrdered, ThreadsAreNotPinned) {
  if (availableCpus() < 2) GTEST_SKIP() << "one CPU";
  cpu_set_t before;
  ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof before, &before), 0);
  Result<std::map<pthread_t, cpu_set_t>> masks = masksWhileWorking();
  ASSERT_TRUE(masks.has_value()) << masks.error().message();
  for (const auto& [thread, mask] : *masks) EXPECT_TRUE(CPU_EQUAL(&mask, &before));
  cpu_set_t after;
  ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof after, &after), 0);
  EXPECT_TRUE(CPU_EQUAL(&before, &after));
}

// A thread begins on a CPU of its own and then gets back the CPUs the calling thread may run on:
// those of the moment, not those the process had when it first counted its CPUs.
TEST(RunOrdered, ThreadsKeepTheCallersNarrowedCpus) {
  if (availableCpus() < 2) GTEST_SKIP() << "one CPU";  // and the count is taken with every CPU
  cpu_set_t all;
  ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof all, &all), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  int first = 0;
  while (first < CPU_SETSIZE && !CPU_ISSET(first, &all)) ++first;
  CPU_SET(first, &one);
  ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof one, &one), 0);
  Result<std::map<pthread_t, cpu_set_t>> masks = masksWhileWorking();
  ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof all, &all), 0);
  ASSERT_TRUE(masks.has_value()) << masks.error().message();
  for (const auto& [thread, mask] : *masks) EXPECT_TRUE(CPU_EQUAL(&mask, &one));
}

// An item that fails for want of what other items hold while they run beside it (memory,
// descriptors) does not fail the run: it is done again alone, the items after it forgotten and done
// again in order, so the outcome is the one-thread run's. Any other failure is the run's at once,
// also one that would not happen again (an I/O error).
TEST(RunOrdered, AFailureBesideOtherThreadsIsDoneAgainAlone) {
  for (int round = 0; round < 20; ++round) {
    constexpr size_t kCount = 300;
    std::atomic<int> running{0};
    std::vector<int> done(kCount, 0);  // the slot: how often the item's outcome is kept
    std::optional<ItemFailure> failure = runOrdered(
        kCount,
        [&](size_t i) -> Result<void> {
          const bool alone = ++running == 1;
          // Long enough for the other threads to be inside theirs.
          if (i % 50 == 7) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          const bool stillAlone = alone && running == 1;
          --running;
          if (i % 50 == 7 && !stillAlone) return std::unexpected(Error::scarce("crowded"));
          ++done[i];
          return {};
        },
        [&](size_t i) { done[i] = 0; });
    ASSERT_FALSE(failure.has_value()) << failure->index;
    EXPECT_EQ(done, std::vector<int>(kCount, 1));
  }

  std::atomic<bool> first{true};
  std::optional<ItemFailure> once = runOrdered(100, [&](size_t i) -> Result<void> {
    if (i == 30 && first.exchange(false)) return std::unexpected(Error("input/output error"));
    return {};
  });
  ASSERT_TRUE(once.has_value());
  EXPECT_EQ(once->index, 30u);

  // A failure the item meets alone too is the run's, at the same index on one thread and on all.
  std::vector<int> forgotten(100, 0);
  std::optional<ItemFailure> real = runOrdered(
      100, [](size_t i) -> Result<void> { return i >= 60 ? std::unexpected(Error::scarce("bad " + std::to_string(i))) : Result<void>(); },
      [&](size_t i) { ++forgotten[i]; });
  ASSERT_TRUE(real.has_value());
  EXPECT_EQ(real->index, 60u);
  EXPECT_EQ(real->error.message(), "bad 60");
  for (size_t i = 0; i <= 60; ++i) EXPECT_EQ(forgotten[i], 0) << i;
}

}  // namespace
}  // namespace tolvik
