// Which syntax error a rejected file reports, and where: the one the Go toolchain reports first
// (`gofmt -e`, Go 1.19, first line), which is not always the first one a parser meets.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "golang/parser.h"
#include "golang/syntax_error.h"

namespace tolvik::golang {
namespace {

using namespace std::string_literals;

struct Case {
  const char* why;
  std::string src;       // a whole file
  const char* expected;  // "line:col: message" as gofmt prints it first
};

// Names a case by what it shows, in test listings and in CTest's test names (rather than its bytes).
void PrintTo(const Case& c, std::ostream* os) { *os << c.why; }

class FirstErrorTest : public testing::TestWithParam<Case> {};

TEST_P(FirstErrorTest, IsTheToolchainsFirst) {
  const Case& c = GetParam();
  auto r = parseFile("a.go", c.src);
  ASSERT_FALSE(r.has_value()) << c.why;
  EXPECT_EQ(r.error().message(), std::string("a.go:") + c.expected) << c.why;
}

// Each line checked with gofmt; "before" notes what a parser that stops at its first error says.
INSTANTIATE_TEST_SUITE_P(
    Reproducers, FirstErrorTest,
    testing::Values(
        // The toolchain goes on after an error and reports its errors sorted by position, so a
        // check made once a list is complete can come first (before: 2:24 "missing ','").
        Case{"list check after a recovered error", "package p\nfunc f(dst, a, b []b0x1.0yte) {}\n",
             "2:8: mixed named and unnamed parameters"},
        // ... also when tokens past a lexical error complete the list (before: 2:10 "illegal
        // character").
        Case{"list check past a bad character", "package p\nfunc f(a \xe2\x8a\x9b, b int, c) {}\n",
             "2:8: mixed named and unnamed parameters"},
        Case{"list check past a bad character after it", "package p\nfunc f(a, b int, c \xe2\x8a\x9b) {}\n",
             "2:8: mixed named and unnamed parameters"},
        // A function literal left open by a raw string to the end of the file ends with its last
        // statement, where the outer go statement's check falls (before: 5:12 "raw string literal
        // not terminated").
        Case{"end of an unclosed function literal",
             "package p\nfunc f() {\n\tgo func() {\n\t\tgo func() {\n\t\t\tdefer wg`x\n}\n",
             "4:5: function must be invoked in go statement"},
        // An import path with a bad escape is no valid path, reported at its start before the
        // escape (before: 2:11 "unknown escape sequence").
        Case{"import path before its escape", "package p\nimport \"a\\q\"\n", "2:8: invalid import path: \"a\\q\""},
        // A bad character is an ILLEGAL token to the parser; at one position the errors sort by
        // message, and the parser's comes first (before: "illegal character").
        Case{"parser before scanner: name", "package p\nvar \xe2\x8a\x9bx int\n", "2:5: expected 'IDENT', found 'ILLEGAL'"},
        Case{"parser before scanner: operand", "package p\nvar _ = f(#)\n", "2:11: expected operand, found 'ILLEGAL'"},
        Case{"parser before scanner: semicolon", "package p\nvar _ = a#b\n", "2:10: expected ';', found 'ILLEGAL'"},
        Case{"bad byte read ahead at the package clause", "package p\0\nvar x = 1 +\n"s,
             "1:10: expected ';', found 'ILLEGAL'"},
        Case{"invalid UTF-8 after an operand", "package p\nvar _ = x\xff + (\n", "2:10: expected ';', found 'ILLEGAL'"},
        // ... but the scanner's error sorts first where the parser's is "missing ...".
        Case{"scanner before parser", "package p\nvar _ = f(1 #)\n", "2:13: illegal character U+0023 '#'"},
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
        // A missing package clause: the parser goes on, and the first of its errors at the end
        // of the file is the semicolon's.
        Case{"no package clause", "// only a comment\n", "1:19: expected ';', found 'EOF'"},
        // The recovering pass makes a star node for `[N * func...` while its nodes grow; the
        // parameter's name was read before that (found by the fuzzer under AddressSanitizer).
        Case{"a type parameter split as the nodes grow",
             "package p\n\ntype (\n\tA = map[st[11]int\n\tF [N * func(int, ...string) (bool, error)n\n"
             "Bi\t terface {\n\t\tM(x intV\n\tE [11]int\n\tF [N * 2]int\n)\n",
             "4:13: expected type, found 11"},
        // A rune cut off after its backslash by the end of the file (found by fuzzing: the pass
        // went on past the text).
        Case{"escape cut off by the end of the file", "package p\n\nvar _ = [ '\\", "3:9: expected expression"},
        Case{"bad byte inside a comment", "package p\nvar _ = x /* \x00 */ + (\n"s, "2:14: illegal character NUL"}));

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
  // Literal values nested past the limit: the pass counts them as the parser does.
  const auto literals = firstToolchainError("package p\nvar _ = T" + std::string(300000, '{') + "\n");
  ASSERT_TRUE(literals.has_value());
  EXPECT_EQ(literals->message, "exceeded max nesting depth");
  const auto bytes = firstToolchainError("package p\n" + std::string(100000, '\x00'));
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(bytes->offset, 10u);
}

}  // namespace
}  // namespace tolvik::golang
