// Tokenises arbitrary bytes as Go source. The scanner must end (EOF or its first error) after a
// number of tokens bounded by the input size, hand out tokens in order and inside the text, spell
// operators and keywords as their names, and keep a line table that agrees with the newlines.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "golang/line_table.h"
#include "golang/scanner.h"
#include "golang/token.h"

namespace {

using tolvik::golang::Tok;

[[noreturn]] void failure(const char* what, std::string_view src, const tolvik::golang::Token& t) {
  std::fprintf(stderr, "scanner property violated: %s\n  token %.*s at offset %u length %u (input %zu bytes)\n", what,
               static_cast<int>(tolvik::golang::tokenName(t.kind).size()), tolvik::golang::tokenName(t.kind).data(),
               t.offset, t.length, src.size());
  std::abort();
}

// Operators and keywords are spelled as their names, literals are enclosed in their quotes.
void checkShape(std::string_view src, const tolvik::golang::Token& t) {
  const std::string_view text = t.text(src);
  if (t.kind == Tok::Semicolon) {
    if (t.length != 0 && text != ";") failure("semicolon token spelled otherwise", src, t);
  } else if (t.length == 0) {
    failure("empty token", src, t);
  } else if (!tolvik::golang::isLiteral(t.kind) && text != tolvik::golang::tokenName(t.kind)) {
    failure("operator or keyword spelled unlike its name", src, t);
  } else if (t.kind == Tok::String && !(text.size() >= 2 && (text[0] == '"' || text[0] == '`') && text.back() == text[0])) {
    failure("string literal not enclosed in its quotes", src, t);
  } else if (t.kind == Tok::Char && !(text.size() >= 3 && text[0] == '\'' && text.back() == '\'')) {
    failure("rune literal not enclosed in quotes", src, t);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string src(reinterpret_cast<const char*>(data), size);
  tolvik::golang::LineTable lines;
  tolvik::golang::Scanner scanner(src, lines);

  // Every token but an inserted semicolon takes at least one byte, and at most one semicolon is
  // inserted after each of them.
  const size_t maxTokens = 2 * size + 2;
  size_t count = 0;
  uint32_t prevStart = 0, prevEnd = 0;
  tolvik::golang::Token t, prev;
  bool havePrev = false;
  for (;;) {
    t = scanner.next();
    if (++count > maxTokens) failure("scanner does not advance", src, t);
    // The error that ends the scan may lie inside the token returned just before it.
    if (t.kind == Tok::Illegal ? t.offset < prevStart : t.offset < prevEnd)
      failure("token starts before the previous one ends", src, t);
    if (static_cast<size_t>(t.offset) + t.length > size) failure("token reaches past the end of the text", src, t);
    prevStart = t.offset;
    prevEnd = t.offset + t.length;
    if (t.kind == Tok::Eof || t.kind == Tok::Illegal) break;

    // A token is checked once the next one shows that no error lies inside it.
    if (havePrev) checkShape(src, prev);
    prev = t;
    havePrev = true;
  }
  if (havePrev && t.kind != Tok::Illegal) checkShape(src, prev);
  if ((t.kind == Tok::Illegal) != scanner.error().has_value()) failure("error state disagrees with the last token", src, t);
  if (t.kind == Tok::Illegal) {
    if (scanner.error()->offset > size) failure("error offset past the end", src, t);
    if (scanner.error()->message.empty()) failure("error without a message", src, t);
    if (scanner.next().kind != Tok::Illegal) failure("scanner goes on after an error", src, t);
  }

  // The physical line and column of an offset follow from the newlines before it (sampled, so
  // that large inputs stay quick). Past an error the table need not be complete.
  const size_t valid = t.kind == Tok::Illegal ? std::min<size_t>(scanner.error()->offset, size) : size;
  size_t newlines = 0, lineStart = 0;
  const size_t stride = size < 4096 ? 1 : size / 1024;
  for (size_t off = 0; off < valid; ++off) {
    if (off % stride == 0) {
      const auto o = static_cast<uint32_t>(off);
      if (lines.physicalLine(o) != static_cast<int>(newlines + 1) || lines.column(o) != static_cast<int>(off - lineStart + 1)) {
        std::fprintf(stderr, "line table: offset %zu gives %d:%d, the text says %zu:%zu\n", off, lines.physicalLine(o),
                     lines.column(o), newlines + 1, off - lineStart + 1);
        std::abort();
      }
      if (lines.line(o) < 1) {
        std::fprintf(stderr, "line table: offset %zu has line %d\n", off, lines.line(o));
        std::abort();
      }
    }
    if (src[off] == '\n') {
      ++newlines;
      lineStart = off + 1;
    }
  }
  return 0;
}
