// Follows the design of Go's go/scanner and go/token (Go 1.19, BSD-style licence; see
// THIRD_PARTY_NOTICES).

#pragma once

// The byte tables and keyword lookup behind the scanner's batch loop.

#include <array>
#include <bit>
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

// Tokens after which a newline ends the statement.
inline constexpr std::array<bool, 256> makeSemiAfter() {
  std::array<bool, 256> t{};
  for (Tok k : {Tok::Ident, Tok::Int, Tok::Float, Tok::Imag, Tok::Char, Tok::String, Tok::RParen,
                Tok::RBrack, Tok::RBrace, Tok::Inc, Tok::Dec, Tok::Break, Tok::Continue,
                Tok::Fallthrough, Tok::Return}) {
    t[static_cast<uint8_t>(k)] = true;
  }
  return t;
}
inline constexpr std::array<bool, 256> kSemiAfter = makeSemiAfter();

inline int lower(int c) { return c | 0x20; }

struct Keyword {
  std::string_view text;
  Tok kind = Tok::Ident;
};

// A perfect hash of the 25 keywords on their first two bytes and length (found by a small search),
// so that a name costs one table probe and a short compare.
constexpr size_t keywordHash(unsigned char c0, unsigned char c1, size_t n) {
  return (c0 + c1 * 4u + n * 6u) & 63u;
}

constexpr std::array<Keyword, 64> makeKeywordTable() {
  constexpr Keyword all[] = {
      {"break", Tok::Break}, {"case", Tok::Case}, {"chan", Tok::Chan}, {"const", Tok::Const},
      {"continue", Tok::Continue}, {"default", Tok::Default}, {"defer", Tok::Defer},
      {"else", Tok::Else}, {"fallthrough", Tok::Fallthrough}, {"for", Tok::For},
      {"func", Tok::Func}, {"go", Tok::Go}, {"goto", Tok::Goto}, {"if", Tok::If},
      {"import", Tok::Import}, {"interface", Tok::Interface}, {"map", Tok::Map},
      {"package", Tok::Package}, {"range", Tok::Range}, {"return", Tok::Return},
      {"select", Tok::Select}, {"struct", Tok::Struct}, {"switch", Tok::Switch},
      {"type", Tok::Type}, {"var", Tok::Var},
  };
  std::array<Keyword, 64> t{};
  for (const Keyword& k : all) {
    t[keywordHash(static_cast<unsigned char>(k.text[0]), static_cast<unsigned char>(k.text[1]),
                  k.text.size())] = k;
  }
  return t;
}
inline constexpr std::array<Keyword, 64> kKeywordTable = makeKeywordTable();

// The same table as two little-endian words per slot, the keyword's bytes padded with zeros. A
// name whose first n bytes, loaded and masked to n bytes, equal a slot's words is that keyword:
// a shorter keyword has a zero where the name has a byte, a longer one a byte past the mask.
// Aligned so that the two words load as one 16-byte vector: the keyword's bytes in order.
struct alignas(16) KeywordWords {
  uint64_t lo = 0, hi = 0;
  // The bits of a 16-byte compare with the slot that the keyword's bytes set, one per byte; for
  // an empty slot a bit that no such compare sets.
  uint32_t wanted = uint32_t{1} << 16;
  // Indexed by whether a name is the slot's keyword: its kind, and whether a newline after it
  // ends the statement (as it does after any other name).
  Tok kinds[2] = {Tok::Ident, Tok::Ident};
  bool semis[2] = {true, true};
};

constexpr std::array<KeywordWords, 64> makeKeywordWords() {
  std::array<KeywordWords, 64> t{};
  for (size_t i = 0; i < t.size(); ++i) {
    const Keyword& k = kKeywordTable[i];
    for (size_t j = 0; j < k.text.size(); ++j) {
      const uint64_t b = static_cast<unsigned char>(k.text[j]);
      if (j < 8) {
        t[i].lo |= b << (8 * j);
      } else {
        t[i].hi |= b << (8 * (j - 8));
      }
    }
    if (!k.text.empty()) t[i].wanted = (uint32_t{1} << k.text.size()) - 1;
    t[i].kinds[1] = k.kind;
    t[i].semis[1] = kSemiAfter[static_cast<uint8_t>(k.kind)];
  }
  return t;
}
inline constexpr std::array<KeywordWords, 64> kKeywordWords = makeKeywordWords();

// A name of 2 to 15 bytes whose first two bytes and length hash to a keyword's slot has that
// keyword's length: the hash tells lengths apart that differ by less than 32. So a name shorter
// than 16 bytes is the slot's keyword when it starts with the keyword's bytes, with no separate
// length test: a longer keyword would need a name byte where the name has stopped, and a
// one-byte name, whose hash takes the byte after it, has a stop where each keyword has a letter.
constexpr bool hashKeepsLengthsApart() {
  for (size_t n = 2; n < 16; ++n) {
    for (size_t m = 2; m <= 11; ++m) {
      if (n != m && keywordHash(0, 0, n) == keywordHash(0, 0, m)) return false;
    }
  }
  return true;
}
static_assert(hashKeepsLengthsApart());

// The masks that keep the first n bytes of two words, for n up to 16 (a longer name is cut to
// 16 bytes, which no keyword matches either).
struct WordMasks {
  uint64_t lo, hi;
};
constexpr std::array<WordMasks, 17> makeWordMasks() {
  std::array<WordMasks, 17> t{};
  for (size_t n = 0; n <= 16; ++n) {
    t[n].lo = n >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1;
    t[n].hi = n >= 16 ? ~uint64_t{0} : n <= 8 ? 0 : (uint64_t{1} << (8 * (n - 8))) - 1;
  }
  return t;
}
inline constexpr std::array<WordMasks, 17> kWordMasks = makeWordMasks();

// The keyword spelled by the n bytes at s, or Tok::Ident. Reads s[0] and s[1] (so n >= 2, or a
// byte after the name).
inline Tok keyword(const char* s, size_t n) {
  if (n < 2 || n > 11) return Tok::Ident;
  const Keyword& k = kKeywordTable[keywordHash(static_cast<unsigned char>(s[0]),
                                               static_cast<unsigned char>(s[1]), n)];
  if (k.text.size() != n) return Tok::Ident;
  for (size_t i = 0; i < n; ++i) {
    if (k.text[i] != s[i]) return Tok::Ident;
  }
  return k.kind;
}

// keyword() without a branch on the name's bytes, for a name with 16 readable bytes at s.
inline Tok keywordWide(const char* s, size_t n) {
  if constexpr (std::endian::native != std::endian::little) {
    return keyword(s, n);
  } else {
    uint64_t lo, hi;
    std::memcpy(&lo, s, 8);
    std::memcpy(&hi, s + 8, 8);
    const KeywordWords& k = kKeywordWords[keywordHash(static_cast<unsigned char>(s[0]),
                                                      static_cast<unsigned char>(s[1]), n)];
    const WordMasks& m = kWordMasks[n < 16 ? n : 16];
    const bool same = (((lo & m.lo) ^ k.lo) | ((hi & m.hi) ^ k.hi)) == 0;
    // Chosen by a mask rather than a branch, which would mispredict on the mix of names and
    // keywords.
    const auto ident = static_cast<uint8_t>(Tok::Ident);
    const auto pick = static_cast<uint8_t>(-static_cast<int>(same));
    return static_cast<Tok>(ident ^ ((static_cast<uint8_t>(k.kinds[1]) ^ ident) & pick));
  }
}

}  // namespace tolvik::golang::scan
