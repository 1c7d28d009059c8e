#include "key_set.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "base/work_pool.h"

namespace tolvik {

namespace {

constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ULL;

// The keys are the project's own catalogue, not an adversary's, so a fast multiplicative hash with
// a strong final mix does.
std::uint64_t mix(std::uint64_t h) {
  h ^= h >> 30;
  h *= 0xBF58476D1CE4E5B9ULL;
  h ^= h >> 27;
  h *= 0x94D049BB133111EBULL;
  return h ^ (h >> 31);
}

// Slots for `count` keys with at most three quarters of them taken.
size_t slotsFor(size_t count) { return std::bit_ceil(std::max<size_t>(16, count + count / 3 + 1)); }

}  // namespace

std::uint64_t KeyHash::finish(std::string_view key) const {
  const KeyHash words = over(key);
  std::uint64_t h = words.h_;
  const size_t rest = key.size() - words.taken_;
  if (rest > 0) {
    std::uint64_t w = 0;
    std::memcpy(&w, key.data() + words.taken_, rest);
    h = (h ^ w) * kMul;
  }
  return mix(h ^ (key.size() * 0xD6E8FEB86659FD93ULL));
}

std::uint64_t hashKey(std::string_view key) { return KeyHash().finish(key); }

KeySet::Slot* KeySet::Table::find(std::string_view key, std::uint32_t tag) const {
  for (size_t i = tag & mask;; i = (i + 1) & mask) {
    Slot& slot = slots[i];
    if (slot == nullptr) return &slot;
    if (slot->tag == tag && slot->size == key.size() &&
        (key.empty() || std::memcmp(slot->data, key.data(), key.size()) == 0)) {
      return &slot;
    }
  }
}

void KeySet::Table::grow(size_t count) {
  std::unique_ptr<Slot[]> old = std::exchange(slots, std::make_unique<Slot[]>(count));
  const size_t oldCount = old ? mask + 1 : 0;
  mask = count - 1;
  for (size_t i = 0; i < oldCount; ++i) {
    const Slot s = old[i];
    if (s == nullptr) continue;
    // The tag is the part of the hash that places a key, so no key is hashed again.
    size_t j = s->tag & mask;
    while (slots[j] != nullptr) j = (j + 1) & mask;
    slots[j] = s;
  }
}

bool KeySet::Table::insert(const Key* key) {
  if (!slots) {
    grow(16);
  } else if ((size + 1) * 4 > (mask + 1) * 3) {
    grow((mask + 1) * 2);
  }
  Slot* slot = find(std::string_view(key->data, key->size), key->tag);
  if (*slot != nullptr) return false;
  *slot = key;
  ++size;
  return true;
}

KeySet::KeySet(std::initializer_list<std::string_view> keys) : shards_(1) {
  shards_[0].grow(slotsFor(keys.size()));
  for (std::string_view key : keys) insert(key);
}

size_t KeySet::size() const {
  size_t n = 0;
  for (const Table& t : shards_) n += t.size;
  return n;
}

bool KeySet::contains(std::string_view key) const {
  const std::uint64_t hash = hashKey(key);
  const Table& t = shardOf(hash);
  return t.size != 0 && *t.find(key, KeyBlock::tagOf(hash)) != nullptr;
}

std::vector<std::string_view> KeySet::keys() const {
  std::vector<std::string_view> all;
  for (const Table& t : shards_) {
    for (size_t i = 0; t.slots && i <= t.mask; ++i) {
      if (t.slots[i] != nullptr) all.emplace_back(t.slots[i]->data, t.slots[i]->size);
    }
  }
  return all;
}

bool KeySet::insert(std::string_view key) {
  const std::uint64_t hash = hashKey(key);
  Table& t = shardOf(hash);
  const std::uint32_t tag = KeyBlock::tagOf(hash);
  if (t.size != 0 && *t.find(key, tag) != nullptr) return false;
  Inserted& in = *inserted_.emplace_back(std::make_unique<Inserted>(Inserted{std::string(key), {}}));
  in.key.data = in.bytes.data();
  in.key.size = static_cast<std::uint32_t>(key.size());
  in.key.tag = tag;
  return t.insert(&in.key);
}

void KeyBlock::partition() {
  constexpr size_t kParts = size_t{1} << kPartBits;
  partStarts.assign(kParts + 1, 0);
  for (const Entry& e : entries) ++partStarts[(e.tag >> (32 - kPartBits)) + 1];
  for (size_t p = 0; p < kParts; ++p) partStarts[p + 1] += partStarts[p];
  std::vector<std::uint32_t> next(partStarts.begin(), partStarts.end() - 1);
  // Every entry is written below, so none is zeroed first.
  std::vector<Entry> ordered(entries.size());
  for (const Entry& e : entries) {
    Entry& to = ordered[next[e.tag >> (32 - kPartBits)]++];
    to.data = bytes.data() + e.begin;
    to.size = e.size;
    to.tag = e.tag;
  }
  entries = std::move(ordered);
}

KeySet KeySet::fromBlocks(std::vector<KeyBlock> blocks) {
  KeySet set;
  constexpr size_t kShards = size_t{1} << KeyBlock::kPartBits;
  set.shardBits_ = KeyBlock::kPartBits;
  set.shards_ = std::vector<Table>(kShards);
  for (KeyBlock& b : blocks) {
    if (!b.partitioned()) b.partition();
  }
  set.blocks_ = std::move(blocks);
  const auto fill = [&set](size_t s) -> Result<void> {
    Table& t = set.shards_[s];
    const auto share = [s](const KeyBlock& b) -> size_t { return b.partStarts[s + 1] - b.partStarts[s]; };
    // Sized for the largest block's share: each locale mostly defines the same keys, so the sum of
    // the shares would be far too many slots. Then how many of the second block's keys were new
    // tells how many of the later blocks' will be, and the table is grown once for them rather than
    // step by step.
    size_t most = 0;
    size_t left = 0;
    for (const KeyBlock& b : set.blocks_) {
      most = std::max(most, share(b));
      left += share(b);
    }
    if (!t.slots) t.grow(slotsFor(most));
    for (size_t k = 0; k < set.blocks_.size(); ++k) {
      const KeyBlock& b = set.blocks_[k];
      const size_t before = t.size;
      for (size_t i = b.partStarts[s]; i < b.partStarts[s + 1]; ++i) t.insert(&b.entries[i]);
      left -= share(b);
      if (k == 1 && share(b) != 0) {
        const size_t slots = slotsFor(t.size + left * (t.size - before) / share(b));
        if (slots > t.mask + 1) t.grow(slots);
      }
    }
    return {};
  };
  const auto forget = [&set](size_t s) { set.shards_[s] = Table(); };
  // A small catalogue's shards take less time than starting threads for them would.
  size_t keys = 0;
  for (const KeyBlock& b : set.blocks_) keys += b.entries.size();
  if (keys < (size_t{1} << 16)) {
    for (size_t s = 0; s < kShards; ++s) fill(s);
  } else if (runOrdered(kShards, fill, forget)) {
    throw std::bad_alloc();  // the only way a shard fails
  }
  return set;
}

}  // namespace tolvik
