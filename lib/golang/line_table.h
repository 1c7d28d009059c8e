#pragma once

#include <cstdint>
#include <vector>

namespace tolvik::golang {

// Maps byte offsets of one file to lines and columns. The scanner fills it while it reads the
// file: every line start, and every line directive (//line file:N[:C] at the start of a line,
// /*line file:N[:C]*/ anywhere), which renumbers the lines from the position right after it.
class LineTable {
 public:
  LineTable() : lineStarts_{0} {}

  // Offset of the first byte of a new physical line (the byte after a '\n'). Called in order.
  void addLineStart(uint32_t offset) { lineStarts_.push_back(offset); }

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
  std::vector<uint32_t> lineStarts_;
  std::vector<Directive> directives_;
};

}  // namespace tolvik::golang
