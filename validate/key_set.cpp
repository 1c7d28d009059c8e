#include "key_set.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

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

KeySet::KeySet(std::initializer_list<std::string_view> keys) {
  reserve(keys.size());
  for (std::string_view key : keys) insert(key);
}

KeySet::Slot* KeySet::find(std::string_view key, std::uint64_t hash) const {
  const auto tag = static_cast<std::uint32_t>(hash >> 32);
  for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
    Slot& slot = slots_[i];
    if (slot.data == nullptr) return &slot;
    if (slot.tag == tag && slot.size == key.size() && std::memcmp(slot.data, key.data(), key.size()) == 0) {
      return &slot;
    }
  }
}

bool KeySet::contains(std::string_view key) const {
  if (size_ == 0) return false;
  return find(key, hashKey(key))->data != nullptr;
}

void KeySet::reserve(size_t count) {
  // At most three quarters of the slots are taken.
  const size_t slots = std::bit_ceil(std::max<size_t>(16, count + count / 3 + 1));
  if (!slots_ || slots > mask_ + 1) grow(slots);
}

void KeySet::grow(size_t slots) {
  std::unique_ptr<Slot[]> old = std::exchange(slots_, std::make_unique<Slot[]>(slots));
  const size_t oldSlots = old ? mask_ + 1 : 0;
  mask_ = slots - 1;
  for (size_t i = 0; i < oldSlots; ++i) {
    const Slot& s = old[i];
    if (s.data == nullptr) continue;
    // The lower half of the hash is not kept; the keys are few next to the lookups, so it is cheaper
    // to hash them again than to store it.
    const std::uint64_t hash = hashKey({s.data, s.size});
    size_t j = hash & mask_;
    while (slots_[j].data != nullptr) j = (j + 1) & mask_;
    slots_[j] = s;
  }
}

bool KeySet::insertView(std::string_view key, std::uint64_t hash) {
  if (!slots_) {
    grow(16);
  } else if ((size_ + 1) * 4 > (mask_ + 1) * 3) {
    grow((mask_ + 1) * 2);
  }
  Slot* slot = find(key, hash);
  if (slot->data != nullptr) return false;
  // An empty key still needs a non-null pointer to tell its slot from an empty one.
  slot->data = key.empty() ? "" : key.data();
  slot->size = static_cast<std::uint32_t>(key.size());
  slot->tag = static_cast<std::uint32_t>(hash >> 32);
  ++size_;
  return true;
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
  if (size_ != 0 && find(key, hash)->data != nullptr) return false;
  return insertView({copyBytes(key), key.size()}, hash);
}

void KeySet::merge(KeyBlock&& block) {
  // On the heap before any view is taken, so that the views stay valid whatever the string's size.
  auto bytes = std::make_unique<std::string>(std::move(block.bytes));
  bool kept = false;
  size_t begin = 0;
  for (size_t i = 0; i < block.ends.size(); ++i) {
    const size_t end = block.ends[i];
    kept |= insertView(std::string_view(*bytes).substr(begin, end - begin), block.hashes[i]);
    begin = end;
  }
  if (kept) merged_.push_back(std::move(bytes));
  block = KeyBlock();
}

}  // namespace tolvik
