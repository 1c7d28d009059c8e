#include "base/work_pool.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <new>
#include <utility>
#include <vector>

namespace tolvik {

namespace {

// The parser recurses once per nesting level. It takes the first thousand levels on the thread it
// is called on and parses a file that nests deeper again on a thread of its own, whose stack holds
// the whole depth the language allows; a worker needs room for those thousand levels, which in a
// sanitizer build can take a few kilobytes each. The stack is only reserved address space until
// it is touched.
constexpr size_t kWorkerStackBytes = size_t{64} << 20;

struct Pool {
  size_t count;
  const std::function<Result<void>(size_t)>* work;
  // The one value the threads share: the next item to hand out. A failure moves it to the end.
  std::atomic<size_t> next{0};
};

// Each thread's own slot: the failure of the lowest index it ran that failed.
using FailureSlot = std::optional<ItemFailure>;

std::optional<Error> runItem(const std::function<Result<void>(size_t)>& work, size_t i) {
  try {
    Result<void> done = work(i);
    if (done) return std::nullopt;
    return std::move(done.error());
  } catch (const std::bad_alloc&) {
    return Error("out of memory");  // short enough to need no allocation of its own
  } catch (const std::exception& e) {
    try {
      return Error(e.what());
    } catch (...) {
      return Error("out of memory");
    }
  }
}

void drain(Pool& pool, FailureSlot& slot) {
  for (;;) {
    const size_t i = pool.next.fetch_add(1, std::memory_order_relaxed);
    if (i >= pool.count) return;
    std::optional<Error> failure = runItem(*pool.work, i);
    if (!failure) continue;
    // Every item before i has been handed out already and runs to its end; none after it matters
    // any more, since the caller gets the first failure in index order.
    pool.next.store(pool.count, std::memory_order_relaxed);
    if (!slot || i < slot->index) slot.emplace(ItemFailure{i, std::move(*failure)});
  }
}

struct ThreadArgs {
  Pool* pool;
  FailureSlot* slot;
};

void* threadMain(void* arg) {
  const ThreadArgs& a = *static_cast<ThreadArgs*>(arg);
  drain(*a.pool, *a.slot);
  return nullptr;
}

bool startThread(pthread_t& thread, ThreadArgs& args) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  bool ok = pthread_attr_setstacksize(&attr, kWorkerStackBytes) == 0;
  ok = ok && pthread_create(&thread, &attr, threadMain, &args) == 0;
  pthread_attr_destroy(&attr);
  return ok;
}

}  // namespace

size_t availableCpus() {
  // The mask may be larger than the default cpu_set_t on machines with more than 1024 CPUs.
  for (size_t cpus = CPU_SETSIZE; cpus <= (size_t{1} << 20); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) return 1;
    const size_t bytes = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(bytes, set);
    const int rc = sched_getaffinity(0, bytes, set);
    const int n = rc == 0 ? CPU_COUNT_S(bytes, set) : 0;
    const int err = errno;
    CPU_FREE(set);
    if (rc == 0) return n > 0 ? static_cast<size_t>(n) : 1;
    if (err != EINVAL) return 1;
  }
  return 1;
}

std::optional<ItemFailure> runOrdered(size_t count, const std::function<Result<void>(size_t)>& work) {
  if (count == 0) return std::nullopt;
  const size_t threads = std::min(availableCpus(), count);
  Pool pool{count, &work};
  // Reserved before any thread starts, so that starting one never moves another's slot.
  std::vector<FailureSlot> slots(threads);
  std::vector<ThreadArgs> args(threads);
  std::vector<pthread_t> started;
  started.reserve(threads);
  for (size_t t = 1; t < threads; ++t) {
    args[t] = ThreadArgs{&pool, &slots[t]};
    pthread_t thread;
    if (!startThread(thread, args[t])) break;  // go on with the threads there are
    started.push_back(thread);
  }
  drain(pool, slots[0]);
  for (pthread_t thread : started) pthread_join(thread, nullptr);

  std::optional<ItemFailure> first;
  for (FailureSlot& slot : slots) {
    if (slot && (!first || slot->index < first->index)) first = std::move(slot);
  }
  return first;
}

}  // namespace tolvik
