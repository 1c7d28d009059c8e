#pragma once

#include <cstddef>
#include <functional>
#include <optional>

#include "base/error.h"

// Ordered work on the CPUs the process may run on. Items are handed out one at a time by a shared
// counter; each item's outcome goes into a slot of its own, so the threads share nothing else.
// Which item fails first in index order is independent of timing: when item i fails, every item
// before it is done, and no item after it is begun any more.
namespace tolvik {

// The number of CPUs this process may run on (its affinity mask, which taskset, cgroup cpusets and
// containers narrow), at least 1.
size_t availableCpus();

struct ItemFailure {
  size_t index;
  Error error;
};

// Runs `work(i)` for i = 0, 1, ... count-1 on up to min(availableCpus(), count) threads, the
// calling thread among them, and returns the failure of the lowest failing index, or nothing. An
// item fails by returning an error or by throwing (running out of memory gives "out of memory").
//
// The outcome is the one a run on one thread gives, also when memory, address space or descriptors
// are scarce: a thread that cannot be started is done without; and when an item fails for want of
// them (Error::scarce) while other threads ran beside it, the threads are joined, `forget(j)` gives
// back what every later item j holds, and the items from the failed one on are done again, in
// order, on the calling thread alone: an item that failed only for want of what the other threads
// held does not fail the run.
std::optional<ItemFailure> runOrdered(size_t count, const std::function<Result<void>(size_t)>& work,
                                      const std::function<void(size_t)>& forget = {});

}  // namespace tolvik
