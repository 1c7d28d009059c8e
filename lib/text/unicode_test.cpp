#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "text/unicode_tables.h"
#include "text/utf8.h"

namespace tolvik::text {
namespace {

TEST(UnicodeTables, RangesAreSortedAndDisjoint) {
  for (auto table : {printableRanges(), letterRanges(), digitRanges()}) {
    ASSERT_FALSE(table.empty());
    for (size_t i = 0; i < table.size(); ++i) {
      EXPECT_LE(table[i].lo, table[i].hi);
      if (i > 0) {
        EXPECT_LT(table[i - 1].hi + 1, table[i].lo) << "ranges " << i - 1 << " and " << i << " touch";
      }
    }
  }
}

TEST(UnicodeTables, Classification) {
  // First/Last pairs in UnicodeData.txt stand for whole blocks.
  EXPECT_TRUE(isLetter(0x4E00));   // CJK block start
  EXPECT_TRUE(isLetter(0x9FFF));   // CJK block end in 15.0
  EXPECT_TRUE(isLetter(0xAC01));   // inside the Hangul block
  EXPECT_TRUE(isLetter(0x31350));  // CJK Extension H, new in 15.0
  EXPECT_FALSE(isPrintable(0xE000));
  EXPECT_FALSE(isPrintable(0xD800));
  EXPECT_FALSE(isPrintable(0x10FFFF));
  EXPECT_FALSE(isPrintable(0x110000));
  EXPECT_TRUE(isPrintable(' '));
  EXPECT_FALSE(isPrintable(0xA0));
  EXPECT_FALSE(isPrintable(0x3000));  // ideographic space (Zs)
  EXPECT_TRUE(isPrintable(0x20AC));   // euro sign (Sc)
  EXPECT_TRUE(isDigit(0x0663));       // Arabic-Indic three
  EXPECT_FALSE(isDigit(0x00B2));      // superscript two is No, not Nd
  EXPECT_FALSE(isLetter('_'));
  EXPECT_TRUE(isLetter(0x00AA));      // feminine ordinal (Lo)
}

TEST(Utf8, DecodeTable) {
  const struct {
    std::string in;
    char32_t rune;
    size_t size;
    bool valid;
  } cases[] = {
      {"a", 'a', 1, true},
      {"\xc3\xa9", 0xE9, 2, true},
      {"\xe2\x82\xac", 0x20AC, 3, true},
      {"\xf0\x9f\x98\x80", 0x1F600, 4, true},
      {"\xc3", kRuneError, 1, false},
      {"\xc1\xbf", kRuneError, 1, false},
      {"\xe0\x80\xaf", kRuneError, 1, false},
      {"\xed\xbf\xbf", kRuneError, 1, false},
      {"\xf4\x90\x80\x80", kRuneError, 1, false},
      {"\x80", kRuneError, 1, false},
      {"\xef\xbb\xbf", 0xFEFF, 3, true},
  };
  for (const auto& c : cases) {
    DecodedRune d = decodeRune(c.in, 0);
    EXPECT_EQ(d.rune, c.rune);
    EXPECT_EQ(d.size, c.size);
    EXPECT_EQ(d.valid, c.valid);
  }
}

// The decoder and the encoder are the one reading of UTF-8 that the tool and its fuzz targets
// share, so they are checked here against the definition, over every code point and every text
// of two bytes, every text of three that begins a three-byte sequence, and the four-byte leads with
// each kind of byte after them.
TEST(Utf8, EveryCodePointEncodesAndDecodesBack) {
  for (char32_t r = 0; r <= 0x10FFFF; ++r) {
    if (r >= 0xD800 && r <= 0xDFFF) continue;
    std::string s;
    appendUtf8(s, r);
    const size_t size = r < 0x80 ? 1 : r < 0x800 ? 2 : r < 0x10000 ? 3 : 4;
    const auto code = static_cast<uint32_t>(r);
    ASSERT_EQ(s.size(), size) << std::hex << code;
    const DecodedRune d = decodeRune(s, 0);
    ASSERT_TRUE(d.valid) << std::hex << code;
    ASSERT_EQ(d.rune, r) << std::hex << code;
    ASSERT_EQ(d.size, size) << std::hex << code;
  }
}

// Decodes the first rune of `s` and checks that a valid one is the shortest encoding of a code
// point other than a surrogate, and that an invalid one is a single byte; gives the rune's size if
// it is valid, else 0.
size_t checkedValidSize(std::string_view s) {
  const DecodedRune d = decodeRune(s, 0);
  if (!d.valid) {
    EXPECT_EQ(d.size, 1u);
    EXPECT_EQ(d.rune, kRuneError);
    return 0;
  }
  EXPECT_FALSE(d.rune >= 0xD800 && d.rune <= 0xDFFF) << std::hex << static_cast<uint32_t>(d.rune);
  std::string again;
  appendUtf8(again, d.rune);
  EXPECT_EQ(again, s.substr(0, d.size));
  return d.size;
}

TEST(Utf8, DecodesExactlyTheShortestEncodings) {
  size_t valid[5] = {};
  for (unsigned v = 0; v < 0x10000; ++v) {
    const char b[2] = {static_cast<char>(v >> 8), static_cast<char>(v)};
    ++valid[checkedValidSize(std::string_view(b, 2))];
  }
  // Each one-byte rune counted once per second byte.
  EXPECT_EQ(valid[1], 0x80u * 0x100u);
  EXPECT_EQ(valid[2], 0x800u - 0x80u);
  size_t threes = 0;
  for (unsigned v = 0; v < 0x10000; ++v) {
    for (unsigned lead = 0xE0; lead <= 0xEF; ++lead) {
      const char b[3] = {static_cast<char>(lead), static_cast<char>(v >> 8), static_cast<char>(v)};
      threes += checkedValidSize(std::string_view(b, 3)) == 3;
    }
  }
  EXPECT_EQ(threes, 0x10000u - 0x800u - 0x800u);  // less the overlong forms and the surrogates
  // Four-byte leads, and the bytes past the end of the valid ones, with every second byte and
  // the edges of the continuation bytes after it (the code points themselves: above).
  const unsigned char edges[] = {0x00, 0x7F, 0x80, 0xBF, 0xC0, 0xFF};
  for (unsigned lead = 0xF0; lead <= 0xFF; ++lead) {
    for (unsigned second = 0; second < 0x100; ++second) {
      for (unsigned char third : edges) {
        for (unsigned char fourth : edges) {
          const char b[4] = {static_cast<char>(lead), static_cast<char>(second), static_cast<char>(third),
                             static_cast<char>(fourth)};
          const size_t size = checkedValidSize(std::string_view(b, 4));
          const bool continued = second >= 0x80 && second <= 0xBF && (third & 0xC0) == 0x80 && (fourth & 0xC0) == 0x80;
          const unsigned r = ((lead & 7u) << 18) | ((second & 0x3Fu) << 12);
          const bool inRange = lead <= 0xF4 && r >= 0x10000 && r <= 0x10FFFF;
          EXPECT_EQ(size, continued && inRange ? 4u : 0u) << std::hex << lead << " " << second;
        }
      }
    }
  }
  // A sequence cut off by the end of the text is invalid at its first byte.
  EXPECT_EQ(checkedValidSize("\xe2\x82"), 0u);
  EXPECT_EQ(checkedValidSize("\xf0\x9f\x98"), 0u);
}

}  // namespace
}  // namespace tolvik::text
