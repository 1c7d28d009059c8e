#pragma once

// Helpers for end-to-end tests: fixture trees in a fresh temporary directory, and the built binary
// run in them with standard output, standard error and the exit status captured.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#ifndef TOLVIK_BINARY
#error "TOLVIK_BINARY must name the built tolvik binary"
#endif

namespace tolvik::e2e {

// The program under test: the binary this build made, unless the test run names another build of
// the tool (the release or a distribution binary) in TOLVIK_E2E_BINARY, and, for a binary of another
// architecture, an emulator to run it through in TOLVIK_E2E_LAUNCHER (say qemu-aarch64, looked up on
// PATH). The test presets set both; they are settings of this harness, and the tool reads neither.
struct Subject {
  std::string binary;
  std::string launcher;  // empty: the binary runs directly
};

inline const Subject& subject() {
  static const Subject s = [] {
    const char* binary = std::getenv("TOLVIK_E2E_BINARY");
    const char* launcher = std::getenv("TOLVIK_E2E_LAUNCHER");
    return Subject{binary != nullptr && binary[0] != '\0' ? binary : TOLVIK_BINARY,
                   launcher != nullptr ? launcher : ""};
  }();
  return s;
}

// The program under test as the start of a shell command line (single-quoted words).
inline std::string shellCommand() {
  const auto quote = [](const std::string& word) {
    std::string q = "'";
    for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  };
  const Subject& s = subject();
  return s.launcher.empty() ? quote(s.binary) : quote(s.launcher) + " " + quote(s.binary);
}

// A directory tree that lives as long as the object.
class TempTree {
 public:
  TempTree() {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/tolvik-e2e-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // Resolve so that tests comparing paths see the same name the kernel reports.
    char* real = ::realpath(tmpl.c_str(), nullptr);
    root_ = real != nullptr ? real : tmpl;
    std::free(real);
  }
  ~TempTree() {
    // Restore permissions a test may have taken away, then remove everything.
    std::string cmd = "chmod -R u+rwx '" + root_ + "' 2>/dev/null; rm -rf '" + root_ + "'";
    [[maybe_unused]] int rc = std::system(cmd.c_str());
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& rel) const { return rel.empty() ? root_ : root_ + "/" + rel; }

  // Writes a file, creating its parent directories.
  void write(const std::string& rel, const std::string& content) const {
    makeParents(rel);
    std::ofstream f(path(rel), std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("cannot write " + rel);
    f << content;
  }
  void mkdir(const std::string& rel) const {
    makeParents(rel + "/x");
  }
  void symlink(const std::string& target, const std::string& rel) const {
    makeParents(rel);
    if (::symlink(target.c_str(), path(rel).c_str()) != 0) throw std::runtime_error("symlink failed: " + rel);
  }
  // A minimal project: go.mod and a locale catalogue with one file.
  void project(const std::string& localeJson = R"({"nav": {"home": "Home"}})") const {
    write("go.mod", "module example.com/app\n\ngo 1.19\n");
    write("pkg/i18n/locales/en_GB.json", localeJson);
  }

 private:
  void makeParents(const std::string& rel) const {
    for (size_t i = rel.find('/'); i != std::string::npos; i = rel.find('/', i + 1)) {
      std::string dir = path(rel.substr(0, i));
      if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) throw std::runtime_error("mkdir failed: " + dir);
    }
  }
  std::string root_;
};

#if defined(__SANITIZE_ADDRESS__)
#define TOLVIK_E2E_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVIK_E2E_ASAN 1
#endif
#endif

// Under AddressSanitizer an error unwinding from very deep recursion (a syntax error a hundred
// thousand levels down) makes the sanitizer runtime itself print a three-line warning that it
// skips unpoisoning a stack region larger than 64 MiB. The tool's own lines are what we test, so
// that block is taken out of standard error in sanitizer builds.
inline std::string withoutSanitizerNoise(std::string err) {
#ifdef TOLVIK_E2E_ASAN
  for (;;) {
    const size_t at = err.find("WARNING: ASan is ignoring requested __asan_handle_no_return");
    if (at == std::string::npos) break;
    size_t start = err.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    size_t end = start;
    for (int line = 0; line < 3 && end != std::string::npos; ++line) {
      end = err.find('\n', end);
      if (end != std::string::npos) ++end;
    }
    err.erase(start, end == std::string::npos ? std::string::npos : end - start);
  }
#endif
  return err;
}

struct RunResult {
  int status = -1;       // exit status, or -1 when ended by a signal
  int signal = 0;        // the signal that ended it, if any
  std::string out;
  std::string err;
};

// What a run's process gets beyond its arguments and directory.
struct RunSetup {
  std::optional<std::string> pwd;  // PWD; the working directory when not given
  bool unsetPwd = false;           // run with no PWD at all
  std::vector<std::pair<std::string, std::string>> env;  // set in the child before exec
  std::optional<rlim_t> addressSpace;  // RLIMIT_AS in bytes, as `ulimit -v` sets it
  std::optional<rlim_t> descriptors;   // RLIMIT_NOFILE, as `prlimit --nofile=N:N` sets it
  std::optional<std::string> stdoutPath;  // standard output opened on this path instead of captured
  bool nonBlockingStdout = false;  // the captured standard output left non-blocking, as some CI runners do
  // Ends a run that hangs by SIGALRM after this many seconds, so that a hang fails the test
  // rather than stalling it; a run that works ends long before.
  std::optional<unsigned> alarmSeconds;
};

// Runs the binary with `args` in `cwd` as `setup` says.
inline RunResult runTolvikWith(const std::string& cwd, const std::vector<std::string>& args, const RunSetup& setup) {
  int outPipe[2], errPipe[2];
  if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (setup.stdoutPath) {
      const int fd = ::open(setup.stdoutPath->c_str(), O_WRONLY);
      if (fd < 0) ::_exit(127);
      ::dup2(fd, 1);
      ::close(fd);
    } else {
      ::dup2(outPipe[1], 1);
      if (setup.nonBlockingStdout) ::fcntl(1, F_SETFL, ::fcntl(1, F_GETFL) | O_NONBLOCK);
    }
    ::dup2(errPipe[1], 2);
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) ::dup2(devnull, 0);
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    if (setup.unsetPwd) {
      ::unsetenv("PWD");
    } else {
      ::setenv("PWD", setup.pwd ? setup.pwd->c_str() : cwd.c_str(), 1);
    }
    for (const auto& [name, value] : setup.env) ::setenv(name.c_str(), value.c_str(), 1);
    std::vector<std::string> words;
    if (!subject().launcher.empty()) words.push_back(subject().launcher);
    words.push_back(subject().binary);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // The limits come last, so that building the command line above cannot run into them.
    if (setup.addressSpace) {
      const rlimit limit{*setup.addressSpace, *setup.addressSpace};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(127);
    }
    if (setup.descriptors) {
      const rlimit limit{*setup.descriptors, *setup.descriptors};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(127);
    }
    if (setup.alarmSeconds) ::alarm(*setup.alarmSeconds);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  RunResult r;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  int open = 2;
  char buf[65536];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  r.err = withoutSanitizerNoise(std::move(r.err));
  if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) r.signal = WTERMSIG(wstatus);
  return r;
}

// Runs the binary with `args` in `cwd`. PWD is set to `pwd` when given, else to `cwd`; pass an
// empty optional string through `unsetPwd` to run with no PWD at all.
inline RunResult runTolvik(const std::string& cwd, const std::vector<std::string>& args,
                           std::optional<std::string> pwd = std::nullopt, bool unsetPwd = false) {
  RunSetup setup;
  setup.pwd = std::move(pwd);
  setup.unsetPwd = unsetPwd;
  return runTolvikWith(cwd, args, setup);
}

// The run with this process's CPU mask narrowed to one CPU (the child inherits it), as taskset
// -c would do; the mask is restored afterwards.
inline RunResult runOnOneCpu(const std::string& cwd, const std::vector<std::string>& args, const RunSetup& setup = {}) {
  cpu_set_t all;
  if (::sched_getaffinity(0, sizeof all, &all) != 0) throw std::runtime_error("sched_getaffinity failed");
  int first = 0;
  while (first < CPU_SETSIZE && !CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  if (::sched_setaffinity(0, sizeof one, &one) != 0) throw std::runtime_error("sched_setaffinity failed");
  RunSetup withPwd = setup;
  if (!withPwd.pwd) withPwd.pwd = cwd;
  RunResult r = runTolvikWith(cwd, args, withPwd);
  ::sched_setaffinity(0, sizeof all, &all);
  return r;
}

}  // namespace tolvik::e2e
