#pragma once

// Internal to lib/fs: repeating a system call that a signal interrupted.

#include <dirent.h>

#include <cerrno>
#include <string>

namespace tolvik::fs::detail {

// Calls `call` until it fails with anything but EINTR or succeeds. For calls that return -1 on
// failure (open, read, write, the stat family).
template <typename Call>
auto retryInterrupted(Call call) {
  for (;;) {
    auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

inline DIR* openDirectory(const std::string& dir) {
  for (;;) {
    DIR* d = ::opendir(dir.c_str());
    if (d != nullptr || errno != EINTR) return d;
  }
}

// The next entry, or null with errno 0 at the end and errno set on failure. glibc leaves the
// stream where it was when the underlying call fails, so an interrupted read is simply repeated.
inline const dirent* nextEntry(DIR* d) {
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(d);
    if (e != nullptr || errno != EINTR) return e;
  }
}

// A directory stream is released whatever closedir returns, and nothing was written through it:
// its failure loses nothing, so it is not reported.
struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace tolvik::fs::detail
