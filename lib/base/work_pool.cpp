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
#include <span>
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

// The CPUs this process may run on, read once from its affinity mask, which taskset, cgroup
// cpusets and containers narrow: the CPUs in it in order (none if it could not be read), and the
// size every mask is read and set with.
struct Cpus {
  std::vector<int> ids;
  size_t maskWords = 0;  // of unsigned long, as CPU_*_S take a mask
};

Cpus readCpus() {
  Cpus out;
  try {
    // The mask may be larger than the default cpu_set_t on machines with more than 1024 CPUs.
    for (size_t cpus = CPU_SETSIZE; cpus <= (size_t{1} << 20); cpus *= 2) {
      std::vector<unsigned long> mask(CPU_ALLOC_SIZE(cpus) / sizeof(unsigned long), 0);
      auto* set = reinterpret_cast<cpu_set_t*>(mask.data());
      if (sched_getaffinity(0, CPU_ALLOC_SIZE(cpus), set) == 0) {
        out.maskWords = mask.size();
        for (size_t c = 0; c < cpus; ++c) {
          if (CPU_ISSET_S(c, CPU_ALLOC_SIZE(cpus), set)) out.ids.push_back(static_cast<int>(c));
        }
        return out;
      }
      if (errno != EINVAL) break;
    }
  } catch (const std::bad_alloc&) {
  }
  return Cpus();
}

const Cpus& processCpus() {
  static const Cpus cpus = readCpus();
  return cpus;
}

// Moves the calling thread to `cpu` and then gives it back the CPUs it may run on. Left to the
// scheduler, a pass's threads could all begin on the CPU that started them, and stay there while
// another process held the others (doc/performance.md); begun on CPUs of their own, they are
// still free to move. Where a mask cannot be read or set, the thread simply runs where it is.
void beginOn(int cpu) {
  const size_t words = processCpus().maskWords;
  const size_t bytes = words * sizeof(unsigned long);
  std::vector<unsigned long> own(words, 0);
  std::vector<unsigned long> one(words, 0);
  if (sched_getaffinity(0, bytes, reinterpret_cast<cpu_set_t*>(own.data())) != 0) return;
  if (!CPU_ISSET_S(static_cast<size_t>(cpu), bytes, reinterpret_cast<const cpu_set_t*>(own.data()))) return;
  CPU_SET_S(static_cast<size_t>(cpu), bytes, reinterpret_cast<cpu_set_t*>(one.data()));
  if (sched_setaffinity(0, bytes, reinterpret_cast<const cpu_set_t*>(one.data())) != 0) return;
  sched_setaffinity(0, bytes, reinterpret_cast<const cpu_set_t*>(own.data()));
}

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
  std::atomic<size_t> next{0};  // the next item to hand out
  std::atomic<size_t> failed{static_cast<size_t>(-1)};  // the lowest failing index so far
  std::mutex mutex;
  std::optional<ItemFailure> failure;  // its failure
  std::span<const int> places;         // the CPUs the threads start on, one each in turn
  std::atomic<size_t> placed{0};

  void drain() {
    for (;;) {
      const size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count) return;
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
  Pass& pass = *static_cast<Pass*>(arg);
  inRun = true;
  if (!pass.places.empty()) {
    try {
      beginOn(pass.places[pass.placed.fetch_add(1, std::memory_order_relaxed) % pass.places.size()]);
    } catch (const std::bad_alloc&) {
    }
  }
  pass.drain();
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

}  // namespace

size_t availableCpus() { return std::max<size_t>(processCpus().ids.size(), 1); }

std::optional<ItemFailure> runOrdered(size_t count, const Work& work, const std::function<void(size_t)>& forget) {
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
    // The threads begin on the CPUs after the calling thread's, in the mask's order.
    std::vector<int> places;
    try {
      const std::vector<int>& ids = processCpus().ids;
      const auto here = std::find(ids.begin(), ids.end(), sched_getcpu());
      if (here != ids.end()) places.insert(places.end(), here + 1, ids.end());
      places.insert(places.end(), ids.begin(), here);
    } catch (const std::bad_alloc&) {
      places.clear();
    }
    Pass pass{&work, count, {0}, {static_cast<size_t>(-1)}, {}, {}, places, {0}};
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
