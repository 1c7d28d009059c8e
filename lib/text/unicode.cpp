/*
 * Classifies code points: ASCII by direct comparison, the rest by binary search in sorted range
 * tables.
 */
#include <algorithm>

#include "text/unicode_tables.h"

namespace tolvik::text {

bool inRanges(std::span<const CodeRange> ranges, char32_t c) {
  auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                             [](char32_t v, const CodeRange& r) { return v < r.lo; });
  // Only the range before the first one starting above c can hold it; begin() means there is none,
  // as with an empty table.
  return it != ranges.begin() && c <= std::prev(it)->hi;
}

bool isPrintable(char32_t c) {
  if (c < 0x80) return c >= 0x20 && c < 0x7F;
  return inRanges(printableRanges(), c);
}

bool isLetter(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return inRanges(letterRanges(), c);
}

bool isDigit(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return inRanges(digitRanges(), c);
}

}  // namespace tolvik::text
