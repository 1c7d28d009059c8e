#include "key_set.h"

#include <algorithm>
#include <bit>
#include <cmath>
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

// About how many distinct keys the blocks hold in parts [firstPart, endPart), by linear counting:
// a bitmap at least as large as the keys, a bit set per key's hash, and the share of bits left
// clear. Cheap beside inserting the keys, and within a few per cent; a low guess only costs the
// table a growth, a high one some empty slots.
size_t estimateDistinct(const std::vector<KeyBlock>& blocks, size_t firstPart, size_t endPart) {
  size_t offered = 0;
  size_t most = 0;
  for (const KeyBlock& b : blocks) {
    const size_t share = b.partStarts[endPart] - b.partStarts[firstPart];
    offered += share;
    most = std::max(most, share);
  }
  if (offered == most) return offered;
  const size_t bits = std::bit_ceil(std::clamp<size_t>(offered, 64, size_t{1} << 24));
  std::vector<std::uint64_t> seen(bits / 64);
  for (const KeyBlock& b : blocks) {
    for (size_t i = b.partStarts[firstPart]; i < b.partStarts[endPart]; ++i) {
      // The tag is as good a hash of the key as any: distinct keys set distinct bits alike.
      const size_t bit = b.entries[i].tag & (bits - 1);
      seen[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
  }
  size_t clear = 0;
  for (const std::uint64_t word : seen) clear += static_cast<size_t>(64 - std::popcount(word));
  if (clear == 0) return offered;
  const double estimate = -static_cast<double>(bits) * std::log(static_cast<double>(clear) / static_cast<double>(bits));
  return std::clamp(static_cast<size_t>(estimate * 1.05), most, offered);
}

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
  return t.size != 0 && *t.find(key, static_cast<std::uint32_t>(hash)) != nullptr;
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

KeySet::Key* KeySet::newKey() {
  constexpr size_t kChunk = 1024;
  if (keyChunkLeft_ == 0) {
    keyChunks_.push_back(std::make_unique_for_overwrite<Key[]>(kChunk));
    keyChunkLeft_ = kChunk;
  }
  return &keyChunks_.back()[kChunk - keyChunkLeft_--];
}

bool KeySet::insert(std::string_view key) {
  const std::uint64_t hash = hashKey(key);
  Table& t = shardOf(hash);
  const auto tag = static_cast<std::uint32_t>(hash);
  if (t.size != 0 && *t.find(key, tag) != nullptr) return false;
  Key* k = newKey();
  k->data = copyBytes(key);
  k->size = static_cast<std::uint32_t>(key.size());
  k->tag = tag;
  return t.insert(k);
}

void KeyBlock::partition() {
  constexpr size_t kParts = size_t{1} << kPartBits;
  partStarts.assign(kParts + 1, 0);
  for (const std::uint64_t hash : hashes) ++partStarts[(hash >> (64 - kPartBits)) + 1];
  for (size_t p = 0; p < kParts; ++p) partStarts[p + 1] += partStarts[p];
  std::vector<std::uint32_t> next(partStarts.begin(), partStarts.end() - 1);
  // Every entry is written below, so none is zeroed first.
  entries = std::vector<Entry>(hashes.size());
  for (size_t i = 0; i < hashes.size(); ++i) {
    const size_t begin = i == 0 ? 0 : ends[i - 1];
    entries[next[hashes[i] >> (64 - kPartBits)]++] =
        Entry(begin, static_cast<std::uint32_t>(ends[i] - begin), static_cast<std::uint32_t>(hashes[i]));
  }
  ends = std::vector<size_t>();
  hashes = std::vector<std::uint64_t>();
}

KeySet KeySet::fromBlocks(std::vector<KeyBlock> blocks) {
  size_t total = 0;
  size_t largest = 0;
  for (const KeyBlock& b : blocks) {
    total += b.size();
    largest = std::max(largest, b.size());
  }
  // A shard per 8 Ki keys offered, up to 256 of them: each is filled by one thread, and small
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
    if (!b.partitioned()) b.partition();
    bytes.push_back(std::make_unique<std::string>(std::move(b.bytes)));
  }
  // Per shard, which blocks gave it a key: each shard's own slot.
  std::vector<std::vector<char>> gave(shards);
  std::optional<ItemFailure> failure = runOrdered(shards, [&](size_t s) -> Result<void> {
    Table& t = set.shards_[s];
    gave[s].assign(blocks.size(), 0);
    const size_t firstPart = s * partsPerShard;
    const size_t endPart = firstPart + partsPerShard;
    // Sized for an estimate of the distinct keys: the blocks' sum is far too much when every
    // locale defines the same keys (the common case), and their largest share far too little when
    // they do not.
    t.grow(slotsFor(estimateDistinct(blocks, firstPart, endPart)));
    for (size_t b = 0; b < blocks.size(); ++b) {
      KeyBlock& block = blocks[b];
      const char* text = bytes[b]->data();
      // This shard's entries become its keys: each is only this thread's to touch.
      for (size_t i = block.partStarts[firstPart]; i < block.partStarts[endPart]; ++i) {
        KeyBlock::Entry& e = block.entries[i];
        const std::uint64_t begin = e.begin;
        e.data = text + begin;
        if (t.insert(&e)) gave[s][b] = 1;
      }
    }
    return {};
  });
  if (failure) throw std::bad_alloc();  // the only way a shard fails
  for (size_t b = 0; b < blocks.size(); ++b) {
    for (size_t s = 0; s < shards; ++s) {
      if (gave[s][b]) {
        set.merged_.push_back(std::move(bytes[b]));
        set.mergedKeys_.push_back(std::move(blocks[b].entries));  // the entries stay where they are
        break;
      }
    }
  }
  return set;
}

}  // namespace tolvik
