#include "text/quote.h"

#include <gtest/gtest.h>

namespace tolvik::text {
namespace {

TEST(Quote, Table) {
  const struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"", R"("")"},
      {"nav.home", R"("nav.home")"},
      {"a\\\"b", R"("a\\\"b")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\0\x01\x1f\x7f", 4), R"("\x00\x01\x1f\x7f")"},
      {" ", R"(" ")"},
      {"\xff", R"("\xff")"},
      {"a\xc3", R"("a\xc3")"},                  // truncated sequence
      {"\xc0\xaf", R"("\xc0\xaf")"},            // overlong
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},    // encoded surrogate
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},  // above U+10FFFF
      {"h\xc3\xa9llo \xe6\x97\xa5\xe6\x9c\xac", "\"h\xc3\xa9llo \xe6\x97\xa5\xe6\x9c\xac\""},
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},   // U+1F600, a symbol
      {"\xcc\x81", "\"\xcc\x81\""},                   // U+0301, a combining mark
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},           // U+FFFD itself is printable
      {"\xc2\xa0", R"("\u00a0")"},                    // no-break space
      {"\xe2\x80\xa8", R"("\u2028")"},                // line separator
      {"\xe2\x80\x8b", R"("\u200b")"},                // zero width space (format)
      {"\xc2\x85", R"("\u0085")"},                    // C1 control
      {"\xee\x80\x80", R"("\ue000")"},                // private use
      {"\xf3\xb0\x80\x80", R"("\U000f0000")"},        // supplementary private use
      {"\xcd\xb8", R"("\u0378")"},                    // unassigned
      {"\xf0\x9e\x80\xb0", "\"\xf0\x9e\x80\xb0\""},   // U+1E030, a letter new in Unicode 15
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},        // language tag (format)
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quote(c.in), c.want) << "input bytes: " << c.in.size();
  }
}

}  // namespace
}  // namespace tolvik::text
