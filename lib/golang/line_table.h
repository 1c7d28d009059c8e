// Follows the design of Go's go/token: a file's line table, with the line directives of go/scanner
// (Go 1.19, BSD-style licence; see THIRD_PARTY_NOTICES).

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tolvik::golang {

// Maps byte offsets of one file to lines and columns. The scanner fills it while it reads the
// file: every line start, and every line directive (//line file:N[:C] at the start of a line,
// /*line file:N[:C]*/ anywhere), which renumbers the lines from the position right after it.
class LineTable {
 public:
  LineTable() { grow(16); }

  // Offset of the first byte of a new physical line (the byte after a '\n'). Called in order.
  // Inline and without std::vector's out-of-line growth path: the scanner calls it for every
  // line of every file.
  void addLineStart(uint32_t offset) {
    if (count_ == capacity_) [[unlikely]] grow(capacity_ * 2);
    starts_[count_++] = offset;
  }

  // Makes room for `lines` line starts in all, so that a file of a known size rarely regrows.
  void reserve(size_t lines) {
    if (lines > capacity_) grow(lines);
  }

  // From `offset` on, the line holding `offset` is line `line`, and each later line one more.
  // Called in increasing offset order.
  void addDirective(uint32_t offset, int line);

  // 1-based physical line and 1-based byte column of `offset`, ignoring directives.
  int physicalLine(uint32_t offset) const;
  int column(uint32_t offset) const;

  // 1-based line of `offset` with line directives applied.
  int line(uint32_t offset) const;

 private:
  struct Directive {
    uint32_t offset;
    int physicalLine;  // physical line of `offset`
    int line;          // the line number it gives to that physical line
  };
  [[gnu::noinline]] void grow(size_t capacity);

  std::unique_ptr<uint32_t[]> starts_;  // starts_[0] is 0, the start of the first line
  size_t count_ = 0;
  size_t capacity_ = 0;
  std::vector<Directive> directives_;
};

}  // namespace tolvik::golang
