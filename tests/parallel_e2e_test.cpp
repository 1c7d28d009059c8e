// The run on every CPU gives what the run on one gives: the same report to the byte, the same exit
// status, and, when several inputs fail, the same single error line, whatever the threads' timing.
// Each fixture is run once on a single CPU, then many times on all of them.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"

namespace tolvik::e2e {
namespace {

constexpr int kRepeats = 25;

void expectSameOnEveryRun(const TempTree& t, const std::vector<std::string>& args, const RunResult& one,
                          int repeats = kRepeats) {
  for (int i = 0; i < repeats; ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    RunResult r = runTolvik(t.root(), args);
    ASSERT_EQ(r.err, one.err);
    ASSERT_EQ(r.out, one.out);
    ASSERT_EQ(r.status, one.status);
  }
}

// `count` files of valid Go with translation calls, large enough that each takes a while to parse.
void writeValidFiles(const TempTree& t, const std::string& dir, int count, int lines) {
  std::string prefix = dir;
  for (char& c : prefix) c = c == '/' ? '.' : c;
  for (int f = 0; f < count; ++f) {
    std::string src = "package " + std::string(dir.substr(dir.rfind('/') + 1)) + "\n\nfunc f" + std::to_string(f) + "() {\n";
    for (int l = 0; l < lines; ++l) {
      src += "\tx := T(\"" + prefix + ".k" + std::to_string(l % 7) + "\") + C(\"zarn.save\") + g(1, 2, []int{3})\n\t_ = x\n";
    }
    src += "}\n";
    char name[32];
    std::snprintf(name, sizeof name, "f%03d.go", f);
    t.write(dir + "/" + name, src);
  }
}

std::string broken(const std::string& package, int validLines) {
  std::string src = "package " + package + "\n\nfunc g() {\n";
  for (int l = 0; l < validLines; ++l) src += "\t_ = T(\"k\")\n";
  return src + "\tT(\"x\"\n}\n";
}

// Many failures in several directories. The first one in the one-thread order sits at the end of
// a large file, behind many files that parse slowly; the ones after it fail at once.
TEST(ParallelE2E, ManyFailuresGiveTheFirstInOrder) {
  TempTree t;
  t.project();
  for (const char* dir : {"a/p0", "a/p1", "a/p2"}) writeValidFiles(t, dir, 30, 200);
  t.mkdir("a/p1/x.go");  // a directory named like a Go file is not a file of the package
  writeValidFiles(t, "b/q", 20, 200);
  t.write("b/q/m_late.go", broken("q", 3000));  // the first failure: b/q, in name order after f*.go
  t.write("b/q/n.go", "not go\n");
  t.symlink("nowhere", "b/q/y.go");
  t.write("c/r/a.go", "package r\n\nfunc\n");
  t.write("c/r/secret.go", "package r\n");
  ::chmod(t.path("c/r/secret.go").c_str(), 0);  // unreadable, unless the tests run as root
  t.symlink("nowhere", "c/s/y.go");
  t.mkdir("c/s/x.go");
  t.symlink("loop.go", "d/loop.go");
  t.write("d/z.go", "package\n");
  for (int i = 0; i < 10; ++i) t.write("e" + std::to_string(i) + "/bad.go", "}\n");

  const std::vector<std::string> args = {"./..."};
  const RunResult one = runOnOneCpu(t.root(), args);
  EXPECT_EQ(one.status, 2);
  EXPECT_EQ(one.out, "");
  EXPECT_EQ(one.err.rfind("Error scanning packages: scanning b/q: b/q/m_late.go:3004:", 0), 0u) << one.err;
  expectSameOnEveryRun(t, args, one);

  // The same tree named by plain patterns, a later one failing fast.
  const std::vector<std::string> plain = {"./a/p0", "./a/p2", "./c/s", "./b/q", "./e0"};
  const RunResult onePlain = runOnOneCpu(t.root(), plain);
  EXPECT_EQ(onePlain.err, "Error scanning packages: scanning ./c/s: open c/s/y.go: no such file or directory\n");
  expectSameOnEveryRun(t, plain, onePlain);

  // A directory that cannot be listed after a failing one, and before one.
  const std::vector<std::string> missing = {"./a/p0", "./b/q", "./nosuch"};
  expectSameOnEveryRun(t, missing, runOnOneCpu(t.root(), missing));
  const std::vector<std::string> missingFirst = {"./a/p0", "./nosuch", "./b/q"};
  const RunResult oneMissing = runOnOneCpu(t.root(), missingFirst);
  EXPECT_EQ(oneMissing.err, "Error scanning packages: scanning ./nosuch: open ./nosuch: no such file or directory\n");
  expectSameOnEveryRun(t, missingFirst, oneMissing);
}

// A directory of many small files, which are read a few at a time by one task: the first failure
// in name order is reported, late in a file that follows files that parse, although files after it
// fail on their first line.
TEST(ParallelE2E, SmallFilesOfADirectoryFailInNameOrder) {
  TempTree t;
  t.project();
  writeValidFiles(t, "s", 48, 4);
  t.write("s/f021.go", broken("s", 40));
  t.write("s/f030.go", "}\n");
  t.write("s/f041.go", "package\n");
  const std::vector<std::string> args = {"./..."};
  const RunResult one = runOnOneCpu(t.root(), args);
  EXPECT_EQ(one.err.rfind("Error scanning packages: scanning s: s/f021.go:44:", 0), 0u) << one.err;
  expectSameOnEveryRun(t, args, one);
}

// Two broken locale files among many large ones: the first in name order is reported, late in its
// text, although the second fails on its first byte.
TEST(ParallelE2E, CatalogueWithTwoBrokenFiles) {
  TempTree t;
  t.project();
  for (int f = 0; f < 24; ++f) {
    std::string json = "{";
    for (int k = 0; k < 3000; ++k) json += "\"ns" + std::to_string(k) + "\": {\"key\": \"text\", \"n\": {\"one\": \"1\"}},";
    json += "\"end\": \"x\"}";
    char name[32];
    std::snprintf(name, sizeof name, "l%02d.json", f);
    t.write(std::string("pkg/i18n/locales/") + name, json);
  }
  std::string late = "{";
  for (int k = 0; k < 20000; ++k) late += "\"k" + std::to_string(k) + "\": \"v\",\n";
  t.write("pkg/i18n/locales/l10_late.json", late + "}");
  t.write("pkg/i18n/locales/l20_early.json", "]");
  t.write("main.go", "package main\n\nvar _ = T(\"nav.home\")\n");

  const std::vector<std::string> args = {"./..."};
  const RunResult one = runOnOneCpu(t.root(), args);
  EXPECT_EQ(one.status, 2);
  EXPECT_EQ(one.err.rfind("Error loading locale files: parsing l10_late.json: line 20001, column 1:", 0), 0u) << one.err;
  expectSameOnEveryRun(t, args, one);
}

// A large clean tree, one package directory also named by a second pattern: the same report, its
// usages counted twice, on one CPU and on all.
TEST(ParallelE2E, CleanTreeGivesTheSameReport) {
  TempTree t;
  t.project(R"({"nav": {"home": "Home"}, "a": {"p0": {"k0": "x", "k3": "y"}}})");
  for (int d = 0; d < 24; ++d) writeValidFiles(t, "a/p" + std::to_string(d), 12, 40);
  t.write("a/p3/two.go", "package other\n\nvar _ = T(\"two.pkg\")\n");  // a second package in one directory
  const std::vector<std::string> args = {"./...", "./a/p1/..."};
  const RunResult one = runOnOneCpu(t.root(), args);
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(one.err, "");
  EXPECT_NE(one.out.find("Total keys scanned:  24001\n"), std::string::npos) << one.out.substr(0, 300);
  expectSameOnEveryRun(t, args, one);
}

// Deep nesting on worker threads: a file nested beyond the first thousand levels is parsed again
// on a thread with a stack for the whole permitted depth, from whichever worker met it; 10,000
// levels are read, more than 100,000 are the toolchain's syntax error, and neither crashes.
TEST(ParallelE2E, DeepGoNestingOnWorkers) {
  const auto repeat = [](std::string_view s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  TempTree t;
  t.project();
  writeValidFiles(t, "p", 16, 50);
  for (const char* name : {"p/d1.go", "p/g1.go", "p/j1.go"}) {
    t.write(name, "package p\n\nvar _ = " + repeat("(", 10000) + "T(\"deep\")" + repeat(")", 10000) + "\n");
  }
  const std::vector<std::string> args = {"./..."};
  const RunResult one = runOnOneCpu(t.root(), args);
  EXPECT_EQ(one.err, "");
  EXPECT_NE(one.out.find("Total keys scanned:  1603\n"), std::string::npos) << one.out.substr(0, 300);
  expectSameOnEveryRun(t, args, one, 8);

  t.write("p/k1.go", "package p\n\nvar x = " + repeat("(", 100001) + "1" + repeat(")", 100001) + "\n");
  const RunResult tooDeep = runOnOneCpu(t.root(), args);
  EXPECT_EQ(tooDeep.err, "Error scanning packages: scanning p: p/k1.go:3:100009: exceeded max nesting depth\n");
  expectSameOnEveryRun(t, args, tooDeep, 8);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TOLVIK_E2E_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TOLVIK_E2E_SANITIZED 1
#endif
#endif

// A tree whose scan needs memory and descriptors at once on every thread: many packages, a few
// large files among them, and a catalogue of several files.
void writeScarceResourceTree(const TempTree& t) {
  // The keys writeValidFiles uses, so that every key is valid and the report is short.
  std::string keys = "{";
  for (const char* dir : {"a.p0", "a.p1", "a.p2", "a.p3", "a.p4", "a.p5", "a.p6", "a.p7", "b.big1", "b.big2", "b.big3"}) {
    for (int k = 0; k < 7; ++k) keys += "\"" + std::string(dir) + ".k" + std::to_string(k) + "\": \"v\", ";
  }
  std::string catalogue = keys;
  for (int k = 0; k < 20000; ++k) catalogue += "\"ns" + std::to_string(k % 50) + "\": {\"k" + std::to_string(k) + "\": \"v\"},";
  t.project(keys + "\"end\": \"x\"}");
  for (int f = 0; f < 3; ++f) t.write("pkg/i18n/locales/l" + std::to_string(f) + ".json", catalogue + "\"end\": \"x\"}");
  for (int d = 0; d < 8; ++d) writeValidFiles(t, "a/p" + std::to_string(d), 10, 60);
  for (const char* dir : {"b/big1", "b/big2", "b/big3"}) writeValidFiles(t, dir, 2, 8000);
}

// Under a limit of address space, or of descriptors, the run on all CPUs ends as the run on one
// does: threads that cannot be had, or that would take what the run needs, are done without, and
// work that failed for want of memory or descriptors while other threads ran is done again on one.
// So the outcome does not change with the CPU count, and a limit that lets the run succeed lets it
// succeed at every larger limit too.
// Gives whether some limit of the table failed the run.
bool expectLimitTable(const TempTree& t, const std::vector<rlim_t>& limits, bool addressSpace) {
  const std::vector<std::string> args = {"./..."};
  bool succeeded = false;
  bool failed = false;
  for (const rlim_t limit : limits) {
    SCOPED_TRACE((addressSpace ? "ulimit -v " : "prlimit --nofile=") + std::to_string(limit));
    RunSetup setup;
    if (addressSpace) {
      setup.addressSpace = limit * 1024;
    } else {
      setup.descriptors = limit;
    }
    setup.alarmSeconds = 120;
    const RunResult one = runOnOneCpu(t.root(), args, setup);
    EXPECT_NE(one.status, -1) << one.signal;
    if (one.status == -1) return failed;
    if (one.status == 127) continue;  // too little for the dynamic loader to start the tool at all
    if (one.status == 2) {
      failed = true;
      EXPECT_FALSE(succeeded) << "a run that succeeded under a smaller limit failed: " << one.err;
      EXPECT_EQ(one.out, "");
      EXPECT_TRUE(one.err.starts_with("Error ") && one.err.find('\n') == one.err.size() - 1) << one.err;
    } else {
      EXPECT_EQ(one.status, 0) << one.err << one.out.substr(0, 300);
      succeeded = true;
    }
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE("run " + std::to_string(i));
      setup.pwd = t.root();
      const RunResult r = runTolvikWith(t.root(), args, setup);
      EXPECT_EQ(r.err, one.err);
      EXPECT_TRUE(r.out == one.out) << "the reports differ";
      EXPECT_EQ(r.status, one.status);
    }
  }
  EXPECT_TRUE(succeeded) << "no limit of the table lets the run succeed";
  return failed;
}

TEST(ParallelE2E, AddressSpaceLimitsGiveTheOneCpuOutcome) {
#ifdef TOLVIK_E2E_SANITIZED
  GTEST_SKIP() << "the sanitizer runtime reserves more address space than these limits";
#endif
  if (!subject().launcher.empty()) GTEST_SKIP() << "address-space limits need the tool run directly";
  TempTree t;
  writeScarceResourceTree(t);
  // KiB, as `ulimit -v` takes them: from too little for the large files to plenty.
  EXPECT_TRUE(expectLimitTable(
      t, {10000, 14000, 18000, 24000, 32000, 40000, 48000, 64000, 80000, 96000, 128000, 192000, 300000, 1000000}, true))
      << "no limit of the table is too small for the run";
}

TEST(ParallelE2E, DescriptorLimitsGiveTheOneCpuOutcome) {
#ifdef TOLVIK_E2E_ASAN
  // Its undefined-behaviour checks open a pipe to test memory before they read it.
  GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own";
#endif
  if (!subject().launcher.empty()) GTEST_SKIP() << "the launcher would need descriptors of its own";
  TempTree t;
  writeScarceResourceTree(t);
  // Standard input, output and error take three, the dynamic loader one more.
  expectLimitTable(t, {4, 5, 6, 7, 8, 10, 13, 16, 24, 64}, false);
}

}  // namespace
}  // namespace tolvik::e2e
