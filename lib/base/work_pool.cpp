#include "base/work_pool.h"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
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

// One pass over the items on several threads.
struct Pass {
  const Work* work;
  size_t count;
  std::atomic<size_t> next;  // the next item to hand out; a failure moves it to the end
  std::mutex mutex;
  std::optional<ItemFailure> failure;  // the lowest failing index so far

  void drain() {
    for (;;) {
      const size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count) return;
      std::optional<Error> error = runItem(*work, i);
      if (!error) continue;
      // Every item before i has been handed out already and runs to its end; none after it matters.
      next.store(count, std::memory_order_relaxed);
      std::lock_guard lock(mutex);
      if (!failure || i < failure->index) failure.emplace(ItemFailure{i, std::move(*error)});
    }
  }
};

// A worker's stack is mapped here, not by the thread library, so that it is unmapped as soon as the
// worker is joined: the library would keep it for later threads, and the address space it holds
// would be missing when the items are done again on the calling thread.
struct Worker {
  pthread_t thread{};
  void* stack = nullptr;
};

// A thread is started only while the address space leaves room for more than its stack: where
// address space is limited (ulimit -v), threads that took the last of it would leave the items none.
constexpr size_t kRoomBytes = size_t{64} << 20;

bool roomForAThread() {
  void* room = ::mmap(nullptr, kStackBytes + kRoomBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (room == MAP_FAILED) return false;
  ::munmap(room, kStackBytes + kRoomBytes);
  return true;
}

bool start(Worker& w, Pass& pass) {
  if (!roomForAThread()) return false;
  const size_t guard = static_cast<size_t>(std::max(::sysconf(_SC_PAGESIZE), 4096L));
  void* stack = ::mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                       -1, 0);
  if (stack == MAP_FAILED) return false;
  pthread_attr_t attr;
  bool ok = ::mprotect(stack, guard, PROT_NONE) == 0 && pthread_attr_init(&attr) == 0;
  if (ok) {
    ok = pthread_attr_setstack(&attr, static_cast<std::byte*>(stack) + guard, kStackBytes - guard) == 0 &&
         pthread_create(
             &w.thread, &attr,
             [](void* p) -> void* {
               inRun = true;
               static_cast<Pass*>(p)->drain();
               return nullptr;
             },
             &pass) == 0;
    pthread_attr_destroy(&attr);
  }
  if (!ok) {
    ::munmap(stack, kStackBytes);
    return false;
  }
  w.stack = stack;
  return true;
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

std::optional<ItemFailure> runOrdered(size_t count, const Work& work, const std::function<void(size_t)>& forget) {
  const size_t threads = inRun ? 1 : std::min(availableCpus(), count);
  struct InRun {
    bool before = std::exchange(inRun, true);
    ~InRun() { inRun = before; }
  } const flag;
  size_t from = 0;
  if (threads > 1) {
    Pass pass{&work, count, {0}, {}, {}};
    std::vector<Worker> workers;
    try {
      workers.resize(threads - 1);
    } catch (const std::bad_alloc&) {
    }
    size_t started = 0;
    while (started < workers.size() && start(workers[started], pass)) ++started;
    pass.drain();
    for (size_t w = 0; w < started; ++w) {
      pthread_join(workers[w].thread, nullptr);
      ::munmap(workers[w].stack, kStackBytes);
    }
    if (!pass.failure) return std::nullopt;
    if (started == 0 || !pass.failure->error.scarce()) return std::move(pass.failure);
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
