// Follows the design of Go's go/token (Go 1.19, BSD-style licence; see THIRD_PARTY_NOTICES).

#include "golang/token.h"

#include <array>

namespace tolvik::golang {

namespace {

// Spelled as the Go toolchain prints them in syntax errors.
constexpr std::array<std::string_view, static_cast<size_t>(Tok::Var) + 1> kNames = {
    "EOF", "ILLEGAL",
    "IDENT", "INT", "FLOAT", "IMAG", "CHAR", "STRING",
    "+", "-", "*", "/", "%",
    "&", "|", "^", "<<", ">>", "&^",
    "+=", "-=", "*=", "/=", "%=",
    "&=", "|=", "^=", "<<=", ">>=", "&^=",
    "&&", "||", "<-", "++", "--",
    "==", "<", ">", "=", "!",
    "!=", "<=", ">=", ":=", "...",
    "(", "[", "{", ",", ".",
    ")", "]", "}", ";", ":",
    "~",
    "break", "case", "chan", "const", "continue", "default", "defer", "else", "fallthrough",
    "for", "func", "go", "goto", "if", "import", "interface", "map", "package", "range",
    "return", "select", "struct", "switch", "type", "var",
};

}  // namespace

std::string_view tokenName(Tok t) {
  const auto i = static_cast<size_t>(t);
  return i < kNames.size() ? kNames[i] : std::string_view("?");
}

}  // namespace tolvik::golang
