/*
 * Checks pattern expansion and directory scanning against real files, links and directories built
 * in a temporary tree. One fixture creates that tree and makes it the working directory, and a
 * derived fixture fills it with a fixed layout shared by the expansion tests. Those tests compare
 * directory lists in exact order, whereas the scanning tests write their own small Go sources and
 * compare sorted rows or error messages. The working directory belongs to the whole process, so
 * tests using these fixtures must not run at the same time as threads of one process.
 */
#include "source_scan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tolvik {
namespace {

// A temporary directory that is also the working directory while the test runs, since patterns
// are taken relative to it.
class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/tolvik-scan-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // With a null buffer getcwd allocates the result itself, which is why it is freed once copied.
    char* here = ::getcwd(nullptr, 0);
    ASSERT_NE(here, nullptr);
    saved_ = here;
    std::free(here);
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
  }
  // Goes back to the saved directory first, so that the process is not left standing in a removed
  // one. Both paths are absolute, so a test may change directory itself.
  void TearDown() override {
    EXPECT_EQ(::chdir(saved_.c_str()), 0);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  // Creates `rel` with `content`, and the directories above it.
  void write(const std::string& rel, const std::string& content = "package p\n") {
    // Creates the parents from the top down: for "pkg/a/c/z.go" it makes "pkg", "pkg/a" and
    // "pkg/a/c". The result of mkdir is ignored because a parent often exists from an earlier
    // call.
    for (size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', slash + 1)) {
      ::mkdir(rel.substr(0, slash).c_str(), 0755);
    }
    std::ofstream(rel, std::ios::binary) << content;
  }
  // The placeholder does not end in ".go", so the directory exists on disk but is not listed by an
  // expansion.
  void mkdirs(const std::string& rel) { write(rel + "/.keep", ""); }
  // A relative target is resolved from the directory holding the link: "../pkg" at "sub/lnk" means
  // the top-level "pkg".
  void link(const std::string& target, const std::string& rel) {
    ASSERT_EQ(::symlink(target.c_str(), rel.c_str()), 0) << rel;
  }

  std::string dir_;
  std::string saved_;
};

using Dirs = std::vector<std::string>;

// The layout pairs skipped names with near misses: "vendor" is passed over at any depth, while
// "Vendor" and "_examples" are walked, since the comparison is exact and only a leading dot is
// special.
class PatternTest : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    write("a.go");
    write(".hidden/h.go");
    write("vendor/v.go");
    write("testdata/t.go");
    write("misc/_examples/e.go");
    write("misc/Vendor/v.go");
    write("misc/TestData/t.go");
    write("misc/vendor/v.go");
    write("misc/notes.txt", "");
    write("onlytests/x_test.go");
    write("pkg/x.go");
    write("pkg/y.go");
    write("pkg/a/vendor/b/z.go");
    write("pkg/a/.git/z.go");
    write("pkg/a/testdata/z.go");
    write("pkg/a/c/z.go");
    write("sub/b.go");
    write("sub/inner/c.go");
    mkdirs("empty/deeper");
    link("../pkg", "sub/lnk");
    link("pkg", "link");
    mkdirs("onlylink");
    link("../pkg", "onlylink/ln.go");  // a link is never a directory, so this is a Go file
  }
};

TEST_F(PatternTest, ExpansionTable) {
  // Order matters here. A directory is listed where its first .go file comes, so "pkg/a/c"
  // precedes "pkg" ("a" sorts before "x.go"), but "sub" precedes "sub/inner" ("b.go" sorts before
  // "inner"). Subtrees are walked as separate tasks, so this also checks that their findings
  // return to the right place. Names compare by byte: "TestData", "Vendor", "_examples".
  const Dirs all = {".", "misc/TestData", "misc/Vendor", "misc/_examples", "onlylink",
                    "onlytests", "pkg/a/c", "pkg", "sub", "sub/inner"};
  // The suffix "..." is cut, then at most one slash. "/..." therefore leaves an empty base and
  // walks ".", not the filesystem root. "link/..." leaves "link", a link that is not followed,
  // while "link//..." leaves "link/", where the trailing slash makes the system resolve it.
  // Patterns without "..." come back unchanged, even if nothing has that name.
  const std::vector<std::pair<std::string, Dirs>> cases = {
      {"./...", all},
      {"...", all},
      {"/...", all},
      {".//...", all},
      {"./pkg/...", {"pkg/a/c", "pkg"}},
      {"pkg/...", {"pkg/a/c", "pkg"}},
      {"pkg...", {"pkg/a/c", "pkg"}},
      {"./sub/...", {"sub", "sub/inner"}},
      {"pkg/a/...", {"pkg/a/c"}},
      {"misc/...", {"misc/TestData", "misc/Vendor", "misc/_examples"}},
      {"onlytests/...", {"onlytests"}},
      {"vendor/...", {}},
      {"testdata/...", {}},
      {".hidden/...", {}},
      {"misc/vendor/...", {}},
      {"pkg/a/testdata/...", {}},
      {"pkg/a/.git/...", {}},
      {"nosuch/...", {}},
      {"empty/...", {}},
      {"link/...", {}},
      {"sub/lnk/...", {}},
      {"link//...", {"link/a/c", "link"}},
      {"./cmd/tool", {"./cmd/tool"}},
      {"./pkg", {"./pkg"}},
      {"-h", {"-h"}},
      {"pkg/", {"pkg/"}},
      {dir_ + "/sub/...", {dir_ + "/sub", dir_ + "/sub/inner"}},
  };
  for (const auto& [pattern, want] : cases) EXPECT_EQ(expandPattern(pattern).value(), want) << pattern;
}

// The name ".." begins with a dot and is not ".", so the walk skips it as hidden. "../pkg" is
// walked because only the last component, "pkg", is tested.
TEST_F(PatternTest, ParentDirectoryRootIsSkippedByItsName) {
  ASSERT_EQ(::chdir("sub"), 0);
  EXPECT_EQ(expandPattern("../...").value(), Dirs{});
  EXPECT_EQ(expandPattern("./...").value(), (Dirs{".", "inner"}));
  EXPECT_EQ(findAllGoDirs("../pkg").value(), (Dirs{"../pkg/a/c", "../pkg"}));
}

TEST_F(PatternTest, FindAllGoDirsTakesTheRootAsGiven) {
  // The root's own name decides whether it is walked, whatever its parents are called.
  EXPECT_EQ(findAllGoDirs("misc/vendor").value(), Dirs{});
  EXPECT_EQ(findAllGoDirs("misc/vendor/").value(), Dirs{});
  // The last component is ".." here, so the root is skipped although it leads back to the tree's
  // top.
  EXPECT_EQ(findAllGoDirs(".hidden/..").value(), Dirs{});
  // The listed path is the cleaned parent of the file found, so the "testdata/.." detour
  // disappears.
  EXPECT_EQ(findAllGoDirs("pkg/a/testdata/../c").value(), (Dirs{"pkg/a/c"}));
  // A root that is itself a .go file yields the directory containing it.
  EXPECT_EQ(findAllGoDirs("pkg/x.go").value(), (Dirs{"pkg"}));
  // Only a pattern's empty base becomes "."; an empty root passed directly is walked as it is and
  // finds nothing.
  EXPECT_EQ(findAllGoDirs("").value(), Dirs{});
}

// Rows of one directory's usages, sorted, since the order across files is not fixed.
std::vector<std::string> rowsOf(const UsageSequence& usages) {
  // Duplicates are kept, so a directory scanned twice shows up as repeated rows.
  std::vector<std::string> rows;
  for (const KeyUsage& u : usages) {
    rows.push_back(u.File + ":" + std::to_string(u.Line) + " " + u.Function + " " + u.Key);
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

TEST_F(TreeTest, ScanDirectorySelectsNonTestGoFiles) {
  write("pkg/a.go", "package p\nvar _ = T(\"a\")\n");
  write("pkg/.gen.go", "package p\nvar _ = T(\"gen\")\n");
  write("pkg/_local.go", "package p\nvar _ = T(\"local\")\n");
  write("pkg/a_test.go", "package p\nvar _ = T(\"test\")\n");
  write("pkg/x_test.go", "this is not Go");
  write("pkg/notes.txt", "this is not Go");
  write("pkg/a.go.orig", "this is not Go");
  write("pkg/sub.go/inner.go", "this is not Go");  // a directory named like a Go file
  write("pkg/linux.go", "//go:build linux\n\npackage p\nvar _ = T(\"linux\")\n");
  write("pkg/x_windows.go", "//go:build ignore\n\npackage p\nvar _ = C(\"windows\")\n");
  write("real/b.go", "package q\n\nvar _ = T(\"linked\")\n");
  // The usage is reported under the link's path, not its target's, with the line number from the
  // target's text.
  link("../real/b.go", "pkg/linked.go");
  // The other package in the same directory is scanned too.
  write("pkg/other.go", "package other\nvar _ = i18n.T(\"other\")\n");

  for (const std::string& dir : {std::string("pkg"), std::string("./pkg"), dir_ + "/pkg"}) {
    Result<UsageSequence> usages = scanDirectory(dir);
    ASSERT_TRUE(usages.has_value()) << usages.error().message();
    // Joining directory and file name cleans the path, so "./pkg" reports the same names as "pkg";
    // an absolute directory stays absolute.
    const std::string p = dir.starts_with('/') ? dir : std::string("pkg");
    EXPECT_EQ(rowsOf(*usages), (std::vector<std::string>{
                                   p + "/.gen.go:2 T gen",
                                   p + "/_local.go:2 T local",
                                   p + "/a.go:2 T a",
                                   p + "/linked.go:3 T linked",
                                   p + "/linux.go:4 T linux",
                                   p + "/other.go:2 T other",
                                   p + "/x_windows.go:4 C windows",
                               }))
        << dir;
  }
}

// Having nothing to scan is a success with an empty sequence, not an error.
TEST_F(TreeTest, ScanDirectoryWithoutGoFilesGivesNothing) {
  write("tests/a_test.go", "package p\nvar _ = T(\"a\")\n");
  mkdirs("empty");
  for (const char* dir : {"tests", "empty"}) {
    Result<UsageSequence> usages = scanDirectory(dir);
    ASSERT_TRUE(usages.has_value()) << usages.error().message();
    EXPECT_TRUE(usages->empty()) << dir;
  }
}

TEST_F(TreeTest, ScanDirectoryFailsOnTheFirstBadFileInNameOrder) {
  // Each case adds bad entries to a fresh directory "d"; the first in name order decides.
  auto run = [&](const std::function<void()>& setup) -> std::string {
    std::system("rm -rf d");
    write("d/good.go", "package p\nvar _ = T(\"a\")\n");
    setup();
    Result<UsageSequence> usages = scanDirectory("d");
    return usages ? "no error" : usages.error().message();
  };
  EXPECT_EQ(run([&] { link("nowhere", "d/dangling.go"); }),
            "open d/dangling.go: no such file or directory");
  // The link is not a directory by its own type, so it becomes a candidate; opening it works and
  // reading it fails.
  EXPECT_EQ(run([&] { link("../d", "d/dir.go"); }), "read d/dir.go: is a directory");
  // The bad files are created in reverse name order, so creation order cannot explain the result.
  // Only the path prefix is compared, leaving the parser's wording free.
  EXPECT_EQ(run([&] {
              write("d/b.go", "package p\nfunc {\n");
              write("d/a.go", "package p\nvar x = (\n");
            }).substr(0, 7),
            "d/a.go:");
  // A dot sorts before letters, so ".b.go" is the first file of the directory.
  EXPECT_EQ(run([&] {
              write("d/a.go", "package p\nvar _ = T(\"a\")\n");
              write("d/.b.go", "not go\n");
            }).substr(0, 11),
            "d/.b.go:1:1");
  // A test file is never parsed, and a dangling link that is not a candidate is never looked at.
  EXPECT_EQ(run([&] {
              write("d/a_test.go", "not go\n");
              link("nowhere", "d/z.txt");
            }),
            "no error");

  // The listing's own error comes back without the "scanning" prefix that scanPackages adds.
  Result<UsageSequence> missing = scanDirectory("nosuch");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "open nosuch: no such file or directory");
}

TEST_F(TreeTest, ScanPackagesWrapsTheFailingDirectoryAndStops) {
  write("a/x.go", "package a\nvar _ = T(\"a\")\n");
  write("b/x.go", "package b\nvar _ = T(\"b\")\n");
  // Three patterns cover "a" and one covers "b", hence three equal rows and one single row.
  Result<UsageSequence> twice = scanPackages({"./...", "./a/...", "a"});
  ASSERT_TRUE(twice.has_value()) << twice.error().message();
  EXPECT_EQ(rowsOf(*twice), (std::vector<std::string>{"a/x.go:2 T a", "a/x.go:2 T a", "a/x.go:2 T a",
                                                      "b/x.go:2 T b"}));

  // Planning ends at the directory that cannot be listed, so "./b" is not reached. The good "./a"
  // is still scanned first, because a failure there would come earlier in order.
  Result<UsageSequence> failed = scanPackages({"./a", "./nosuch", "./b"});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(), "scanning ./nosuch: open ./nosuch: no such file or directory");
  ASSERT_NE(failed.error().cause(), nullptr);
  EXPECT_EQ(failed.error().cause()->message(), "open ./nosuch: no such file or directory");

  // Unlike the plain "./nosuch" above, a missing walk root is passed over, so the scan succeeds
  // with no usages.
  EXPECT_TRUE(scanPackages({"./nosuch/..."}).value().empty());
}

}  // namespace
}  // namespace tolvik
