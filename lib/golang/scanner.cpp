// Follows the design of Go's go/scanner (Go 1.19, BSD-style licence; see THIRD_PARTY_NOTICES).

#include "golang/scanner.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "golang/line_directive.h"
#include "golang/scanner_tables.h"
#include "text/unicode_tables.h"
#include "text/utf8.h"

namespace tolvik::golang {

using namespace scan;

namespace {

// The batch bound is checked in debug builds and under AddressSanitizer (the sanitize and fuzz
// builds): a batch that overran its slots would write into the scanner's own fields, where no
// sanitizer sees it.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVIK_CHECK_BATCH_BOUND
#endif
#endif
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__)
#define TOLVIK_CHECK_BATCH_BOUND
#endif
#if defined(TOLVIK_CHECK_BATCH_BOUND)
constexpr bool kCheckBatchBound = true;
#else
constexpr bool kCheckBatchBound = false;
#endif

constexpr size_t kNone = std::numeric_limits<size_t>::max();

// Whether any of the 8 bytes of `w` is NUL or not ASCII. Without a NUL byte no subtraction
// borrows across bytes, so the test is exact.
bool hasNulOrHighByte(uint64_t w) {
  return (((w - 0x0101010101010101u) | w) & 0x8080808080808080u) != 0;
}

bool isDecimal(int c) { return c >= 0 && (kClasses[c] & kDecimal); }

// Go's %#U: "U+0023 '#'", the character itself only when it is printable.
std::string describeRune(char32_t r) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(r));
  std::string s = buf;
  if (text::isPrintable(r)) {
    s += " '";
    text::appendUtf8(s, r);
    s += '\'';
  }
  return s;
}

// Run ends: the first byte at or after q (and before end) that ends a run of one class, or end.
// Sixteen bytes are classified at once while that many remain, so that the usual short run
// costs one well-predicted branch instead of a loop exit that hangs on its length. The source is
// not padded: the last bytes are looked at one by one.
#if defined(__SSE2__)
__m128i load16(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
__m128i bytesEqual(__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); }
// The bytes of v in [lo, lo + n), for n <= 128: shifted so that lo becomes -128, they are the
// ones below n - 128 in a signed compare (SSE2 has no unsigned one).
__m128i bytesIn(__m128i v, char lo, int n) {
  const __m128i shifted = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(lo - 128)));
  return _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(n - 128)));
}
unsigned maskOf(__m128i m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); }
unsigned highBytes(__m128i v) { return maskOf(v); }
#endif

// Spaces, tabs and carriage returns.
struct Blanks {
#if defined(__SSE2__)
  static unsigned stops(__m128i v) {
    const __m128i blank =
        _mm_or_si128(_mm_or_si128(bytesEqual(v, ' '), bytesEqual(v, '\t')), bytesEqual(v, '\r'));
    return ~maskOf(blank) & 0xFFFF;
  }
#endif
  static bool stops(unsigned char c) { return (kClasses[c] & kBlankByte) == 0; }
};

// ASCII letters, digits and '_'.
struct NameBytes {
#if defined(__SSE2__)
  static unsigned members(__m128i v) {
    const __m128i letter = bytesIn(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 26);
    return maskOf(_mm_or_si128(_mm_or_si128(letter, bytesIn(v, '0', 10)), bytesEqual(v, '_')));
  }
  static unsigned stops(__m128i v) { return ~members(v) & 0xFFFF; }
#endif
  static bool stops(unsigned char c) { return (kClasses[c] & kIdent) == 0; }
};

// What an interpreted string literal takes as it is: not '"', '\\', a newline, NUL or non-ASCII.
struct PlainStringBytes {
#if defined(__SSE2__)
  static unsigned stops(__m128i v) {
    const __m128i special = _mm_or_si128(_mm_or_si128(bytesEqual(v, '"'), bytesEqual(v, '\\')),
                                         _mm_or_si128(bytesEqual(v, '\n'), bytesEqual(v, 0)));
    return maskOf(special) | highBytes(v);
  }
#endif
  static bool stops(unsigned char c) { return (kClasses[c] & kPlainInString) == 0; }
};

// A line comment's text with nothing to check: not a newline, NUL or non-ASCII.
struct PlainCommentBytes {
#if defined(__SSE2__)
  static unsigned stops(__m128i v) {
    return maskOf(_mm_or_si128(bytesEqual(v, '\n'), bytesEqual(v, 0))) | highBytes(v);
  }
#endif
  static bool stops(unsigned char c) { return c == '\n' || c == 0 || c >= 0x80; }
};

template <typename Run>
size_t runEnd(const char* s, size_t q, size_t end) {
#if defined(__SSE2__)
  for (; end - q >= 16; q += 16) {
    if (const unsigned m = Run::stops(load16(s + q))) return q + static_cast<size_t>(std::countr_zero(m));
  }
#endif
  while (q < end && !Run::stops(static_cast<unsigned char>(s[q]))) ++q;
  return q;
}

// The end of the run of bytes of class `mask` (a scan:: byte class) from q, for short runs.
size_t classRunEnd(const char* s, size_t q, size_t end, uint8_t mask) {
  while (q < end && (kClasses[static_cast<unsigned char>(s[q])] & mask)) ++q;
  return q;
}

}  // namespace

// The escapes Go defines, after a backslash in a literal quoted by
// `quote`: the one definition that checks them, for the batch loop and for the general scanner,
// and decodes them, for unquote().
// Inline in the batch loop's string path, where escapes come in runs ("\x00\x01...").
// Inline in the batch loop's string path, where escapes come in runs ("\x00\x01...").
[[gnu::always_inline]] static inline Escape readEscapeAt(const char* src, size_t at, size_t end, char quote) {
  Escape e;
  if (at >= end) {
    e.fault = Escape::kUnterminated;
    return e;
  }
  // `count` digits in `base` from src[at + skip]; a byte or a code point, as `isByte` says.
  auto digits = [&](size_t skip, size_t count, uint32_t base, bool isByte) {
    e.isByte = isByte;
    const char* const first = src + at + skip;
    const size_t have = std::min(count, end - (at + skip));
    uint32_t value = 0;
    for (size_t i = 0; i < have; ++i) {
      const uint32_t d = kHexValues[static_cast<unsigned char>(first[i])];
      if (d >= base) {
        e.fault = Escape::kBadDigit;
        e.length = static_cast<uint8_t>(skip + i);
        return e;
      }
      value = value * base + d;
    }
    e.length = static_cast<uint8_t>(skip + have);
    if (have < count) {
      e.fault = Escape::kUnterminated;
      return e;
    }
    e.value = value;
    // Two hexadecimal digits always make a byte; three octal ones may not.
    if (isByte ? value > 255 : value > 0x10FFFF || (value >= 0xD800 && value < 0xE000)) {
      e.fault = Escape::kBadCodePoint;
    }
    return e;
  };
  auto one = [&](uint32_t value) {
    e.value = value;
    e.length = 1;
    return e;
  };
  const auto c = static_cast<unsigned char>(src[at]);
  // Tried first: the escape of byte tables, which come as long runs of them.
  if (c == 'x') return digits(1, 2, 16, true);
  switch (c) {
    case 'a': return one('\a');
    case 'b': return one('\b');
    case 'f': return one('\f');
    case 'n': return one('\n');
    case 'r': return one('\r');
    case 't': return one('\t');
    case 'v': return one('\v');
    case '\\': return one('\\');
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7':
      return digits(0, 3, 8, true);
    case 'u': return digits(1, 4, 16, false);
    case 'U': return digits(1, 8, 16, false);
    default:
      if (c == static_cast<unsigned char>(quote)) return one(c);
      e.fault = Escape::kUnknown;
      return e;
  }
}

std::string illegalCharacter(char32_t r) { return "illegal character " + describeRune(r); }

Escape readEscape(std::string_view src, size_t at, char quote) {
  return readEscapeAt(src.data(), at, src.size(), quote);
}

namespace {

// A malformed escape reaches unquote() only from a caller that looks at a literal before the
// scanner's error, which comes right after it (the parser's check of an import path). It is read
// leniently, as that check always has: a digit escape takes its digits whatever they are, any
// other character after the backslash stands for itself. Returns the index past the escape.
size_t appendMalformedEscape(std::string_view body, size_t i, std::string& out) {
  if (i + 1 >= body.size()) {
    out += '\\';
    return i + 1;
  }
  const char e = body[++i];
  auto digit = [](char c, uint32_t base) {
    if (base == 8 || (c >= '0' && c <= '9')) return static_cast<uint32_t>(c - '0');
    return static_cast<uint32_t>((c | 0x20) - 'a' + 10);
  };
  if (e == 'x' || e == 'u' || e == 'U') {
    const size_t n = e == 'x' ? 2 : e == 'u' ? 4 : 8;
    uint32_t v = 0;
    for (size_t k = 0; k < n && i + 1 < body.size(); ++k) v = v * 16 + digit(body[++i], 16);
    if (e == 'x') {
      out += static_cast<char>(v);
    } else {
      text::appendUtf8(out, static_cast<char32_t>(v));
    }
  } else if (e >= '0' && e <= '7') {
    uint32_t v = digit(e, 8);
    for (int k = 0; k < 2 && i + 1 < body.size(); ++k) v = v * 8 + digit(body[++i], 8);
    out += static_cast<char>(v);
  } else {
    out += e;
  }
  return i + 1;
}

}  // namespace

std::string unquote(std::string_view lit) {
  const std::string_view body = lit.substr(1, lit.size() - 2);
  std::string out;
  if (lit[0] == '`') {
    for (char c : body) {
      if (c != '\r') out += c;
    }
    return out;
  }
  for (size_t i = 0; i < body.size();) {
    if (body[i] != '\\') {
      out += body[i++];
      continue;
    }
    const Escape e = readEscape(body, i + 1, lit[0]);
    if (e.fault != Escape::kNone) {
      i = appendMalformedEscape(body, i, out);
      continue;
    }
    if (e.isByte) {
      out += static_cast<char>(e.value);
    } else {
      text::appendUtf8(out, static_cast<char32_t>(e.value));
    }
    i += 1 + e.length;
  }
  return out;
}

namespace {

// The length of the well-formed escape after the backslash at s[at - 1], in a literal quoted
// by `quote`; 0 for a malformed one, whose fault the general scanner words.
size_t escapeLength(const char* s, size_t at, size_t end, char quote) {
  const Escape e = readEscapeAt(s, at, end, quote);
  return e.fault == Escape::kNone ? e.length : 0;
}

// The size of the valid UTF-8 character at s[at] (not ASCII) that a literal takes as it is; 0
// for a fault (invalid UTF-8, a byte-order mark).
size_t plainRuneSize(const char* s, size_t at, size_t end) {
  const text::DecodedRune d = text::decodeRune(std::string_view(s, end), at);
  return d.valid && d.rune != 0xFEFF ? d.size : 0;
}

// The end (past the closing quote) of the interpreted string literal whose text goes on at q
// with an escape or a non-ASCII byte, when it is well formed; kNone otherwise, for the general
// scanner to find and word the fault. Out of line: the batch loop keeps its registers for the
// common tokens.
[[gnu::noinline]] size_t wellFormedStringEnd(const char* s, size_t q, size_t end) {
  for (;;) {
    auto c = static_cast<unsigned char>(s[q]);
    // Escapes come in runs ("\x00\x01..."): the next one is tried before the run scan.
    while (c == '\\') {
      const size_t n = escapeLength(s, q + 1, end, '"');
      if (n == 0) return kNone;
      q += 1 + n;
      if (q >= end) return kNone;
      c = static_cast<unsigned char>(s[q]);
    }
    if (c >= 0x80) {
      const size_t n = plainRuneSize(s, q, end);
      if (n == 0) return kNone;
      q += n;
    }
    q = runEnd<PlainStringBytes>(s, q, end);
    if (q >= end) return kNone;
    c = static_cast<unsigned char>(s[q]);
    if (c == '"') return q + 1;
    if (c != '\\' && c < 0x80) return kNone;  // a newline or NUL
  }
}

// The same for a rune literal: one character or escape, then the closing quote.
[[gnu::noinline]] size_t wellFormedRuneEnd(const char* s, size_t q, size_t end) {
  if (q >= end) return kNone;
  const auto c = static_cast<unsigned char>(s[q]);
  size_t n = 1;
  if (c == '\\') {
    const size_t e = escapeLength(s, q + 1, end, '\'');
    if (e == 0) return kNone;
    n += e;
  } else if (c >= 0x80) {
    n = plainRuneSize(s, q, end);
    if (n == 0) return kNone;
  } else if (c == '\'' || c == '\n' || c == 0) {
    return kNone;
  }
  q += n;
  return q < end && s[q] == '\'' ? q + 1 : kNone;
}

}  // namespace

Scanner::Scanner(std::string_view src, LineTable& lines) : src_(src), lines_(lines), end_(src.size()) {
  batch_[0] = Token{};
  batch_[1] = Token{};
  if (src.size() > std::numeric_limits<uint32_t>::max()) {
    error_ = ScanError{0, "file too large (4 GiB or more)"};
    failed_ = true;
    return;
  }
  // Go source averages some 30 bytes a line: room for a little more than that, so that the
  // table is seldom regrown.
  lines.reserve(src.size() / 24 + 16);
  if (src.size() >= 3 && src.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
}

Token Scanner::fail(size_t offset, std::string message, ScanFault fault) {
  if (!error_) error_ = ScanError{static_cast<uint32_t>(offset), std::move(message), fault};
  failed_ = true;
  return Token{Tok::Illegal, error_->offset, 0};
}

void appendByteFaults(std::string_view src, size_t from, size_t to, std::vector<ScanError>& out) {
  for (size_t i = from; i < to;) {
    size_t n = 1;
    if (const char* m = byteFault(src, i, &n)) out.push_back(ScanError{static_cast<uint32_t>(i), m, ScanFault::kByte});
    i += n;
  }
}

const char* Scanner::readerError(size_t at, size_t* size) const { return byteFault(src_, at, size); }

void Scanner::recordLines(size_t from, size_t to) {
  const char* const s = src_.data();
  for (size_t p = from; p < to;) {
    const auto* nl = static_cast<const char*>(std::memchr(s + p, '\n', to - p));
    if (nl == nullptr) break;
    p = static_cast<size_t>(nl - s);
    newline(p);
    ++p;
  }
}

bool Scanner::checkSpan(size_t from, size_t to, bool countLines) {
  const char* const s = src_.data();
  size_t p = from;
  while (p < to) {
    // Eight bytes at a time while none of them needs a closer look.
    for (uint64_t w; to - p >= 8; p += 8) {
      std::memcpy(&w, s + p, 8);
      if (hasNulOrHighByte(w)) break;
    }
    if (p >= to) break;
    const auto b = static_cast<unsigned char>(s[p]);
    if (b >= 0x80 || b == 0) {
      size_t n = 0;
      if (const char* err = readerError(p, &n)) {
        if (countLines) recordLines(from, p);
        fail(p, err, ScanFault::kByte);
        return false;
      }
      p += n;
      continue;
    }
    ++p;
  }
  if (countLines) recordLines(from, to);
  return true;
}

// Whether the comments starting at `at` (and the blanks between them) run to the end of the line
// or of the file, so that a semicolon belongs before the first of them. Has no side effects: the
// comments are scanned for real afterwards.
bool Scanner::trailingCommentsEndLine(size_t at) const {
  size_t p = at;
  for (;;) {
    while (p < end_ && (src_[p] == ' ' || src_[p] == '\t' || src_[p] == '\r')) ++p;
    if (p >= end_ || src_[p] == '\n') return true;
    if (src_[p] != '/' || p + 1 >= end_) return false;
    if (src_[p + 1] == '/') return true;
    if (src_[p + 1] != '*') return false;
    const size_t close = src_.find("*/", p + 2);
    if (close == std::string_view::npos) return true;
    if (src_.substr(p + 2, close - (p + 2)).find('\n') != std::string_view::npos) return true;
    p = close + 2;
  }
}

size_t Scanner::lineCommentEnd(size_t start) {
  size_t q = start + 2;
  for (;;) {
    q = runEnd<PlainCommentBytes>(src_.data(), q, end_);
    if (q >= end_ || src_[q] == '\n') return q;
    size_t n = 0;
    if (const char* err = readerError(q, &n)) {
      fail(q, err, ScanFault::kByte);
      return kNone;
    }
    q += n;
  }
}

bool Scanner::skipComment() {
  const size_t start = pos_;
  if (src_[start + 1] == '/') {
    const size_t lineEnd = lineCommentEnd(start);
    if (lineEnd == kNone) return false;
    if (startsLineDirective(start)) {
      size_t textEnd = lineEnd;
      if (textEnd > start + 7 && src_[textEnd - 1] == '\r') --textEnd;  // CRLF files
      if (!lineDirective(start + 7, textEnd, lineEnd + 1)) return false;
    }
    // The newline is consumed here so that the line below is known when a directive renumbers
    // it. No semicolon can be pending: next() inserts it before a comment that ends the line.
    if (lineEnd < end_) {
      newline(lineEnd);
      pos_ = lineEnd + 1;
      if (lineDirectivePending_) commitDirective();
    } else {
      pos_ = end_;
      lineDirectivePending_ = false;
    }
    return true;
  }
  const size_t close = src_.find("*/", start + 2);
  if (close == std::string_view::npos) {
    fail(start, "comment not terminated");
    return false;
  }
  if (!checkSpan(start + 2, close, true)) return false;
  pos_ = close + 2;
  if (src_.substr(start, 7) == "/*line ") {
    if (!lineDirective(start + 7, close, pos_)) return false;
    if (lineDirectivePending_) commitDirective();
  }
  return true;
}

// A line directive's text (after "line "): readLineDirective says what it means.
bool Scanner::lineDirective(size_t textBegin, size_t textEnd, size_t renumberAt) {
  const std::string_view text = src_.substr(textBegin, textEnd - textBegin);
  const LineDirective d = readLineDirective(text);
  if (d.kind == LineDirective::kNone) return true;
  if (d.kind != LineDirective::kValid) {
    fail(textBegin + d.badAt, d.message(text));
    return false;
  }
  lineDirectivePending_ = true;
  pendingDirectiveAt_ = renumberAt;
  pendingDirectiveLine_ = static_cast<int>(d.line);
  return true;
}

void Scanner::commitDirective() {
  lineDirectivePending_ = false;
  lines_.addDirective(static_cast<uint32_t>(pendingDirectiveAt_), pendingDirectiveLine_);
}

// The state of one batch, which the batch loop keeps in registers, and a helper per class of
// token. Each helper is inlined into the loop; it returns whether it took what starts at p, and
// when it did not, the loop hands the token to scanToken(), which words any fault.
struct Scanner::Batch {
  Scanner& scanner;
  const char* const s;
  const size_t end;
  const size_t fastEnd;  // below it, 16 bytes from p are readable
  Token* const first;
  size_t p;
  bool semi;  // as insertSemi_
  Token* out;

  unsigned char at(size_t i) const { return static_cast<unsigned char>(s[i]); }
  // Aborts if the batch would take more tokens than it has slots for (kBatchTokens says why it
  // cannot).
  [[gnu::always_inline]] void checkRoom() const {
    if constexpr (kCheckBatchBound) {
      if (out >= first + kBatchTokens) std::abort();
    }
  }
  [[gnu::always_inline]] void put(Tok kind, size_t offset, size_t length) {
    checkRoom();
    set(*out++, kind, offset, length);
  }
  [[gnu::always_inline]] void emit(Tok kind, size_t from, size_t to) {
    put(kind, from, to - from);
    semi = endsStatement(kind);
    p = to;
  }
  // The semicolon that ends a statement before `offset`, if the last token can end one.
  [[gnu::always_inline]] bool semicolonBefore(size_t offset) {
    if (!semi) return false;
    semi = false;
    put(Tok::Semicolon, offset, 0);
    return true;
  }
  void finishWithError() {
    put(Tok::Illegal, scanner.error_->offset, 0);
    scanner.finished_ = true;
  }

  [[gnu::always_inline]] void blanks() { p = runEnd<Blanks>(s, p + 1, end); }

  [[gnu::always_inline]] void lineBreak() {
    semicolonBefore(p);
    scanner.newline(p);
    p = runEnd<Blanks>(s, p + 1, end);  // the indentation of the next line
  }

  [[gnu::always_inline]] bool name(unsigned c) {
#if defined(__SSE2__)
    // The usual name, shorter than 16 bytes with 16 readable: one load serves both its end and
    // its keyword test.
    if (p < fastEnd) [[likely]] {
      const __m128i v = load16(s + p);
      // The name's length, 16 if it fills the vector (the bit set above the stops spares the
      // count a test for zero).
      const unsigned stops = NameBytes::stops(v) | 0x10000u;
      const auto n = static_cast<size_t>(std::countr_zero(stops));
      // Longer names, and those that stop at a non-ASCII byte (which may be a letter), take the
      // general path. Tested on the bits at hand rather than on a load of the stop byte, whose
      // address waits for the length.
      if (((highBytes(v) | 0x10000u) >> n & 1) == 0) [[likely]] {
        const KeywordSlot& k = keywordSlot(static_cast<unsigned char>(c), at(p + 1), n);
        const __m128i text = _mm_load_si128(reinterpret_cast<const __m128i*>(k.text));
        // Looked up by the outcome rather than branched on, which would mispredict on the mix
        // of names and keywords.
        const bool isKeyword = (maskOf(_mm_cmpeq_epi8(v, text)) & k.wanted) == k.wanted;
        put(k.kinds[isKeyword], p, n);
        semi = k.semis[isKeyword];
        p += n;
        return true;
      }
    }
#else
    static_cast<void>(c);
#endif
    const size_t q = runEnd<NameBytes>(s, p + 1, end);
    if (q < end && at(q) >= 0x80) [[unlikely]] return false;  // perhaps a non-ASCII letter
    emit(keyword(s + p, q - p), p, q);
    return true;
  }

  // Decimal and hexadecimal integers without separators, and a lone 0; the rest is for
  // scanNumber.
  [[gnu::always_inline]] bool number(unsigned c) {
    size_t q = p + 1;
    if (c != '0') {
      q = classRunEnd(s, q, end, kDecimal);
      if (q < end && (kClasses[at(q)] & kNumberTail)) return false;
    } else if (q + 1 < end && lower(at(q)) == 'x' && (kClasses[at(q + 1)] & kHex)) {
      q = classRunEnd(s, q + 2, end, kHex);
      if (q < end && (kClasses[at(q)] & kNumberTail)) return false;  // 'e' is a digit here
    } else if (q < end && (at(q) == '.' || (kClasses[at(q)] & kIdent))) {
      return false;
    }
    emit(Tok::Int, p, q);
    return true;
  }

  [[gnu::always_inline]] bool string() {
    size_t q = runEnd<PlainStringBytes>(s, p + 1, end);
    if (q < end && at(q) == '"') {
      emit(Tok::String, p, q + 1);
      return true;
    }
    // An escape, a byte to check, or no end.
    if (q >= end || (at(q) != '\\' && at(q) < 0x80)) return false;  // scanString words the fault
    q = wellFormedStringEnd(s, q, end);
    if (q == kNone) return false;
    emit(Tok::String, p, q);
    return true;
  }

  [[gnu::always_inline]] bool rune() {
    const size_t q = wellFormedRuneEnd(s, p + 1, end);
    if (q == kNone) return false;  // scanRune finds the fault
    emit(Tok::Char, p, q);
    return true;
  }

  [[gnu::always_inline]] bool dot() {
    if (p + 1 < end && (kClasses[at(p + 1)] & kDecimal)) return false;  // a number
    if (p + 2 < end && at(p + 1) == '.' && at(p + 2) == '.') {
      emit(Tok::Ellipsis, p, p + 3);
    } else {
      emit(Tok::Period, p, p + 1);
    }
    return true;
  }

  // `:` and `:=`, `=` and `==`: the byte alone, or with the '=' after it.
  [[gnu::always_inline]] void oneOrWithEqual(Tok alone, Tok withEqual) {
    if (p + 1 < end && at(p + 1) == '=') {
      emit(withEqual, p, p + 2);
    } else {
      emit(alone, p, p + 1);
    }
  }

  // The operators that begin with one of "+-*%&|^<>!", but for those of three bytes and "<-".
  [[gnu::always_inline]] bool op(unsigned c) {
    const unsigned char d = p + 1 < end ? at(p + 1) : 0;
    const Operator& o = kOperators[c];
    if (d == '=') {
      emit(o.assign, p, p + 2);
      return true;
    }
    if ((d == c && (c == '<' || c == '>')) || (c == '&' && d == '^') || (c == '<' && d == '-')) {
      return false;
    }
    if (d == c && o.twice != Tok::Eof) {
      emit(o.twice, p, p + 2);
    } else {
      emit(o.one, p, p + 1);
    }
    return true;
  }

  // A comment, or the semicolon before it; false at a '/' that is an operator, and after an
  // error (finished then).
  [[gnu::always_inline]] bool comment() {
    if (p + 1 >= end || (s[p + 1] != '/' && s[p + 1] != '*')) return false;
    // A "//" comment always ends its line, so a pending semicolon goes before it.
    const bool lineComment = s[p + 1] == '/';
    if (lineComment && semicolonBefore(p)) return true;
    if (lineComment && !scanner.startsLineDirective(p)) {
      const size_t lineEnd = scanner.lineCommentEnd(p);
      if (lineEnd == kNone) {
        finishWithError();
        return false;
      }
      if (lineEnd < end) scanner.newline(lineEnd);
      p = lineEnd < end ? lineEnd + 1 : end;
      return true;
    }
    scanner.pos_ = p;
    if (semi && scanner.trailingCommentsEndLine(p)) {
      semicolonBefore(p);
      return true;
    }
    if (!scanner.skipComment()) {
      finishWithError();
      return false;
    }
    p = scanner.pos_;
    return true;
  }
};

// The common tokens are scanned here with the position and the semicolon state in registers;
// the rest goes to scanToken() and the comment scanners, which work on pos_ and insertSemi_.
void Scanner::scanBatch() {
  // The token being left stays readable as the one before the batch.
  batch_[0] = filled_[-1];
  Token* const first = batch_ + 1;
  current_ = first;
  if (finished_) {
    *first = batch_[0];
    filled_ = first + 1;
    return;
  }
  const size_t end = end_;
  Batch b{*this, src_.data(), end, end >= 16 ? end - 15 : 0, first, pos_, insertSemi_, first};
  if (failed_) {
    b.finishWithError();
    filled_ = b.out;
    return;
  }
  // The batch takes the tokens that start less than kBatchBytes past where it began, so that the
  // one test of the position both bounds it and keeps reads inside the text.
  size_t limit = end - b.p > kBatchBytes ? b.p + kBatchBytes : end;
  for (;;) {
    while (b.p < limit) {
      unsigned c = b.at(b.p);  // widened once: the dispatch indexes its table with it as it is
      // Most tokens follow a single space: stepping over it here saves a second dispatch.
      if (c == ' ' && b.p + 1 < end) c = b.at(++b.p);
      // On the byte itself rather than on a class looked up first: a dispatch that mispredicts
      // resolves one load sooner.
      switch (c) {
        case ' ': case '\t': case '\r':
          b.blanks();
          continue;
        case '\n':
          b.lineBreak();
          continue;
        case 'a': case 'b': case 'c': case 'd': case 'e': case 'f': case 'g': case 'h': case 'i':
        case 'j': case 'k': case 'l': case 'm': case 'n': case 'o': case 'p': case 'q': case 'r':
        case 's': case 't': case 'u': case 'v': case 'w': case 'x': case 'y': case 'z':
        case 'A': case 'B': case 'C': case 'D': case 'E': case 'F': case 'G': case 'H': case 'I':
        case 'J': case 'K': case 'L': case 'M': case 'N': case 'O': case 'P': case 'Q': case 'R':
        case 'S': case 'T': case 'U': case 'V': case 'W': case 'X': case 'Y': case 'Z':
        case '_':
          if (b.name(c)) continue;
          break;
        // One case each: the kind is then a constant, and the bytes above '@' lead to enough
        // different places that the compiler keeps the one jump table rather than testing bits.
        case ',': b.emit(Tok::Comma, b.p, b.p + 1); continue;
        case ';': b.emit(Tok::Semicolon, b.p, b.p + 1); continue;
        case '(': b.emit(Tok::LParen, b.p, b.p + 1); continue;
        case ')': b.emit(Tok::RParen, b.p, b.p + 1); continue;
        case '[': b.emit(Tok::LBrack, b.p, b.p + 1); continue;
        case ']': b.emit(Tok::RBrack, b.p, b.p + 1); continue;
        case '{': b.emit(Tok::LBrace, b.p, b.p + 1); continue;
        case '}': b.emit(Tok::RBrace, b.p, b.p + 1); continue;
        case '~': b.emit(Tok::Tilde, b.p, b.p + 1); continue;
        case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8':
        case '9':
          if (b.number(c)) continue;
          break;
        case '"':
          if (b.string()) continue;
          break;
        case '\'':
          if (b.rune()) continue;
          break;
        case '.':
          if (b.dot()) continue;
          break;
        case ':':
          b.oneOrWithEqual(Tok::Colon, Tok::Define);
          continue;
        case '=':
          b.oneOrWithEqual(Tok::Assign, Tok::Eql);
          continue;
        case '+': case '-': case '*': case '%': case '&': case '|': case '^': case '<': case '>':
        case '!':
          if (b.op(c)) continue;
          break;
        case '/':
          if (b.comment()) continue;
          break;
        default:
          break;
      }
      if (finished_) break;
      pos_ = b.p;
      insertSemi_ = b.semi;
      b.checkRoom();
      *b.out++ = scanToken();
      b.p = pos_;
      b.semi = insertSemi_;
      if (b.out[-1].kind == Tok::Illegal) {
        finished_ = true;
        break;
      }
      if (failed_) {
        // The fault lies inside the token just scanned: it is handed out, the error after it.
        b.finishWithError();
        break;
      }
    }
    if (finished_) break;
    if (b.p >= end) {
      b.semicolonBefore(end);
      b.put(Tok::Eof, end, 0);
      finished_ = true;
      break;
    }
    if (b.out != first) break;
    // Only blanks and comments so far: a batch holds at least one token.
    limit = end - b.p > kBatchBytes ? b.p + kBatchBytes : end;
  }
  pos_ = b.p;
  insertSemi_ = b.semi;
  filled_ = b.out;
  if (b.out - 1 != first && b.out[-1].kind == Tok::Illegal) {
    // The error token is handed out as the first of the next batch (which repeats it from then
    // on), so that callers need look for it only after a refill.
    filled_ = b.out - 1;
    finished_ = false;
    failed_ = true;
  }
}

Token Scanner::scanToken() {
  const size_t start = pos_;
  const auto c = static_cast<unsigned char>(src_[start]);
  Token t{Tok::Illegal, static_cast<uint32_t>(start), 0};
  // Operators: `one` for c alone, `assign` for c followed by '=', `twice` for cc (0 if none).
  auto op = [&](Tok one, Tok assign) {
    if (peek(start + 1) == '=') {
      t.kind = assign;
      pos_ = start + 2;
    } else {
      t.kind = one;
      pos_ = start + 1;
    }
  };
  if (kClasses[c] & kIdent) {
    if (kClasses[c] & kDecimal) {
      t = scanNumber(start);
    } else {
      t = scanIdentifier(start);
    }
  } else if (c >= 0x80) {
    size_t n = 0;
    if (const char* err = readerError(start, &n)) return fail(start, err, ScanFault::kByte);
    const char32_t r = text::decodeRune(src_, start).rune;
    if (!text::isLetter(r)) return fail(start, illegalCharacter(r));
    t = scanIdentifier(start);
  } else {
    switch (c) {
      case '"': t = scanString(start); break;
      case '`': t = scanRawString(start); break;
      case '\'': t = scanRune(start); break;
      case '.':
        if (isDecimal(peek(start + 1))) {
          t = scanNumber(start);
        } else if (peek(start + 1) == '.' && peek(start + 2) == '.') {
          t.kind = Tok::Ellipsis;
          pos_ = start + 3;
        } else {
          t.kind = Tok::Period;
          pos_ = start + 1;
        }
        break;
      case ',': t.kind = Tok::Comma; pos_ = start + 1; break;
      case ';': t.kind = Tok::Semicolon; pos_ = start + 1; break;
      case '(': t.kind = Tok::LParen; pos_ = start + 1; break;
      case ')': t.kind = Tok::RParen; pos_ = start + 1; break;
      case '[': t.kind = Tok::LBrack; pos_ = start + 1; break;
      case ']': t.kind = Tok::RBrack; pos_ = start + 1; break;
      case '{': t.kind = Tok::LBrace; pos_ = start + 1; break;
      case '}': t.kind = Tok::RBrace; pos_ = start + 1; break;
      case '~': t.kind = Tok::Tilde; pos_ = start + 1; break;
      case ':': op(Tok::Colon, Tok::Define); break;
      case '+':
        if (peek(start + 1) == '+') {
          t.kind = Tok::Inc;
          pos_ = start + 2;
        } else {
          op(Tok::Add, Tok::AddAssign);
        }
        break;
      case '-':
        if (peek(start + 1) == '-') {
          t.kind = Tok::Dec;
          pos_ = start + 2;
        } else {
          op(Tok::Sub, Tok::SubAssign);
        }
        break;
      case '*': op(Tok::Mul, Tok::MulAssign); break;
      case '/': op(Tok::Quo, Tok::QuoAssign); break;
      case '%': op(Tok::Rem, Tok::RemAssign); break;
      case '^': op(Tok::Xor, Tok::XorAssign); break;
      case '=': op(Tok::Assign, Tok::Eql); break;
      case '!': op(Tok::Not, Tok::Neq); break;
      case '<':
        if (peek(start + 1) == '-') {
          t.kind = Tok::Arrow;
          pos_ = start + 2;
        } else if (peek(start + 1) == '<') {
          if (peek(start + 2) == '=') {
            t.kind = Tok::ShlAssign;
            pos_ = start + 3;
          } else {
            t.kind = Tok::Shl;
            pos_ = start + 2;
          }
        } else {
          op(Tok::Lss, Tok::Leq);
        }
        break;
      case '>':
        if (peek(start + 1) == '>') {
          if (peek(start + 2) == '=') {
            t.kind = Tok::ShrAssign;
            pos_ = start + 3;
          } else {
            t.kind = Tok::Shr;
            pos_ = start + 2;
          }
        } else {
          op(Tok::Gtr, Tok::Geq);
        }
        break;
      case '&':
        if (peek(start + 1) == '&') {
          t.kind = Tok::LAnd;
          pos_ = start + 2;
        } else if (peek(start + 1) == '^') {
          if (peek(start + 2) == '=') {
            t.kind = Tok::AndNotAssign;
            pos_ = start + 3;
          } else {
            t.kind = Tok::AndNot;
            pos_ = start + 2;
          }
        } else {
          op(Tok::And, Tok::AndAssign);
        }
        break;
      case '|':
        if (peek(start + 1) == '|') {
          t.kind = Tok::LOr;
          pos_ = start + 2;
        } else {
          op(Tok::Or, Tok::OrAssign);
        }
        break;
      case 0:
        return fail(start, "illegal character NUL", ScanFault::kByte);
      default:
        return fail(start, illegalCharacter(static_cast<char32_t>(c)));
    }
  }
  // A token holding an error past its first byte is still handed out, so that a syntax error at
  // its start can win; the error itself comes with the next call. An error at the token's first
  // byte replaces the token.
  if (failed_ && error_->offset == start) return Token{Tok::Illegal, error_->offset, 0};
  t.length = static_cast<uint32_t>(pos_ - start);
  insertSemi_ = endsStatement(t.kind);
  return t;
}

Token Scanner::scanIdentifier(size_t start) {
  size_t p = start;
  while (p < end_) {
    const auto b = static_cast<unsigned char>(src_[p]);
    if (kClasses[b] & kIdent) {
      ++p;
      continue;
    }
    if (b < 0x80) break;
    // A character that is neither letter nor digit (or not valid UTF-8) ends the name; the next
    // token reports it.
    const text::DecodedRune d = text::decodeRune(src_, p);
    if (!d.valid || !(text::isLetter(d.rune) || text::isDigit(d.rune))) break;
    p += d.size;
  }
  pos_ = p;
  const Tok kind = keyword(src_.data() + start, p - start);
  return Token{kind, static_cast<uint32_t>(start), 0};
}

// Numbers follow Go's grammar for int_lit, float_lit and imaginary_lit. A
// malformed literal is still scanned to its end (the toolchain reads the same extent), and the
// earliest of its faults is the error, each at the column the toolchain gives it.
Token Scanner::scanNumber(size_t start) {
  size_t p = start;
  int base = 10;
  char prefix = 0;  // 'x', 'o', 'b', '0' (octal written with a bare leading zero), or 0
  bool hasDigits = false;
  bool sawSeparator = false;
  size_t invalidDigit = kNone;
  size_t errAt = kNone;
  std::string errMessage;
  ScanFault errFault = ScanFault::kNumber;
  std::vector<ScanError> faults;  // the number's own, in the toolchain's order
  // Faults at one column are listed by the toolchain in message order; the first of them wins.
  auto note = [&](size_t at, std::string message, ScanFault fault = ScanFault::kNumber) {
    if (fault == ScanFault::kNumber) faults.push_back(ScanError{static_cast<uint32_t>(at), message, fault});
    if (at < errAt || (at == errAt && message < errMessage)) {
      errAt = at;
      errMessage = std::move(message);
      errFault = fault;
    }
  };
  auto digits = [&](int b) {
    for (; p < end_; ++p) {
      const auto ch = static_cast<unsigned char>(src_[p]);
      if (ch == '_') {
        sawSeparator = true;
      } else if (b <= 10 ? (kClasses[ch] & kDecimal) != 0 : (kClasses[ch] & kHex) != 0) {
        if (b < 10 && ch - '0' >= b && invalidDigit == kNone) invalidDigit = p;
        hasDigits = true;
      } else {
        break;
      }
    }
  };
  Tok kind = Tok::Int;
  if (src_[p] != '.') {
    if (src_[p] == '0') {
      ++p;
      switch (lower(peek(p))) {
        case 'x': base = 16; prefix = 'x'; ++p; break;
        case 'o': base = 8; prefix = 'o'; ++p; break;
        case 'b': base = 2; prefix = 'b'; ++p; break;
        default: base = 8; prefix = '0'; hasDigits = true; break;
      }
    }
    digits(base);
  }
  const char* name = prefix == 'x' ? "hexadecimal literal"
                     : prefix == 'o' || prefix == '0' ? "octal literal"
                     : prefix == 'b' ? "binary literal" : "decimal literal";
  if (peek(p) == '.') {
    kind = Tok::Float;
    if (prefix == 'o' || prefix == 'b') note(p, std::string("invalid radix point in ") + name);
    ++p;
    digits(prefix == '0' ? 10 : base);
  }
  if (!hasDigits) note(p, std::string(name) + " has no digits");
  const int e = lower(peek(p));
  if (e == 'e' || e == 'p') {
    std::string letter = "'";
    letter += src_[p];
    letter += '\'';
    if (e == 'e' && prefix != 0 && prefix != '0') {
      note(p, letter + " exponent requires decimal mantissa");
    } else if (e == 'p' && prefix != 'x') {
      note(p, letter + " exponent requires hexadecimal mantissa");
    }
    kind = Tok::Float;
    ++p;
    if (peek(p) == '+' || peek(p) == '-') ++p;
    const size_t expStart = p;
    const bool mantissaDigits = hasDigits;
    hasDigits = false;
    digits(10);
    if (!hasDigits) note(expStart, "exponent has no digits");
    hasDigits = mantissaDigits;
  } else if (prefix == 'x' && kind == Tok::Float) {
    note(p, "hexadecimal mantissa requires a 'p' exponent");
  }
  if (peek(p) == 'i') {
    kind = Tok::Imag;
    ++p;
  }
  // Digits beyond the base count only in an integer: "09.5", "09e1" and "09i" are decimal, and
  // the toolchain lets "0b2i" pass as well (a float or imaginary literal reports other faults).
  if (invalidDigit != kNone && kind == Tok::Int) {
    // Appended piece by piece: `std::string + char` makes g++ -O2 warn (-Wstringop-overflow).
    std::string message = "invalid digit '";
    message += src_[invalidDigit];
    message += "' in ";
    message += name;
    note(invalidDigit, std::move(message));
  }
  if (sawSeparator) {
    // Each '_' must sit between two digits; a base prefix counts as a digit.
    bool hexDigits = prefix == 'x';
    size_t q = start;
    char prev = '0';
    if (prefix == 'x' || prefix == 'o' || prefix == 'b') q += 2;
    for (; q < p; ++q) {
      const auto ch = static_cast<unsigned char>(src_[q]);
      const bool digit = hexDigits ? (kClasses[ch] & kHex) != 0 : (kClasses[ch] & kDecimal) != 0;
      if (ch == '_') {
        if (prev == '_' || prev == '.') {
          note(q, "'_' must separate successive digits");
          break;
        }
        prev = '_';
      } else if (digit) {
        prev = '0';
      } else {
        if (prev == '_') {
          note(q - 1, "'_' must separate successive digits");
          break;
        }
        if (hexDigits && lower(ch) == 'p') hexDigits = false;
        prev = '.';
      }
    }
    if (q == p && prev == '_') note(p - 1, "'_' must separate successive digits");
  }
  // A fault at the literal's end shares its column with whatever comes right after it.
  if (errAt == p && p < end_) {
    if (ScanError next = errorAtTokenStart(p); !next.message.empty()) note(p, std::move(next.message), next.fault);
  }
  pos_ = p;
  if (errAt != kNone) {
    if (errFault != ScanFault::kNumber) faults.push_back(ScanError{static_cast<uint32_t>(errAt), errMessage, errFault});
    if (faults.size() > 1) tokenFaults_ = std::move(faults);
    fail(errAt, std::move(errMessage), errFault);
  }
  return Token{kind, static_cast<uint32_t>(start), 0};
}

// The error a token beginning at `at` would report at its first byte, for the cheap cases (a
// bad byte or character, an unterminated comment or raw string); "" if none of them.
ScanError Scanner::errorAtTokenStart(size_t at) const {
  const auto c = static_cast<unsigned char>(src_[at]);
  const auto offset = static_cast<uint32_t>(at);
  size_t n = 0;
  if (const char* err = readerError(at, &n)) return {offset, err, ScanFault::kByte};
  if (c >= 0x80) {
    const char32_t r = text::decodeRune(src_, at).rune;
    if (text::isLetter(r)) return {};
    return {offset, illegalCharacter(r)};
  }
  if (c == '/' && peek(at + 1) == '*' && src_.find("*/", at + 2) == std::string_view::npos) {
    return {offset, "comment not terminated"};
  }
  if (c == '`' && src_.find('`', at + 1) == std::string_view::npos) {
    return {offset, "raw string literal not terminated"};
  }
  if (!(kClasses[c] & kTokenStart)) return {offset, illegalCharacter(static_cast<char32_t>(c))};
  return {};
}

bool Scanner::scanEscape(char quote, ScanError* err) {
  const size_t at = pos_;
  const Escape e = readEscape(src_, at, quote);
  pos_ = at + e.length;
  if (e.fault == Escape::kNone) return true;
  // The fault is at the first byte the escape could not take, but for a bad code point, which
  // the toolchain reports at the escape's start.
  err->offset = static_cast<uint32_t>(e.fault == Escape::kBadCodePoint ? at : pos_);
  err->fault = ScanFault::kOther;
  size_t n = 0;
  const char* readerFault = pos_ < end_ ? readerError(pos_, &n) : nullptr;
  if (readerFault && (e.fault == Escape::kUnknown || e.fault == Escape::kBadDigit)) {
    err->message = readerFault;
    err->fault = ScanFault::kByte;
    return false;
  }
  switch (e.fault) {
    case Escape::kUnterminated:
      err->message = "escape sequence not terminated";
      break;
    case Escape::kUnknown:
      err->message = "unknown escape sequence";
      break;
    case Escape::kBadDigit:
      err->message = "illegal character " + describeRune(text::decodeRune(src_, pos_).rune) + " in escape sequence";
      break;
    default:
      err->message = "escape sequence is invalid Unicode code point";
      break;
  }
  return false;
}

// Fails at the first of a literal's faults (if it has any), all of them kept when there are more.
void Scanner::failLiteral(std::vector<ScanError>& faults) {
  if (faults.empty()) return;
  if (faults.size() > 1) tokenFaults_ = faults;
  fail(faults[0].offset, std::move(faults[0].message), faults[0].fault);
}

Token Scanner::scanString(size_t start) {
  pos_ = start + 1;
  std::vector<ScanError> faults;  // the literal's, in order
  for (;;) {
    if (pos_ >= end_ || src_[pos_] == '\n') {
      faults.push_back(ScanError{static_cast<uint32_t>(start), "string literal not terminated"});
      if (faults.size() > 1) tokenFaults_ = faults;
      return fail(start, "string literal not terminated");
    }
    const auto b = static_cast<unsigned char>(src_[pos_]);
    if (b == '"') {
      ++pos_;
      break;
    }
    if (b == '\\') {
      ++pos_;
      ScanError e;
      if (!scanEscape('"', &e)) faults.push_back(std::move(e));
      continue;
    }
    if (b >= 0x80 || b == 0) {
      size_t n = 0;
      if (const char* err = readerError(pos_, &n)) faults.push_back(ScanError{static_cast<uint32_t>(pos_), err, ScanFault::kByte});
      pos_ += n;
      continue;
    }
    ++pos_;
  }
  failLiteral(faults);
  return Token{Tok::String, static_cast<uint32_t>(start), 0};
}

Token Scanner::scanRawString(size_t start) {
  const size_t close = src_.find('`', start + 1);
  if (close == std::string_view::npos) {
    // The toolchain's scanner reports each bad byte as it reads on to the end, then the literal.
    std::vector<ScanError> faults;
    appendByteFaults(src_, start + 1, end_, faults);
    faults.push_back(ScanError{static_cast<uint32_t>(start), "raw string literal not terminated"});
    if (faults.size() > 1) tokenFaults_ = std::move(faults);
    return fail(start, "raw string literal not terminated");
  }
  pos_ = close + 1;
  if (!checkSpan(start + 1, close, true)) {
    std::vector<ScanError> faults;
    appendByteFaults(src_, start + 1, close, faults);
    if (faults.size() > 1) tokenFaults_ = std::move(faults);
  }
  return Token{Tok::String, static_cast<uint32_t>(start), 0};
}

// Found by trying the toolchain: a malformed escape makes the literal's other faults (no closing
// quote, not exactly one character) go unreported, while a bad byte does not.
Token Scanner::scanRune(size_t start) {
  pos_ = start + 1;
  std::vector<ScanError> faults;  // the literal's, in order
  bool escapesValid = true;
  int count = 0;
  for (;;) {
    const int c = peek(pos_);
    if (c < 0 || c == '\n') {
      if (escapesValid) {
        faults.push_back(ScanError{static_cast<uint32_t>(start), "rune literal not terminated"});
        if (faults.size() > 1) tokenFaults_ = faults;
        return fail(start, "rune literal not terminated");
      }
      break;
    }
    if (c == '\'') {
      ++pos_;
      if (escapesValid && count != 1) {
        faults.push_back(ScanError{static_cast<uint32_t>(start), "illegal rune literal"});
        if (faults.size() > 1) tokenFaults_ = faults;
        return fail(start, "illegal rune literal");
      }
      break;
    }
    ++count;
    if (c == '\\') {
      ++pos_;
      ScanError e;
      if (!scanEscape('\'', &e)) {
        escapesValid = false;
        faults.push_back(std::move(e));
      }
      continue;
    }
    size_t n = 1;
    if (c >= 0x80 || c == 0) {
      if (const char* err = readerError(pos_, &n)) faults.push_back(ScanError{static_cast<uint32_t>(pos_), err, ScanFault::kByte});
    }
    pos_ += n;
  }
  failLiteral(faults);
  return Token{Tok::Char, static_cast<uint32_t>(start), 0};
}

}  // namespace tolvik::golang
