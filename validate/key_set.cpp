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

// About how many distinct keys blocks [0, count) hold in part `part`, by linear counting: a
// bitmap at least as large as the keys, a bit set per key's hash, and the share of bits left
// clear. Cheap beside inserting the keys, and within a few per cent; a low guess only costs the
// table a growth, a high one some empty slots.
size_t estimateDistinct(const std::vector<KeyBlock>& blocks, size_t count, size_t part) {
  size_t offered = 0;
  size_t most = 0;
  for (size_t b = 0; b < count; ++b) {
    const size_t share = blocks[b].partStarts[part + 1] - blocks[b].partStarts[part];
    offered += share;
    most = std::max(most, share);
  }
  if (offered == most) return offered;
  const size_t bits = std::bit_ceil(std::clamp<size_t>(offered, 64, size_t{1} << 24));
  std::vector<std::uint64_t> seen(bits / 64);
  for (size_t b = 0; b < count; ++b) {
    const KeyBlock& block = blocks[b];
    for (size_t i = block.partStarts[part]; i < block.partStarts[part + 1]; ++i) {
      // The tag is as good a hash of the key as any: distinct keys set distinct bits alike.
      const size_t bit = block.entries[i].tag & (bits - 1);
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

KeyMerge::KeyMerge(std::vector<KeyBlock>& blocks)
    : blocks_(blocks), state_(std::make_unique<std::atomic<int>[]>(blocks.size())), shards_(std::make_unique<Shard[]>(kShards)) {
  set_.shardBits_ = KeyBlock::kPartBits;
  set_.shards_ = std::vector<KeySet::Table>(kShards);
  bytes_.reserve(blocks.size());
  for (size_t b = 0; b < blocks.size(); ++b) bytes_.push_back(std::make_unique<std::string>());
  for (size_t s = 0; s < kShards; ++s) shards_[s].gave.assign(blocks.size(), 0);
}

void KeyMerge::finished(size_t b, bool ok) {
  if (ok) *bytes_[b] = std::move(blocks_[b].bytes);
  state_[b].store(ok ? 1 : 2, std::memory_order_release);
  if (!ok) failed_.store(true, std::memory_order_release);
  finishedCount_.fetch_add(1, std::memory_order_release);
  events_.fetch_add(1, std::memory_order_release);
  events_.notify_all();
}

int KeyMerge::await(size_t b) {
  for (;;) {
    // Read before the state, so that a finish in between changes it and the wait returns at once.
    const std::uint32_t seen = events_.load(std::memory_order_acquire);
    const int state = state_[b].load(std::memory_order_acquire);
    if (state != 0) return failed_.load(std::memory_order_acquire) ? 2 : state;
    if (failed_.load(std::memory_order_acquire)) return 2;
    events_.wait(seen, std::memory_order_acquire);
  }
}

void KeyMerge::merge(size_t s, size_t b) {
  KeySet::Table& t = set_.shards_[s];
  KeyBlock& block = blocks_[b];
  const size_t first = block.partStarts[s];
  const size_t end = block.partStarts[s + 1];
  if (!t.slots) {
    // Sized for an estimate of the distinct keys in the blocks finished so far, scaled up to all
    // of them: the blocks' sum is far too much when every locale defines the same keys (the
    // common case), and one block's share far too little when they do not. A low guess only
    // costs a growth.
    size_t finished = b;
    while (finished < blocks_.size() && state_[finished].load(std::memory_order_acquire) == 1) ++finished;
    const size_t estimate = estimateDistinct(blocks_, finished, s);
    t.grow(slotsFor(estimate / finished * blocks_.size() + estimate % finished * blocks_.size() / finished));
  }
  const char* text = bytes_[b]->data();
  // This shard's entries become its keys: each is only this thread's to touch. A key's bytes lie
  // wherever its file put them and are read whenever its tag matches one already in (every key,
  // when the locales define the same keys), so they are fetched a few keys ahead.
  constexpr size_t kAhead = 8;
  for (size_t i = first; i < end && i < first + kAhead; ++i) __builtin_prefetch(text + block.entries[i].begin);
  bool gave = false;
  for (size_t i = first; i < end; ++i) {
    if (i + kAhead < end) __builtin_prefetch(text + block.entries[i + kAhead].begin);
    KeyBlock::Entry& e = block.entries[i];
    const std::uint64_t begin = e.begin;
    e.data = text + begin;
    gave = t.insert(&e) || gave;
  }
  if (gave) shards_[s].gave[b] = 1;
}

bool KeyMerge::mergeReady(size_t s) {
  Shard& shard = shards_[s];
  std::unique_lock lock(shard.busy, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  bool merged = false;
  while (shard.next < blocks_.size() && state_[shard.next].load(std::memory_order_acquire) == 1 &&
         !failed_.load(std::memory_order_acquire)) {
    merge(s, shard.next++);
    merged = true;
  }
  return merged;
}

void KeyMerge::help(size_t first) {
  for (;;) {
    // Both read before the sweep: a block finished during it shows as a change, and the sweep
    // after the last block was finished merges everything.
    const std::uint32_t seen = events_.load(std::memory_order_acquire);
    const bool last = finishedCount_.load(std::memory_order_acquire) == blocks_.size();
    bool merged = false;
    for (size_t k = 0; k < kShards; ++k) merged = mergeReady((first + k) % kShards) || merged;
    if (last || failed_.load(std::memory_order_acquire)) return;
    if (!merged) events_.wait(seen, std::memory_order_acquire);
  }
}

void KeyMerge::mergeAll(size_t s) {
  Shard& shard = shards_[s];
  std::lock_guard lock(shard.busy);
  while (shard.next < blocks_.size()) {
    if (await(shard.next) != 1) return;
    merge(s, shard.next++);
  }
}

KeySet KeyMerge::take() {
  for (size_t b = 0; b < blocks_.size(); ++b) {
    for (size_t s = 0; s < kShards; ++s) {
      if (shards_[s].gave[b]) {
        set_.merged_.push_back(std::move(bytes_[b]));
        set_.mergedKeys_.push_back(std::move(blocks_[b].entries));  // the entries stay where they are
        break;
      }
    }
  }
  return std::move(set_);
}

KeySet KeySet::fromBlocks(std::vector<KeyBlock> blocks) {
  KeyMerge merge(blocks);
  for (size_t b = 0; b < blocks.size(); ++b) {
    if (!blocks[b].partitioned()) blocks[b].partition();
    merge.finished(b, true);
  }
  std::optional<ItemFailure> failure = runOrdered(KeyMerge::kShards, [&](size_t s) -> Result<void> {
    merge.mergeAll(s);
    return {};
  });
  if (failure) throw std::bad_alloc();  // the only way a shard fails
  return merge.take();
}

}  // namespace tolvik
