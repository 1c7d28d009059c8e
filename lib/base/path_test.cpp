/*
 * Runs tables of inputs and expected results through the lexical path helpers, printing the input
 * with each mismatch so that a failing row can be told from the others.
 */
#include "base/path.h"

#include <gtest/gtest.h>

namespace tolvik::path {
namespace {

struct Case {
  const char* in;
  const char* want;
};

TEST(PathClean, Table) {
  // Only elements of exactly one or two dots are special, so "..." and "..a" are kept like
  // ordinary names.
  const Case cases[] = {
      {"", "."},
      {".", "."},
      {"/", "/"},
      {"//", "/"},
      {"abc", "abc"},
      {"abc/", "abc"},
      {"a//b///c", "a/b/c"},
      {"./a/./b/.", "a/b"},
      {"a/b/..", "a"},
      {"a/..", "."},
      {"a/../..", ".."},
      {"../a", "../a"},
      {"../../a/..", "../.."},
      {"a/b/../../../c", "../c"},
      {"/..", "/"},
      {"/../a", "/a"},
      {"/a/../../b", "/b"},
      {"/a/b/c/../..", "/a"},
      {"./", "."},
      {"./...", "..."},
      {"a/.../b", "a/.../b"},
      {"..a/b", "..a/b"},
      {".a/../b", "b"},
      {"a\nb/../c", "c"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clean(c.in), c.want) << "clean(\"" << c.in << "\")";
    // Cleaning an already clean path must change nothing, which matters because join and parent
    // may be given cleaned paths and clean again.
    EXPECT_EQ(clean(clean(c.in)), clean(c.in)) << "idempotent for \"" << c.in << "\"";
  }
}

TEST(PathJoin, Table) {
  // A leading slash in the second part does not discard the first: "a/" and "/b" become "a///b",
  // then "a/b".
  const struct {
    const char* a;
    const char* b;
    const char* want;
  } cases[] = {
      {"", "", ""},
      {"a", "", "a"},
      {"", "b", "b"},
      {"./pkg", "a.go", "pkg/a.go"},
      {".", "a.go", "a.go"},
      {"/", "a", "/a"},
      {"a/", "/b", "a/b"},
      {"pkg/", "x.go", "pkg/x.go"},
      {"/root/proj", "pkg/i18n/locales", "/root/proj/pkg/i18n/locales"},
      {"a", "../b", "b"},
      {"..", "x.go", "../x.go"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(join(c.a, c.b), c.want) << "join(\"" << c.a << "\", \"" << c.b << "\")";
  }
}

TEST(PathParent, Table) {
  // Just the text after the last slash is dropped, so "a/" gives "a" and "/" is its own parent.
  const Case cases[] = {
      {"pkg/a.go", "pkg"}, {"/a", "/"},   {"/", "/"},     {"a.go", "."},
      {"a/b/c", "a/b"},    {"./a", "."},  {"a/", "a"},    {"", "."},
      {"/a/b", "/a"},      {"../a", ".."}, {"a//b", "a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parent(c.in), c.want) << "parent(\"" << c.in << "\")";
  }
}

}  // namespace
}  // namespace tolvik::path
