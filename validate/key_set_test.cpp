#include "key_set.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tolvik {
namespace {

std::vector<std::string> sorted(const KeySet& keys) {
  std::vector<std::string> v;
  for (std::string_view k : keys) v.emplace_back(k);
  std::sort(v.begin(), v.end());
  return v;
}

TEST(KeySet, ExactBytesAndNoMore) {
  const std::string withNul("a\0b", 3);
  KeySet keys{"nav.home", "", withNul, "Nav.Home"};
  EXPECT_EQ(keys.size(), 4u);
  for (std::string_view k : {std::string_view("nav.home"), std::string_view(""), std::string_view(withNul),
                             std::string_view("Nav.Home")}) {
    EXPECT_TRUE(keys.contains(k)) << k;
  }
  for (std::string_view k : {std::string_view("nav.home "), std::string_view("nav"), std::string_view("a"),
                             std::string_view("a\0", 2), std::string_view("NAV.HOME")}) {
    EXPECT_FALSE(keys.contains(k)) << k;
  }
  EXPECT_FALSE(KeySet().contains(""));
}

TEST(KeySet, InsertTellsNewFromKnownAcrossGrowth) {
  KeySet keys;
  for (int i = 0; i < 5000; ++i) EXPECT_TRUE(keys.insert("key." + std::to_string(i)));
  for (int i = 0; i < 5000; i += 7) EXPECT_FALSE(keys.insert("key." + std::to_string(i)));
  EXPECT_EQ(keys.size(), 5000u);
  for (int i = 0; i < 5000; ++i) ASSERT_TRUE(keys.contains("key." + std::to_string(i))) << i;
  EXPECT_FALSE(keys.contains("key.5000"));
  EXPECT_EQ(sorted(keys).size(), 5000u);
}

TEST(KeySet, MergedBlocksKeepTheirKeysAfterTheBlockIsGone) {
  KeySet keys{"shared"};
  {
    KeyBlock small;  // short enough for the string's inline buffer
    small.add("a");
    small.add("shared");
    KeyBlock dup;
    dup.add("a");
    KeyBlock large;
    for (int i = 0; i < 100; ++i) large.add("long.namespace.key." + std::to_string(i));
    keys.merge(std::move(small));
    keys.merge(std::move(dup));
    keys.merge(std::move(large));
  }
  EXPECT_EQ(keys.size(), 102u);
  EXPECT_TRUE(keys.contains("a"));
  EXPECT_TRUE(keys.contains("shared"));
  EXPECT_TRUE(keys.contains("long.namespace.key.99"));
  std::vector<std::string> all = sorted(keys);
  EXPECT_EQ(all.front(), "a");
  EXPECT_EQ(all.back(), "shared");
}

}  // namespace
}  // namespace tolvik
