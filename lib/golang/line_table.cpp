// Follows the design of Go's go/token (Go 1.19, BSD-style licence; see THIRD_PARTY_NOTICES).

#include "golang/line_table.h"

#include <algorithm>

namespace tolvik::golang {

namespace {

// Index of the last of the `n` elements at `v` whose key is <= offset (they are sorted and
// v[0] <= offset).
template <typename T, typename Key>
size_t lastAtOrBefore(const T* v, size_t n, uint32_t offset, Key key) {
  const T* it = std::upper_bound(v, v + n, offset, [&](uint32_t o, const T& e) { return o < key(e); });
  return static_cast<size_t>(it - v) - 1;
}

}  // namespace

void LineTable::grow(size_t capacity) {
  auto starts = std::make_unique_for_overwrite<uint32_t[]>(capacity);
  if (count_ == 0) {
    starts[count_++] = 0;
  } else {
    std::copy(starts_.get(), starts_.get() + count_, starts.get());
  }
  starts_ = std::move(starts);
  capacity_ = capacity;
}

void LineTable::addDirective(uint32_t offset, int line) {
  const Directive d{offset, physicalLine(offset), line};
  // Two directives at one offset cannot happen in source; keep the later one if they do.
  if (!directives_.empty() && directives_.back().offset == offset) {
    directives_.back() = d;
  } else {
    directives_.push_back(d);
  }
}

int LineTable::physicalLine(uint32_t offset) const {
  return static_cast<int>(lastAtOrBefore(starts_.get(), count_, offset, [](uint32_t s) { return s; })) + 1;
}

int LineTable::column(uint32_t offset) const {
  const size_t i = lastAtOrBefore(starts_.get(), count_, offset, [](uint32_t s) { return s; });
  return static_cast<int>(offset - starts_[i]) + 1;
}

int LineTable::line(uint32_t offset) const {
  const int physical = physicalLine(offset);
  if (directives_.empty() || offset < directives_.front().offset) return physical;
  const Directive& d =
      directives_[lastAtOrBefore(directives_.data(), directives_.size(), offset, [](const Directive& e) { return e.offset; })];
  return d.line + (physical - d.physicalLine);
}

}  // namespace tolvik::golang
