// tolvik: checks the translation keys used in Go source against the project's locale catalogue.
#include <signal.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/resource.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/path.h"
#include "catalogue.h"
#include "fs/fs.h"
#include "fs/output.h"
#include "report.h"
#include "source_scan.h"
#include "validation.h"

namespace tolvik {
namespace {

// The nearest directory, from the working directory upward, that holds an entry named go.mod.
Result<std::string> findProjectRoot() {
  Result<std::string> cwd = fs::workingDirectory();
  if (!cwd) return cwd;
  std::string dir = *cwd;
  for (;;) {
    Result<bool> marked = fs::exists(path::join(dir, "go.mod"));
    if (!marked) return std::unexpected(std::move(marked.error()));
    if (*marked) return dir;
    std::string up = path::parent(dir);
    if (up == dir) break;
    dir = std::move(up);
  }
  return std::unexpected(Error("could not find go.mod in any parent directory"));
}

// Ends the run for a failed stage: one line on standard error, status 2, no report. One call
// that allocates nothing, since memory may be what ran out.
[[noreturn]] void fail(std::string_view prefix, const Error& error) {
  iovec parts[3] = {
      {const_cast<char*>(prefix.data()), prefix.size()},
      {const_cast<char*>(error.message().data()), error.message().size()},
      {const_cast<char*>("\n"), 1},
  };
  while (::writev(STDERR_FILENO, parts, 3) < 0 && errno == EINTR) {
  }
  std::exit(2);
}

// Runs one stage; memory running out inside it fails the run under that stage's prefix.
template <typename Stage>
auto runStage(std::string_view prefix, Stage&& stage) {
  try {
    return stage();
  } catch (const std::bad_alloc&) {
    fail(prefix, Error::outOfMemory());
  }
}

constexpr std::string_view kRootPrefix = "Error finding project root: ";
constexpr std::string_view kLocalePrefix = "Error loading locale files: ";
constexpr std::string_view kScanPrefix = "Error scanning packages: ";
constexpr std::string_view kValidatePrefix = "Error validating keys: ";
constexpr std::string_view kReportPrefix = "Error writing report: ";

// A reader that goes away ends us by SIGPIPE, whatever disposition or mask our parent left us.
void dieOnBrokenPipe() {
  ::signal(SIGPIPE, SIG_DFL);
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  ::sigprocmask(SIG_UNBLOCK, &pipe, nullptr);
}

// The allocator's settings. The threads each take a file's text and tree, or a locale file's keys,
// free them and take the next. Left to its defaults, the allocator hands blocks of a megabyte or
// more back to the system on every free (by munmap, or by trimming a heap), and grows a heap by
// 128 KiB at a time: every change of the address space stalls the page faults of every thread,
// and every thread pays again in faults for memory it just gave back. So blocks up to 32 MiB come
// from the heaps, a heap is trimmed only past a gigabyte free, and grows by 32 MiB at least (address
// space only, until touched): on the large catalogue a run took about half the time of one with
// the defaults (doc/performance.md).
//
// Where address space is limited, the allocator is instead kept from holding more of it than a run
// on one CPU would, since work that fails for want of memory falls back to one thread
// (runOrdered), which must then have what the run on one CPU has. By default each thread that
// allocates reserves a heap of its own, 64 MiB of address space that stays reserved after the
// thread has ended: the threads share the one heap instead. And a file's text, which the threads
// take and free side by side, would leave the heap in pieces that later stages cannot use for a
// block larger than each: blocks of 64 KiB or more are mapped on their own and unmapped when freed.
void setUpTheAllocator() {
#if defined(__GLIBC__)
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    ::mallopt(M_ARENA_MAX, 1);
    ::mallopt(M_MMAP_THRESHOLD, 64 << 10);
    return;
  }
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
  ::mallopt(M_TOP_PAD, 32 << 20);
#endif
}

int run(int argc, char** argv) {
  dieOnBrokenPipe();
  setUpTheAllocator();
  if (argc < 2) {
    constexpr std::string_view usage = "Usage: tolvik <packages...>\nExample: tolvik ./...\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, usage.data(), usage.size());
    return 2;
  }
  Result<std::string> root = runStage(kRootPrefix, findProjectRoot);
  if (!root) fail(kRootPrefix, root.error());

  Result<KeySet> validKeys =
      runStage(kLocalePrefix, [&] { return loadValidKeys(path::join(*root, std::string(kLocalesDir))); });
  if (!validKeys) fail(kLocalePrefix, validKeys.error());

  // The built-in half of the catalogue: it cannot fail but for memory.
  const KeySet validIntents = runStage(kLocalePrefix, loadValidIntents);

  Result<UsageSequence> usages = runStage(kScanPrefix, [&] {
    const std::vector<std::string> patterns(argv + 1, argv + argc);
    return scanPackages(patterns);
  });
  if (!usages) fail(kScanPrefix, usages.error());

  ValidationResult result = runStage(kValidatePrefix, [&] { return validate(*usages, *validKeys, validIntents); });

  Result<void> written = runStage(kReportPrefix, [&] {
    fs::Output out(STDOUT_FILENO, "/dev/stdout");
    printReport(result, out);
    return out.finish();
  });
  if (!written) fail(kReportPrefix, written.error());
  // Exit here rather than return: tearing down a catalogue of a million keys costs more than the
  // rest of a small run, and the process is ending anyway.
  std::exit(result.MissingKeys.empty() ? 0 : 1);
}

}  // namespace
}  // namespace tolvik

int main(int argc, char** argv) { return tolvik::run(argc, argv); }
