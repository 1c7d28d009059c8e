#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tolvik {

// A string's 64-bit hash as the key set takes it; computed apart from the set so that the threads
// that produce keys can hash them too.
std::uint64_t hashKey(std::string_view key);

// The hash taken in steps, for keys that share a prefix (the members of one object): the state
// after the prefix's whole 8-byte words is kept, and each key then costs only the bytes after
// them. hashKey(key) == KeyHash().over(key).finish(key) for any split of the work.
class KeyHash {
 public:
  // The state after every whole word of `key`, which must begin with the bytes already taken.
  KeyHash over(std::string_view key) const {
    KeyHash next = *this;
    for (; key.size() - next.taken_ >= 8; next.taken_ += 8) next.h_ = step(next.h_, load(key.data() + next.taken_));
    return next;
  }
  // The hash of `key`, which must begin with the bytes already taken.
  std::uint64_t finish(std::string_view key) const;

 private:
  static std::uint64_t load(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
  }
  static std::uint64_t step(std::uint64_t h, std::uint64_t w) {
    h = (h ^ w) * 0x9E3779B97F4A7C15ULL;
    return h ^ (h >> 29);
  }
  std::uint64_t h_ = 0x9E3779B97F4A7C15ULL;
  size_t taken_ = 0;
};

// The keys of one source (one locale file), end to end, each with its hash: what a thread builds
// on its own before the keys are merged into one set. Blocks filled at once by different threads
// lie side by side, and every key changes a block's vectors: a cache line each keeps them apart.
struct alignas(64) KeyBlock {
  static constexpr unsigned kPartBits = 8;  // a merged set has 2^kPartBits shards

  // A key of a partitioned block: where its bytes lie, and the lower half of its hash (the upper
  // bits are those of its part). A set's tables point at the entries of the blocks it merged.
  struct Entry {
    Entry() {}  // left unset, so that a vector of them is not zeroed before it is filled
    Entry(std::uint64_t at, std::uint32_t s, std::uint32_t t) : begin(at), size(s), tag(t) {}
    union {
      std::uint64_t begin;  // in the block: the offset of the key's bytes in `bytes`
      const char* data;     // in a set: their address
    };
    std::uint32_t size;
    std::uint32_t tag;
  };

  std::string bytes;
  // Until partition(): the end of each key in `bytes` (a key begins where the one before ends),
  // and its hash.
  std::vector<size_t> ends;
  std::vector<std::uint64_t> hashes;
  // After partition(): the keys in the order of the top bits of their hashes, their bytes left
  // where they are; and the index of the first key with each value of those bits.
  std::vector<Entry> entries;
  std::vector<std::uint32_t> partStarts;

  void add(std::string_view key) { add(key, hashKey(key)); }
  // `hash` must be hashKey(key).
  void add(std::string_view key, std::uint64_t hash) {
    bytes += key;
    ends.push_back(bytes.size());
    hashes.push_back(hash);
  }
  bool partitioned() const { return !partStarts.empty(); }
  size_t size() const { return partitioned() ? entries.size() : ends.size(); }
  // The i-th key: in the order added, or in part order once partitioned.
  std::string_view key(size_t i) const {
    if (partitioned()) return std::string_view(bytes).substr(entries[i].begin, entries[i].size);
    const size_t begin = i == 0 ? 0 : ends[i - 1];
    return std::string_view(bytes).substr(begin, ends[i] - begin);
  }
  // Drops the keys added after the first `count`; only before partition().
  void truncate(size_t count) {
    bytes.resize(count == 0 ? 0 : ends[count - 1]);
    ends.resize(count);
    hashes.resize(count);
  }
  // Orders the keys' entries by shard, so that each shard's thread reads its own end to end rather
  // than picking them out of the whole block; the bytes do not move.
  void partition();
};

// A set of byte strings with exact comparison (no case folding, trimming or normalisation): open-
// addressing tables of pointers to entries (place, size, tag) of byte blocks the set owns, so a
// key costs no allocation of its own. Keys may hold any bytes, NUL included, and may be empty. A
// large set is split by the top bits of the hash into shards, which separate threads fill.
class KeySet {
 public:
  KeySet() : shards_(1) {}
  KeySet(std::initializer_list<std::string_view> keys);
  KeySet(KeySet&&) noexcept = default;
  KeySet& operator=(KeySet&&) noexcept = default;
  KeySet(const KeySet&) = delete;
  KeySet& operator=(const KeySet&) = delete;

  // The union of the blocks' keys, each shard filled by one thread from every block in turn. The
  // set keeps the blocks: their entries become its keys.
  static KeySet fromBlocks(std::vector<KeyBlock> blocks);

  bool contains(std::string_view key) const;
  size_t size() const;
  bool empty() const { return size() == 0; }

  // Adds a copy of `key`; false when it was there already.
  bool insert(std::string_view key);

  // The keys, in no particular order.
  class Iterator;
  Iterator begin() const;
  Iterator end() const;

 private:
  // A key the set holds: its bytes, and the hash's lower half, which places it and is compared
  // before the bytes.
  using Key = KeyBlock::Entry;
  // A slot points at its key, or is null.
  using Slot = const Key*;
  // A cache line each: different threads fill different shards at once.
  struct alignas(64) Table {
    std::unique_ptr<Slot[]> slots;
    size_t mask = 0;  // slot count - 1, the count being a power of two (or 0 with no table)
    size_t size = 0;
    // The slot holding `key`, or the empty slot where it belongs; the table must exist.
    Slot* find(std::string_view key, std::uint32_t tag) const;
    // Adds a key that lives as long as the set, bytes and all; false when it was there already.
    bool insert(const Key* key);
    void grow(size_t slots);  // a power of two that holds every key, at most 2^32
  };
  const Table& shardOf(std::uint64_t hash) const { return shards_[shardBits_ == 0 ? 0 : hash >> (64 - shardBits_)]; }
  Table& shardOf(std::uint64_t hash) { return shards_[shardBits_ == 0 ? 0 : hash >> (64 - shardBits_)]; }
  const char* copyBytes(std::string_view key);
  Key* newKey();

  std::vector<Table> shards_;
  unsigned shardBits_ = 0;
  // The keys the slots point at and their bytes, none of which moves once there: the blocks merged
  // whole, and chunks for the keys inserted one by one.
  std::vector<KeyBlock> blocks_;
  std::vector<std::unique_ptr<char[]>> chunks_;
  size_t chunkLeft_ = 0;
  char* chunkNext_ = nullptr;
  std::vector<std::unique_ptr<Key[]>> keyChunks_;
  size_t keyChunkLeft_ = 0;
};

class KeySet::Iterator {
 public:
  using value_type = std::string_view;
  using difference_type = std::ptrdiff_t;
  Iterator() = default;
  std::string_view operator*() const { return {(*at_)->data, (*at_)->size}; }
  Iterator& operator++() {
    ++at_;
    settle();
    return *this;
  }
  Iterator operator++(int) {
    Iterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const Iterator& other) const { return at_ == other.at_; }

 private:
  friend class KeySet;
  Iterator(const KeySet* set, size_t shard) : set_(set), shard_(shard) { enter(); }
  // To the first slot of the current shard, or past the end.
  void enter() {
    for (; shard_ < set_->shards_.size(); ++shard_) {
      const Table& t = set_->shards_[shard_];
      if (!t.slots) continue;
      at_ = t.slots.get();
      end_ = at_ + t.mask + 1;
      settle();
      return;
    }
    at_ = end_ = nullptr;
  }
  // On the next taken slot, moving to later shards as they run out.
  void settle() {
    while (at_ != end_ && *at_ == nullptr) ++at_;
    if (at_ == end_) {
      ++shard_;
      enter();
    }
  }
  const KeySet* set_ = nullptr;
  size_t shard_ = 0;
  const Slot* at_ = nullptr;
  const Slot* end_ = nullptr;
};

inline KeySet::Iterator KeySet::begin() const { return Iterator(this, 0); }
inline KeySet::Iterator KeySet::end() const { return Iterator(this, shards_.size()); }

}  // namespace tolvik
