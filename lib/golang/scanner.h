#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "golang/line_table.h"
#include "golang/scanner_tables.h"
#include "golang/token.h"

namespace tolvik::golang {

// The first lexical error of a file.
struct ScanError {
  uint32_t offset = 0;
  std::string message;  // as the Go toolchain words it: "illegal character U+0023 '#'"
};

// Splits Go source into tokens, inserting semicolons as the Go language specification says.
// Comments are skipped (but line directives in them are recorded in `lines`). A byte-order mark
// at offset 0 is skipped. The first lexical error makes next() return Tok::Illegal from then on.
//
// An inserted semicolon has length 0. Its offset is that of the newline that ends the line, or,
// when comments trail the line's last token, the offset of the first of those comments (the
// toolchain reports a missing token "before newline" at that column), or src.size() at EOF.
// A Tok::Illegal token has length 0 and the offset of the error (error()->offset). A token whose
// fault lies past its first byte (a bad escape, a misplaced '_' in a number) is still returned,
// with its kind and extent, and the next call returns Tok::Illegal: so a syntax error at the
// token's start can be reported first, as the toolchain does. No token that starts at or after
// an error is ever returned.
// Files of 4 GiB or more are rejected with an error at offset 0 (offsets are 32-bit).
class Scanner {
 public:
  Scanner(std::string_view src, LineTable& lines);

  // Scans the next token into token(). The parser reads the fields of token() after advance()
  // rather than copying a Token out: the fields are stored one by one, and loading them as one
  // wide value right after stalls the processor on the narrower stores.
  [[gnu::always_inline]] void advance();
  const Token& token() const { return tok_; }

  Token next() {
    advance();
    return tok_;
  }

  const std::optional<ScanError>& error() const { return error_; }

 private:
  Token fail(size_t offset, std::string message);
  // The end of the run of bytes of class `mask` (a scan:: byte class) from q.
  [[gnu::always_inline]] size_t runEnd(const char* s, size_t end, size_t q, uint8_t mask) const;
  void set(Tok kind, size_t offset, size_t length) {
    tok_.kind = kind;
    tok_.offset = static_cast<uint32_t>(offset);
    tok_.length = static_cast<uint32_t>(length);
  }
  // Faults of the character at `at` that count wherever it stands (in a comment or literal
  // too): NUL, invalid UTF-8, a byte-order mark. Sets *size to the bytes it takes.
  const char* readerError(size_t at, size_t* size) const;
  // Checks [from, to) for such faults (failing at the first), recording the line starts before
  // the fault if asked.
  bool checkSpan(size_t from, size_t to, bool countLines);
  void recordLines(size_t from, size_t to);
  // The token at pos_ (not a blank or comment) that advance() leaves to it. These are kept out
  // of advance(), whose hot path then needs few registers saved.
  [[gnu::noinline]] Token scanToken();
  std::string errorAtTokenStart(size_t at) const;
  [[gnu::noinline]] bool skipComment();  // at "//" or "/*"; false after an error
  [[gnu::noinline]] bool trailingCommentsEndLine(size_t at) const;
  bool lineDirective(size_t textBegin, size_t textEnd, size_t renumberAt);
  void commitDirective();
  Token scanIdentifier(size_t start);
  Token scanNumber(size_t start);
  Token scanString(size_t start);
  Token scanRawString(size_t start);
  Token scanRune(size_t start);
  // Scans an escape after its backslash (pos_ is at the character after '\'). Returns false and
  // sets *errOffset / *errMessage when the escape is malformed; the offending character is not
  // consumed.
  bool scanEscape(char quote, size_t* errOffset, std::string* errMessage);
  // Records the line that starts after the newline at `at`. As in the toolchain, a line that
  // would start at the very end of the file is not one: EOF after a final newline stays on the
  // last line, one column past the newline.
  void newline(size_t at) {
    if (at + 1 < end_) lines_.addLineStart(static_cast<uint32_t>(at + 1));
  }
  int peek(size_t at) const { return at < end_ ? static_cast<unsigned char>(src_[at]) : -1; }

  std::string_view src_;
  LineTable& lines_;
  std::optional<ScanError> error_;
  Token tok_;
  size_t pos_ = 0;
  size_t end_ = 0;
  bool finalNewline_ = false;  // the source ends with '\n'
  bool insertSemi_ = false;  // the last token ends a statement if the line ends here
  bool failed_ = false;
  // A //line directive takes effect at the start of the line below it, once that is recorded.
  bool lineDirectivePending_ = false;
  size_t pendingDirectiveAt_ = 0;
  int pendingDirectiveLine_ = 0;
};

inline size_t Scanner::runEnd(const char* s, size_t end, size_t q, uint8_t mask) const {
  // A final newline belongs to no run, so it stops every run without a bounds check.
  if (finalNewline_) [[likely]] {
    while (scan::kClasses[static_cast<unsigned char>(s[q])] & mask) ++q;
  } else {
    while (q < end && (scan::kClasses[static_cast<unsigned char>(s[q])] & mask)) ++q;
  }
  return q;
}

// The common tokens are handled here with the position in a register; everything else goes
// to scanToken(). Inline, so that the parser's token loop holds it without a call per token.
// After the only calls that return here (a comment skipped, a line start recorded) the state
// is reloaded from the members, so the hot path keeps nothing live across a call.
inline void Scanner::advance() {
  using namespace scan;
  if (failed_) [[unlikely]] return set(Tok::Illegal, error_->offset, 0);
  for (;;) {
    const char* const s = src_.data();
    const size_t end = end_;
    size_t p = pos_;
    auto at = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    auto emit = [&](Tok kind, size_t from, size_t to) {
      pos_ = to;
      insertSemi_ = kSemiAfter[static_cast<uint8_t>(kind)];
      set(kind, from, to - from);
    };
    for (;;) {
      if (p >= end) [[unlikely]] {
        pos_ = end;
        const Tok kind = insertSemi_ ? Tok::Semicolon : Tok::Eof;
        insertSemi_ = false;
        return set(kind, static_cast<uint32_t>(end), 0);
      }
      unsigned char c = at(p);
      // Most tokens follow a single space: stepping over it here saves a second dispatch.
      if (c == ' ' && p + 1 < end) {
        c = at(++p);
      }
      switch (kActions[c]) {
        case kBlank:
          p = runEnd(s, end, p + 1, kBlankByte);
          continue;
        case kNewline:
          // The position is stored before the line is recorded, so that nothing needs keeping
          // across the recording's (rare) call to grow the table.
          pos_ = p + 1;
          if (insertSemi_) {
            insertSemi_ = false;
            set(Tok::Semicolon, static_cast<uint32_t>(p), 0);
            return newline(p);
          }
          newline(p);
          goto restart;
        case kName: {
          const size_t q = runEnd(s, end, p + 1, kIdent);
          if (q < end && at(q) >= 0x80) [[unlikely]] break;  // perhaps a non-ASCII letter
          return emit(keyword(s + p, q - p), p, q);
        }
        case kSingle:
          return emit(kSingles[c], p, p + 1);
        case kDigit: {
          // Decimal and hexadecimal integers without separators, and a lone 0; the rest is for
          // scanNumber.
          size_t q = p + 1;
          if (c != '0') {
            q = runEnd(s, end, q, kDecimal);
            if (q < end) {
              const unsigned char d = at(q);
              if (d == '.' || d == '_' || lower(d) == 'e' || lower(d) == 'p' || d == 'i') break;
            }
          } else if (q + 1 < end && lower(at(q)) == 'x' && (kClasses[at(q + 1)] & kHex)) {
            q = runEnd(s, end, q + 2, kHex);
            if (q < end) {
              const unsigned char d = at(q);
              if (d == '.' || d == '_' || lower(d) == 'p' || d == 'i') break;
            }
          } else if (q < end && (at(q) == '.' || (kClasses[at(q)] & kIdent))) {
            break;
          }
          return emit(Tok::Int, p, q);
        }
        case kQuote: {
          const size_t q = runEnd(s, end, p + 1, kPlainInString);
          if (q < end && at(q) == '"') return emit(Tok::String, p, q + 1);
          break;  // an escape, a byte to check, or no end: scanString
        }
        case kPeriod:
          if (p + 1 < end && (kClasses[at(p + 1)] & kDecimal)) break;
          if (p + 2 < end && at(p + 1) == '.' && at(p + 2) == '.') return emit(Tok::Ellipsis, p, p + 3);
          return emit(Tok::Period, p, p + 1);
        case kColon:
          if (p + 1 < end && at(p + 1) == '=') return emit(Tok::Define, p, p + 2);
          return emit(Tok::Colon, p, p + 1);
        case kEqual:
          if (p + 1 < end && at(p + 1) == '=') return emit(Tok::Eql, p, p + 2);
          return emit(Tok::Assign, p, p + 1);
        case kSlash:
          if (p + 1 < end && (s[p + 1] == '/' || s[p + 1] == '*')) {
            pos_ = p;
            if (insertSemi_ && trailingCommentsEndLine(p)) {
              insertSemi_ = false;
              return set(Tok::Semicolon, static_cast<uint32_t>(p), 0);
            }
            if (!skipComment()) return set(Tok::Illegal, error_->offset, 0);
            goto restart;
          }
          break;
        default:
          break;
      }
      pos_ = p;
      tok_ = scanToken();
      return;
    }
  restart:;
  }
}

}  // namespace tolvik::golang
