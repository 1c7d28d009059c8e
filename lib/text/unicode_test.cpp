#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tolvik::text
