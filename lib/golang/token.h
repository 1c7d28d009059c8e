// Follows the design of Go's go/token: its token kinds and their names (Go 1.19, BSD-style licence;
// see THIRD_PARTY_NOTICES).

#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tolvik::golang {

// Go tokens. Literal kinds carry their text as a span of the source; String covers both
// interpreted ("...") and raw (`...`) literals, told apart by their first byte.
enum class Tok : uint8_t {
  Eof,
  Illegal,  // a lexical error; the scanner's error() says which

  // Literals and names.
  Ident,
  Int,
  Float,
  Imag,
  Char,
  String,

  // Operators and delimiters.
  Add, Sub, Mul, Quo, Rem,                    // + - * / %
  And, Or, Xor, Shl, Shr, AndNot,             // & | ^ << >> &^
  AddAssign, SubAssign, MulAssign, QuoAssign, RemAssign,        // += -= *= /= %=
  AndAssign, OrAssign, XorAssign, ShlAssign, ShrAssign, AndNotAssign,  // &= |= ^= <<= >>= &^=
  LAnd, LOr, Arrow, Inc, Dec,                 // && || <- ++ --
  Eql, Lss, Gtr, Assign, Not,                 // == < > = !
  Neq, Leq, Geq, Define, Ellipsis,            // != <= >= := ...
  LParen, LBrack, LBrace, Comma, Period,      // ( [ { , .
  RParen, RBrack, RBrace, Semicolon, Colon,   // ) ] } ; :
  Tilde,                                      // ~

  // Keywords.
  Break, Case, Chan, Const, Continue, Default, Defer, Else, Fallthrough, For, Func, Go, Goto, If,
  Import, Interface, Map, Package, Range, Return, Select, Struct, Switch, Type, Var,
};

struct Token {
  Tok kind = Tok::Eof;
  uint32_t offset = 0;  // byte offset of the token's first character in the file
  uint32_t length = 0;  // bytes of source text; 0 for a semicolon inserted at a line end or EOF

  // The token's text in `src`, the source it was scanned from (so it lies within it).
  std::string_view text(std::string_view src) const { return {src.data() + offset, length}; }
};

// The token's spelling for messages: "+", "func", "IDENT", "EOF".
std::string_view tokenName(Tok t);

// The tables below are the only ones: the scanner, the parser and the error pass all read them.

// A name or a basic literal: the tokens whose text a message shows rather than their kind.
constexpr bool isLiteral(Tok t) { return t >= Tok::Ident && t <= Tok::String; }
static_assert(static_cast<int>(Tok::String) - static_cast<int>(Tok::Ident) == 5);

// "=", ":=" and the operators with '=' (+=, <<=, ...).
constexpr bool isAssignOp(Tok t) {
  return (t >= Tok::AddAssign && t <= Tok::AndNotAssign) || t == Tok::Assign || t == Tok::Define;
}

namespace detail {

// Binary operator precedence by token (0 for a token that is no binary operator): a table, as
// the parser looks it up after every operand.
inline constexpr std::array<uint8_t, 256> kPrecedence = [] {
  std::array<uint8_t, 256> p{};
  p[static_cast<uint8_t>(Tok::LOr)] = 1;
  p[static_cast<uint8_t>(Tok::LAnd)] = 2;
  for (Tok t : {Tok::Eql, Tok::Neq, Tok::Lss, Tok::Leq, Tok::Gtr, Tok::Geq}) p[static_cast<uint8_t>(t)] = 3;
  for (Tok t : {Tok::Add, Tok::Sub, Tok::Or, Tok::Xor}) p[static_cast<uint8_t>(t)] = 4;
  for (Tok t : {Tok::Mul, Tok::Quo, Tok::Rem, Tok::Shl, Tok::Shr, Tok::And, Tok::AndNot}) {
    p[static_cast<uint8_t>(t)] = 5;
  }
  return p;
}();

// Go's automatic-semicolon rule: the tokens after which a newline (or the end of the file) ends
// the statement.
inline constexpr std::array<bool, 256> kEndsStatement = [] {
  std::array<bool, 256> t{};
  for (Tok k : {Tok::Ident, Tok::Int, Tok::Float, Tok::Imag, Tok::Char, Tok::String, Tok::RParen,
                Tok::RBrack, Tok::RBrace, Tok::Inc, Tok::Dec, Tok::Break, Tok::Continue,
                Tok::Fallthrough, Tok::Return}) {
    t[static_cast<uint8_t>(k)] = true;
  }
  return t;
}();

}  // namespace detail

constexpr int precedence(Tok t) { return detail::kPrecedence[static_cast<uint8_t>(t)]; }
constexpr bool endsStatement(Tok t) { return detail::kEndsStatement[static_cast<uint8_t>(t)]; }

}  // namespace tolvik::golang
