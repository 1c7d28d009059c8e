#include "base/work_pool.h"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <mutex>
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

// The CPUs this process may run on, as its affinity mask (which taskset, cgroup cpusets and
// containers narrow) had them when first asked, in increasing order; empty when the mask cannot
// be read. Read once.
struct CpuMask {
  std::vector<int> cpus;
  size_t setBytes = 0;  // CPU_ALLOC_SIZE of a set that holds every one of them
};

CpuMask readCpuMask() {
  CpuMask mask;
  // The mask may be larger than the default cpu_set_t on machines with more than 1024 CPUs.
  for (size_t cpus = CPU_SETSIZE; cpus <= (size_t{1} << 20); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) return mask;
    const size_t bytes = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(bytes, set);
    const int rc = sched_getaffinity(0, bytes, set);
    const int err = errno;
    if (rc == 0) {
      for (size_t cpu = 0; cpu < bytes * 8; ++cpu) {
        if (CPU_ISSET_S(cpu, bytes, set)) mask.cpus.push_back(static_cast<int>(cpu));
      }
      mask.setBytes = bytes;
    }
    CPU_FREE(set);
    if (rc == 0 || err != EINVAL) return mask;
  }
  return mask;
}

const CpuMask& processCpus() {
  // Never destroyed, like the crew: its threads may still be starting one another at exit.
  static const CpuMask* mask = new CpuMask(readCpuMask());
  return *mask;
}

// The worker threads, started as runs first need them and kept for the rest of the process, so
// that a run of many short phases (a walk a level at a time) does not pay for starting threads and
// mapping their stacks in each. One run has the crew at a time; a run that finds it busy (one
// started from inside an item, or from another thread) does its items on its own thread.
//
// Threads are started one from another: the caller of a run starts the first ones, and each new
// thread starts more before it joins, two at most being started at any moment, while the crew has
// fewer than its runs have asked for, each created outside the crew's lock so that the starts
// overlap. Starting a thread takes some tens of microseconds; the caller would otherwise start
// them all before its own part of the work, with the rest of the CPUs waiting. What it takes must
// not change the address space, which waits for the page faults of every busy thread: on the VM
// of doc/performance.md a thread whose stack glibc mapped took up to 6.5 ms to start while the
// others read a large catalogue, and a new thread's first allocation (which maps its heap) as
// long. So the stacks come from one mapping made before the first thread starts, and the list of
// threads has room for all of them from the start.
//
// Threads are not pinned to CPUs: on a busy machine a pinned thread waits behind another
// process while other CPUs idle.
class Crew {
 public:
  static Crew& get() {
    // Never destroyed, since a thread may still be leaving it; when the process exits, its threads
    // are stopped and joined.
    static Crew* crew = [] {
      Crew* c = new Crew;
      std::atexit([] { get().stop(); });
      return c;
    }();
    return *crew;
  }

  // Runs body(0) on the calling thread and body(1), body(2), ... on `initial` crew threads at once
  // and on up to `most` in all as the run asks for more with grow(owner).
  void run(const std::function<void(size_t)>& body, size_t initial, size_t most, const void* owner) {
    std::unique_lock lock(mutex_);
    if (busy_) {
      lock.unlock();
      body(0);
      return;
    }
    busy_ = true;
    body_ = &body;
    owner_ = owner;
    most_ = most;
    joined_ = 0;
    granted_ = wanted_ = initial;
    target_ = std::max(target_, initial);
    startNext(lock);
    lock.unlock();
    wake_.notify_all();
    body(0);
    lock.lock();
    wanted_ = 0;  // the caller's part is done, so the work is all taken: a thread that has not joined yet need not
    done_.wait(lock, [this] { return running_ == 0; });
    body_ = nullptr;
    owner_ = nullptr;
    busy_ = false;
  }

  // One more thread for the current run, if it is `owner`'s and has not had its most yet.
  void grow(const void* owner) {
    {
      std::unique_lock lock(mutex_);
      if (!busy_ || owner == nullptr || owner_ != owner || granted_ >= most_ || stopping_) return;
      ++granted_;
      ++wanted_;
      target_ = std::max(target_, granted_);
      startNext(lock);
    }
    wake_.notify_one();
  }

 private:
  Crew() = default;

  void stop() {
    std::vector<pthread_t> threads;
    {
      std::unique_lock lock(mutex_);
      stopping_ = true;
      // A thread being started joins the list first.
      created_.wait(lock, [this] { return creating_ == 0; });
      threads.swap(threads_);
    }
    wake_.notify_all();
    for (pthread_t thread : threads) pthread_join(thread, nullptr);
  }

  void serve() {
    std::unique_lock lock(mutex_);
    --starting_;
    startNext(lock);
    for (;;) {
      wake_.wait(lock, [this] { return wanted_ > 0 || stopping_; });
      if (stopping_) return;
      --wanted_;
      ++running_;
      const std::function<void(size_t)>& body = *body_;
      const size_t slot = ++joined_;
      lock.unlock();
      body(slot);
      lock.lock();
      if (--running_ == 0) done_.notify_all();
    }
  }

  static void* threadMain(void*) {
    get().serve();
    return nullptr;
  }

  // More threads, while fewer than kStartingAtOnce are being started and the crew has fewer than
  // asked for; a thread that cannot be started ends the chain and the crew stays as large as it is
  // (the runs do with fewer threads, or the caller's alone). With the mutex held by `lock`, which
  // is let go while each thread is created, so that threads already started start theirs at the
  // same time.
  void startNext(std::unique_lock<std::mutex>& lock) {
    while (starting_ < kStartingAtOnce && !stopping_ && threads_.size() + creating_ < target_) {
      if (!startThread(lock)) {
        target_ = threads_.size() + creating_;
        return;
      }
    }
  }

  // A stack for the next thread, its lowest page made inaccessible so that an overflow faults;
  // stacks are mapped up to sixteen at a time (no more than the CPUs leave threads for) and never
  // unmapped. Nothing when none can be mapped, and glibc then maps the thread's own. With the
  // mutex held.
  std::byte* nextStack() {
    if (stacksLeft_ == 0) {
      const size_t most = std::max<size_t>(processCpus().cpus.size(), 2) - 1;
      const size_t count = std::clamp<size_t>(most - std::min(most, threads_.size()), 1, 16);
      void* mapped = ::mmap(nullptr, count * kWorkerStackBytes, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
      if (mapped == MAP_FAILED) return nullptr;
      stacks_ = static_cast<std::byte*>(mapped);
      for (size_t i = 0; i < count; ++i) {
        if (::mprotect(stacks_ + i * kWorkerStackBytes, guardBytes(), PROT_NONE) != 0) {
          ::munmap(mapped, count * kWorkerStackBytes);
          return nullptr;
        }
      }
      stacksLeft_ = count;
    }
    --stacksLeft_;
    return std::exchange(stacks_, stacks_ + kWorkerStackBytes);
  }

  static size_t guardBytes() {
    static const size_t page = static_cast<size_t>(std::max(::sysconf(_SC_PAGESIZE), 4096L));
    return page;
  }

  // With the mutex held by `lock`, which is let go while the thread is created.
  bool startThread(std::unique_lock<std::mutex>& lock) {
    try {
      // Room for a thread a CPU, before the thread exists, so that keeping it cannot fail.
      threads_.reserve(std::max(threads_.size() + creating_ + 1, processCpus().cpus.size()));
    } catch (const std::bad_alloc&) {
      return false;
    }
    std::byte* stack = nextStack();
    ++starting_;
    ++creating_;
    lock.unlock();
    pthread_t thread;
    pthread_attr_t attr;
    bool ok = pthread_attr_init(&attr) == 0;
    if (ok) {
      ok = stack != nullptr ? pthread_attr_setstack(&attr, stack + guardBytes(), kWorkerStackBytes - guardBytes()) == 0
                            : pthread_attr_setstacksize(&attr, kWorkerStackBytes) == 0;
      ok = ok && pthread_create(&thread, &attr, threadMain, nullptr) == 0;
      pthread_attr_destroy(&attr);
    }
    lock.lock();
    --creating_;
    if (ok) {
      threads_.push_back(thread);
    } else {
      --starting_;
    }
    if (creating_ == 0) created_.notify_all();
    return ok;
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::condition_variable created_;  // creating_ fell to 0
  bool busy_ = false;
  bool stopping_ = false;
  std::vector<pthread_t> threads_;
  std::byte* stacks_ = nullptr;  // the rest of the last mapping of stacks
  size_t stacksLeft_ = 0;
  size_t target_ = 0;      // threads the runs have asked for, at most one a CPU but the caller's
  // Threads started that have not yet joined the crew (and started theirs): two at a time, so
  // that the crew grows two threads for each thread's start.
  static constexpr size_t kStartingAtOnce = 2;
  size_t starting_ = 0;
  size_t creating_ = 0;  // of them, in pthread_create, not yet in threads_
  // The current run: what each thread does, how many more threads it wants, how many have joined
  // it (slot 0 is the caller's) and how many of them are still in it.
  const std::function<void(size_t)>* body_ = nullptr;
  const void* owner_ = nullptr;
  size_t most_ = 0;
  size_t granted_ = 0;  // threads the run has been given, joined or not
  size_t wanted_ = 0;
  size_t joined_ = 0;
  size_t running_ = 0;
};

}  // namespace

size_t availableCpus() { return std::max<size_t>(processCpus().cpus.size(), 1); }

std::optional<ItemFailure> runOrdered(size_t count, const std::function<Result<void>(size_t)>& work) {
  if (count == 0) return std::nullopt;
  const size_t threads = std::min(availableCpus(), count);
  Pool pool{count, &work};
  std::vector<FailureSlot> slots(threads);
  if (threads == 1) {
    drain(pool, slots[0]);
  } else {
    // One thread more to begin with, and each that joins asks for two more while items are left
    // for them: a run whose items are done before a thread has started (a small catalogue's)
    // starts no more.
    Crew::get().run(
        [&](size_t slot) {
          for (int more = 0; slot != 0 && more < 2; ++more) {
            if (pool.next.load(std::memory_order_relaxed) + 1 < pool.count) Crew::get().grow(&pool);
          }
          drain(pool, slots[slot]);
        },
        1, threads - 1, &pool);
  }

  std::optional<ItemFailure> first;
  for (FailureSlot& slot : slots) {
    if (slot && (!first || slot->index < first->index)) first = std::move(slot);
  }
  return first;
}

bool TaskQueue::lighterOrLater(const Queued& a, const Queued& b) {
  if (a.task.weight != b.task.weight) return a.task.weight < b.task.weight;
  return a.order > b.order;
}

void TaskQueue::push(const Task& task) {
  bool grow = false;
  {
    std::lock_guard lock(mutex_);
    std::vector<Queued>& queue = queues_[task.priority];
    queue.push_back(Queued{task, pushed_++});
    std::push_heap(queue.begin(), queue.end(), lighterOrLater);
    ++queued_;
    // A thread more while there are more tasks waiting than threads waiting for them, up to
    // one a CPU: never more threads than there is work for.
    if (queued_ > idle_ + joining_ && workers_ + joining_ < mostWorkers_) {
      ++joining_;
      grow = true;
    }
  }
  wake_.notify_one();
  if (grow) Crew::get().grow(this);
}

bool TaskQueue::take(Task& task) {
  for (std::vector<Queued>& queue : queues_) {
    if (queue.empty()) continue;
    std::pop_heap(queue.begin(), queue.end(), lighterOrLater);
    task = queue.back().task;
    queue.pop_back();
    --queued_;
    return true;
  }
  return false;
}

void TaskQueue::work(const Handler& handle, bool joining) {
  std::unique_lock lock(mutex_);
  if (joining && joining_ > 0) --joining_;
  ++workers_;
  for (;;) {
    Task task;
    if (take(task)) {
      ++running_;
      lock.unlock();
      handle(task, *this);
      lock.lock();
      --running_;
      continue;
    }
    if (running_ == 0) {
      // Nothing is queued and nothing runs that could queue more: the work is done.
      --workers_;
      wake_.notify_all();
      return;
    }
    ++idle_;
    wake_.wait(lock);
    --idle_;
  }
}

void TaskQueue::run(const Handler& handle) {
  const size_t threads = availableCpus();
  if (threads == 1) {
    work(handle, false);
    return;
  }
  size_t initial = 0;
  {
    std::lock_guard lock(mutex_);
    mostWorkers_ = threads;
    // Tasks pushed before the run each want a thread, the caller taking the first; more join as
    // tasks are pushed.
    initial = joining_ = std::min(queued_, threads) - std::min<size_t>(queued_, 1);
  }
  Crew::get().run([&](size_t slot) { work(handle, slot != 0); }, initial, threads - 1, this);
  // Threads asked for but given none (the crew was busy, or could not start one) never join.
  std::lock_guard lock(mutex_);
  joining_ = 0;
  mostWorkers_ = 1;
}

}  // namespace tolvik
