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

std::uint64_t load64(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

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

std::uint64_t hashKey(std::string_view key) {
  const char* p = key.data();
  size_t n = key.size();
  std::uint64_t h = (n + 1) * kMul;
  for (; n >= 8; p += 8, n -= 8) {
    h = (h ^ load64(p)) * kMul;
    h ^= h >> 29;
  }
  if (n > 0) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, n);
    h = (h ^ w) * kMul;
  }
  return mix(h);
}

KeySet::Slot* KeySet::Table::find(std::string_view key, std::uint64_t hash) const {
  const auto tag = static_cast<std::uint32_t>(hash);
  for (size_t i = tag & mask;; i = (i + 1) & mask) {
    Slot& slot = slots[i];
    if (slot.data == nullptr) return &slot;
    if (slot.tag == tag && slot.size == key.size() && std::memcmp(slot.data, key.data(), key.size()) == 0) {
      return &slot;
    }
  }
}

void KeySet::Table::grow(size_t count) {
  std::unique_ptr<Slot[]> old = std::exchange(slots, std::make_unique<Slot[]>(count));
  const size_t oldCount = old ? mask + 1 : 0;
  mask = count - 1;
  for (size_t i = 0; i < oldCount; ++i) {
    const Slot& s = old[i];
    if (s.data == nullptr) continue;
    // The tag is the part of the hash that places a key, so no key is hashed again.
    size_t j = s.tag & mask;
    while (slots[j].data != nullptr) j = (j + 1) & mask;
    slots[j] = s;
  }
}

bool KeySet::Table::insert(std::string_view key, std::uint64_t hash) {
  if (!slots) {
    grow(16);
  } else if ((size + 1) * 4 > (mask + 1) * 3) {
    grow((mask + 1) * 2);
  }
  Slot* slot = find(key, hash);
  if (slot->data != nullptr) return false;
  // An empty key still needs a non-null pointer to tell its slot from an empty one.
  slot->data = key.empty() ? "" : key.data();
  slot->size = static_cast<std::uint32_t>(key.size());
  slot->tag = static_cast<std::uint32_t>(hash);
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
  return t.size != 0 && t.find(key, hash)->data != nullptr;
}

const char* KeySet::copyBytes(std::string_view key) {
  if (chunkLeft_ < key.size()) {
    const size_t size = std::max(key.size(), size_t{64} << 10);
    chunks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    chunkNext_ = chunks_.back().get();
    chunkLeft_ = size;
  }
  char* at = chunkNext_;
  if (!key.empty()) std::memcpy(at, key.data(), key.size());
  chunkNext_ += key.size();
  chunkLeft_ -= key.size();
  return at;
}

bool KeySet::insert(std::string_view key) {
  const std::uint64_t hash = hashKey(key);
  Table& t = shardOf(hash);
  if (t.size != 0 && t.find(key, hash)->data != nullptr) return false;
  return t.insert({copyBytes(key), key.size()}, hash);
}

void KeyBlock::partition() {
  constexpr size_t kParts = size_t{1} << kPartBits;
  partStarts.assign(kParts + 1, 0);
  for (const std::uint64_t h : hashes) ++partStarts[(h >> (64 - kPartBits)) + 1];
  for (size_t p = 0; p < kParts; ++p) partStarts[p + 1] += partStarts[p];
  std::vector<std::uint32_t> next(partStarts.begin(), partStarts.end() - 1);
  byPart.resize(hashes.size());
  for (size_t i = 0; i < hashes.size(); ++i) byPart[next[hashes[i] >> (64 - kPartBits)]++] = static_cast<std::uint32_t>(i);
}

KeySet KeySet::fromBlocks(std::vector<KeyBlock> blocks) {
  size_t total = 0;
  size_t largest = 0;
  for (const KeyBlock& b : blocks) {
    total += b.size();
    largest = std::max(largest, b.size());
  }
  // A shard per 8 Ki keys offered, up to 64 of them: each is filled by one thread, and small
  // enough to stay in its cache.
  KeySet set;
  while (set.shardBits_ < KeyBlock::kPartBits && (total >> (13 + set.shardBits_)) > 1) ++set.shardBits_;
  const size_t shards = size_t{1} << set.shardBits_;
  const size_t partsPerShard = (size_t{1} << KeyBlock::kPartBits) / shards;
  set.shards_ = std::vector<Table>(shards);

  // On the heap before any view is taken, so that the views stay valid whatever a string's size.
  std::vector<std::unique_ptr<std::string>> bytes;
  bytes.reserve(blocks.size());
  for (KeyBlock& b : blocks) {
    if (b.partStarts.empty()) b.partition();
    bytes.push_back(std::make_unique<std::string>(std::move(b.bytes)));
  }
  // Per shard, which blocks gave it a key: each shard's own slot.
  std::vector<std::vector<char>> gave(shards);
  std::optional<ItemFailure> failure = runOrdered(shards, [&](size_t s) -> Result<void> {
    Table& t = set.shards_[s];
    gave[s].assign(blocks.size(), 0);
    const size_t firstPart = s * partsPerShard;
    const size_t endPart = firstPart + partsPerShard;
    // Sized for the largest block's share; duplicates across blocks (every locale defining the
    // same keys) are the common case, so the sum of the blocks would be far too much.
    size_t most = 0;
    for (const KeyBlock& b : blocks) most = std::max<size_t>(most, b.partStarts[endPart] - b.partStarts[firstPart]);
    t.grow(slotsFor(most));
    for (size_t b = 0; b < blocks.size(); ++b) {
      const KeyBlock& block = blocks[b];
      const std::string_view text(*bytes[b]);
      for (size_t at = block.partStarts[firstPart]; at < block.partStarts[endPart]; ++at) {
        const size_t i = block.byPart[at];
        const size_t begin = i == 0 ? 0 : block.ends[i - 1];
        if (t.insert(text.substr(begin, block.ends[i] - begin), block.hashes[i])) gave[s][b] = 1;
      }
    }
    return {};
  });
  if (failure) throw std::bad_alloc();  // the only way a shard fails
  for (size_t b = 0; b < blocks.size(); ++b) {
    for (size_t s = 0; s < shards; ++s) {
      if (gave[s][b]) {
        set.merged_.push_back(std::move(bytes[b]));
        break;
      }
    }
  }
  return set;
}

}  // namespace tolvik
