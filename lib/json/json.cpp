#include "json/json.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>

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

// The first byte in [p, end) that is not a plain string byte, or end. Eight bytes at a time: the
// text is mostly long runs of plain ASCII.
inline const char* scanPlain(const char* p, const char* end) {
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

constexpr std::uint32_t kEmptySlot = std::numeric_limits<std::uint32_t>::max();

}  // namespace

class Decoder {
 public:
  explicit Decoder(std::string text) {
    doc_.text_ = std::make_unique<const std::string>(std::move(text));
    begin_ = doc_.text_->data();
    end_ = begin_ + doc_.text_->size();
    p_ = begin_;
  }

  Result<Document> run();

 private:
  struct Frame {
    bool object;
    std::uint32_t start;  // first pending member or element of this container
  };

  enum class State { Value, Key, After };

  // Errors. The text ends in a NUL (std::string guarantees one past the end), which every loop
  // below stops at, so reading *p at p == end_ is always allowed.
  Error errorAt(const char* at, std::string_view what) const;
  // "invalid character 'x' <context>", or the end of the input when `at` is there.
  Error unexpectedAt(const char* at, std::string_view context) const;
  std::string describeByte(const char* at) const;

  void skipSpace() {
    while (isSpace(static_cast<unsigned char>(*p_))) ++p_;
  }

  bool parseString(std::string_view& out);
  bool parseStringSlow(const char* start, const char* p, std::string_view& out);
  bool parseNumber(Value& out);
  bool parseLiteral(std::string_view word, Value value, Value& out);

  Value closeObject();
  Value closeArray();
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
  const char* begin_ = nullptr;
  const char* end_ = nullptr;
  const char* p_ = nullptr;
  std::optional<Error> error_;

  std::vector<Frame> frames_;
  std::vector<Member> members_;  // members of the open objects, innermost last
  std::vector<Value> items_;     // elements of the open arrays, innermost last
  std::string scratch_;          // a string being unescaped
  std::vector<std::uint32_t> slots_;  // hash table for finding repeated names

  std::byte* free_ = nullptr;
  size_t freeSize_ = 0;
  size_t nextBlock_ = 64 * 1024;
};

Error Decoder::errorAt(const char* at, std::string_view what) const {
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

std::string Decoder::describeByte(const char* at) const {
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

Error Decoder::unexpectedAt(const char* at, std::string_view context) const {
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

bool Decoder::parseString(std::string_view& out) {
  const char* start = p_ + 1;
  const char* p = start;
  for (;;) {
    p = scanPlain(p, end_);
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"') {
      out = std::string_view(start, static_cast<size_t>(p - start));
      p_ = p + 1;
      return true;
    }
    if (c < 0x80 || p == end_) break;
    const text::DecodedRune r = text::decodeRune(std::string_view(p, static_cast<size_t>(end_ - p)), 0);
    if (!r.valid) break;
    p += r.size;
  }
  return parseStringSlow(start, p, out);
}

// A string with escapes or invalid UTF-8: its decoded form is built in scratch_ and then copied
// into the arena.
bool Decoder::parseStringSlow(const char* start, const char* p, std::string_view& out) {
  scratch_.assign(start, p);
  for (;;) {
    const char* plain = p;
    p = scanPlain(p, end_);
    scratch_.append(plain, p);
    const auto c = static_cast<unsigned char>(*p);
    if (p == end_) {
      error_ = errorAt(end_, "unexpected end of JSON input");
      return false;
    }
    if (c == '"') break;
    if (c == '\\') {
      const auto e = static_cast<unsigned char>(p[1]);
      char simple = 0;
      switch (e) {
        case '"': simple = '"'; break;
        case '\\': simple = '\\'; break;
        case '/': simple = '/'; break;
        case 'b': simple = '\b'; break;
        case 'f': simple = '\f'; break;
        case 'n': simple = '\n'; break;
        case 'r': simple = '\r'; break;
        case 't': simple = '\t'; break;
        case 'u': break;
        default:
          error_ = unexpectedAt(p + 1, "in string escape code");
          return false;
      }
      if (simple != 0) {
        scratch_ += simple;
        p += 2;
        continue;
      }
      char32_t r = 0;
      for (int i = 2; i < 6; ++i) {
        const int h = hexValue(static_cast<unsigned char>(p[i]));
        if (h < 0) {
          error_ = unexpectedAt(p + i, "in \\u hexadecimal character escape");
          return false;
        }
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
      text::appendUtf8(scratch_, r);
      continue;
    }
    if (c < 0x20) {
      error_ = unexpectedAt(p, "in string literal");
      return false;
    }
    // c >= 0x80
    const text::DecodedRune r = text::decodeRune(std::string_view(p, static_cast<size_t>(end_ - p)), 0);
    if (r.valid) {
      scratch_.append(p, r.size);
    } else {
      text::appendUtf8(scratch_, text::kRuneError);
    }
    p += r.size;
  }
  p_ = p + 1;
  char* chars = static_cast<char*>(allocate(scratch_.size()));
  if (!scratch_.empty()) std::memcpy(chars, scratch_.data(), scratch_.size());
  out = std::string_view(chars, scratch_.size());
  return true;
}

bool Decoder::parseNumber(Value& out) {
  const char* start = p_;
  const char* p = start;
  const bool negative = *p == '-';
  if (negative) {
    ++p;
    if (!isDigit(static_cast<unsigned char>(*p))) {
      error_ = unexpectedAt(p, "in numeric literal");
      return false;
    }
  }
  const char* intStart = p;
  if (*p == '0') {
    ++p;
    if (isDigit(static_cast<unsigned char>(*p))) {
      error_ = unexpectedAt(p, "after leading zero in numeric literal");
      return false;
    }
  } else {
    while (isDigit(static_cast<unsigned char>(*p))) ++p;
  }
  const char* intEnd = p;
  bool integer = true;
  if (*p == '.') {
    ++p;
    if (!isDigit(static_cast<unsigned char>(*p))) {
      error_ = unexpectedAt(p, "after decimal point in numeric literal");
      return false;
    }
    while (isDigit(static_cast<unsigned char>(*p))) ++p;
    integer = false;
  }
  const char* expStart = nullptr;
  if (*p == 'e' || *p == 'E') {
    ++p;
    if (*p == '+' || *p == '-') ++p;
    expStart = p;
    if (!isDigit(static_cast<unsigned char>(*p))) {
      error_ = unexpectedAt(p, "in exponent of numeric literal");
      return false;
    }
    while (isDigit(static_cast<unsigned char>(*p))) ++p;
    integer = false;
  }
  p_ = p;

  // Up to 15 digits are exact in a double: no rounding to do.
  if (integer && intEnd - intStart <= 15) {
    std::int64_t v = 0;
    for (const char* q = intStart; q < intEnd; ++q) v = v * 10 + (*q - '0');
    out = Value::number(negative ? -static_cast<double>(v) : static_cast<double>(v));
    return true;
  }
  double d = 0;
  const std::from_chars_result r = std::from_chars(start, p, d);
  if (r.ec == std::errc()) {
    out = Value::number(d);
    return true;
  }
  // Out of range one way or the other: the decimal exponent of the first significant digit tells
  // which. Rounding to zero is fine; overflowing is not.
  std::int64_t lead = 0;
  if (*intStart != '0') {
    lead = intEnd - intStart - 1;
  } else {
    const char* q = intEnd + 1;  // the fraction: a zero integer part can only be out of range with one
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
    return true;
  }
  std::string shown(start, std::min<size_t>(static_cast<size_t>(p - start), 40));
  if (static_cast<size_t>(p - start) > shown.size()) shown += "...";
  error_ = errorAt(start, "number " + shown + " is out of range for a double");
  return false;
}

bool Decoder::parseLiteral(std::string_view word, Value value, Value& out) {
  for (size_t i = 1; i < word.size(); ++i) {
    if (p_ + i >= end_ || p_[i] != word[i]) {
      std::string context = "in literal ";
      context += word;
      context += " (expecting '";
      context += word[i];
      context += "')";
      error_ = unexpectedAt(p_ + i, context);
      return false;
    }
  }
  p_ += word.size();
  out = value;
  return true;
}

std::uint32_t Decoder::dropDuplicates(Member* m, std::uint32_t n) {
  if (n < 2) return n;
  std::uint32_t kept = 0;
  if (n <= 8) {
    for (std::uint32_t j = 0; j < n; ++j) {
      std::uint32_t i = 0;
      while (i < kept && m[i].name != m[j].name) ++i;
      if (i < kept) {
        m[i].value = m[j].value;
      } else {
        m[kept++] = m[j];
      }
    }
    return kept;
  }
  size_t size = std::bit_ceil(size_t{n} * 2);
  const size_t mask = size - 1;
  slots_.assign(size, kEmptySlot);
  const std::hash<std::string_view> hash;
  for (std::uint32_t j = 0; j < n; ++j) {
    size_t h = hash(m[j].name) & mask;
    while (slots_[h] != kEmptySlot && m[slots_[h]].name != m[j].name) h = (h + 1) & mask;
    if (slots_[h] != kEmptySlot) {
      m[slots_[h]].value = m[j].value;
    } else {
      slots_[h] = kept;
      m[kept++] = m[j];
    }
  }
  return kept;
}

Value Decoder::closeObject() {
  const std::uint32_t start = frames_.back().start;
  frames_.pop_back();
  const std::uint32_t n = dropDuplicates(members_.data() + start, static_cast<std::uint32_t>(members_.size() - start));
  const Member* stored = copyToArena(members_.data() + start, n);
  members_.resize(start);
  return Value::object(stored, n);
}

Value Decoder::closeArray() {
  const std::uint32_t start = frames_.back().start;
  frames_.pop_back();
  const auto n = static_cast<std::uint32_t>(items_.size() - start);
  const Value* stored = copyToArena(items_.data() + start, n);
  items_.resize(start);
  return Value::array(stored, n);
}

Result<Document> Decoder::run() {
  // Sizes and counts are kept in 32 bits.
  if (static_cast<std::uint64_t>(end_ - begin_) > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(Error("JSON text of " + std::to_string(end_ - begin_) + " bytes is too large"));
  }
  if (end_ - begin_ >= 3 && std::memcmp(begin_, "\xEF\xBB\xBF", 3) == 0) {
    return std::unexpected(errorAt(begin_, "invalid byte-order mark U+FEFF looking for beginning of value"));
  }

  Value v;
  State state = State::Value;
  for (;;) {
    switch (state) {
      case State::Value:
        skipSpace();
        switch (*p_) {
          case '{':
          case '[': {
            if (frames_.size() == kMaxDepth) {
              return std::unexpected(errorAt(p_, "exceeded maximum nesting depth of " + std::to_string(kMaxDepth)));
            }
            const bool object = *p_ == '{';
            ++p_;
            frames_.push_back({object, static_cast<std::uint32_t>(object ? members_.size() : items_.size())});
            skipSpace();
            if (*p_ == (object ? '}' : ']')) {
              ++p_;
              v = object ? closeObject() : closeArray();
              state = State::After;
            } else {
              state = object ? State::Key : State::Value;
            }
            break;
          }
          case '"': {
            std::string_view s;
            if (!parseString(s)) return std::unexpected(std::move(*error_));
            v = Value::string(s.data(), static_cast<std::uint32_t>(s.size()));
            state = State::After;
            break;
          }
          case 't':
            if (!parseLiteral("true", Value::boolean(true), v)) return std::unexpected(std::move(*error_));
            state = State::After;
            break;
          case 'f':
            if (!parseLiteral("false", Value::boolean(false), v)) return std::unexpected(std::move(*error_));
            state = State::After;
            break;
          case 'n':
            if (!parseLiteral("null", Value::null(), v)) return std::unexpected(std::move(*error_));
            state = State::After;
            break;
          case '-':
          case '0': case '1': case '2': case '3': case '4':
          case '5': case '6': case '7': case '8': case '9':
            if (!parseNumber(v)) return std::unexpected(std::move(*error_));
            state = State::After;
            break;
          default:
            return std::unexpected(unexpectedAt(p_, "looking for beginning of value"));
        }
        break;

      case State::Key: {
        if (*p_ != '"') return std::unexpected(unexpectedAt(p_, "looking for beginning of object key string"));
        std::string_view name;
        if (!parseString(name)) return std::unexpected(std::move(*error_));
        skipSpace();
        if (*p_ != ':') return std::unexpected(unexpectedAt(p_, "after object key"));
        ++p_;
        members_.push_back({name, Value()});
        state = State::Value;
        break;
      }

      case State::After:
        if (frames_.empty()) {
          skipSpace();
          if (p_ != end_) return std::unexpected(unexpectedAt(p_, "after top-level value"));
          doc_.root_ = v;
          return std::move(doc_);
        }
        skipSpace();
        if (frames_.back().object) {
          members_.back().value = v;
          if (*p_ == ',') {
            ++p_;
            skipSpace();
            state = State::Key;
          } else if (*p_ == '}') {
            ++p_;
            v = closeObject();
          } else {
            return std::unexpected(unexpectedAt(p_, "after object key:value pair"));
          }
        } else {
          items_.push_back(v);
          if (*p_ == ',') {
            ++p_;
            state = State::Value;
          } else if (*p_ == ']') {
            ++p_;
            v = closeArray();
          } else {
            return std::unexpected(unexpectedAt(p_, "after array element"));
          }
        }
        break;
    }
  }
}

Result<Document> decode(std::string text) { return Decoder(std::move(text)).run(); }

}  // namespace tolvik::json
