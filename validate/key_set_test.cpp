/*
 * Exercises KeySet, KeyBlock and hashKey through their public calls: membership by exact bytes,
 * insertion through growth, hashing a key in steps, and merging blocks into one set. The merge
 * test works out the expected keys separately, with a sorted and deduplicated vector, and compares
 * them with what the set yields.
 */
#include "key_set.h"

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tolvik {
namespace {

// Sorting makes the comparison independent of the order keys() yields; duplicates are kept, so a
// key yielded twice would show.
std::vector<std::string> sorted(const KeySet& keys) {
  std::vector<std::string> v;
  for (std::string_view k : keys.keys()) v.emplace_back(k);
  std::sort(v.begin(), v.end());
  return v;
}

TEST(KeySet, ExactBytesAndNoMore) {
  // The explicit length keeps the bytes after the NUL; from the bare literal the string would be
  // just "a".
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
  // Steps through 0, 7, ... 4998, so 715 repeats must be refused and leave the size at 5000.
  for (int i = 0; i < 5000; i += 7) EXPECT_FALSE(keys.insert("key." + std::to_string(i)));
  EXPECT_EQ(keys.size(), 5000u);
  for (int i = 0; i < 5000; ++i) ASSERT_TRUE(keys.contains("key." + std::to_string(i))) << i;
  EXPECT_FALSE(keys.contains("key.5000"));
  EXPECT_EQ(sorted(keys).size(), 5000u);
}

TEST(KeyHash, AnySplitGivesTheWholeKeysHash) {
  std::string key;
  for (int n = 0; n <= 41; ++n) {
    for (size_t first = 0; first <= key.size(); ++first) {
      for (size_t second = first; second <= key.size(); ++second) {
        // Each over() takes a longer prefix from the key's start, not the next piece: for "abc"
        // split at 1 and 2, "a", then "ab", then finish("abc"). Equal splits cover a step that
        // adds no bytes.
        const KeyHash h = KeyHash().over(std::string_view(key).substr(0, first)).over(std::string_view(key).substr(0, second));
        ASSERT_EQ(h.finish(key), hashKey(key)) << key << " split at " << first << ", " << second;
      }
    }
    key += static_cast<char>('a' + n % 26);
  }
  EXPECT_NE(hashKey(std::string("a\0", 2)), hashKey("a"));  // the length counts, not only the bytes
  EXPECT_NE(hashKey(""), hashKey(std::string(1, '\0')));
}

TEST(KeySet, BlocksMergeIntoOneSetThatOutlivesThem) {
  struct Case {
    const char* name;
    int blocks;
    int keysPerBlock;
    int overlap;  // keys each block shares with the one before
    bool partitioned;  // as the catalogue's threads leave them, rather than as they are added
  };
  // Small blocks (a string's inline buffer), one shard, and enough keys for many shards.
  for (const Case& c : {Case{"tiny", 3, 1, 0, false}, Case{"duplicates", 4, 1000, 1000, true}, Case{"sharded", 5, 60000, 20000, false},
                      Case{"sharded, partitioned", 5, 60000, 20000, true}, Case{"distinct", 6, 40000, 0, true}}) {
    SCOPED_TRACE(c.name);
    std::vector<KeyBlock> blocks(static_cast<size_t>(c.blocks));
    std::vector<std::string> want;
    for (int b = 0; b < c.blocks; ++b) {
      // For "sharded" the step is 40000, so block 1 holds 40000 to 99999 and five blocks of 60000
      // give 220000 distinct keys. For "duplicates" it is 0: every block holds the same 1000.
      const int first = b * (c.keysPerBlock - c.overlap);
      for (int k = first; k < first + c.keysPerBlock; ++k) blocks[static_cast<size_t>(b)].add(c.keysPerBlock == 1 ? std::to_string(k) : "ns.key." + std::to_string(k));
    }
    if (c.partitioned) {
      for (KeyBlock& b : blocks) b.partition();
    }
    // The expected keys are copied out before the blocks are moved into fromBlocks.
    for (const KeyBlock& b : blocks) {
      for (size_t i = 0; i < b.size(); ++i) want.emplace_back(b.key(i));
    }
    std::sort(want.begin(), want.end());
    want.erase(std::unique(want.begin(), want.end()), want.end());
    KeySet keys = KeySet::fromBlocks(std::move(blocks));
    EXPECT_EQ(keys.size(), want.size());
    EXPECT_EQ(sorted(keys), want);
    for (const std::string& k : want) ASSERT_TRUE(keys.contains(k)) << k;
    EXPECT_FALSE(keys.contains("ns.key.-1"));
    // A merged set must still take new keys and recognise those that came from blocks.
    EXPECT_TRUE(keys.insert("one more"));
    EXPECT_FALSE(keys.insert(want.front()));
    EXPECT_TRUE(keys.contains("one more"));
  }
}

}  // namespace
}  // namespace tolvik
