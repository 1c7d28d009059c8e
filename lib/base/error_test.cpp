/*
 * Checks the exact message text and the chain of causes that the Error factories build, down to
 * the innermost error, whose cause is null.
 */
#include "base/error.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace tolvik {
namespace {

TEST(Error, WrapPutsContextBeforeTheCauseAndKeepsIt) {
  Error inner("open x.json: permission denied");
  Error mid = Error::wrap("reading %s: %w", "x.json", inner);
  Error outer = Error::wrap("scanning %s: %w", "./pkg", mid);
  EXPECT_EQ(outer.message(), "scanning ./pkg: reading x.json: open x.json: permission denied");
  ASSERT_NE(outer.cause(), nullptr);
  EXPECT_EQ(outer.cause()->message(), mid.message());
  ASSERT_NE(outer.cause()->cause(), nullptr);
  EXPECT_EQ(outer.cause()->cause()->message(), inner.message());
  EXPECT_EQ(outer.cause()->cause()->cause(), nullptr);
}

TEST(Error, WrapLeavesOtherPercentSignsAlone) {
  // Only the format is scanned, so the "%s" inside the name is not expanded again; "%d" and the
  // final "%" match no placeholder and are copied as they are.
  EXPECT_EQ(Error::wrap("a %d %s: %w%", "100%s", Error("x")).message(), "a %d 100%s: x%");
}

TEST(Error, FromErrnoNamesOperationAndPath) {
  EXPECT_EQ(Error::fromErrno("open", "a/b.go", ENOENT).message(), "open a/b.go: no such file or directory");
  // An empty path still leaves its separating space; only the overload without a path erases it.
  EXPECT_EQ(Error::fromErrno("open", "", ENOENT).message(), "open : no such file or directory");
  EXPECT_EQ(Error::fromErrno("getwd", ENOENT).message(), "getwd: no such file or directory");
}

}  // namespace
}  // namespace tolvik
