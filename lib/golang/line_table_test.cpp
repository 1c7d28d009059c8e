#include "golang/line_table.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "golang/scanner.h"

namespace tolvik::golang {
namespace {

TEST(LineTableTest, PhysicalLinesAndColumns) {
  // "ab\ncd\n\nef": lines start at 0, 3, 6, 7.
  LineTable t;
  t.addLineStart(3);
  t.addLineStart(6);
  t.addLineStart(7);
  const struct {
    uint32_t offset;
    int line;
    int column;
  } cases[] = {{0, 1, 1}, {2, 1, 3}, {3, 2, 1}, {5, 2, 3}, {6, 3, 1}, {7, 4, 1}, {9, 4, 3}};
  for (const auto& c : cases) {
    EXPECT_EQ(t.physicalLine(c.offset), c.line) << c.offset;
    EXPECT_EQ(t.column(c.offset), c.column) << c.offset;
    EXPECT_EQ(t.line(c.offset), c.line) << "no directive: " << c.offset;
  }
}

TEST(LineTableTest, DirectivesRenumberFromTheirOffset) {
  // Lines start at 0, 10, 20, 30; line 2 becomes 100 from offset 15 on, line 4 becomes 7.
  LineTable t;
  t.addLineStart(10);
  t.addLineStart(20);
  t.addDirective(15, 100);
  t.addLineStart(30);
  t.addDirective(30, 7);
  EXPECT_EQ(t.line(5), 1);
  EXPECT_EQ(t.line(14), 2);  // before the directive on its own line
  EXPECT_EQ(t.line(15), 100);
  EXPECT_EQ(t.line(19), 100);
  EXPECT_EQ(t.line(25), 101);
  EXPECT_EQ(t.line(30), 7);
  EXPECT_EQ(t.line(1000), 7);
  EXPECT_EQ(t.physicalLine(25), 3);
  EXPECT_EQ(t.column(25), 6);
}

// Scans `src` and checks that every name of the form L<n> lies on line n after directives.
void expectLines(std::string_view src) {
  LineTable lines;
  Scanner s(src, lines);
  int checked = 0;
  for (;;) {
    const Token t = s.next();
    ASSERT_NE(t.kind, Tok::Illegal) << src << ": " << s.error()->message;
    if (t.kind == Tok::Eof) break;
    const std::string_view text = t.text(src);
    if (t.kind == Tok::Ident && text.size() > 1 && text[0] == 'L') {
      EXPECT_EQ(std::to_string(lines.line(t.offset)), text.substr(1))
          << "in: " << src << "\nat offset " << t.offset;
      ++checked;
    }
  }
  EXPECT_GT(checked, 0) << src;
}

// Line numbers as go/parser and token.FileSet.Position assign them for the same inputs.
TEST(LineDirectiveTest, Renumbers) {
  const std::string_view cases[] = {
      "L1\n//line foo.go:10\nL10\nL11\n\nL13",
      "L1\n//line foo.go:10:5\nL10\nL11",
      "L1\n//line :10\nL10",                 // empty file name
      "L1\n//line :10:5\nL10",
      "L1\n//line C:\\foo.go:10\nL10",      // colons in the file name
      "L1\n//line foo.go:x:5\nL5",           // "foo.go:x" is the file name
      "L1\n//line foo.go::10\nL10",
      "L1\n//line 10:20\nL20",               // file "10", line 20
      "L1\n//line foo.go:010\nL10",          // leading zeros
      "L1\n//line foo.go:10\r\nL10",         // CRLF line end
      "//line foo.go:10\nL10",               // at the very start
      "L1\n//line a.go:10\n//line b.go:20\nL20",
      "L1 L1 /*line foo.go:10*/ L10\nL11",   // mid-line: from right after the comment
      "L1 /*line foo.go:10:20*/L10 /*line bar.go:5*/ L5\nL6",
      "L1\n/*line foo.go:10*/\nL11",          // the rest of its own line is line 10
      "L1\n/*line foo.go:5*//*line bar.go:7*/L7",
      "L1\n//line foo.go:1073741824\nL1073741824",  // 2^30 itself is accepted
  };
  for (std::string_view src : cases) expectLines(src);
}

// Comments that look like directives but are ordinary comments.
TEST(LineDirectiveTest, OrdinaryComments) {
  const std::string_view cases[] = {
      "L1\n//line foo.go\nL3",        // no colon
      "L1\n//line \nL3",
      "L1\n //line foo.go:10\nL3",    // not at the first column
      "L1 //line foo.go:10\nL2",
      "L1 /* x */ //line foo.go:10\nL2",
      "L1\n//linefoo.go:10\nL3",      // no blank after "line"
      "L1\n//line\tfoo.go:10\nL3",
      "L1\n// line foo.go:10\nL3",
      "L1\n/* line foo.go:10 */\nL3",
      "L1\n/*line foo.go*/ L2",
      "\xef\xbb\xbf//line foo.go:10\nL2",  // after a byte-order mark it is not at column 1
  };
  for (std::string_view src : cases) expectLines(src);
}

// Malformed directives are errors, worded and placed as the toolchain does.
TEST(LineDirectiveTest, MalformedDirectives) {
  const struct {
    std::string_view src;
    uint32_t offset;  // of the error
    std::string_view message;
  } cases[] = {
      {"//line foo.go:0\n", 14, "invalid line number: 0"},
      {"//line foo.go:x\n", 14, "invalid line number: x"},
      {"//line foo.go:\n", 14, "invalid line number: "},
      {"//line foo.go:-1\n", 14, "invalid line number: -1"},
      {"//line foo.go:+1\n", 14, "invalid line number: +1"},
      {"//line foo.go: 10\n", 14, "invalid line number:  10"},
      {"//line foo.go:10 \n", 14, "invalid line number: 10 "},
      {"//line foo.go:10\r\r\n", 14, "invalid line number: 10\r"},
      {"//line foo.go:\u0661\u0660\n", 14, "invalid line number: \u0661\u0660"},
      {"//line foo.go:1073741825\n", 14, "invalid line number: 1073741825"},
      {"//line foo.go:99999999999999999999999\n", 14,
       "invalid line number: 99999999999999999999999"},
      // Beyond 2^63 the toolchain lets the number wrap to a negative line; we reject it.
      {"//line foo.go:10737418241073741824\n", 14, "invalid line number: 10737418241073741824"},
      {"//line foo.go:10:x\n", 17, "invalid line number: x"},  // not a column: the line
      {"//line foo.go:10:0\n", 17, "invalid column number: 0"},
      {"//line foo.go:10:1073741825\n", 17, "invalid column number: 1073741825"},
      {"//line foo.go:0:5\n", 14, "invalid line number: 0"},
      {"//line foo.go:0:0\n", 16, "invalid column number: 0"},  // the column is checked first
      {"//line foo.go:x:0\n", 16, "invalid line number: 0"},
      {"//line :0\n", 8, "invalid line number: 0"},
      // A digit string too long for 64 bits is part of the file name, not a line.
      {"//line C:\\a.go:99999999999999999999:1073741825\n", 36,
       "invalid line number: 1073741825"},
      {"x /*line foo.go:0*/", 16, "invalid line number: 0"},
      {"x /*line foo.go:0 */", 16, "invalid line number: 0 "},
      {"x /*line foo.go:10\n*/", 16, "invalid line number: 10\n"},
      {"x /*line foo.go:10\r*/", 16, "invalid line number: 10\r"},
  };
  for (const auto& c : cases) {
    LineTable lines;
    Scanner s(c.src, lines);
    Token t;
    do t = s.next(); while (t.kind != Tok::Eof && t.kind != Tok::Illegal);
    ASSERT_EQ(t.kind, Tok::Illegal) << c.src;
    EXPECT_EQ(s.error()->offset, c.offset) << c.src;
    EXPECT_EQ(s.error()->message, c.message) << c.src;
  }
}

// A directive at the end of the file has nothing left to renumber.
TEST(LineDirectiveTest, DirectiveAtEndOfFile) {
  for (std::string_view src : {"L1\n//line foo.go:10", "L1\n//line foo.go:10\n", "L1 /*line f:9*/"}) {
    expectLines(src);
  }
}

}  // namespace
}  // namespace tolvik::golang
