// Follows the design of Go's go/scanner and go/token (Go 1.19, BSD-style licence; see
// THIRD_PARTY_NOTICES).

#pragma once

// The byte tables and keyword lookup behind the scanner's batch loop.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "golang/token.h"

namespace tolvik::golang::scan {

// Byte classes for the hot loops.
enum : uint8_t {
  kIdent = 1, kDecimal = 2, kHex = 4, kTokenStart = 8, kPlainInString = 16, kBlankByte = 32,
  kNumberTail = 64,
};

inline constexpr std::array<uint8_t, 256> makeClasses() {
  std::array<uint8_t, 256> t{};
  for (int c = 'a'; c <= 'z'; ++c) t[c] |= kIdent;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] |= kIdent;
  t['_'] |= kIdent;
  for (int c = '0'; c <= '9'; ++c) t[c] |= kIdent | kDecimal | kHex;
  for (int c = 'a'; c <= 'f'; ++c) t[c] |= kHex;
  for (int c = 'A'; c <= 'F'; ++c) t[c] |= kHex;
  // Bytes that may begin a token or a blank; every other ASCII byte is an illegal character.
  for (int c = 0; c < 0x80; ++c) {
    if (t[c] & kIdent) t[c] |= kTokenStart;
  }
  for (char c : std::string_view(" \t\r\n+-*/%&|^<>=!()[]{},;.:~\"'`")) t[static_cast<unsigned char>(c)] |= kTokenStart;
  t[' '] |= kBlankByte;
  t['\t'] |= kBlankByte;
  t['\r'] |= kBlankByte;
  // Bytes after the digits of an integer that make it more than a plain integer (or malformed).
  for (char c : std::string_view("._eEpPi")) t[static_cast<unsigned char>(c)] |= kNumberTail;
  // Bytes an interpreted string literal takes as they are, with nothing to check.
  for (int c = 1; c < 0x80; ++c) {
    if (c != '"' && c != '\\' && c != '\n') t[c] |= kPlainInString;
  }
  return t;
}
inline constexpr std::array<uint8_t, 256> kClasses = makeClasses();

constexpr int lower(int c) { return c | 0x20; }

// The value of each hexadecimal digit, 16 for any other byte.
inline constexpr std::array<uint8_t, 256> kHexValues = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[c] = 16;
    if (c >= '0' && c <= '9') t[c] = static_cast<uint8_t>(c - '0');
    if (lower(c) >= 'a' && lower(c) <= 'f') t[c] = static_cast<uint8_t>(lower(c) - 'a' + 10);
  }
  return t;
}();

// The operators of the bytes "+-*%&|^<>!": the byte alone, followed by '=', and doubled
// (Tok::Eof if doubling it makes two tokens). "<<", ">>" with their '=' forms, "&^" and "<-" are
// left to the general scanner.
struct Operator {
  Tok one = Tok::Illegal, assign = Tok::Illegal, twice = Tok::Eof;
};

inline constexpr std::array<Operator, 256> makeOperators() {
  std::array<Operator, 256> t{};
  t['+'] = {Tok::Add, Tok::AddAssign, Tok::Inc};
  t['-'] = {Tok::Sub, Tok::SubAssign, Tok::Dec};
  t['*'] = {Tok::Mul, Tok::MulAssign, Tok::Eof};
  t['%'] = {Tok::Rem, Tok::RemAssign, Tok::Eof};
  t['&'] = {Tok::And, Tok::AndAssign, Tok::LAnd};
  t['|'] = {Tok::Or, Tok::OrAssign, Tok::LOr};
  t['^'] = {Tok::Xor, Tok::XorAssign, Tok::Eof};
  t['<'] = {Tok::Lss, Tok::Leq, Tok::Eof};
  t['>'] = {Tok::Gtr, Tok::Geq, Tok::Eof};
  t['!'] = {Tok::Not, Tok::Neq, Tok::Eof};
  return t;
}
inline constexpr std::array<Operator, 256> kOperators = makeOperators();

struct Keyword {
  std::string_view text;
  Tok kind = Tok::Ident;
};

inline constexpr Keyword kKeywords[] = {
    {"break", Tok::Break}, {"case", Tok::Case}, {"chan", Tok::Chan}, {"const", Tok::Const},
    {"continue", Tok::Continue}, {"default", Tok::Default}, {"defer", Tok::Defer},
    {"else", Tok::Else}, {"fallthrough", Tok::Fallthrough}, {"for", Tok::For},
    {"func", Tok::Func}, {"go", Tok::Go}, {"goto", Tok::Goto}, {"if", Tok::If},
    {"import", Tok::Import}, {"interface", Tok::Interface}, {"map", Tok::Map},
    {"package", Tok::Package}, {"range", Tok::Range}, {"return", Tok::Return},
    {"select", Tok::Select}, {"struct", Tok::Struct}, {"switch", Tok::Switch},
    {"type", Tok::Type}, {"var", Tok::Var},
};
static_assert(std::size(kKeywords) == 25);
inline constexpr size_t kShortestKeyword = 2, kLongestKeyword = 11;

// A perfect hash of the keywords on their first two bytes and length, so that a name costs one
// table probe and a short compare. Found by tools/keyword_hash_search.py, which also checks the
// two properties asserted below.
constexpr size_t keywordHash(unsigned char c0, unsigned char c1, size_t n) {
  return (c0 + c1 * 4u + n * 6u) & 63u;
}
constexpr size_t keywordHash(std::string_view k) {
  return keywordHash(static_cast<unsigned char>(k[0]), static_cast<unsigned char>(k[1]), k.size());
}

// Every keyword has a slot of its own.
constexpr bool keywordsHashApart() {
  std::array<bool, 64> taken{};
  for (const Keyword& k : kKeywords) {
    if (taken[keywordHash(k.text)]) return false;
    taken[keywordHash(k.text)] = true;
  }
  return true;
}
static_assert(keywordsHashApart());

// A name of 2 to 15 bytes whose first two bytes and length hash to a keyword's slot has that
// keyword's length: the hash tells lengths apart that differ by less than 32. So a name shorter
// than 16 bytes is the slot's keyword when it starts with the keyword's bytes, with no separate
// length test: a longer keyword would need a name byte where the name has stopped, and a
// one-byte name, whose hash takes the byte after it, has a stop where each keyword has a letter.
constexpr bool hashKeepsLengthsApart() {
  for (size_t n = 2; n < 16; ++n) {
    for (size_t m = kShortestKeyword; m <= kLongestKeyword; ++m) {
      if (n != m && keywordHash(0, 0, n) == keywordHash(0, 0, m)) return false;
    }
  }
  return true;
}
static_assert(hashKeepsLengthsApart());

// One slot of the keyword table: the keyword's bytes padded with zeros (aligned, so that they
// load as one 16-byte vector), and what a name that is, or is not, the keyword stands for.
struct alignas(16) KeywordSlot {
  char text[16] = {};
  // The bits of a 16-byte compare with the slot that the keyword's bytes set, one per byte; for
  // an empty slot a bit that no such compare sets.
  uint32_t wanted = uint32_t{1} << 16;
  uint8_t length = 0;  // 0 for an empty slot
  // Indexed by whether a name is the slot's keyword: its kind, and whether a newline after it
  // ends the statement (as it does after any other name).
  Tok kinds[2] = {Tok::Ident, Tok::Ident};
  bool semis[2] = {true, true};
};

constexpr std::array<KeywordSlot, 64> makeKeywordSlots() {
  std::array<KeywordSlot, 64> t{};
  for (const Keyword& k : kKeywords) {
    KeywordSlot& slot = t[keywordHash(k.text)];
    for (size_t j = 0; j < k.text.size(); ++j) slot.text[j] = k.text[j];
    slot.wanted = (uint32_t{1} << k.text.size()) - 1;
    slot.length = static_cast<uint8_t>(k.text.size());
    slot.kinds[1] = k.kind;
    slot.semis[1] = endsStatement(k.kind);
  }
  return t;
}
inline constexpr std::array<KeywordSlot, 64> kKeywordSlots = makeKeywordSlots();

// The slot of the keyword that a name of n bytes beginning with c0 and c1 can only be.
inline const KeywordSlot& keywordSlot(unsigned char c0, unsigned char c1, size_t n) {
  return kKeywordSlots[keywordHash(c0, c1, n)];
}

// The keyword spelled by the n bytes at s, or Tok::Ident. (The batch loop asks the same slot with
// one vector compare.)
inline Tok keyword(const char* s, size_t n) {
  if (n < kShortestKeyword || n > kLongestKeyword) return Tok::Ident;
  const KeywordSlot& k = keywordSlot(static_cast<unsigned char>(s[0]), static_cast<unsigned char>(s[1]), n);
  if (k.length != n) return Tok::Ident;
  for (size_t i = 0; i < n; ++i) {
    if (k.text[i] != s[i]) return Tok::Ident;
  }
  return k.kinds[1];
}

}  // namespace tolvik::golang::scan
