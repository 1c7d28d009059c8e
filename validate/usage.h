#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "key_set.h"

namespace tolvik {

// One translation call found in the source.
struct KeyUsage {
  std::string Key;       // the literal's text between its quotes, exactly as written
  std::string File;      // the path under which the source file was parsed
  int Line = 0;          // 1-based line of the call's callee, line directives honoured
  std::string Function;  // "T" for a message key, "C" for an intent key
};

// A sequence of usages, kept as the runs in which they were found (a file's usages each) beside
// whatever holds those runs: the scan hands its usages on without putting them end to end, and
// the storage goes when the last copy of the sequence does.
class UsageSequence {
 public:
  using Run = std::span<const KeyUsage>;

  UsageSequence() = default;
  // One run, held by the sequence: a vector stands for a sequence wherever one is wanted.
  UsageSequence(std::vector<KeyUsage> usages) {
    auto held = std::make_shared<const std::vector<KeyUsage>>(std::move(usages));
    if (!held->empty()) runs_.emplace_back(*held);
    size_ = held->size();
    storage_ = std::move(held);
  }
  // Runs that `storage` keeps alive; empty runs are left out.
  UsageSequence(const std::vector<Run>& runs, std::shared_ptr<const void> storage) : storage_(std::move(storage)) {
    runs_.reserve(runs.size());
    for (const Run& run : runs) {
      if (run.empty()) continue;
      runs_.push_back(run);
      size_ += run.size();
    }
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const std::vector<Run>& runs() const { return runs_; }

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = KeyUsage;
    using difference_type = std::ptrdiff_t;
    using pointer = const KeyUsage*;
    using reference = const KeyUsage&;

    const_iterator() = default;
    explicit const_iterator(const Run* run) : run_(run) {}
    reference operator*() const { return (*run_)[index_]; }
    pointer operator->() const { return &(*run_)[index_]; }
    const_iterator& operator++() {
      if (++index_ == run_->size()) {
        ++run_;
        index_ = 0;
      }
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const const_iterator& other) const { return run_ == other.run_ && index_ == other.index_; }

   private:
    const Run* run_ = nullptr;  // no run is empty, so index_ is within *run_ unless it is the end
    size_t index_ = 0;
  };
  const_iterator begin() const { return const_iterator(runs_.data()); }
  const_iterator end() const { return const_iterator(runs_.data() + runs_.size()); }

 private:
  std::vector<Run> runs_;
  size_t size_ = 0;
  std::shared_ptr<const void> storage_;
};

struct ValidationResult {
  std::int64_t TotalKeys = 0;
  std::int64_t ValidKeys = 0;
  std::vector<KeyUsage> MissingKeys;
  std::int64_t IntentKeys = 0;
  std::int64_t MessageKeys = 0;
};

}  // namespace tolvik
