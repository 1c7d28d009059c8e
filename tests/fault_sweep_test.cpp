// The I/O fault sweep: the tool run over a small project once for every I/O call a clean run
// makes, with that call failing (EIO, EACCES, ENOMEM), and once with every call interrupted
// (EINTR) and once with every read and write moving a single byte. The failures come from the
// test-only preload library io_faults, which also says which call it failed and on what path, so
// the outcome is judged by what was hit, not by when: the sweep holds however the tool orders its
// calls, across threads too.
//
// A run with a failed call must end with status 2, nothing on standard output and one line on
// standard error that names the path and the failure; or, where the failure loses nothing (a
// descriptor that was only read from fails to close) or is one the tool passes over by design
// (permission denied while walking a tree or looking for go.mod), with a complete, well-formed
// report on what it could see. Interrupted calls and short transfers change nothing at all.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"

#ifndef IO_FAULTS_LIBRARY
#error "IO_FAULTS_LIBRARY must name the built io_faults library"
#endif

namespace tolvik::e2e {
namespace {

struct Fault {
  std::string call;
  std::string path;
};

struct FaultRun {
  RunResult run;
  std::vector<Fault> faults;  // the calls the library failed
  long calls = -1;            // every call it saw
};

std::string sysMessage(int errnum) {
  std::string m = std::strerror(errnum);
  if (!m.empty() && m[0] >= 'A' && m[0] <= 'Z') m[0] = static_cast<char>(m[0] - 'A' + 'a');
  return m;
}

class Sweep {
 public:
  Sweep() {
    fixture_.project(R"({"nav": {"home": "Home", "count": {"one": "1 item", "other": "{n} items"}}})");
    fixture_.write("pkg/i18n/locales/fr.json", R"({"extra": "x", "deep": {"er": {"key": "v"}}})");
    fixture_.write("pkg/i18n/locales/README.md", "not a catalogue\n");
    fixture_.write("a.go", "package a\n\nvar _ = []string{T(\"nav.home\"), T(\"gone.a\")}\n");
    fixture_.write("sub/b.go", "package sub\n\nvar _ = []string{C(\"zarn.save\"), C(\"zarn.bogus\"), I(\"shop.x\")}\n");
    fixture_.write("sub/b_test.go", "package sub\n\nvar _ = T(\"never.read\")\n");
    fixture_.write("sub/inner/c.go",
                   "package inner\n\nvar _ = []string{T(\"extra\"), i18n.T(\"nav.count\"), T(\"deep.er.key\"), "
                   "T(\"gone.c\")}\n");
    fixture_.write("vendor/v.go", "package v\n\nvar _ = T(\"vendored\")\n");
    fixture_.write(".git/x.go", "package x\n");
    fixture_.mkdir("empty");
  }

  const TempTree& fixture() const { return fixture_; }

  FaultRun run(const RunSetup& base, const std::string& mode, long at = 0, int errnum = 0) const {
    const std::string log = logs_.path("log");
    ::unlink(log.c_str());
    RunSetup setup = base;
    setup.alarmSeconds = 60;
    setup.env = {{"LD_PRELOAD", IO_FAULTS_LIBRARY},
                 {"IOFAULT_MODE", mode},
                 {"IOFAULT_AT", std::to_string(at)},
                 {"IOFAULT_ERRNO", std::to_string(errnum)},
                 {"IOFAULT_LOG", log}};
    FaultRun r;
    r.run = runTolvikWith(fixture_.root(), kPatterns, setup);
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string what, call, path;
      fields >> what >> call;
      std::getline(fields >> std::ws, path);
      if (what == "fault") r.faults.push_back({call, path});
      if (what == "calls") r.calls = std::stol(call);
    }
    return r;
  }

  static inline const std::vector<std::string> kPatterns = {"./...", "./sub", "./empty"};

 private:
  TempTree fixture_;
  TempTree logs_;  // outside the fixture, so that the log is never among what the tool lists
};

constexpr const char* kPrefixes[] = {
    "Error finding project root: ", "Error loading locale files: ", "Error scanning packages: ",
    "Error validating keys: ",      "Error writing report: ",
};

bool isCompleteReport(const std::string& out, int status) {
  if (!out.starts_with("i18n Validation Report\n======================\n\n")) return false;
  const bool allValid = out.find("\nMissing keys:        0\n") != std::string::npos;
  if (allValid) return status == 0 && out.ends_with("\nAll keys are valid!\n");
  return status == 1 &&
         out.ends_with("\nAdd these keys to pkg/i18n/locales/en_GB.json or use constants from pkg/i18n/keys.go\n");
}

// Every listed missing key is one the clean run lists too.
bool missingLinesWithin(const std::string& out, const std::string& clean) {
  const size_t list = out.find("\n-------------\n");
  if (list == std::string::npos) return true;
  std::istringstream lines(out.substr(list + 15));
  std::string line;
  while (std::getline(lines, line) && !line.empty()) {
    if (clean.find("\n" + line + "\n") == std::string::npos) return false;
  }
  return true;
}

// Judges one run in which exactly one call failed with `errnum`.
void expectCleanEnd(const FaultRun& r, const RunResult& clean, int errnum) {
  ASSERT_EQ(r.faults.size(), 1u);
  const Fault& f = r.faults[0];
  SCOPED_TRACE("failed " + f.call + " on \"" + f.path + "\"");
  EXPECT_EQ(r.run.signal, 0);
  if (r.run.status == 2) {
    EXPECT_EQ(r.run.out, "") << "a partial report";
    ASSERT_TRUE(r.run.err.ends_with("\n")) << r.run.err;
    EXPECT_EQ(r.run.err.find('\n'), r.run.err.size() - 1) << "more than one line: " << r.run.err;
    bool prefixed = false;
    for (const char* p : kPrefixes) prefixed = prefixed || r.run.err.starts_with(p);
    EXPECT_TRUE(prefixed) << r.run.err;
    if (errnum == EACCES && f.call == "stat" &&
        r.run.err == "Error finding project root: could not find go.mod in any parent directory\n") {
      return;  // a go.mod that may not be examined is absent
    }
    EXPECT_TRUE(r.run.err.ends_with(": " + sysMessage(errnum) + "\n")) << r.run.err;
    EXPECT_NE(r.run.err.find(f.path), std::string::npos) << "the path is not named: " << r.run.err;
    return;
  }
  EXPECT_EQ(r.run.err, "");
  EXPECT_TRUE(isCompleteReport(r.run.out, r.run.status)) << "status " << r.run.status << ", report:\n" << r.run.out;
  if (r.run.out == clean.out) {
    // Nothing was lost: a descriptor only read from that failed to close, or a look that the
    // tool takes again another way.
    const bool lossless = f.call == "close" || f.call == "closedir" || errnum == EACCES;
    EXPECT_TRUE(lossless) << "a failure that went unnoticed";
    EXPECT_EQ(r.run.status, clean.status);
    return;
  }
  // Less than the clean report: only what the walk may pass over, an entry it may not examine.
  EXPECT_EQ(errnum, EACCES) << "a fault reported as success:\n" << r.run.out;
  EXPECT_TRUE(f.call == "lstat" || f.call == "opendir" || f.call == "readdir" || f.call == "fstatat") << r.run.out;
  EXPECT_TRUE(missingLinesWithin(r.run.out, clean.out)) << r.run.out;
}

void sweep(const RunSetup& setup, const char* name) {
  SCOPED_TRACE(name);
  Sweep s;
  const RunResult plain = runTolvikWith(s.fixture().root(), Sweep::kPatterns, setup);
  ASSERT_EQ(plain.status, 1) << plain.err;
  ASSERT_EQ(plain.err, "");

  // Counting alone changes nothing.
  const FaultRun counted = s.run(setup, "count");
  EXPECT_EQ(counted.run.out, plain.out);
  EXPECT_EQ(counted.run.err, plain.err);
  EXPECT_EQ(counted.run.status, plain.status);
  ASSERT_GT(counted.calls, 0);

  long faults = 0;
  for (const int errnum : {EIO, EACCES, ENOMEM}) {
    SCOPED_TRACE(sysMessage(errnum));
    for (long at = 1; at <= counted.calls; ++at) {
      SCOPED_TRACE("call " + std::to_string(at) + " of " + std::to_string(counted.calls));
      const FaultRun r = s.run(setup, "fail", at, errnum);
      ++faults;
      expectCleanEnd(r, plain, errnum);
    }
    // One past the last call there is nothing left to fail.
    const FaultRun past = s.run(setup, "fail", counted.calls + 1, errnum);
    EXPECT_TRUE(past.faults.empty());
    EXPECT_EQ(past.run.out, plain.out);
  }

  for (const char* mode : {"eintr", "short"}) {
    SCOPED_TRACE(mode);
    const FaultRun r = s.run(setup, mode);
    EXPECT_EQ(r.run.signal, 0);
    EXPECT_EQ(r.run.err, plain.err);
    EXPECT_EQ(r.run.out, plain.out);
    EXPECT_EQ(r.run.status, plain.status);
    if (std::string(mode) == "eintr") {
      // Every call of the clean run was interrupted once.
      EXPECT_GE(static_cast<long>(r.faults.size()), counted.calls);
      faults += static_cast<long>(r.faults.size());
    }
  }
  std::printf("%s: %ld calls in a clean run; %ld faults injected\n", name, counted.calls, faults);
}

// Directories that cannot be listed for a fault of the machine, at every depth of the walk and so in
// every pass of its parallel form: the first in the walk's order is the one named, on any number of
// CPUs, however far down the others lie and whichever pass lists them.
TEST(WalkFaults, TheFirstInTheWalksOrderIsNamed) {
  TempTree t;
  t.project();
  for (const char* file : {"a/x.go", "b/c/d/e/y.go", "b/c/z.go", "b/f/w.go", "g/v.go", "h/i/j/u.go"}) {
    t.write(file, "package p\n");
  }
  const struct {
    std::string faults;
    std::string first;
  } cases[] = {
      {"g:b/c/d/e", "b/c/d/e"},  // four levels down, before a directory of the top
      {"b/f:b/c/d", "b/c/d"},    // below a subtree's root, before a later subtree
      {"h/i/j:g", "g"},          // the top's, before one deep in a later subtree
      {"b:a", "a"},
      {"b/c:b", "b"},            // a directory, before the subtree below it that is never walked
      {"h/i/j", "h/i/j"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.faults);
    RunSetup setup;
    setup.env = {{"LD_PRELOAD", IO_FAULTS_LIBRARY},
                 {"IOFAULT_MODE", "paths"},
                 {"IOFAULT_CALL", "opendir"},
                 {"IOFAULT_PATHS", c.faults},
                 {"IOFAULT_ERRNO", std::to_string(EIO)}};
    const RunResult one = runOnOneCpu(t.root(), {"./..."}, setup);
    EXPECT_EQ(one.status, 2);
    EXPECT_EQ(one.err, "Error scanning packages: open " + c.first + ": " + sysMessage(EIO) + "\n");
    for (int i = 0; i < 10; ++i) {
      const RunResult all = runTolvikWith(t.root(), {"./..."}, setup);
      ASSERT_EQ(all.err, one.err) << "run " << i;
      ASSERT_EQ(all.status, one.status);
    }
  }
}

TEST(FaultSweep, WithTheWorkingDirectoryFromPwd) { sweep(RunSetup{}, "PWD set"); }

TEST(FaultSweep, WithTheWorkingDirectoryFromTheSystem) {
  RunSetup setup;
  setup.unsetPwd = true;
  sweep(setup, "PWD unset");
}

}  // namespace
}  // namespace tolvik::e2e
