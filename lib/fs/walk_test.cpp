/*
 * Checks the order, names and failures of a directory walk on real trees in a temporary directory.
 * Most tests build a tree with the fixture's helpers, turn each visit into a line of text and
 * compare the whole list, so a missing, extra or misplaced visit shows. The deep-tree test counts
 * visits instead, and the last test is a plain table that touches no files.
 */
#include "fs/walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tolvik::fs {
namespace {

class WalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tolvik-walk-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  void mkdir(const std::string& rel) { ASSERT_EQ(::mkdir((dir_ + "/" + rel).c_str(), 0755), 0) << rel; }
  void touch(const std::string& rel) { std::ofstream(dir_ + "/" + rel) << ""; }
  void link(const std::string& target, const std::string& rel) {
    ASSERT_EQ(::symlink(target.c_str(), (dir_ + "/" + rel).c_str()), 0) << rel;
  }

  // One line per visit: path relative to the temp dir, a kind letter, and the failure if any.
  std::vector<std::string> record(const std::string& root, const WalkVisitor& extra = nullptr) {
    std::vector<std::string> lines;
    walk(root, [&](const WalkEntry& e) {
      std::string p(e.path);
      // The temporary name differs from run to run, so it is replaced by "T" to keep the expected
      // lines fixed. Relative roots pass through unchanged.
      if (p.starts_with(dir_)) p = "T" + p.substr(dir_.size());
      // The directory test comes first, so a directory that could not be listed reads "d ! open",
      // while an entry that could not be examined reads "? ! lstat".
      std::string line = p + " " + std::string(e.name) + " " +
                         (e.isDir ? "d" : e.isSymlink ? "l" : e.failure ? "?" : "f");
      // Only the message's first word, the operation, is kept.
      if (e.failure) line += " ! " + e.failure->message().substr(0, e.failure->message().find(' '));
      lines.push_back(line);
      // Runs after the line is recorded, so an entry on which `extra` skips or stops still appears
      // in the list.
      return extra ? extra(e) : WalkAction::Continue;
    });
    return lines;
  }

  std::string dir_;
};

TEST_F(WalkTest, DepthFirstInByteOrderWithLinksVisitedAsLinks) {
  mkdir("b");
  touch("b/x");
  mkdir("b/c");
  touch("b/c/y");
  touch("B");
  touch("a.go");
  link("b", "lnk");
  // This link points to its own directory, so a walk that followed it would find it again below
  // itself.
  link(".", "b/c/loop");
  link("nowhere", "dangling");
  EXPECT_EQ(record(dir_), (std::vector<std::string>{
                              "T " + dir_.substr(dir_.rfind('/') + 1) + " d",
                              "T/B B f",
                              "T/a.go a.go f",
                              "T/b b d",
                              "T/b/c c d",
                              "T/b/c/loop loop l",
                              "T/b/c/y y f",
                              "T/b/x x f",
                              "T/dangling dangling l",
                              "T/lnk lnk l",
                          }));
}

TEST_F(WalkTest, RootIsVisitedAsPassedAndChildrenUnderCleanedPaths) {
  mkdir("pkg");
  touch("pkg/x.go");
  // The working directory belongs to the whole process and must be restored before the fixture
  // deletes the tree. The checks in between use EXPECT, which lets the test reach that step even
  // when they fail.
  char* here = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir(dir_.c_str()), 0);
  // The root keeps its "./", while join cleans the children's paths: "./pkg" and "x.go" give
  // "pkg/x.go".
  EXPECT_EQ(record("./pkg"), (std::vector<std::string>{"./pkg pkg d", "pkg/x.go x.go f"}));
  EXPECT_EQ(record("."), (std::vector<std::string>{". . d", "pkg pkg d", "pkg/x.go x.go f"}));
  EXPECT_EQ(record("pkg//"), (std::vector<std::string>{"pkg// pkg d", "pkg/x.go x.go f"}));
  EXPECT_EQ(::chdir(here), 0);
  std::free(here);
}

TEST_F(WalkTest, LinkRootIsFollowedOnlyWithTrailingSlash) {
  mkdir("real");
  touch("real/x.go");
  link("real", "via");
  EXPECT_EQ(record(dir_ + "/via"), (std::vector<std::string>{"T/via via l"}));
  EXPECT_EQ(record(dir_ + "/via/"),
            (std::vector<std::string>{"T/via/ via d", "T/via/x.go x.go f"}));
}

TEST_F(WalkTest, SkipDirPrunesTheSubtree) {
  mkdir("a");
  touch("a/in");
  mkdir("b");
  touch("b/in");
  auto lines = record(dir_, [](const WalkEntry& e) {
    return e.name == "a" ? WalkAction::SkipDir : WalkAction::Continue;
  });
  EXPECT_EQ(lines, (std::vector<std::string>{"T " + std::string(lastElement(dir_)) + " d", "T/a a d",
                                             "T/b b d", "T/b/in in f"}));
}

TEST_F(WalkTest, FailuresAreReportedAndPassedOver) {
  // A missing root, and a root that is a file but is named as a directory.
  touch("file");
  EXPECT_EQ(record(dir_ + "/none"), (std::vector<std::string>{"T/none none ? ! lstat"}));
  EXPECT_EQ(record(dir_ + "/file/"), (std::vector<std::string>{"T/file/ file ? ! lstat"}));

  // Entries that vanish between the listing and their turn: a file, which the walk does not
  // examine where the listing gave its type, and a directory, which cannot be listed after its
  // visit. The walk goes on past both.
  mkdir("a");
  mkdir("b");
  touch("b/in");
  touch("c");
  touch("d");
  auto lines = record(dir_, [&](const WalkEntry& e) {
    // The root's listing is complete by the time "a" is visited, so "c" still gets its turn as a
    // file after it is removed. The failure test keeps the second visit of "a" from removing
    // things again.
    if (e.name == "a" && !e.failure) {
      ::unlink((dir_ + "/c").c_str());
      ::rmdir((dir_ + "/a").c_str());
    }
    return WalkAction::Continue;
  });
  EXPECT_EQ(lines, (std::vector<std::string>{"T " + std::string(lastElement(dir_)) + " d",
                                             "T/a a d", "T/a a d ! open", "T/b b d", "T/b/in in f",
                                             "T/c c f", "T/d d f", "T/file file f"}));
}

TEST_F(WalkTest, PathologicallyDeepTreeEndsInFailuresNotACrash) {
  // Deeper than a path can be named: built with *at calls, walked until lstat refuses the path.
  int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  // Each level adds the two bytes "/d", so 3000 levels need over 6000 bytes, while Linux takes
  // paths of less than 4096. The walk is therefore refused near level 2000, between the bounds
  // checked below.
  const int depth = 3000;
  // Each step names "d" relative to its parent's descriptor, so no path grows, and the parent is
  // closed once the child is open, so at most two of these descriptors are held.
  for (int i = 0; i < depth; ++i) {
    ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
    int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
  }
  ::close(fd);
  int dirs = 0;
  int failures = 0;
  walk(dir_, [&](const WalkEntry& e) {
    // A directory that cannot be listed is visited twice with isDir set and counts twice here, so
    // the bounds are loose rather than exact.
    if (e.isDir) ++dirs;
    if (e.failure) ++failures;
    return WalkAction::Continue;
  });
  EXPECT_GT(dirs, 1000);
  EXPECT_LT(dirs, depth);
  EXPECT_GE(failures, 1);
}

TEST(LastElement, Table) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "."},       {".", "."},        {"./", "."},     {"..", ".."},  {"a/b", "b"},
      {"a/b/", "b"},   {"a//b//", "b"},   {"/", "/"},      {"//", "/"},   {"/x", "x"},
      {"./pkg", "pkg"}, {".hidden", ".hidden"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(lastElement(in), want) << in;
}

}  // namespace
}  // namespace tolvik::fs
