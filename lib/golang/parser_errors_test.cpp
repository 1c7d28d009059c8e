// Which syntax error a rejected file reports, and where: the first error of Go 1.19's go/parser in
// its default mode (ParseFile without AllErrors, as plain gofmt and go vet parse), which is not
// always the first one a parser meets.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "golang/parser.h"
#include "golang/syntax_error.h"

namespace tolvik::golang {
namespace {

using namespace std::string_literals;

struct Case {
  const char* why;
  std::string src;       // a whole file
  const char* expected;  // "line:col: message" as go/parser reports it first
};

// `line`, n times.
std::string repeated(int n, std::string_view line) {
  std::string s;
  for (int i = 0; i < n; ++i) s += line;
  return s;
}

// Names a case by what it shows, in test listings and in CTest's test names (rather than its bytes).
void PrintTo(const Case& c, std::ostream* os) { *os << c.why; }

class FirstErrorTest : public testing::TestWithParam<Case> {};

TEST_P(FirstErrorTest, IsTheToolchainsFirst) {
  const Case& c = GetParam();
  auto r = parseFile("a.go", c.src);
  ASSERT_FALSE(r.has_value()) << c.why;
  EXPECT_EQ(r.error().message(), std::string("a.go:") + c.expected) << c.why;
}

// Each line checked with Go 1.19's go/parser; "before" notes what a parser that stops at its first
// error says. The toolchain's parser goes on after an error, drops a parser error on the line of
// the error it recorded last (the scanner's are all kept), stops at the twelfth, and sorts what it
// kept by position and then by message.
INSTANTIATE_TEST_SUITE_P(
    Reproducers, FirstErrorTest,
    testing::Values(
        // A check made once a list is complete, reported at its start, comes first when no error
        // came before it on its line (before: 2:24 "missing ','")...
        Case{"list check after an error on another line", "package p\nfunc f(a,\n\tb int int,\n\tc) {}\n",
             "2:8: mixed named and unnamed parameters"},
        // ... but is dropped on the line of an earlier one.
        Case{"list check after an error on its line", "package p\nfunc f(dst, a, b []b0x1.0yte) {}\n",
             "2:24: missing ',' in parameter list"},
        Case{"list check after a bad character on its line", "package p\nfunc f(a \xe2\x8a\x9b, b int, c) {}\n",
             "2:10: illegal character U+229B '\xe2\x8a\x9b'"},
        // At the twelfth error the parse ends, before the list's check (before: the same).
        Case{"no list check past eleven errors",
             "package p\nfunc f(a,\n" + repeated(12, "\tb int int,\n") + "\tc) {}\n",
             "3:8: missing ',' in parameter list"},
        // A bad byte where a token begins counts twice (the bad byte, and the character U+FFFD it
        // reads as), a misplaced byte-order mark once: here that decides whether the list's
        // check is the twelfth error or the eleventh.
        Case{"a bad byte counts twice toward the twelve",
             "package p\nfunc f(a,\n" + repeated(9, "\tb int int,\n") + "\t\xff,\n\tc) {}\n",
             "3:8: missing ',' in parameter list"},
        Case{"a byte-order mark counts once toward the twelve",
             "package p\nfunc f(a,\n" + repeated(9, "\tb int int,\n") + "\t\xef\xbb\xbf,\n\tc) {}\n",
             "2:8: mixed named and unnamed parameters"},
        // ... and so does one inside a comment, all three of its bytes.
        Case{"a byte-order mark in a comment counts once toward the twelve",
             "package p\nfunc f(a,\n" + repeated(9, "\tb int int,\n") + "\t/* \xef\xbb\xbf */ d,\n\tc) {}\n",
             "2:8: mixed named and unnamed parameters"},
        // A literal reports each of its faults: two bad escapes, or a bad digit and a misplaced
        // '_', count twice, one bad escape once.
        Case{"two bad escapes count twice toward the twelve",
             "package p\nfunc f(a,\n" + repeated(9, "\tb int int,\n") + "\td \"\\q\\q\",\n\tc) {}\n",
             "3:8: missing ',' in parameter list"},
        Case{"two faults of a number count twice toward the twelve",
             "package p\nfunc f(a,\n" + repeated(9, "\tb int int,\n") + "\td 0b12_,\n\tc) {}\n",
             "3:8: missing ',' in parameter list"},
        Case{"one bad escape counts once toward the twelve",
             "package p\nfunc f(a,\n" + repeated(9, "\tb int int,\n") + "\td \"\\q\",\n\tc) {}\n",
             "2:8: mixed named and unnamed parameters"},
        // A function literal left open by a raw string to the end of the file ends with its last
        // statement, where the outer go statement's check falls (before: 5:12 "raw string literal
        // not terminated").
        Case{"end of an unclosed function literal",
             "package p\nfunc f() {\n\tgo func() {\n\t\tgo func() {\n\t\t\tdefer wg`x\n}\n",
             "4:5: function must be invoked in go statement"},
        // A check at the end of a raw string: the toolchain's tree has it end as far from its
        // start as its text is long, carriage returns dropped.
        Case{"end of a raw string with carriage returns", "package p\nfunc f() { defer x < `a\r\rb` }\n",
             "2:26: function must be invoked in defer statement"},
        // The scanner reports a bad character, escape or byte as it reads it, before the parser
        // sees the token; the parser's complaint on that line is dropped.
        Case{"scanner first: bad escape in an import path", "package p\nimport \"a\\q\"\n", "2:11: unknown escape sequence"},
        Case{"scanner first: name", "package p\nvar \xe2\x8a\x9bx int\n", "2:5: illegal character U+229B '\xe2\x8a\x9b'"},
        Case{"scanner first: operand", "package p\nvar _ = f(@)\n", "2:11: illegal character U+0040 '@'"},
        Case{"scanner first: after an operand", "package p\nvar _ = a#b\n", "2:10: illegal character U+0023 '#'"},
        Case{"scanner first: after a comma", "package p\nvar _ = f(1 #)\n", "2:13: illegal character U+0023 '#'"},
        Case{"bad byte read ahead at the package clause", "package p\0\nvar x = 1 +\n"s, "1:10: illegal character NUL"},
        Case{"invalid UTF-8 after an operand", "package p\nvar _ = x\xff + (\n", "2:10: illegal UTF-8 encoding"},
        Case{"byte order mark inside", "package p\nfunc f() {\n\t\xef\xbb\xbfx := 1\n}\n", "3:2: illegal byte order mark"},
        Case{"bad byte inside a comment", "package p\nvar _ = x /* \x00 */ + (\n"s, "2:14: illegal character NUL"},
        // A rune cut off after its backslash by the end of the file (found by fuzzing: the pass
        // went on past the text).
        Case{"escape cut off by the end of the file", "package p\n\nvar _ = [ '\\", "3:13: escape sequence not terminated"},
        // The words of a missing token: where the list or block it belongs to is left open.
        Case{"newline in an argument list", "package p\nfunc f() {\n\tg(a,\n\t\tb\n}\n",
             "4:4: missing ',' before newline in argument list"},
        Case{"block open at the end of the file", "package p\nfunc f() {\n\tx := 1\n", "3:9: expected '}', found 'EOF'"},
        // A missing package clause: the parse ends at the clause.
        Case{"no package clause", "// only a comment\n", "1:19: expected 'package', found 'EOF'"},
        // Where an operand goes on, '=' is taken for '==' (before: 2:13 "expected ']'").
        Case{"'=' for '=='", "package p\nvar x = y[a = b]\n", "2:13: expected '==', found '='"},
        // Positions are the tokens' own, not found again by reading the source (before: 2:22 and
        // 2:24).
        Case{"position of the '='", "package p\nfunc f() { switch x[a==b] = y.(type) {} }\n",
             "2:27: expected ':=', found '='"},
        Case{"position of the arrow", "package p\nfunc f() { f(<-chan /* <- */ <- int) }\n",
             "2:30: expected channel type"},
        // A number's fault at its end counts while the number is scanned.
        Case{"number without digits", "package p\nvar _ = 0x\n", "2:11: hexadecimal literal has no digits"},
        Case{"number without exponent digits", "package p\nvar _ = 1e+\n", "2:12: exponent has no digits"},
        // The recovering pass makes a star node for `[N * func...` while its nodes grow; the
        // parameter's name was read before that (found by the fuzzer under AddressSanitizer).
        // A rune literal cut off by its line end just after a backslash: the bad escape (at the
        // line end) is reported as the literal is scanned, so the complaint about the literal
        // that follows it falls on its line and is dropped (before: 2:10 "expected ';'").
        Case{"a rune literal cut off after a backslash", "package p\nvar _ = x'\\\n",
             "2:12: unknown escape sequence"},
        Case{"a rune literal cut off after a carriage return and a backslash",
             "package p\nfunc nil(){(T),struct{y[rune]'\r\\\n", "2:33: unknown escape sequence"},
        Case{"a type parameter split as the nodes grow",
             "package p\n\ntype (\n\tA = map[st[11]int\n\tF [N * func(int, ...string) (bool, error)n\n"
             "Bi\t terface {\n\t\tM(x intV\n\tE [11]int\n\tF [N * 2]int\n)\n",
             "4:13: expected type, found 11"}));

// With line directives the toolchain orders its errors, and tells which share a line, by the
// positions they give: file name first, then line, then column (0 after a directive without
// one). We print the physical position of the error it puts first. Checked with Go 1.19's
// go/parser, each file parsed under the name given.
TEST(FirstErrorTest, LineDirectivesOrderTheErrors) {
  const struct {
    const char* why;
    const char* path;
    std::string src;
    const char* expected;
  } cases[] = {
      {"a directive naming a file that sorts first", "b.go", "package p\nvar a = f(#)\n//line a.go:1\nvar b = g(@)\n",
       "b.go:4:11: illegal character U+0040 '@'"},
      {"a directive naming a file that sorts after", "b.go", "package p\nvar a = f(#)\n//line c.go:1\nvar b = g(@)\n",
       "b.go:2:11: illegal character U+0023 '#'"},
      {"a directive's lines, columns dropped", "g3.go", "package p\nvar a = #\n//line g3.go:2\nvar b = @\n",
       "g3.go:4:9: illegal character U+0040 '@'"},
      {"the name in the file's directory", "sub/b.go", "package p\nvar a = f(#)\n//line a.go:1\nvar b = g(@)\n",
       "sub/b.go:4:11: illegal character U+0040 '@'"},
      // The scanner reads a malformed directive's bad byte first, and reports the directive at
      // the comment's end; the directive's error lies before the byte.
      {"a bad byte in a directive", "a.go", "package p\nvar _ = x /*line a.go:1\xc3*/ +\n",
       "a.go:2:23: invalid line number: 1\xc3"},
      // Before it hands out the semicolon that ends a line, the scanner reads the block comment
      // after it ahead to the line's end, and so reports a bad byte there first: the parser's
      // complaint about the semicolon falls on that line and is dropped.
      {"a bad byte read ahead in a comment", "a.go", "package p\ntype A /* \x80\n*/ int\n",
       "a.go:2:11: illegal UTF-8 encoding"},
      // The scanner reads the byte after a /*line*/ directive's "*/" before the directive takes
      // effect: a bad byte there is reported at its old position, the character it reads as at
      // the new one.
      {"a NUL after a directive naming a file that sorts first", "a.go", "package p\n/*line 0.go:1*/\000const()\n"s,
       "a.go:2:16: illegal character U+0000"},
      // After an unterminated string the line end still ends the statement, though the next
      // token is faulty too (here the errors after the directive come first, by its file name).
      {"a line end between two faulty literals", "a.go",
       "package p\nfunc f() {\n\tx := \"a\n\t'b\n\tg(@)\n}\n//line 0.go:1\nvar = 1\n",
       "a.go:8:1: missing ',' in argument list"},
      {"a bad byte after a directive going back in the file", "a.go", "package p\n\n\n/*line a.go:1*/\xff\n",
       "a.go:4:16: illegal character U+FFFD '\xef\xbf\xbd'"},
  };
  for (const auto& c : cases) {
    auto r = parseFile(c.path, c.src);
    ASSERT_FALSE(r.has_value()) << c.why;
    EXPECT_EQ(r.error().message(), c.expected) << c.why;
  }
}

// A raw string echoed in a message may hold a line break or another control character, which
// gofmt prints raw; the message stays one line, with the character escaped.
TEST(FirstErrorTest, MessageHoldsNoControlCharacter) {
  auto r = parseFile("a.go", "package p\nimport `a\nb\tc\x01`\n");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "a.go:2:8: invalid import path: `a\\nb\\tc\\x01`");
}

TEST(FirstErrorTest, LineAndColumnCountBytesAndStopAtTheFinalNewline) {
  const std::string src = "ab\ncd\n";
  EXPECT_EQ(syntaxErrorLine("f", src, SyntaxErrorAt{0, "m"}), "f:1:1: m");
  EXPECT_EQ(syntaxErrorLine("f", src, SyntaxErrorAt{4, "m"}), "f:2:2: m");
  // The end of a file that ends in a newline is on its last line, past the newline.
  EXPECT_EQ(syntaxErrorLine("f", src, SyntaxErrorAt{6, "m"}), "f:2:4: m");
  EXPECT_EQ(syntaxErrorLine("f", "a\xc3\xa9z", SyntaxErrorAt{3, "m"}), "f:1:4: m");
}

// The pass must end on any input: here, nesting that the toolchain does not count, and a file of
// nothing but bad bytes.
TEST(FirstErrorTest, EndsOnHostileInput) {
  // Literals nested past the limit: the toolchain does not count them, the parser does (to keep
  // its stack), and the pass finds the error where the parser stops.
  const std::string literals = "package p\nvar _ = T" + std::string(300000, '{') + "\n";
  const auto deep = firstToolchainError(literals);
  ASSERT_TRUE(deep.has_value());
  EXPECT_EQ(deep->message, "exceeded max nesting depth");
  EXPECT_EQ(deep->offset, 18u + 100000u);
  auto parsed = parseFile("a.go", literals);
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error().message(), "a.go:2:100009: exceeded max nesting depth");
  const auto bytes = firstToolchainError("package p\n" + std::string(100000, '\x00'));
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(bytes->offset, 10u);
}

}  // namespace
}  // namespace tolvik::golang
