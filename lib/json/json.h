#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

// A JSON decoder (RFC 8259 text) with a few particulars the catalogue relies on:
//  - a member name repeated in one object keeps only the later member, in the earlier's place;
//  - each byte of a name or string that is not part of valid UTF-8 reads as U+FFFD, and so does an
//    escaped surrogate that is not half of a pair;
//  - a number whose magnitude rounds beyond the largest double is an error (one that rounds to
//    zero is not);
//  - objects and arrays nested more than kMaxDepth levels are an error.
// The decoder never recurses: nesting is tracked on an explicit stack.
//
// decode() builds a tree of the values; scan() hands them to a handler one at a time instead.
//
// Values live in a Document: strings without escapes point into the decoded text itself, the rest
// into the document's arena. Value, Object, Array and the string views they hand out are valid as
// long as the Document they came from.
namespace tolvik::json {

inline constexpr size_t kMaxDepth = 10000;

enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };

class Value;
struct Member;

// A view of an array's elements.
class Array {
 public:
  Array() = default;
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const Value& operator[](size_t i) const;
  const Value* begin() const { return items_; }
  const Value* end() const;

 private:
  friend class Value;
  Array(const Value* items, std::uint32_t size) : items_(items), size_(size) {}
  const Value* items_ = nullptr;
  std::uint32_t size_ = 0;
};

// A view of an object's members, in text order, each name present once.
class Object {
 public:
  Object() = default;
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const Member* begin() const { return members_; }
  const Member* end() const;
  // The member's value, or nullptr when the object has no member of that name.
  const Value* find(std::string_view name) const;

 private:
  friend class Value;
  Object(const Member* members, std::uint32_t size) : members_(members), size_(size) {}
  const Member* members_ = nullptr;
  std::uint32_t size_ = 0;
};

class Value {
 public:
  Value() : number_(0) {}

  Kind kind() const { return kind_; }
  bool isNull() const { return kind_ == Kind::Null; }
  bool isBool() const { return kind_ == Kind::Bool; }
  bool isNumber() const { return kind_ == Kind::Number; }
  bool isString() const { return kind_ == Kind::String; }
  bool isArray() const { return kind_ == Kind::Array; }
  bool isObject() const { return kind_ == Kind::Object; }

  // Each accessor expects the matching kind and answers an empty value for any other.
  bool asBool() const { return kind_ == Kind::Bool && bool_; }
  double asNumber() const { return kind_ == Kind::Number ? number_ : 0.0; }
  std::string_view asString() const {
    return kind_ == Kind::String ? std::string_view(chars_, size_) : std::string_view();
  }
  Array asArray() const { return kind_ == Kind::Array ? Array(items_, size_) : Array(); }
  Object asObject() const { return kind_ == Kind::Object ? Object(members_, size_) : Object(); }

  static Value null() { return Value(); }
  static Value boolean(bool b) {
    Value v;
    v.kind_ = Kind::Bool;
    v.bool_ = b;
    return v;
  }
  static Value number(double d) {
    Value v;
    v.kind_ = Kind::Number;
    v.number_ = d;
    return v;
  }
  static Value string(const char* chars, std::uint32_t size) {
    Value v;
    v.kind_ = Kind::String;
    v.chars_ = chars;
    v.size_ = size;
    return v;
  }
  static Value array(const Value* items, std::uint32_t size) {
    Value v;
    v.kind_ = Kind::Array;
    v.items_ = items;
    v.size_ = size;
    return v;
  }
  static Value object(const Member* members, std::uint32_t size) {
    Value v;
    v.kind_ = Kind::Object;
    v.members_ = members;
    v.size_ = size;
    return v;
  }

 private:
  // 16 bytes: the decoder keeps millions of these, so sizes are 32-bit (texts are capped to fit).
  Kind kind_ = Kind::Null;
  bool bool_ = false;
  std::uint32_t size_ = 0;
  union {
    double number_;
    const char* chars_;
    const Value* items_;
    const Member* members_;
  };
};

struct Member {
  std::string_view name;
  Value value;
};

inline const Value& Array::operator[](size_t i) const { return items_[i]; }
inline const Value* Array::end() const { return items_ + size_; }
inline const Member* Object::end() const { return members_ + size_; }

// "null", "boolean", "number", "string", "array" or "object".
std::string_view kindName(Kind kind);

// Owns the decoded text and every value decoded from it.
class Document {
 public:
  const Value& root() const { return root_; }

 private:
  friend class Decoder;
  // Both behind pointers so that moving a Document leaves the views into them valid.
  std::unique_ptr<const std::string> text_;
  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  Value root_;
};

// What scan() reports of a text, in text order. Inside an object each member is name(), then its
// value: value() for a string, number, boolean or null, or a nested openObject() ... closeObject()
// or openArray() ... closeArray(). Every member is reported, repeated names included; which of
// them counts is the handler's business. The views handed over are valid only during the call.
class Handler {
 public:
  // A handler that has no use for the text of string values is handed them empty: they are then
  // only checked, not decoded. Member names are always decoded.
  explicit Handler(bool wantsStringText = true) : wantsStringText_(wantsStringText) {}
  bool wantsStringText() const { return wantsStringText_; }

  virtual void openObject() = 0;
  virtual void name(std::string_view name) = 0;
  virtual void value(const Value& v) = 0;
  virtual void closeObject() = 0;
  virtual void openArray() = 0;
  virtual void closeArray() = 0;

 protected:
  ~Handler() = default;

 private:
  bool wantsStringText_;
};

// Reads one JSON text exactly as decode() does, accepting and rejecting the same texts with the
// same errors, but builds nothing: it tells `handler` what it finds as it goes. A handler that
// throws ends the scan with its exception. Values reach the handler before a failure further on is
// found, so a handler must expect the scan to end in an error.
Result<void> scan(const std::string& text, Handler& handler);

// Decodes one JSON text of any top-level kind. The error names the place of the failure as
// "line L, column C: ..." (both 1-based, the column counting bytes) and what was found there.
Result<Document> decode(std::string text);

// A cheap hash for telling member names apart, which are mostly short: the length and the first
// and last eight bytes. Collisions only cost a comparison.
inline std::uint64_t memberNameHash(std::string_view s) {
  const size_t n = s.size();
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  if (n >= 8) {
    std::memcpy(&a, s.data(), 8);
    std::memcpy(&b, s.data() + n - 8, 8);
  } else if (n >= 4) {
    std::uint32_t x;
    std::uint32_t y;
    std::memcpy(&x, s.data(), 4);
    std::memcpy(&y, s.data() + n - 4, 4);
    a = x;
    b = y;
  } else {
    for (size_t i = 0; i < n; ++i) a = (a << 8) | static_cast<unsigned char>(s[i]);
  }
  std::uint64_t h = (a ^ (n * 0x9E3779B97F4A7C15ULL)) * 0xBF58476D1CE4E5B9ULL;
  h ^= b * 0x94D049BB133111EBULL;
  return h ^ (h >> 31);
}

}  // namespace tolvik::json
