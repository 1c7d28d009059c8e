// Follows the wording of Go's go/parser (Go 1.19, BSD-style licence; see THIRD_PARTY_NOTICES).

#include "golang/syntax_messages.h"

namespace tolvik::golang::msg {

std::string found(const Token& t, std::string_view src) {
  // Zero length marks an inserted semicolon, including one inserted at the end of the file; a
  // written ';' has length 1 and falls through to quoted().
  if (t.kind == Tok::Semicolon && t.length == 0) return "newline";
  if (isLiteral(t.kind)) {
    const std::string_view text = t.text(src);
    std::string s;
    // The first byte tells a raw string from an interpreted one; only the raw one loses its
    // carriage returns.
    const bool raw = !text.empty() && text[0] == '`';
    for (const char c : text) {
      if (!(raw && c == '\r')) s += c;
    }
    return s;
  }
  return quoted(t.kind);
}

std::string expected(std::string_view what, uint32_t at, const Token& current, std::string_view src) {
  std::string m = "expected ";
  m += what;
  // An error placed elsewhere than the current token gets no "found" part: with '}' at offset 10,
  // `at` 10 gives "expected operand, found '}'", and `at` 7 just "expected operand".
  if (at == current.offset) {
    m += ", found ";
    m += found(current, src);
  }
  return m;
}

std::string quoted(Tok t) {
  std::string s = "'";
  s += tokenName(t);
  s += "'";
  return s;
}

std::string missingComma(std::string_view list, bool beforeNewline) {
  std::string m = "missing ','";
  if (beforeNewline) m += " before newline";
  m += " in ";
  m += list;
  return m;
}

std::string notAnExpression(std::string_view want, bool assignment) {
  std::string m = "expected ";
  m += want;
  m += assignment ? ", found assignment" : ", found simple statement";
  m += " (missing parentheses around composite literal?)";
  return m;
}

std::string notInvoked(std::string_view statement) {
  std::string m = "function must be invoked in ";
  m += statement;
  m += " statement";
  return m;
}

std::string invalidImportPath(const Token& literal, std::string_view src) {
  // found() keeps a string literal's own quotes, so none are added here.
  return "invalid import path: " + found(literal, src);
}

}  // namespace tolvik::golang::msg
