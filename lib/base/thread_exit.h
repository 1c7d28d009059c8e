#pragma once

#include <pthread.h>

namespace tolvik {

// Releases a thread's cached buffer when the thread ends. A thread_local with a destructor would do
// the same, but glibc allocates to register such a destructor on the thread's first use and ends
// the process when it cannot: a run short of memory would abort instead of reporting or falling
// back. A key's slot is kept in the thread itself, and a slot that cannot be had is reported, so the
// caller can keep nothing cached instead.
class ThreadExitRelease {
 public:
  // release(value) runs on each thread that armed the key, as that thread ends.
  explicit ThreadExitRelease(void (*release)(void*)) noexcept : ok_(::pthread_key_create(&key_, release) == 0) {}
  ThreadExitRelease(const ThreadExitRelease&) = delete;
  ThreadExitRelease& operator=(const ThreadExitRelease&) = delete;

  // Has release(value) run when the calling thread ends; false when that cannot be arranged.
  bool arm(void* value) const noexcept { return ok_ && ::pthread_setspecific(key_, value) == 0; }

 private:
  pthread_key_t key_{};
  bool ok_;
};

}  // namespace tolvik
