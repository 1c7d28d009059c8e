// Follows the design of Go's go/token: its token kinds and their names (Go 1.19, BSD-style licence;
// see THIRD_PARTY_NOTICES).

#pragma once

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

}  // namespace tolvik::golang
