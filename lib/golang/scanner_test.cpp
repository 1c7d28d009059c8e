#include "golang/scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvik::golang {
namespace {

// Renders the token stream compactly: names and literals as "IDENT:x", operators and keywords by
// their spelling, an inserted semicolon as "NL", and a lexical error as "ERR@offset:message".
// The text is copied into a buffer of exactly its size, so that a read past its end is caught
// by AddressSanitizer.
std::string render(std::string_view text) {
  const auto buffer = std::make_unique<char[]>(text.size());
  std::copy(text.begin(), text.end(), buffer.get());
  const std::string_view src(buffer.get(), text.size());
  LineTable lines;
  Scanner s(src, lines);
  std::string out;
  for (int guard = 0; guard < 10000; ++guard) {
    const Token t = s.next();
    if (!out.empty()) out += ' ';
    if (t.kind == Tok::Illegal) {
      out += "ERR@" + std::to_string(s.error()->offset) + ":" + s.error()->message;
      EXPECT_EQ(t.offset, s.error()->offset);
      EXPECT_EQ(s.next().kind, Tok::Illegal) << "an error must stick";
      break;
    }
    if (t.kind == Tok::Eof) {
      out += "EOF";
      break;
    }
    if (t.kind == Tok::Semicolon && t.length == 0) {
      out += "NL";
      continue;
    }
    out += tokenName(t.kind);
    switch (t.kind) {
      case Tok::Ident: case Tok::Int: case Tok::Float: case Tok::Imag: case Tok::Char:
      case Tok::String:
        out += ":";
        out += t.text(src);
        break;
      default:
        EXPECT_EQ(t.text(src), tokenName(t.kind)) << "operator or keyword spelled as its name";
    }
  }
  return out;
}

struct Case {
  std::string_view src;
  std::string_view want;
};

void PrintTo(const Case& c, std::ostream* os) { *os << testing::PrintToString(std::string(c.src)); }

class TokensTest : public testing::TestWithParam<Case> {};
TEST_P(TokensTest, Renders) { EXPECT_EQ(render(GetParam().src), GetParam().want) << GetParam().src; }

INSTANTIATE_TEST_SUITE_P(
    Operators, TokensTest,
    testing::Values(
        Case{"+ - * / % & | ^ << >> &^", "+ - * / % & | ^ << >> &^ EOF"},
        Case{"+= -= *= /= %= &= |= ^= <<= >>= &^=", "+= -= *= /= %= &= |= ^= <<= >>= &^= EOF"},
        Case{"&& || <- ++ -- == < > = ! ~", "&& || <- ++ -- == < > = ! ~ EOF"},
        Case{"!= <= >= := ... ( [ { , . ; :", "!= <= >= := ... ( [ { , . ; : EOF"},
        Case{") ] }", ") ] } NL EOF"},
        // Longest match, and ".." is two periods.
        Case{"a<<=b&^=c..d...", "IDENT:a <<= IDENT:b &^= IDENT:c . . IDENT:d ... EOF"},
        Case{"x+++y", "IDENT:x ++ + IDENT:y NL EOF"}));

INSTANTIATE_TEST_SUITE_P(
    Names, TokensTest,
    testing::Values(
        Case{"break case chan const continue default defer else fallthrough for func go goto if",
             "break case chan const continue default defer else fallthrough for func go goto if "
             "EOF"},
        Case{"import interface map package range return select struct switch type var",
             "import interface map package range return select struct switch type var EOF"},
        // Near misses of keywords are names.
        Case{"Break iff fo gox packages ty _ __ x1",
             "IDENT:Break IDENT:iff IDENT:fo IDENT:gox IDENT:packages IDENT:ty IDENT:_ IDENT:__ "
             "IDENT:x1 NL EOF"},
        // Unicode letters start names; Unicode decimal digits may follow.
        Case{"αβ 日本語 x٣ _ǅ", "IDENT:αβ IDENT:日本語 IDENT:x٣ IDENT:_ǅ NL EOF"},
        // A name ends at a character that is neither letter nor digit.
        Case{"a€", "IDENT:a ERR@1:illegal character U+20AC '€'"}));

INSTANTIATE_TEST_SUITE_P(
    Numbers, TokensTest,
    testing::Values(
        Case{"0 1 123 1_000 0x1F 0X_ff 0o17 0O7 0b101 0B_1 017 0_17",
             "INT:0 INT:1 INT:123 INT:1_000 INT:0x1F INT:0X_ff INT:0o17 INT:0O7 INT:0b101 "
             "INT:0B_1 INT:017 INT:0_17 NL EOF"},
        Case{"1. .5 1.5 1e5 1E+5 1.e-5 0.i 09.5 09e1 08.",
             "FLOAT:1. FLOAT:.5 FLOAT:1.5 FLOAT:1e5 FLOAT:1E+5 FLOAT:1.e-5 IMAG:0.i FLOAT:09.5 "
             "FLOAT:09e1 FLOAT:08. NL EOF"},
        Case{"0x1p-2 0X1.8P3 0x.8p1 0x1.p0 0x_1p1_0 0x1e+2",
             "FLOAT:0x1p-2 FLOAT:0X1.8P3 FLOAT:0x.8p1 FLOAT:0x1.p0 FLOAT:0x_1p1_0 INT:0x1e + "
             "INT:2 NL EOF"},
        Case{"0i 09i 0123i 1e3i 0x1i 0b1i 0o7i 1_0i 0x1p1i",
             "IMAG:0i IMAG:09i IMAG:0123i IMAG:1e3i IMAG:0x1i IMAG:0b1i IMAG:0o7i IMAG:1_0i "
             "IMAG:0x1p1i NL EOF"},
        // The toolchain does not check the digits of an imaginary literal against its base.
        Case{"0b2i", "IMAG:0b2i NL EOF"},
        // A number stops where its syntax does.
        Case{"1.2.3 00x1 1a", "FLOAT:1.2 FLOAT:.3 INT:00 IDENT:x1 INT:1 IDENT:a NL EOF"}));

INSTANTIATE_TEST_SUITE_P(
    Literals, TokensTest,
    testing::Values(
        Case{R"("" "a" "\a\b\f\n\r\t\v\\\"" "\000\377\x00\xFf\u00e9\U0010FFFF" "é")",
             R"(STRING:"" STRING:"a" STRING:"\a\b\f\n\r\t\v\\\"" )"
             R"(STRING:"\000\377\x00\xFf\u00e9\U0010FFFF" STRING:"é" NL EOF)"},
        Case{"`` `a\\q\"` `line\nline` `\r`", "STRING:`` STRING:`a\\q\"` STRING:`line\nline` STRING:`\r` NL EOF"},
        Case{R"('a' 'é' '\'' '\\' '\n' '\x41' '\101' '\u00e9' '\U0001F600' '"')",
             R"(CHAR:'a' CHAR:'é' CHAR:'\'' CHAR:'\\' CHAR:'\n' CHAR:'\x41' CHAR:'\101' )"
             R"(CHAR:'\u00e9' CHAR:'\U0001F600' CHAR:'"' NL EOF)"}));

// Each lexical error, worded and placed as gofmt -e reports it (checked one by one).
INSTANTIATE_TEST_SUITE_P(
    Errors, TokensTest,
    testing::Values(
        Case{"a # b", "IDENT:a ERR@2:illegal character U+0023 '#'"},
        Case{"a ? b", "IDENT:a ERR@2:illegal character U+003F '?'"},
        Case{"a \x01", "IDENT:a ERR@2:illegal character U+0001"},
        Case{"a \x7f", "IDENT:a ERR@2:illegal character U+007F"},
        Case{"a \u00b7", "IDENT:a ERR@2:illegal character U+00B7 '·'"},
        Case{"a \u2028", "IDENT:a ERR@2:illegal character U+2028"},
        Case{"\u0663x", "ERR@0:illegal character U+0663 '٣'"},
        Case{std::string_view("a \0 b", 5), "IDENT:a ERR@2:illegal character NUL"},
        Case{"a \xff", "IDENT:a ERR@2:illegal UTF-8 encoding"},
        Case{"a \xc3", "IDENT:a ERR@2:illegal UTF-8 encoding"},
        Case{"a \xed\xa0\x80", "IDENT:a ERR@2:illegal UTF-8 encoding"},
        Case{"a \xef\xbb\xbf", "IDENT:a ERR@2:illegal byte order mark"},
        // The same faults count inside comments and literals.
        Case{"a // \xff\n", "IDENT:a NL ERR@5:illegal UTF-8 encoding"},
        Case{std::string_view("/* \0 */", 7), "ERR@3:illegal character NUL"},
        Case{"/* \xef\xbb\xbf */", "ERR@3:illegal byte order mark"},
        Case{"\"a\xff" "b\"", "STRING:\"a\xff" "b\" ERR@2:illegal UTF-8 encoding"},
        Case{"`\xef\xbb\xbf`", "STRING:`\xef\xbb\xbf` ERR@1:illegal byte order mark"},
        Case{"'\xff'", "CHAR:'\xff' ERR@1:illegal UTF-8 encoding"},
        // Unterminated comments and literals, reported at their start.
        Case{"a /* b", "IDENT:a NL ERR@2:comment not terminated"},
        Case{"/* b\n", "ERR@0:comment not terminated"},
        Case{"x = \"abc\n\"", "IDENT:x = ERR@4:string literal not terminated"},
        Case{"x = \"abc", "IDENT:x = ERR@4:string literal not terminated"},
        Case{"x = `abc", "IDENT:x = ERR@4:raw string literal not terminated"},
        Case{"x = 'a\n", "IDENT:x = ERR@4:rune literal not terminated"},
        Case{"x = '", "IDENT:x = ERR@4:rune literal not terminated"},
        Case{"x = ''", "IDENT:x = ERR@4:illegal rune literal"},
        Case{"x = 'ab'", "IDENT:x = ERR@4:illegal rune literal"},
        Case{"x = '''", "IDENT:x = ERR@4:illegal rune literal"},
        // Escapes: the unterminated literal wins over a bad escape after its start.
        Case{R"("\q")", R"(STRING:"\q" ERR@2:unknown escape sequence)"},
        Case{R"("a\'")", R"(STRING:"a\'" ERR@3:unknown escape sequence)"},
        Case{R"('\"')", R"(CHAR:'\"' ERR@2:unknown escape sequence)"},
        Case{"\"\\q\n", "ERR@0:string literal not terminated"},
        Case{R"("\400")", R"(STRING:"\400" ERR@2:escape sequence is invalid Unicode code point)"},
        Case{R"("\40")", R"(STRING:"\40" ERR@4:illegal character U+0022 '"' in escape sequence)"},
        Case{R"("\x4")", R"(STRING:"\x4" ERR@4:illegal character U+0022 '"' in escape sequence)"},
        Case{R"("\xg0")", R"(STRING:"\xg0" ERR@3:illegal character U+0067 'g' in escape sequence)"},
        Case{R"("\u12")", R"(STRING:"\u12" ERR@5:illegal character U+0022 '"' in escape sequence)"},
        Case{R"("\ud800")", R"(STRING:"\ud800" ERR@2:escape sequence is invalid Unicode code point)"},
        Case{R"("\U00110000")",
             R"(STRING:"\U00110000" ERR@2:escape sequence is invalid Unicode code point)"},
        Case{"\"\\\xff\"", "STRING:\"\\\xff\" ERR@2:illegal UTF-8 encoding"},
        Case{"'\\", "CHAR:'\\ ERR@2:escape sequence not terminated"},
        // In a rune literal a bad escape hides the other faults, a bad byte does not.
        Case{R"('\qa')", R"(CHAR:'\qa' ERR@2:unknown escape sequence)"},
        Case{"'a\\q\n", "CHAR:'a\\q ERR@3:unknown escape sequence"},
        Case{R"('\x4')", R"(CHAR:'\x4' ERR@4:illegal character U+0027 ''' in escape sequence)"},
        Case{"'\xff\n", "ERR@0:rune literal not terminated"},
        Case{std::string_view("'\0ab'", 5), "ERR@0:illegal rune literal"}));

// Well-formed escapes and characters are taken in the batch loop, everything else by the general
// scanner: a fault after a run of good escapes, and an escape or literal cut off by the end of
// the text (where no byte past it may be read).
INSTANTIATE_TEST_SUITE_P(
    EscapeRuns, TokensTest,
    testing::Values(
        Case{R"("\x41\x4")", R"(STRING:"\x41\x4" ERR@8:illegal character U+0022 '"' in escape sequence)"},
        Case{"\"\\x41\xc3\xa9\\xZ1\"", "STRING:\"\\x41\xc3\xa9\\xZ1\" ERR@9:illegal character U+005A 'Z' in escape sequence"},
        Case{"\"\\x41\xef\xbb\xbf\"", "STRING:\"\\x41\xef\xbb\xbf\" ERR@5:illegal byte order mark"},
        Case{"\"\\n\xff\"", "STRING:\"\\n\xff\" ERR@3:illegal UTF-8 encoding"},
        Case{R"("\n\t\x00\'")", R"(STRING:"\n\t\x00\'" ERR@10:unknown escape sequence)"},
        Case{R"("\u00e9\uDFFF")", R"(STRING:"\u00e9\uDFFF" ERR@8:escape sequence is invalid Unicode code point)"},
        Case{R"("\1234")", R"(STRING:"\1234" NL EOF)"},
        Case{"\"\\x41\n\"", "ERR@0:string literal not terminated"},
        Case{"\"\\x41", "ERR@0:string literal not terminated"},
        Case{"\"\\x4", "ERR@0:string literal not terminated"},
        Case{"\"\\u00e", "ERR@0:string literal not terminated"},
        Case{"\"\\", "ERR@0:string literal not terminated"},
        Case{"\"\xc3\xa9", "ERR@0:string literal not terminated"},
        Case{"'\\x41", "ERR@0:rune literal not terminated"},
        Case{"'\\x4", "CHAR:'\\x4 ERR@4:escape sequence not terminated"},
        Case{"'\xc3\xa9", "ERR@0:rune literal not terminated"},
        Case{"'a", "ERR@0:rune literal not terminated"},
        Case{R"('\x41x')", "ERR@0:illegal rune literal"},
        Case{R"('\400')", R"(CHAR:'\400' ERR@2:escape sequence is invalid Unicode code point)"},
        Case{"'\xef\xbb\xbf'", "CHAR:'\xef\xbb\xbf' ERR@1:illegal byte order mark"}));

// Malformed numbers: each fault at the column gofmt gives it; the first one wins.
INSTANTIATE_TEST_SUITE_P(
    NumberErrors, TokensTest,
    testing::Values(
        Case{"09", "INT:09 ERR@1:invalid digit '9' in octal literal"},
        Case{"0_9", "INT:0_9 ERR@2:invalid digit '9' in octal literal"},
        Case{"08_9", "INT:08_9 ERR@1:invalid digit '8' in octal literal"},
        Case{"0o18", "INT:0o18 ERR@3:invalid digit '8' in octal literal"},
        Case{"0b2", "INT:0b2 ERR@2:invalid digit '2' in binary literal"},
        Case{"0b12_", "INT:0b12_ ERR@3:invalid digit '2' in binary literal"},
        Case{"0x", "INT:0x ERR@2:hexadecimal literal has no digits"},
        Case{"0Xg", "INT:0X ERR@2:hexadecimal literal has no digits"},
        Case{"0b", "INT:0b ERR@2:binary literal has no digits"},
        Case{"0o", "INT:0o ERR@2:octal literal has no digits"},
        Case{"0xp1", "FLOAT:0xp1 ERR@2:hexadecimal literal has no digits"},
        Case{"0x.p1", "FLOAT:0x.p1 ERR@3:hexadecimal literal has no digits"},
        Case{"0x1.0", "FLOAT:0x1.0 ERR@5:hexadecimal mantissa requires a 'p' exponent"},
        Case{"0x1.5e", "FLOAT:0x1.5e ERR@6:hexadecimal mantissa requires a 'p' exponent"},
        Case{"1e", "FLOAT:1e ERR@2:exponent has no digits"},
        Case{"1E+", "FLOAT:1E+ ERR@3:exponent has no digits"},
        Case{"0x1p", "FLOAT:0x1p ERR@4:exponent has no digits"},
        Case{"0b1.0", "FLOAT:0b1.0 ERR@3:invalid radix point in binary literal"},
        Case{"0o.8p1", "FLOAT:0o.8p1 ERR@2:invalid radix point in octal literal"},
        Case{"0b1e3", "FLOAT:0b1e3 ERR@3:'e' exponent requires decimal mantissa"},
        Case{"0O7E3", "FLOAT:0O7E3 ERR@3:'E' exponent requires decimal mantissa"},
        Case{"1p3", "FLOAT:1p3 ERR@1:'p' exponent requires hexadecimal mantissa"},
        Case{"0b2P1", "FLOAT:0b2P1 ERR@3:'P' exponent requires hexadecimal mantissa"},
        // Digits beyond the base are not reported in a float.
        Case{"0o8.1", "FLOAT:0o8.1 ERR@3:invalid radix point in octal literal"},
        Case{"1_", "INT:1_ ERR@1:'_' must separate successive digits"},
        Case{"1__2", "INT:1__2 ERR@2:'_' must separate successive digits"},
        Case{"0_x", "INT:0_ ERR@1:'_' must separate successive digits"},
        Case{"0x_", "INT:0x_ ERR@2:'_' must separate successive digits"},
        Case{"0x__1", "INT:0x__1 ERR@3:'_' must separate successive digits"},
        Case{"1_.5", "FLOAT:1_.5 ERR@1:'_' must separate successive digits"},
        Case{"1._5", "FLOAT:1._5 ERR@2:'_' must separate successive digits"},
        Case{"1e_5", "FLOAT:1e_5 ERR@2:'_' must separate successive digits"},
        Case{"0x1_p5", "FLOAT:0x1_p5 ERR@3:'_' must separate successive digits"},
        Case{"1_i", "IMAG:1_i ERR@1:'_' must separate successive digits"},
        // Faults at one column: the toolchain lists them in message order.
        Case{"0oE", "FLOAT:0oE ERR@2:'E' exponent requires decimal mantissa"},
        Case{"0o\\", "INT:0o ERR@2:illegal character U+005C '\\'"},
        Case{"0x/*", "INT:0x ERR@2:comment not terminated"}));

// Semicolons go in after a line's final name, literal, break/continue/fallthrough/return,
// ++ -- ) ] }, at a newline, before a comment that runs to the line's end, and at EOF.
INSTANTIATE_TEST_SUITE_P(
    Semicolons, TokensTest,
    testing::Values(
        Case{"x\ny", "IDENT:x NL IDENT:y NL EOF"},
        Case{"1\n1.5\n1i\n'a'\n\"s\"\n`r`\n",
             "INT:1 NL FLOAT:1.5 NL IMAG:1i NL CHAR:'a' NL STRING:\"s\" NL STRING:`r` NL EOF"},
        Case{"break\ncontinue\nfallthrough\nreturn\n", "break NL continue NL fallthrough NL return NL EOF"},
        Case{"x++\ny--\n)\n]\n}\n", "IDENT:x ++ NL IDENT:y -- NL ) NL ] NL } NL EOF"},
        // No semicolon after other tokens, nor on blank lines.
        Case{"x +\n\n\ny(\nfunc\n", "IDENT:x + IDENT:y ( func EOF"},
        Case{"x;\ny", "IDENT:x ; IDENT:y NL EOF"},
        Case{"x // c\ny", "IDENT:x NL IDENT:y NL EOF"},
        Case{"x /* c\n */ y", "IDENT:x NL IDENT:y NL EOF"},
        Case{"x /* c */\ny", "IDENT:x NL IDENT:y NL EOF"},
        Case{"x /* c */ y", "IDENT:x IDENT:y NL EOF"},
        Case{"x /* a */ /* b */ // c\ny", "IDENT:x NL IDENT:y NL EOF"},
        Case{"x // c", "IDENT:x NL EOF"},
        Case{"x /* c */", "IDENT:x NL EOF"},
        Case{"x\r\n", "IDENT:x NL EOF"},
        Case{"", "EOF"},
        Case{"\n\n", "EOF"}));

INSTANTIATE_TEST_SUITE_P(
    ByteOrderMark, TokensTest,
    testing::Values(
        Case{"\xef\xbb\xbfpackage p", "package IDENT:p NL EOF"},
        Case{"\xef\xbb\xbf", "EOF"},
        Case{"\xef\xbb\xbf\xef\xbb\xbfx", "ERR@3:illegal byte order mark"},
        Case{"x\xef\xbb\xbf", "IDENT:x ERR@1:illegal byte order mark"}));

// Where an inserted semicolon sits: the toolchain reports "before newline" at that column.
TEST(ScannerTest, InsertedSemicolonOffsets) {
  struct OffsetCase {
    std::string_view src;
    uint32_t want;
  };
  const OffsetCase cases[] = {
      {"f(a\n)", 3},          // the newline
      {"f(a\r\n)", 4},        // the newline, not the carriage return
      {"f(a // c\n)", 4},     // the comment that ends the line
      {"f(a /* c\n*/)", 4},   // the comment that holds the line end
      {"f(a /* c */\n)", 4},  // the first of the trailing comments
      {"f(a", 3},             // end of file
      {"f(a /* c", 4},        // an unterminated comment ends the line too
  };
  for (const OffsetCase& c : cases) {
    LineTable lines;
    Scanner s(c.src, lines);
    Token t;
    do t = s.next(); while (t.kind != Tok::Semicolon && t.kind != Tok::Eof);
    EXPECT_EQ(t.kind, Tok::Semicolon) << c.src;
    EXPECT_EQ(t.offset, c.want) << c.src;
    EXPECT_EQ(t.length, 0u) << c.src;
  }
}

// The first error in source order wins, and no token after it is handed out.
TEST(ScannerTest, NothingPastTheFirstError) {
  EXPECT_EQ(render("a \"\\q\" b #"), "IDENT:a STRING:\"\\q\" ERR@4:unknown escape sequence");
  EXPECT_EQ(render("a /* # */ # \xff"), "IDENT:a ERR@10:illegal character U+0023 '#'");
  EXPECT_EQ(render("a\n# b"), "IDENT:a NL ERR@2:illegal character U+0023 '#'");
}

// Line starts are recorded in comments and raw strings as well.
TEST(ScannerTest, RecordsLineStarts) {
  const std::string_view src = "a /* 1\n2 */ `3\n4`\n// 5\nb";
  LineTable lines;
  Scanner s(src, lines);
  Token t;
  do t = s.next(); while (t.kind != Tok::Eof && t.kind != Tok::Illegal);
  ASSERT_FALSE(s.error());
  EXPECT_EQ(lines.physicalLine(static_cast<uint32_t>(src.find('b'))), 5);
  EXPECT_EQ(lines.column(static_cast<uint32_t>(src.find('b'))), 1);
  // EOF after a final newline stays on the last line, as in the toolchain.
  LineTable lines2;
  Scanner s2("x\n", lines2);
  do t = s2.next(); while (t.kind != Tok::Eof);
  EXPECT_EQ(lines2.physicalLine(t.offset), 1);
  EXPECT_EQ(lines2.column(t.offset), 3);
}

// Runs of name bytes, blanks, string and comment text are classified many bytes at a time: each
// kind of run is tried at every alignment, ending at every distance from a block edge and at the
// very end of the text, where no byte past it may be read.
TEST(ScannerTest, RunsAtEveryAlignment) {
  const std::string letters = "abcdefghijklmnopqrstuvwxyz_0123456789ABCDEFGHIJ";
  std::vector<Case> cases;
  std::vector<std::string> texts;  // owns the cases' text
  auto add = [&](std::string src, std::string want) {
    texts.push_back(std::move(src));
    texts.push_back(std::move(want));
  };
  for (size_t n = 1; n <= letters.size(); ++n) {
    const std::string name = letters.substr(0, n);
    add(name, "IDENT:" + name + " NL EOF");
    add(name + "+x", "IDENT:" + name + " + IDENT:x NL EOF");
    add(std::string(n, '\t') + "x", "IDENT:x NL EOF");
    add("\"" + name + "\"", "STRING:\"" + name + "\" NL EOF");
    add("\"" + name + "\\n\"", "STRING:\"" + name + "\\n\" NL EOF");
    add("// " + name, "EOF");
    add("x // " + name + "\ny", "IDENT:x NL IDENT:y NL EOF");
    add("// " + name + "\xC3\xA9\ny", "IDENT:y NL EOF");
    add("// " + name + std::string(1, '\0'), "ERR@" + std::to_string(n + 3) + ":illegal character NUL");
    add("// " + name + "\xFF", "ERR@" + std::to_string(n + 3) + ":illegal UTF-8 encoding");
    add("\"" + name, "ERR@0:string literal not terminated");
  }
  // Keywords are told from names by whole words when enough text follows, byte by byte near the end.
  for (std::string_view word : {"fallthrough", "interface", "go", "if", "package", "return"}) {
    const std::string w(word);
    const bool semi = word == "fallthrough" || word == "return";
    add(w, w + (semi ? " NL EOF" : " EOF"));
    add(w + "s", "IDENT:" + w + "s NL EOF");
    add(w.substr(0, w.size() - 1), "IDENT:" + w.substr(0, w.size() - 1) + " NL EOF");
    add(w + " " + std::string(20, ' ') + ";", w + " ; EOF");
    add(w + "_" + std::string(20, ' ') + ";", "IDENT:" + w + "_ ; EOF");
  }
  for (size_t i = 0; i < texts.size(); i += 2) cases.push_back({texts[i], texts[i + 1]});
  for (size_t pad = 0; pad <= 33; ++pad) {
    for (const Case& c : cases) {
      std::string want(c.want);
      if (want.starts_with("ERR@")) {
        const size_t colon = want.find(':');
        want = "ERR@" + std::to_string(std::stoul(want.substr(4, colon - 4)) + pad) + want.substr(colon);
      }
      EXPECT_EQ(render(std::string(pad, ' ') + std::string(c.src)), want) << pad << " blanks, then " << c.src;
    }
  }
}

// A name is told from a keyword by its bytes and length whatever byte ends it, also when it is a
// single letter (whose lookup takes the byte after it) and when the byte after it is NUL.
TEST(ScannerTest, WordsEndedByEveryByte) {
  std::vector<std::string> words = {
      "break", "case", "chan", "const", "continue", "default", "defer", "else", "fallthrough",
      "for", "func", "go", "goto", "if", "import", "interface", "map", "package", "range",
      "return", "select", "struct", "switch", "type", "var"};
  const size_t keywords = words.size();
  for (char c = 'a'; c <= 'z'; ++c) words.push_back(std::string(1, c));
  words.push_back("_");
  for (size_t i = 0; i < keywords; ++i) words.push_back(words[i].substr(0, words[i].size() - 1) + "_");
  for (size_t i = 0; i < words.size(); ++i) {
    for (int d = 0; d < 0x80; ++d) {
      if (std::isalnum(d) || d == '_') continue;
      for (size_t after : {0, 20}) {  // near the end of the text and well before it
        const std::string src = words[i] + static_cast<char>(d) + std::string(after, ' ');
        LineTable lines;
        Scanner s(src, lines);
        const Token t = s.next();
        const std::string want = i < keywords ? words[i] : "IDENT";
        EXPECT_EQ(tokenName(t.kind), want) << testing::PrintToString(src);
        EXPECT_EQ(t.length, words[i].size()) << testing::PrintToString(src);
      }
    }
  }
}

// Tokens are scanned ahead in batches: the stream, its end and its error are the same wherever a
// batch boundary falls.
TEST(ScannerTest, SameAcrossBatchBoundaries) {
  for (size_t n = 250; n <= 520; ++n) {
    std::string src, want;
    for (size_t i = 0; i < n; ++i) {
      src += "a ";
      want += "IDENT:a ";
    }
    EXPECT_EQ(render(src), want + "NL EOF") << n;
    EXPECT_EQ(render(src + "\"\\q\""), want + "STRING:\"\\q\" ERR@" + std::to_string(2 * n + 2) +
                                            ":unknown escape sequence")
        << n;
    EXPECT_EQ(render(src + "#"), want + "ERR@" + std::to_string(2 * n) + ":illegal character U+0023 '#'") << n;
  }
  // As many tokens as bytes, the densest batches, also with a semicolon that takes no byte of
  // its own before a comment.
  for (size_t n = 1000; n <= 1100; ++n) {
    std::string want;
    for (size_t i = 0; i < n; ++i) want += "; ";
    EXPECT_EQ(render(std::string(n, ';')), want + "EOF") << n;
    EXPECT_EQ(render(std::string(n, ';') + "a/**/\n"), want + "IDENT:a NL EOF") << n;
  }
}

// An error found ahead of the current token stays unreported until the scan reaches it.
TEST(ScannerTest, ErrorAppearsWithItsToken) {
  LineTable lines;
  Scanner s("a b #", lines);
  EXPECT_EQ(s.next().kind, Tok::Ident);
  EXPECT_FALSE(s.error());
  EXPECT_EQ(s.next().kind, Tok::Ident);
  EXPECT_FALSE(s.error());
  EXPECT_EQ(s.next().kind, Tok::Illegal);
  ASSERT_TRUE(s.error());
  EXPECT_EQ(s.error()->offset, 4u);
}

// Every error the toolchain's scanner reports in a faulty token, in its order (checked with Go
// 1.19's go/scanner), and each error's kind.
TEST(ScannerTest, TokenFaultsInTheToolchainsOrder) {
  using namespace std::string_literals;
  const struct {
    std::string src;
    std::vector<std::pair<uint32_t, std::string>> faults;  // empty: only error()
    ScanFault firstKind;
  } cases[] = {
      {"\"\\q\\q\"", {{2, "unknown escape sequence"}, {4, "unknown escape sequence"}}, ScanFault::kOther},
      {"\"\\q\xff\"", {{2, "unknown escape sequence"}, {3, "illegal UTF-8 encoding"}}, ScanFault::kOther},
      {"\"\\q", {{2, "unknown escape sequence"}, {0, "string literal not terminated"}}, ScanFault::kOther},
      {"'\xff\xff'", {{1, "illegal UTF-8 encoding"}, {2, "illegal UTF-8 encoding"}, {0, "illegal rune literal"}},
       ScanFault::kOther},
      {"`a\0b\xff`"s, {{2, "illegal character NUL"}, {4, "illegal UTF-8 encoding"}}, ScanFault::kByte},
      {"`a\0"s, {{2, "illegal character NUL"}, {0, "raw string literal not terminated"}}, ScanFault::kOther},
      {"0b12_", {{3, "invalid digit '2' in binary literal"}, {4, "'_' must separate successive digits"}},
       ScanFault::kNumber},
      {"\"\\q\"", {}, ScanFault::kOther},
      {"0x", {}, ScanFault::kNumber},
      {"\xef\xbb\xbf", {}, ScanFault::kOther},  // at offset 0 the mark is skipped: no error
      {"a \xef\xbb\xbf", {}, ScanFault::kByte},
  };
  for (const auto& c : cases) {
    LineTable lines;
    Scanner s(c.src, lines);
    Token t;
    do {
      t = s.next();
    } while (t.kind != Tok::Illegal && t.kind != Tok::Eof);
    std::vector<std::pair<uint32_t, std::string>> got;
    for (const ScanError& e : s.tokenFaults()) got.emplace_back(e.offset, e.message);
    EXPECT_EQ(got, c.faults) << c.src;
    if (t.kind == Tok::Illegal) {
      EXPECT_EQ(s.error()->fault, c.firstKind) << c.src;
    }
  }
}

// The one escape reader serves the parser too (import paths are compared by their value).
TEST(ScannerTest, UnquoteDecodesEveryEscapeForm) {
  struct Case {
    std::string_view lit, want;
  };
  const Case cases[] = {
      {R"("plain")", "plain"},
      {R"("\a\b\f\n\r\t\v\\\"")", "\a\b\f\n\r\t\v\\\""},
      {R"("\x41\x7a\xff")", std::string_view("Az\xff", 3)},
      {R"("\101\000\377")", std::string_view("A\0\xff", 3)},
      {R"("\u00e9\U0001F600")", "\u00e9\U0001F600"},
      {R"("a\tb")", "a\tb"},
      {"`raw\\n\r\nline`", "raw\\n\nline"},
      // Malformed escapes, as the parser's import-path check meets them before the scanner's
      // error: digits taken whatever they are, another character for itself.
      {R"("imp\ort")", "import"}, {R"("\x4")", "\x04"}, {R"("\8")", "8"},
  };
  for (const Case& c : cases) EXPECT_EQ(unquote(c.lit), c.want) << c.lit;
}

// Where each malformed escape stops, as the scanner's messages rely on.
TEST(ScannerTest, ReadEscapeStopsAtTheFault) {
  struct Case {
    std::string_view text;  // what follows the backslash
    Escape::Fault fault;
    int length;
  };
  const Case cases[] = {
      {"n", Escape::kNone, 1},          {"x4", Escape::kUnterminated, 2},
      {"x4g", Escape::kBadDigit, 2},    {"q", Escape::kUnknown, 0},
      {"", Escape::kUnterminated, 0},   {"08", Escape::kBadDigit, 1},
      {"400", Escape::kBadCodePoint, 3}, {"uD800", Escape::kBadCodePoint, 5},
      {"U00110000", Escape::kBadCodePoint, 9}, {"'", Escape::kUnknown, 0},
  };
  for (const Case& c : cases) {
    const Escape e = readEscape(c.text, 0, '"');
    EXPECT_EQ(e.fault, c.fault) << c.text;
    EXPECT_EQ(e.length, c.length) << c.text;
  }
  EXPECT_EQ(readEscape("'", 0, '\'').fault, Escape::kNone);
}

}  // namespace
}  // namespace tolvik::golang
