// Follows the design of Go's go/scanner (Go 1.19, BSD-style licence; see THIRD_PARTY_NOTICES).

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "golang/line_table.h"
#include "golang/token.h"
#include "text/utf8.h"

namespace tolvik::golang {

// What a lexical error is about. The error pass, which scans on past each error as the toolchain's
// scanner does, goes by it to tell which token an error belongs to.
enum class ScanFault : uint8_t {
  kOther,   // a bad character, escape, literal, comment or line directive
  kByte,    // NUL, invalid UTF-8 or a misplaced byte-order mark: a fault wherever it stands
  kNumber,  // a malformed number literal
};

// The first lexical error of a file.
struct ScanError {
  uint32_t offset = 0;
  std::string message;  // as the Go toolchain words it: "illegal character U+0023 '#'"
  ScanFault fault = ScanFault::kOther;
};

// The fault of the character at src[at] that counts wherever it stands (in a comment or literal
// too): NUL, invalid UTF-8, a byte-order mark (one at offset 0 is skipped before scanning
// starts); null when there is none. Sets *size to the bytes the character takes.
inline const char* byteFault(std::string_view src, size_t at, size_t* size) {
  const auto b = static_cast<unsigned char>(src[at]);
  if (b < 0x80) {
    *size = 1;
    return b == 0 ? "illegal character NUL" : nullptr;
  }
  const text::DecodedRune d = text::decodeRune(src, at);
  *size = d.size;
  if (!d.valid) return "illegal UTF-8 encoding";
  if (d.rune == 0xFEFF) return "illegal byte order mark";
  return nullptr;
}
// Appends such a fault for each character in [from, to) that has one.
void appendByteFaults(std::string_view src, size_t from, size_t to, std::vector<ScanError>& out);

// One escape of a string or rune literal, read after its backslash.
struct Escape {
  enum Fault : uint8_t { kNone, kUnterminated, kUnknown, kBadDigit, kBadCodePoint };
  Fault fault = kNone;
  // The bytes after the backslash that it takes: all of them when it is well formed, else those
  // before the fault (a missing or bad digit; none for an unknown escape), but for a bad code
  // point, whose digits are all taken.
  uint8_t length = 0;
  bool isByte = false;  // \x and octal escapes stand for a byte, the others for a character
  uint32_t value = 0;
};
// The escape after the backslash at src[at - 1], in a literal quoted by `quote`.
Escape readEscape(std::string_view src, size_t at, char quote);

// "illegal character U+0023 '#'": the scanner's words for a character that begins no token (the
// character itself shown only when it is printable).
std::string illegalCharacter(char32_t r);

// The value of a string literal: its escapes decoded, and the carriage returns of a raw one
// dropped. A malformed escape, from a literal whose error the scanner has yet to hand out, is
// read leniently (digits taken whatever they are, another character for itself).
std::string unquote(std::string_view lit);

// Splits Go source into tokens, inserting semicolons by Go's rule for them.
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
  Scanner(const Scanner&) = delete;  // it points into its own batch
  Scanner& operator=(const Scanner&) = delete;

  // Moves to the next token, token(). Tokens are scanned a batch at a time into a buffer the
  // scanner owns, in a loop that keeps its state in registers; advance() only steps through that
  // buffer. The line table is therefore filled ahead of the current token (which changes no
  // answer for offsets up to it: line starts and directives only ever add to the table past
  // what was scanned before).
  //
  // Returns whether it scanned a new batch. The error token is always the first of a batch, so a
  // caller that stops at Tok::Illegal need only look for it then.
  bool advance() {
    if (++current_ != filled_) [[likely]] return false;
    scanBatch();
    return true;
  }
  const Token& token() const { return *current_; }
  // The end of the token before token() (0 before the first).
  uint32_t previousEnd() const { return current_[-1].offset + current_[-1].length; }

  Token next() {
    advance();
    return token();
  }

  // The first lexical error, once token() has reached it (it is Tok::Illegal then).
  const std::optional<ScanError>& error() const {
    return token().kind == Tok::Illegal ? error_ : kNoError;
  }
  // When the toolchain's scanner reports more than one error in the token that holds error() (a
  // malformed number's, a literal's bad escapes and bytes), all of them, in the order it reports
  // them; else empty. The error pass counts them as the toolchain's parser does.
  const std::vector<ScanError>& tokenFaults() const { return tokenFaults_; }

 private:
  // A batch scans on while its tokens start less than kBatchBytes past where it began.
  static constexpr size_t kBatchBytes = 1024;
  // The most tokens a batch can hold. Each step of the scan but the last ends below the limit,
  // and each token takes a byte at least, but for a semicolon before a comment (which takes two
  // bytes with no token, save when the comment is the last step). The last step may add a token
  // and the error after it; the end of the text a semicolon and the EOF token.
  static constexpr size_t kBatchTokens = kBatchBytes + 4;
  inline static const std::optional<ScanError> kNoError{};

  // Refills batch_ from pos_ with one token or more. A batch ends at the EOF token, and
  // just before an error token, which then makes the next batch; once the EOF or error token has
  // been handed out, it is the whole batch from then on.
  [[gnu::noinline]] void scanBatch();
  struct Batch;  // the batch loop's state and its helper per class of token
  Token fail(size_t offset, std::string message, ScanFault fault = ScanFault::kOther);
  void failLiteral(std::vector<ScanError>& faults);
  static void set(Token& t, Tok kind, size_t offset, size_t length) {
    t.kind = kind;
    t.offset = static_cast<uint32_t>(offset);
    t.length = static_cast<uint32_t>(length);
  }
  // Faults of the character at `at` that count wherever it stands (in a comment or literal
  // too): NUL, invalid UTF-8, a byte-order mark. Sets *size to the bytes it takes.
  const char* readerError(size_t at, size_t* size) const;
  // Checks [from, to) for such faults (failing at the first), recording the line starts before
  // the fault if asked.
  bool checkSpan(size_t from, size_t to, bool countLines);
  void recordLines(size_t from, size_t to);
  // The token at pos_ (not a blank or comment) that the batch loop leaves to it: the rare kinds
  // and every malformed token.
  [[gnu::noinline]] Token scanToken();
  // Its message is empty when there is none.
  ScanError errorAtTokenStart(size_t at) const;
  // The "//" comment at `start` that holds no line directive: returns the offset of its newline
  // (or of the end), or fails at a bad byte in it and returns SIZE_MAX.
  size_t lineCommentEnd(size_t start);
  // Whether the "//" comment at `at` is a line directive: it counts only at the first column of
  // a source line.
  bool startsLineDirective(size_t at) const {
    return (at == 0 || src_[at - 1] == '\n') && end_ - at >= 7 && std::memcmp(src_.data() + at, "//line ", 7) == 0;
  }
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
  // sets *err when the escape is malformed; the offending character is not consumed.
  bool scanEscape(char quote, ScanError* err);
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
  std::vector<ScanError> tokenFaults_;
  size_t pos_ = 0;
  size_t end_ = 0;
  bool insertSemi_ = false;  // the last token ends a statement if the line ends here
  bool failed_ = false;
  bool finished_ = false;  // the batch ends with the EOF or error token, repeated from then on
  // A //line directive takes effect at the start of the line below it, once that is recorded.
  bool lineDirectivePending_ = false;
  size_t pendingDirectiveAt_ = 0;
  int pendingDirectiveLine_ = 0;
  // *current_ is the current token; [current_, filled_) is what is left of the batch. Before the
  // first advance() it is a default token, the batch's only one. batch_[0] holds the token before
  // the batch, for previousEnd(); the batch proper starts at batch_[1].
  // In a union, so that making a scanner leaves the slots alone: clearing their 12 KiB for each
  // file would be wasted, as only slots already written are ever read.
  union {
    Token batch_[1 + kBatchTokens];
  };
  const Token* current_ = batch_ + 1;
  const Token* filled_ = batch_ + 2;
};

}  // namespace tolvik::golang
