#pragma once

#include <cstddef>
#include <functional>
#include <optional>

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

}  // namespace tolvik
