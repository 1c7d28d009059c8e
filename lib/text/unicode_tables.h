#pragma once

#include <cstdint>
#include <span>

namespace tolvik::text {

// An inclusive range of code points.
struct CodeRange {
  char32_t lo;
  char32_t hi;
};

// Sorted, non-overlapping ranges generated from UnicodeData.txt (see tools/gen_unicode_tables.py).
std::span<const CodeRange> printableRanges();  // categories L, M, N, P, S
std::span<const CodeRange> letterRanges();     // category L
std::span<const CodeRange> digitRanges();      // category Nd

bool inRanges(std::span<const CodeRange> ranges, char32_t c);

// Unicode 15.0.0 classification of a code point.
bool isPrintable(char32_t c);  // L, M, N, P, S, or U+0020
bool isLetter(char32_t c);     // L
bool isDigit(char32_t c);      // Nd

}  // namespace tolvik::text
