#include "base/thread_exit.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tolvik {
namespace {

// Each thread's value is released once, as that thread ends, and only on the threads that armed it.
TEST(ThreadExitRelease, ReleasesEachArmedThreadsValueWhenItEnds) {
  static std::vector<int> released;  // written by the ending threads, one at a time
  static const ThreadExitRelease release([](void* p) { released.push_back(*static_cast<int*>(p)); });
  int values[] = {1, 2, 3};
  for (int& v : values) {
    std::thread([&v] { ASSERT_TRUE(release.arm(&v)); }).join();
  }
  std::thread([] {}).join();  // a thread that never armed the key releases nothing
  EXPECT_EQ(released, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace tolvik
