#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "golang/ast.h"
#include "golang/parser.h"

namespace tolvik::golang {
namespace {

// Fills an arena with `count` identifiers whose offsets start at `first`, and keeps them.
struct Filled {
  Arena arena;
  std::vector<Ident*> nodes;

  Filled(uint32_t first, size_t count) {
    nodes.reserve(count);
    for (size_t i = 0; i < count; ++i) nodes.push_back(arena.make<Ident>(first + static_cast<uint32_t>(i), "x"));
  }
  // Whether every node still holds what it was made with, so that no other arena wrote over it.
  bool intact(uint32_t first) const {
    for (size_t i = 0; i < nodes.size(); ++i) {
      if (nodes[i]->kind != NodeKind::Ident || nodes[i]->offset != first + i || nodes[i]->name != "x") return false;
    }
    return true;
  }
};

TEST(Arena, ArenasAliveAtOnceOnOneThreadNeverShareMemory) {
  // The first takes the thread's region; the second must not, while the first still has it.
  // Once the first is gone, the next takes its region again, and the one after that must not.
  auto a = std::make_unique<Filled>(0, 50000);
  Filled b(1000000, 50000);
  EXPECT_TRUE(a->intact(0));
  a.reset();
  Filled c(2000000, 50000);
  Filled d(3000000, 50000);
  EXPECT_TRUE(b.intact(1000000));
  EXPECT_TRUE(c.intact(2000000));
  EXPECT_TRUE(d.intact(3000000));
}

TEST(Arena, ATreeLargerThanTheRegionGoesOnInHeapBlocks) {
  // Three lists of 3 million items (24 MB each) outgrow the region of a first block.
  std::vector<Node*> items(3000000);
  Arena arena;
  std::vector<List<Node>> lists;
  std::vector<Node> marks(3);
  for (size_t l = 0; l < 3; ++l) {
    for (Node*& n : items) n = &marks[l];
    lists.push_back(arena.list<Node>(items.data(), items.size()));
  }
  EXPECT_GE(arena.bytesUsed(), 3 * items.size() * sizeof(Node*));
  for (size_t l = 0; l < 3; ++l) {
    SCOPED_TRACE(l);
    ASSERT_EQ(lists[l].size(), items.size());
    size_t wrong = 0;
    for (const Node* n : lists[l]) wrong += n != &marks[l];
    EXPECT_EQ(wrong, 0u);
  }
}

TEST(Arena, RewindGivesBackWhatCameAfterTheMarkHeapBlocksIncluded) {
  Arena arena;
  Ident* kept = arena.make<Ident>(7, "kept");
  const Arena::Mark mark = arena.mark();
  const size_t used = arena.bytesUsed();
  Ident* first = arena.make<Ident>(8, "first");
  // Past the region, into heap blocks, then back.
  std::vector<Node*> items(3000000);
  Node target;
  for (Node*& n : items) n = &target;
  for (int l = 0; l < 3; ++l) arena.list<Node>(items.data(), items.size());
  arena.rewind(mark);
  EXPECT_EQ(arena.bytesUsed(), used);
  Ident* again = arena.make<Ident>(9, "again");
  EXPECT_EQ(static_cast<void*>(again), static_cast<void*>(first));  // the same memory serves
  EXPECT_EQ(kept->offset, 7u);
  EXPECT_EQ(kept->name, "kept");
  // And the arena grows past the region again as before.
  List<Node> big;
  for (int l = 0; l < 3; ++l) big = arena.list<Node>(items.data(), items.size());
  size_t wrong = 0;
  for (const Node* n : big) wrong += n != &target;
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(again->name, "again");
}

TEST(Arena, ATreeMayBeFreedOnAnotherThread) {
  // Parsed on one thread, freed on a second, whose region it then keeps; both threads parse on.
  const std::string src = "package p\n\nvar x = []int{1, 2, 3}\n\nfunc f() { g(x) }\n";
  auto first = parseFile("a.go", src);
  ASSERT_TRUE(first);
  std::thread other([&] {
    auto own = parseFile("b.go", src);
    ASSERT_TRUE(own);
    first = parseFile("c.go", "package q\n");  // frees a.go's tree here
    ASSERT_TRUE(first);
    auto again = parseFile("d.go", src);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->file()->decls.size(), 2u);
    EXPECT_EQ(own->file()->decls.size(), 2u);
  });
  other.join();
  auto here = parseFile("e.go", src);
  ASSERT_TRUE(here);
  EXPECT_EQ(here->file()->decls.size(), 2u);
  EXPECT_EQ(first->packageName(), "q");
}

}  // namespace
}  // namespace tolvik::golang
