#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvik::text {

inline constexpr char32_t kRuneError = 0xFFFD;

struct DecodedRune {
  char32_t rune;  // kRuneError for a byte that does not start a valid sequence
  size_t size;    // bytes consumed: 1 to 4; 1 for an invalid byte
  bool valid;     // false when the byte at the position is not part of valid UTF-8
};

// Decodes the rune at s[i] (i < s.size()). Overlong forms, surrogates and values above U+10FFFF are
// invalid, and so is a truncated sequence; each invalid byte is consumed alone.
inline DecodedRune decodeRune(std::string_view s, size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1, true};
  const size_t left = s.size() - i;
  auto cont = [&](size_t k) { return k < left && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
  auto at = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F); };
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (cont(1)) return {(static_cast<char32_t>(b0 & 0x1F) << 6) | at(1), 2, true};
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (cont(1) && cont(2)) {
      char32_t r = (static_cast<char32_t>(b0 & 0x0F) << 12) | (at(1) << 6) | at(2);
      if (r >= 0x800 && (r < 0xD800 || r > 0xDFFF)) return {r, 3, true};
    }
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (cont(1) && cont(2) && cont(3)) {
      char32_t r = (static_cast<char32_t>(b0 & 0x07) << 18) | (at(1) << 12) | (at(2) << 6) | at(3);
      if (r >= 0x10000 && r <= 0x10FFFF) return {r, 4, true};
    }
  }
  return {kRuneError, 1, false};
}

// Appends the UTF-8 encoding of a valid code point (not a surrogate, at most U+10FFFF).
inline void appendUtf8(std::string& out, char32_t r) {
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

}  // namespace tolvik::text
