#include "json/json.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/quote.h"
#include "text/utf8.h"

namespace tolvik::json {

const Value* Object::find(std::string_view name) const {
  for (const Member& m : *this) {
    if (m.name == name) return &m.value;
  }
  return nullptr;
}

std::string_view kindName(Kind kind) {
  switch (kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return "boolean";
    case Kind::Number: return "number";
    case Kind::String: return "string";
    case Kind::Array: return "array";
    case Kind::Object: return "object";
  }
  return "value";
}

namespace {

inline bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

inline bool isSpace(unsigned char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

inline int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes a string's fast path stops at: the quote, the backslash, control characters and every
// non-ASCII byte (which must be checked for valid UTF-8).
inline bool isPlainStringByte(unsigned char c) { return c >= 0x20 && c != '"' && c != '\\' && c < 0x80; }

// The first byte in [p, end) that is not a plain string byte, or end. Sixteen or eight bytes at
// a time: the text is mostly runs of plain ASCII.
inline const char* scanPlain(const char* p, const char* end) {
#if defined(__SSE2__)
  // A signed compare below 0x20 catches the control characters and every byte of 0x80 or above.
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                                     _mm_cmplt_epi8(x, space));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    while (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      const std::uint64_t quote = w ^ (ones * '"');
      const std::uint64_t backslash = w ^ (ones * '\\');
      // Per byte, the high bit of (x - 0x01..) & ~x is set when the byte of x is zero, and of
      // (w - 0x20..) & ~w when the byte of w is below 0x20. Borrows can only flag bytes above the
      // first real hit, so the lowest flagged byte is always a genuine one.
      std::uint64_t hit = ((w - ones * 0x20) & ~w) | ((quote - ones) & ~quote) |
                          ((backslash - ones) & ~backslash) | w;
      hit &= highs;
      if (hit != 0) return p + (std::countr_zero(hit) >> 3);
      p += 8;
    }
  }
  while (p < end && isPlainStringByte(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// The first byte at or after p that is not JSON whitespace; the closing NUL stops it. Runs of
// indentation are skipped sixteen bytes at a time.
const char* skipSpaceRun(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i newline = _mm_set1_epi8('\n');
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i cr = _mm_set1_epi8('\r');
  while (end - p >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i ws = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, blank), _mm_cmpeq_epi8(x, newline)),
                                    _mm_or_si128(_mm_cmpeq_epi8(x, tab), _mm_cmpeq_epi8(x, cr)));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(ws));
    if (mask != 0xFFFF) return p + std::countr_zero(~mask);
    p += 16;
  }
#else
  (void)end;
#endif
  while (isSpace(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// The common cases inline: no whitespace at all, or the single blank after a colon.
inline const char* skipSpace(const char* p, const char* end) {
  if (static_cast<unsigned char>(*p) > ' ') return p;
  if (*p == ' ' && static_cast<unsigned char>(p[1]) > ' ') return p + 1;
  return skipSpaceRun(p, end);
}

// Member names compare equal far less often than not; the length and the last byte settle most.
inline bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a.empty() || (a.back() == b.back() && std::memcmp(a.data(), b.data(), a.size()) == 0));
}

constexpr std::uint32_t kEmptySlot = std::numeric_limits<std::uint32_t>::max();

}  // namespace

// The lexical half of decoding: the text, the position helpers, the scalar parsers, and the one
// loop over the grammar that hands what it finds to a sink. A sink is told, in text order:
// openObject() / name(n) ... closeObject(), openArray() / element() before each element ...
// closeArray(), and value(v) for each string, number, boolean and null. A string or name that
// needed decoding is a view into scratch_, valid until the next string is read.
class Reader {
 public:
  // The text must end in a NUL one past `end` (as a std::string's does).
  Reader(const char* begin, const char* end) : begin_(begin), end_(end) {}

  template <typename Sink>
  Result<void> run(Sink& sink);

  // Whether `s` lies in the text itself rather than in scratch_.
  bool inText(const char* s) const { return s >= begin_ && s <= end_; }

 private:
  // The text ends in a NUL (std::string keeps one past the end) that every scanning loop stops at,
  // so reading *p at p == end_ is always allowed. The parse helpers return the position after
  // what they read, or nullptr with error_ set.

  Error errorAt(const char* at, std::string_view what) const;
  // "invalid character 'x' <context>", or the end of the input when `at` is there.
  Error unexpectedAt(const char* at, std::string_view context) const;
  std::string describeByte(const char* at) const;
  std::nullptr_t fail(Error e) {
    error_ = std::move(e);
    return nullptr;
  }

  const char* skipSpace(const char* p) const { return json::skipSpace(p, end_); }

  // `p` at the opening quote. Strings that need no decoding (no escape, valid UTF-8) are views
  // into the text itself.
  const char* parseString(const char* p, std::string_view& out) {
    const char* start = p + 1;
    p = start;
    for (;;) {
      p = scanPlain(p, end_);
      const auto c = static_cast<unsigned char>(*p);
      if (c == '"') {
        out = std::string_view(start, static_cast<size_t>(p - start));
        return p + 1;
      }
      if (c < 0x80) break;
      const size_t n = validUtf8Size(p);
      if (n == 0) break;
      p += n;
    }
    return parseStringSlow(start, p, out);
  }

  // The length of the valid UTF-8 sequence of two or more bytes at p, or 0. A continuation byte
  // is only looked for after an earlier one, so nothing past the closing NUL is read.
  static size_t validUtf8Size(const char* p) {
    const auto b0 = static_cast<unsigned char>(p[0]);
    const auto b1 = static_cast<unsigned char>(p[1]);
    if ((b1 & 0xC0) != 0x80) return 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) return 2;
    const auto b2 = static_cast<unsigned char>(p[2]);
    if ((b2 & 0xC0) != 0x80) return 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
      if (b0 == 0xE0 && b1 < 0xA0) return 0;   // overlong
      if (b0 == 0xED && b1 >= 0xA0) return 0;  // surrogate
      return 3;
    }
    const auto b3 = static_cast<unsigned char>(p[3]);
    if ((b3 & 0xC0) != 0x80) return 0;
    if (b0 >= 0xF0 && b0 <= 0xF4) {
      if (b0 == 0xF0 && b1 < 0x90) return 0;   // overlong
      if (b0 == 0xF4 && b1 >= 0x90) return 0;  // above U+10FFFF
      return 4;
    }
    return 0;
  }

  const char* parseStringSlow(const char* start, const char* p, std::string_view& out);
  // Checks the string at `p` (at its opening quote) as parseString() does, failing exactly where
  // it would, without decoding it.
  const char* skipString(const char* p);
  const char* parseNumber(const char* p, Value& out);
  const char* parseLiteral(const char* p, std::string_view word);

  const char* begin_ = nullptr;
  const char* end_ = nullptr;
  std::optional<Error> error_;
  std::string scratch_;  // a string being decoded
};

// The sink that builds a Document: each value is written straight into its slot, the members and
// elements of the open containers wait on stacks of their own and move to the arena when their
// container closes.
class Decoder {
 public:
  explicit Decoder(std::string text) : reader_(nullptr, nullptr) {
    doc_.text_ = std::make_unique<const std::string>(std::move(text));
    reader_ = Reader(doc_.text_->data(), doc_.text_->data() + doc_.text_->size());
  }

  Result<Document> run() {
    Result<void> done = reader_.run(*this);
    if (!done) return std::unexpected(std::move(done.error()));
    return std::move(doc_);
  }

  // The sink's side.
  static bool wantsStringText() { return true; }
  void openObject() { frames_.push_back({true, static_cast<std::uint32_t>(members_.size())}); }
  void name(std::string_view n) { members_.emplace_back().name = lasting(n); }
  void closeObject();
  void openArray() { frames_.push_back({false, static_cast<std::uint32_t>(items_.size())}); }
  void element() { items_.emplace_back(); }
  void closeArray();
  void value(const Value& v) {
    if (v.isString()) {
      const std::string_view s = lasting(v.asString());
      slot() = Value::string(s.data(), static_cast<std::uint32_t>(s.size()));
    } else {
      slot() = v;
    }
  }

 private:
  struct Frame {
    bool object;
    std::uint32_t start;  // first member or element of this container on the pending stack
  };

  // Where a finished value goes: the pending member or element of the innermost open
  // container, or the root.
  Value& slot() {
    if (frames_.empty()) return doc_.root_;
    return frames_.back().object ? members_.back().value : items_.back();
  }
  // A string that lives as long as the document: a decoded one is copied out of the reader's
  // scratch space into the arena.
  std::string_view lasting(std::string_view s) {
    if (reader_.inText(s.data())) return s;
    char* chars = static_cast<char*>(allocate(s.size()));
    if (!s.empty()) std::memcpy(chars, s.data(), s.size());
    return std::string_view(chars, s.size());
  }
  std::uint32_t dropDuplicates(Member* m, std::uint32_t n);

  void* allocate(size_t bytes);
  template <typename T>
  T* copyToArena(const T* from, size_t n) {
    if (n == 0) return nullptr;
    T* to = static_cast<T*>(allocate(n * sizeof(T)));
    std::uninitialized_copy_n(from, n, to);
    return to;
  }

  Document doc_;
  Reader reader_;

  std::vector<Frame> frames_;
  std::vector<Member> members_;  // members of the open objects, innermost last
  std::vector<Value> items_;     // elements of the open arrays, innermost last
  std::vector<std::uint32_t> slots_;  // hash table for finding repeated names

  std::byte* free_ = nullptr;
  size_t freeSize_ = 0;
  size_t nextBlock_ = 64 * 1024;
};

Error Reader::errorAt(const char* at, std::string_view what) const {
  size_t line = 1;
  const char* lineStart = begin_;
  for (const char* q = begin_; q < at; ++q) {
    if (*q == '\n') {
      ++line;
      lineStart = q + 1;
    }
  }
  std::string message = "line " + std::to_string(line) + ", column " +
                        std::to_string(static_cast<size_t>(at - lineStart) + 1) + ": ";
  message += what;
  return Error(std::move(message));
}

std::string Reader::describeByte(const char* at) const {
  const auto c = static_cast<unsigned char>(*at);
  if (c == '\'') return "'\\''";
  if (c == '"') return "'\"'";
  size_t size = 1;
  if (c >= 0x80) {
    const text::DecodedRune r = text::decodeRune(std::string_view(at, static_cast<size_t>(end_ - at)), 0);
    if (r.valid) size = r.size;
  }
  // Go-style quoting keeps controls and invalid bytes readable; we show it between single quotes.
  std::string q = text::quote(std::string_view(at, size));
  q.front() = '\'';
  q.back() = '\'';
  return q;
}

Error Reader::unexpectedAt(const char* at, std::string_view context) const {
  if (at >= end_) return errorAt(end_, "unexpected end of JSON input");
  std::string what = "invalid character " + describeByte(at);
  what += ' ';
  what += context;
  return errorAt(at, what);
}

void* Decoder::allocate(size_t bytes) {
  bytes = (bytes + 7) & ~size_t{7};
  if (bytes > freeSize_) {
    // A request bigger than a quarter block gets a block of its own, so the current block's
    // remainder is not thrown away.
    if (bytes > nextBlock_ / 4) {
      doc_.blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(bytes));
      return doc_.blocks_.back().get();
    }
    doc_.blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(nextBlock_));
    free_ = doc_.blocks_.back().get();
    freeSize_ = nextBlock_;
    nextBlock_ = std::min<size_t>(nextBlock_ * 2, 4 * 1024 * 1024);
  }
  void* at = free_;
  free_ += bytes;
  freeSize_ -= bytes;
  return at;
}

namespace {

// The UTF-8 encoding of a code point that is not a surrogate, written at `out`; returns the
// position after it.
inline char* putUtf8(char* out, char32_t r) {
  if (r < 0x80) {
    *out++ = static_cast<char>(r);
  } else if (r < 0x800) {
    *out++ = static_cast<char>(0xC0 | (r >> 6));
    *out++ = static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (r >> 12));
    *out++ = static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (r & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (r >> 18));
    *out++ = static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (r & 0x3F));
  }
  return out;
}

}  // namespace

// A string with escapes or invalid UTF-8: its decoded form is built in scratch_, used as a raw
// buffer that only ever grows, and handed out as a view into it.
const char* Reader::parseStringSlow(const char* start, const char* p, std::string_view& out) {
  size_t used = 0;
  auto room = [&](size_t more) {
    if (scratch_.size() - used < more) scratch_.resize(std::max(scratch_.size() * 2, used + more + 64));
    return scratch_.data() + used;
  };
  std::memcpy(room(static_cast<size_t>(p - start)), start, static_cast<size_t>(p - start));
  used += static_cast<size_t>(p - start);
  for (;;) {
    const char* plain = p;
    p = scanPlain(p, end_);
    std::memcpy(room(static_cast<size_t>(p - plain)), plain, static_cast<size_t>(p - plain));
    used += static_cast<size_t>(p - plain);
    const auto c = static_cast<unsigned char>(*p);
    if (p == end_) return fail(errorAt(end_, "unexpected end of JSON input"));
    if (c == '"') break;
    if (c == '\\') {
      char simple = 0;
      switch (p[1]) {
        case '"': simple = '"'; break;
        case '\\': simple = '\\'; break;
        case '/': simple = '/'; break;
        case 'b': simple = '\b'; break;
        case 'f': simple = '\f'; break;
        case 'n': simple = '\n'; break;
        case 'r': simple = '\r'; break;
        case 't': simple = '\t'; break;
        case 'u': break;
        default: return fail(unexpectedAt(p + 1, "in string escape code"));
      }
      if (simple != 0) {
        *room(1) = simple;
        ++used;
        p += 2;
        continue;
      }
      char32_t r = 0;
      for (int i = 2; i < 6; ++i) {
        const int h = hexValue(static_cast<unsigned char>(p[i]));
        if (h < 0) return fail(unexpectedAt(p + i, "in \\u hexadecimal character escape"));
        r = (r << 4) | static_cast<char32_t>(h);
      }
      p += 6;
      if (r >= 0xD800 && r <= 0xDBFF) {
        // Only a well-formed low surrogate escape right after completes the pair; otherwise the
        // high half alone reads as U+FFFD and whatever follows is decoded on its own.
        char32_t low = 0;
        bool paired = end_ - p >= 6 && p[0] == '\\' && p[1] == 'u';
        for (int i = 2; paired && i < 6; ++i) {
          const int h = hexValue(static_cast<unsigned char>(p[i]));
          if (h < 0) paired = false;
          low = (low << 4) | static_cast<char32_t>(h < 0 ? 0 : h);
        }
        if (paired && low >= 0xDC00 && low <= 0xDFFF) {
          r = 0x10000 + ((r - 0xD800) << 10) + (low - 0xDC00);
          p += 6;
        } else {
          r = text::kRuneError;
        }
      } else if (r >= 0xDC00 && r <= 0xDFFF) {
        r = text::kRuneError;
      }
      char* at = room(4);
      used += static_cast<size_t>(putUtf8(at, r) - at);
      continue;
    }
    if (c < 0x20) return fail(unexpectedAt(p, "in string literal"));
    // A byte of 0x80 or above: a whole valid sequence is kept, an invalid byte becomes U+FFFD.
    const size_t n = validUtf8Size(p);
    char* at = room(4);
    if (n != 0) {
      std::memcpy(at, p, n);
      used += n;
      p += n;
    } else {
      used += static_cast<size_t>(putUtf8(at, text::kRuneError) - at);
      ++p;
    }
  }
  out = std::string_view(scratch_.data(), used);
  return p + 1;
}

const char* Reader::skipString(const char* p) {
  ++p;
  for (;;) {
    p = scanPlain(p, end_);
    const auto c = static_cast<unsigned char>(*p);
    if (p == end_) return fail(errorAt(end_, "unexpected end of JSON input"));
    if (c == '"') return p + 1;
    if (c == '\\') {
      switch (p[1]) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
          p += 2;
          continue;
        case 'u': break;
        default: return fail(unexpectedAt(p + 1, "in string escape code"));
      }
      // Each \u escape is checked on its own: pairing surrogates never fails.
      for (int i = 2; i < 6; ++i) {
        if (hexValue(static_cast<unsigned char>(p[i])) < 0) {
          return fail(unexpectedAt(p + i, "in \\u hexadecimal character escape"));
        }
      }
      p += 6;
      continue;
    }
    if (c < 0x20) return fail(unexpectedAt(p, "in string literal"));
    ++p;  // a byte of 0x80 or above: valid UTF-8 or not, it never fails
  }
}

const char* Reader::parseNumber(const char* p, Value& out) {
  const char* start = p;
  const bool negative = *p == '-';
  if (negative) {
    ++p;
    if (!isDigit(static_cast<unsigned char>(*p))) return fail(unexpectedAt(p, "in numeric literal"));
  }
  const char* intStart = p;
  if (*p == '0') {
    ++p;
    if (isDigit(static_cast<unsigned char>(*p))) return fail(unexpectedAt(p, "after leading zero in numeric literal"));
  } else {
    while (isDigit(static_cast<unsigned char>(*p))) ++p;
  }
  const char* intEnd = p;
  bool integer = true;
  if (*p == '.') {
    ++p;
    if (!isDigit(static_cast<unsigned char>(*p))) {
      return fail(unexpectedAt(p, "after decimal point in numeric literal"));
    }
    while (isDigit(static_cast<unsigned char>(*p))) ++p;
    integer = false;
  }
  const char* expStart = nullptr;
  if (*p == 'e' || *p == 'E') {
    ++p;
    if (*p == '+' || *p == '-') ++p;
    expStart = p;
    if (!isDigit(static_cast<unsigned char>(*p))) return fail(unexpectedAt(p, "in exponent of numeric literal"));
    while (isDigit(static_cast<unsigned char>(*p))) ++p;
    integer = false;
  }

  // Up to 15 digits are exact in a double: no rounding to do.
  if (integer && intEnd - intStart <= 15) {
    std::int64_t v = 0;
    for (const char* q = intStart; q < intEnd; ++q) v = v * 10 + (*q - '0');
    out = Value::number(negative ? -static_cast<double>(v) : static_cast<double>(v));
    return p;
  }
  double d = 0;
  const std::from_chars_result r = std::from_chars(start, p, d);
  if (r.ec == std::errc()) {
    out = Value::number(d);
    return p;
  }
  // Out of range one way or the other: the decimal exponent of the first significant digit tells
  // which. Rounding to zero is fine; overflowing is not.
  std::int64_t lead = 0;
  if (*intStart != '0') {
    lead = intEnd - intStart - 1;
  } else {
    // A zero integer part: out of range only with a fraction that has a non-zero digit.
    const char* q = intEnd + 1;
    while (*q == '0') ++q;
    lead = -(q - intEnd);
  }
  std::int64_t exponent = 0;
  if (expStart != nullptr) {
    for (const char* q = expStart; q < p && exponent < 1'000'000'000; ++q) exponent = exponent * 10 + (*q - '0');
    if (expStart[-1] == '-') exponent = -exponent;
  }
  if (lead + exponent < 0) {
    out = Value::number(negative ? -0.0 : 0.0);
    return p;
  }
  std::string shown(start, std::min<size_t>(static_cast<size_t>(p - start), 40));
  if (static_cast<size_t>(p - start) > shown.size()) shown += "...";
  return fail(errorAt(start, "number " + shown + " is out of range for a double"));
}

const char* Reader::parseLiteral(const char* p, std::string_view word) {
  for (size_t i = 1; i < word.size(); ++i) {
    if (p + i >= end_ || p[i] != word[i]) {
      std::string context = "in literal ";
      context += word;
      context += " (expecting '";
      context += word[i];
      context += "')";
      return fail(unexpectedAt(p + i, context));
    }
  }
  return p + word.size();
}

namespace {


}  // namespace

std::uint32_t Decoder::dropDuplicates(Member* m, std::uint32_t n) {
  if (n < 2) return n;
  std::uint32_t kept = 0;
  if (n <= 8) {
    for (std::uint32_t j = 0; j < n; ++j) {
      std::uint32_t i = 0;
      while (i < kept && !sameName(m[i].name, m[j].name)) ++i;
      if (i < kept) {
        m[i].value = m[j].value;
      } else {
        if (kept != j) m[kept] = m[j];
        ++kept;
      }
    }
    return kept;
  }
  const size_t size = std::bit_ceil(size_t{n} * 2);
  const size_t mask = size - 1;
  slots_.assign(size, kEmptySlot);
  for (std::uint32_t j = 0; j < n; ++j) {
    size_t h = memberNameHash(m[j].name) & mask;
    while (slots_[h] != kEmptySlot && !sameName(m[slots_[h]].name, m[j].name)) h = (h + 1) & mask;
    if (slots_[h] != kEmptySlot) {
      m[slots_[h]].value = m[j].value;
    } else {
      slots_[h] = kept;
      if (kept != j) m[kept] = m[j];
      ++kept;
    }
  }
  return kept;
}

void Decoder::closeObject() {
  const std::uint32_t start = frames_.back().start;
  frames_.pop_back();
  const std::uint32_t n = dropDuplicates(members_.data() + start, static_cast<std::uint32_t>(members_.size() - start));
  const Member* stored = copyToArena(members_.data() + start, n);
  members_.resize(start);
  slot() = Value::object(stored, n);
}

void Decoder::closeArray() {
  const std::uint32_t start = frames_.back().start;
  frames_.pop_back();
  const auto n = static_cast<std::uint32_t>(items_.size() - start);
  const Value* stored = copyToArena(items_.data() + start, n);
  items_.resize(start);
  slot() = Value::array(stored, n);
}

template <typename Sink>
Result<void> Reader::run(Sink& sink) {
  // Sizes and counts are kept in 32 bits.
  if (static_cast<std::uint64_t>(end_ - begin_) > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(Error("JSON text of " + std::to_string(end_ - begin_) + " bytes is too large"));
  }
  if (end_ - begin_ >= 3 && std::memcmp(begin_, "\xEF\xBB\xBF", 3) == 0) {
    return std::unexpected(errorAt(begin_, "invalid byte-order mark U+FEFF looking for beginning of value"));
  }

  // A loop over three states: a value is expected; a member name is expected; a value has just
  // been handed to the sink. `objects` holds, per open container, whether it is an object.
  std::vector<bool> objects;
  const char* p = begin_;
  enum class State { Value, Key, After } state = State::Value;
  for (;;) {
    switch (state) {
      case State::Value: {
        p = skipSpace(p);
        const char c = *p;
        if (c == '"') {
          std::string_view s;
          p = sink.wantsStringText() ? parseString(p, s) : skipString(p);
          if (p == nullptr) return std::unexpected(std::move(*error_));
          sink.value(Value::string(s.data(), static_cast<std::uint32_t>(s.size())));
          state = State::After;
        } else if (c == '{' || c == '[') {
          if (objects.size() == kMaxDepth) {
            return std::unexpected(errorAt(p, "exceeded maximum nesting depth of " + std::to_string(kMaxDepth)));
          }
          const bool object = c == '{';
          objects.push_back(object);
          if (object) {
            sink.openObject();
          } else {
            sink.openArray();
          }
          p = skipSpace(p + 1);
          if (*p == (object ? '}' : ']')) {
            ++p;
            objects.pop_back();
            if (object) {
              sink.closeObject();
            } else {
              sink.closeArray();
            }
            state = State::After;
          } else if (object) {
            state = State::Key;
          } else {
            sink.element();
          }
        } else if (c == '-' || (c >= '0' && c <= '9')) {
          Value number;
          p = parseNumber(p, number);
          if (p == nullptr) return std::unexpected(std::move(*error_));
          sink.value(number);
          state = State::After;
        } else if (c == 't' || c == 'f' || c == 'n') {
          const std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : "null";
          p = parseLiteral(p, word);
          if (p == nullptr) return std::unexpected(std::move(*error_));
          sink.value(c == 'n' ? Value::null() : Value::boolean(c == 't'));
          state = State::After;
        } else {
          return std::unexpected(unexpectedAt(p, "looking for beginning of value"));
        }
        break;
      }

      case State::Key: {
        if (*p != '"') return std::unexpected(unexpectedAt(p, "looking for beginning of object key string"));
        std::string_view name;
        p = parseString(p, name);
        if (p == nullptr) return std::unexpected(std::move(*error_));
        sink.name(name);
        p = skipSpace(p);
        if (*p != ':') return std::unexpected(unexpectedAt(p, "after object key"));
        ++p;
        state = State::Value;
        break;
      }

      case State::After:
        p = skipSpace(p);
        if (objects.empty()) {
          if (p != end_) return std::unexpected(unexpectedAt(p, "after top-level value"));
          return {};
        }
        if (objects.back()) {
          if (*p == ',') {
            p = skipSpace(p + 1);
            state = State::Key;
          } else if (*p == '}') {
            ++p;
            objects.pop_back();
            sink.closeObject();
          } else {
            return std::unexpected(unexpectedAt(p, "after object key:value pair"));
          }
        } else {
          if (*p == ',') {
            ++p;
            sink.element();
            state = State::Value;
          } else if (*p == ']') {
            ++p;
            objects.pop_back();
            sink.closeArray();
          } else {
            return std::unexpected(unexpectedAt(p, "after array element"));
          }
        }
        break;
    }
  }
}

namespace {

// Hands the reader's events on to a caller's handler; elements need no event of their own there.
struct HandlerSink {
  Handler& handler;
  void openObject() { handler.openObject(); }
  void name(std::string_view n) { handler.name(n); }
  void closeObject() { handler.closeObject(); }
  void openArray() { handler.openArray(); }
  void element() {}
  void closeArray() { handler.closeArray(); }
  void value(const Value& v) { handler.value(v); }
  bool wantsStringText() const { return handler.wantsStringText(); }
};

}  // namespace

Result<void> scan(const std::string& text, Handler& handler) {
  HandlerSink sink{handler};
  return Reader(text.data(), text.data() + text.size()).run(sink);
}

Result<Document> decode(std::string text) { return Decoder(std::move(text)).run(); }

}  // namespace tolvik::json
