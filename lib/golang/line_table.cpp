#include "golang/line_table.h"

#include <algorithm>

namespace tolvik::golang {

namespace {

// Index of the last element of `v` whose key is <= offset (v is sorted and v[0] <= offset).
template <typename T, typename Key>
size_t lastAtOrBefore(const std::vector<T>& v, uint32_t offset, Key key) {
  auto it = std::upper_bound(v.begin(), v.end(), offset,
                             [&](uint32_t o, const T& e) { return o < key(e); });
  return static_cast<size_t>(it - v.begin()) - 1;
}

}  // namespace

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
  return static_cast<int>(lastAtOrBefore(lineStarts_, offset, [](uint32_t s) { return s; })) + 1;
}

int LineTable::column(uint32_t offset) const {
  const size_t i = lastAtOrBefore(lineStarts_, offset, [](uint32_t s) { return s; });
  return static_cast<int>(offset - lineStarts_[i]) + 1;
}

int LineTable::line(uint32_t offset) const {
  const int physical = physicalLine(offset);
  if (directives_.empty() || offset < directives_.front().offset) return physical;
  const Directive& d =
      directives_[lastAtOrBefore(directives_, offset, [](const Directive& e) { return e.offset; })];
  return d.line + (physical - d.physicalLine);
}

}  // namespace tolvik::golang
