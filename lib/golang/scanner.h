#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "golang/line_table.h"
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

  Token next();

  const std::optional<ScanError>& error() const { return error_; }

 private:
  Token fail(size_t offset, std::string message);
  // Faults of the character at `at` that count wherever it stands (in a comment or literal
  // too): NUL, invalid UTF-8, a byte-order mark. Sets *size to the bytes it takes.
  const char* readerError(size_t at, size_t* size) const;
  // Checks [from, to) for such faults (failing at the first), recording line starts if asked.
  bool checkSpan(size_t from, size_t to, bool countLines);
  std::string errorAtTokenStart(size_t at) const;
  bool skipComment();  // at "//" or "/*"; false after an error
  bool trailingCommentsEndLine(size_t at) const;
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
  size_t pos_ = 0;
  size_t end_ = 0;
  bool insertSemi_ = false;  // the last token ends a statement if the line ends here
  bool failed_ = false;
  // A //line directive takes effect at the start of the line below it, once that is recorded.
  bool lineDirectivePending_ = false;
  size_t pendingDirectiveAt_ = 0;
  int pendingDirectiveLine_ = 0;
};

}  // namespace tolvik::golang
