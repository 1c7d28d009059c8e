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

  // A key: where its bytes lie, and the upper half of its hash, whose top bits are its part. A
  // set's tables point at the entries of the blocks it merged.
  struct Entry {
    Entry() {}  // left unset, so that a vector of them is not zeroed before it is filled
    Entry(std::uint64_t at, std::uint32_t s, std::uint32_t t) : begin(at), size(s), tag(t) {}
    union {
      std::uint64_t begin;  // until partition(): the offset of the key's bytes in `bytes`
      const char* data;     // after it: their address
    };
    std::uint32_t size;
    std::uint32_t tag;
  };
  static std::uint32_t tagOf(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

  // A vector, not a string: the entries point into it, and a string's short buffer would move
  // with the block.
  std::vector<char> bytes;
  // The keys in the order added; after partition(), in the order of their parts, and the index of
  // the first key of each part.
  std::vector<Entry> entries;
  std::vector<std::uint32_t> partStarts;

  void add(std::string_view key) { add(key, hashKey(key)); }
  // `hash` must be hashKey(key).
  void add(std::string_view key, std::uint64_t hash) {
    entries.emplace_back(bytes.size(), static_cast<std::uint32_t>(key.size()), tagOf(hash));
    bytes.insert(bytes.end(), key.begin(), key.end());
  }
  bool partitioned() const { return !partStarts.empty(); }
  size_t size() const { return entries.size(); }
  // The i-th key: in the order added, or in part order once partitioned.
  std::string_view key(size_t i) const {
    const Entry& e = entries[i];
    return {partitioned() ? e.data : bytes.data() + e.begin, e.size};
  }
  // Drops the keys added after the first `count`; only before partition().
  void truncate(size_t count) {
    if (count >= entries.size()) return;
    bytes.resize(entries[count].begin);
    entries.resize(count);
  }
  // Orders the entries by part, so that each shard's thread reads its own end to end rather than
  // picking them out of the whole block, and points them at their bytes, which no longer move.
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
  std::vector<std::string_view> keys() const;

 private:
  // A key the set holds: its bytes, and the hash's upper half, which places it and is compared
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

  std::vector<Table> shards_;
  unsigned shardBits_ = 0;
  // The keys the slots point at and their bytes, none of which moves once there: the blocks merged
  // whole, and the keys inserted one by one.
  std::vector<KeyBlock> blocks_;
  struct Inserted {
    std::string bytes;
    Key key;
  };
  std::vector<std::unique_ptr<Inserted>> inserted_;
};

}  // namespace tolvik
