#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "base/error.h"

// Ordered work on every CPU the process may run on. Items are handed out one at a time in
// increasing order by a shared counter; each item's outcome goes into a slot of its own, so the
// threads share nothing else. Which item fails first in index order is therefore independent of
// timing: when item i fails, every item before it has already been handed out and runs to its end,
// and no item after it is handed out any more.
namespace tolvik {

// The number of CPUs this process may run on (its affinity mask, which taskset, cgroup cpusets and
// containers narrow), at least 1.
size_t availableCpus();

struct ItemFailure {
  size_t index;
  Error error;
};

// Runs `work(i)` for i = 0, 1, ... count-1 on up to min(availableCpus(), count) threads, the
// calling thread being one of them. An item fails by returning an error, or by running out of
// memory ("out of memory"); no exception leaves a thread. Returns the failure of the lowest failing
// index, or nothing when every item succeeded. Items after that index may not have run at all.
// A thread that cannot be started is done without: the others, or at least the calling thread,
// take its share.
std::optional<ItemFailure> runOrdered(size_t count, const std::function<Result<void>(size_t)>& work);

// Work that finds more work as it goes (a walk that meets sub-directories, a listing that meets
// files): tasks are taken by up to availableCpus() threads, the calling thread being one, each
// task may push more, and run() returns when none is queued and none runs. A task of a lower
// priority number is taken before any of a higher one; of one priority, the heaviest first (so
// that the work left at the end is light and the threads finish together), and of equal weight
// in the order pushed. The handler must not throw: a task records its own outcome wherever the
// caller keeps it.
class TaskQueue {
 public:
  static constexpr size_t kPriorities = 3;
  struct Task {
    size_t priority = 0;
    void* target = nullptr;
    size_t index = 0;
    std::uint64_t weight = 0;
  };
  using Handler = std::function<void(const Task&, TaskQueue&)>;

  // May be called before run() and from inside a task. Throws std::bad_alloc when the queue cannot grow.
  void push(const Task& task);
  void run(const Handler& handle);

 private:
  bool take(Task& task);  // with the mutex held
  void work(const Handler& handle, bool joining);

  std::mutex mutex_;
  std::condition_variable wake_;
  struct Queued {
    Task task;
    std::uint64_t order;  // pushed before any of a higher order
  };
  static bool lighterOrLater(const Queued& a, const Queued& b);

  std::array<std::vector<Queued>, kPriorities> queues_;  // heaps, heaviest and earliest on top
  std::uint64_t pushed_ = 0;
  size_t queued_ = 0;
  size_t running_ = 0;      // tasks being handled
  size_t workers_ = 0;      // threads in the run
  size_t idle_ = 0;         // of them, waiting for a task
  size_t joining_ = 0;      // threads asked for that have not joined yet
  size_t mostWorkers_ = 1;  // before and after a run: no thread is asked for
};

}  // namespace tolvik
