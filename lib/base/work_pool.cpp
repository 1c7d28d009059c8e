#include "base/work_pool.h"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace tolvik {

namespace {

// The parser recurses once per nesting level. It takes the first thousand levels on the thread it
// is called on and parses a file that nests deeper again on a thread of its own, whose stack holds
// the whole depth the language allows; a worker needs room for those thousand levels, some
// hundreds of kilobytes in an optimised build and a few megabytes in a sanitizer build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TOLVIK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TOLVIK_SANITIZED 1
#endif
#endif
#ifdef TOLVIK_SANITIZED
constexpr size_t kStackBytes = size_t{64} << 20;
#else
constexpr size_t kStackBytes = size_t{8} << 20;
#endif

using Work = std::function<Result<void>(size_t)>;

std::optional<Error> runItem(const Work& work, size_t i) {
  try {
    Result<void> done = work(i);
    if (done) return std::nullopt;
    return std::move(done.error());
  } catch (const std::bad_alloc&) {
    return Error::outOfMemory();
  } catch (const std::exception& e) {
    try {
      return Error(e.what());
    } catch (...) {
      return Error::outOfMemory();
    }
  }
}

// Set while a thread does the items of a run: a run started from inside an item does its items on
// that thread rather than start threads of its own.
thread_local bool inRun = false;

bool addressSpaceLimited() {
  static const bool limited = [] {
    rlimit limit{};
    return ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
  }();
  return limited;
}

// One pass over the items on several threads.
struct Pass {
  const Work* work;
  size_t count;
  std::span<const size_t> order;  // the items in the order handed out, if not in index order
  std::atomic<size_t> next{0};    // the place in that order of the next item to hand out
  std::atomic<size_t> failed{static_cast<size_t>(-1)};  // the lowest failing index so far
  std::mutex mutex;
  std::optional<ItemFailure> failure;  // its failure

  void drain() {
    for (;;) {
      const size_t at = next.fetch_add(1, std::memory_order_relaxed);
      if (at >= count) return;
      const size_t i = order.empty() ? at : order[at];
      if (i > failed.load(std::memory_order_relaxed)) continue;  // after a failure: nothing it finds matters
      std::optional<Error> error = runItem(*work, i);
      if (!error) continue;
      std::lock_guard lock(mutex);
      if (!failure || i < failure->index) {
        failure.emplace(ItemFailure{i, std::move(*error)});
        failed.store(i, std::memory_order_relaxed);
      }
    }
  }
};

// The stacks of a pass's threads: one mapping, made before the first thread starts, since a change
// of the address space waits for the page faults of every thread already at work; and unmapped once
// they are joined, since the thread library would keep stacks it had mapped for later threads, and
// the address space they hold would be missing when the items are done again on the calling thread.
class Stacks {
 public:
  // Room for up to `wanted` stacks; fewer, or none, where the address space is limited (ulimit
  // -v) and the stacks would leave the items less than kRoomBytes.
  explicit Stacks(size_t wanted) {
    for (count_ = wanted; count_ > 0; count_ /= 2) {
      const size_t room = limited() ? kRoomBytes : 0;
      void* at = ::mmap(nullptr, count_ * kStackBytes + room, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
      if (at == MAP_FAILED) continue;
      if (room != 0) ::munmap(static_cast<std::byte*>(at) + count_ * kStackBytes, room);
      base_ = static_cast<std::byte*>(at);
      // Each stack's lowest page inaccessible, so that an overflow faults.
      while (usable_ < count_ && ::mprotect(stack(usable_) - guardBytes(), guardBytes(), PROT_NONE) == 0) ++usable_;
      break;
    }
  }
  ~Stacks() {
    if (base_ != nullptr) ::munmap(base_, count_ * kStackBytes);
  }
  Stacks(const Stacks&) = delete;
  Stacks& operator=(const Stacks&) = delete;

  size_t count() const { return usable_; }
  // The usable part of stack i, above its guard page.
  std::byte* stack(size_t i) const { return base_ + i * kStackBytes + guardBytes(); }
  static size_t guardBytes() { return static_cast<size_t>(std::max(::sysconf(_SC_PAGESIZE), 4096L)); }

 private:
  static constexpr size_t kRoomBytes = size_t{64} << 20;
  static bool limited() { return addressSpaceLimited(); }
  std::byte* base_ = nullptr;
  size_t count_ = 0;
  size_t usable_ = 0;  // the stacks before the first whose guard could not be made
};

void* threadMain(void* arg) {
  inRun = true;
  static_cast<Pass*>(arg)->drain();
  return nullptr;
}

// Starts a thread of the pass on stack i; false when it cannot be started, and is done without.
bool startThread(Pass& pass, const Stacks& stacks, size_t i, pthread_t& thread) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  const bool started = pthread_attr_setstack(&attr, stacks.stack(i), kStackBytes - Stacks::guardBytes()) == 0 &&
                       pthread_create(&thread, &attr, threadMain, &pass) == 0;
  pthread_attr_destroy(&attr);
  return started;
}

size_t readCpuCount() {
  // The mask may be larger than the default cpu_set_t on machines with more than 1024 CPUs.
  for (size_t cpus = CPU_SETSIZE; cpus <= (size_t{1} << 20); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) return 1;
    const size_t bytes = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(bytes, set);
    const int rc = sched_getaffinity(0, bytes, set);
    const int err = errno;
    const int count = rc == 0 ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (rc == 0 || err != EINVAL) return std::max(count, 1);
  }
  return 1;
}

}  // namespace

size_t availableCpus() {
  static const size_t cpus = readCpuCount();
  return cpus;
}

std::optional<ItemFailure> runOrdered(size_t count, const Work& work, const std::function<void(size_t)>& forget,
                                      std::span<const size_t> first) {
  const size_t threads = inRun ? 1 : std::min(availableCpus(), count);
  struct InRun {
    bool before = std::exchange(inRun, true);
    ~InRun() { inRun = before; }
  } const flag;
  size_t from = 0;
  if (threads > 1) {
    const Stacks stacks(threads - 1);
    std::vector<pthread_t> started;  // room made first: a thread once started must be joined
    try {
      started.reserve(stacks.count());
    } catch (const std::bad_alloc&) {
    }
    std::vector<size_t> order;
    try {
      // Under a limit of address space the items go out in index order: an item handed out early
      // would run with more room than the run on one thread gives it, and could succeed where that
      // run fails, so that the outcome would change with the CPU count.
      if (!first.empty() && !addressSpaceLimited()) {
        std::vector<char> early(count, 0);
        for (size_t i : first) early[i] = 1;
        order.assign(first.begin(), first.end());
        for (size_t i = 0; i < count; ++i) {
          if (!early[i]) order.push_back(i);
        }
      }
    } catch (const std::bad_alloc&) {
      order.clear();  // index order, then
    }
    Pass pass{&work, count, order, {0}, {static_cast<size_t>(-1)}, {}, {}};
    // The calling thread starts them all before it takes an item: started one by another, two
    // each, the last of them began later (doc/performance.md).
    for (size_t i = 0; i < std::min(started.capacity(), stacks.count()); ++i) {
      pthread_t thread;
      if (startThread(pass, stacks, i, thread)) started.push_back(thread);
    }
    pass.drain();
    for (pthread_t thread : started) pthread_join(thread, nullptr);
    if (!pass.failure) return std::nullopt;
    if (started.empty() || !pass.failure->error.scarce()) return std::move(pass.failure);
    from = pass.failure->index;
    if (forget) {
      for (size_t j = from + 1; j < count; ++j) forget(j);
    }
  }
  for (size_t i = from; i < count; ++i) {
    if (std::optional<Error> error = runItem(work, i)) return ItemFailure{i, std::move(*error)};
  }
  return std::nullopt;
}

}  // namespace tolvik
