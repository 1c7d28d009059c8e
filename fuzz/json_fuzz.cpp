// Decodes arbitrary bytes as JSON and compares the outcome with a small reference decoder written
// here from RFC 8259 plus the catalogue's particulars (later duplicate wins, bytes outside UTF-8
// and unpaired surrogate escapes read as U+FFFD, a number beyond the largest double is an error,
// nesting deeper than 10000 levels is an error). Accept/reject must agree, and an accepted text
// must decode to the same strings, names and structure. A decoded object is then flattened into
// catalogue keys, which must not fail either.
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalogue.h"
#include "json/json.h"
#include "text/utf8.h"

namespace {

// The root value has depth 1, so 10000 nested containers are accepted and the 10001st is refused.
constexpr size_t kMaxDepth = 10000;

// Ends in abort() so that the fuzzer keeps the input as a crash. At most 400 bytes of the input
// are printed, and %.*s stops at a NUL byte, so the byte count may exceed what is shown.
[[noreturn]] void failure(const char* what, std::string_view in, std::string_view detail) {
  std::fprintf(stderr, "json property violated: %s\n  %.*s\n  input (%zu bytes): %.*s\n", what,
               static_cast<int>(detail.size()), detail.data(), in.size(),
               static_cast<int>(std::min<size_t>(in.size(), 400)), in.data());
  std::abort();
}

// Steps rune by rune and stops at the first undecodable byte; an empty string is valid.
bool validUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const tolvik::text::DecodedRune r = tolvik::text::decodeRune(s, i);
    if (!r.valid) return false;
    i += r.size;
  }
  return true;
}

// Canonical forms compared between the two decoders: objects with their members sorted by name
// (member order is not part of what the catalogue relies on), strings as hex, numbers as "N".
std::string hexOf(std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    // Two lower-case digits per byte, so "A" gives 41. Hex contains no quote, comma, colon or
    // bracket, so string contents cannot be mistaken for the punctuation of the canonical form.
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// A recursive descent parser for a single run. The methods share the cursor i_ and leave it just
// past what they accepted; after a failure its position means nothing, and the failure is passed
// straight up to run(). Only a view is held, so the text must outlive the object.
class Reference {
 public:
  explicit Reference(std::string_view t) : t_(t) {}

  // The canonical form, or nullopt when the text is not accepted.
  std::optional<std::string> run() {
    skipWs();
    std::optional<std::string> v = value(1);
    if (!v) return std::nullopt;
    skipWs();
    // Anything but whitespace after the first value rejects the text, as in "1 2".
    if (i_ != t_.size()) return std::nullopt;
    return v;
  }

 private:
  void skipWs() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r')) ++i_;
  }
  // Near the end substr gives a shorter piece, which simply compares unequal. What follows the
  // word is left to the caller: "nullx" passes here and fails on the x.
  bool literal(std::string_view word) {
    if (t_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }
  // Reads exactly four hex digits of either case, or returns -1 without moving i_. For 00e9 v goes
  // 0, 0, 14, 233.
  int hex4() {
    if (i_ + 4 > t_.size()) return -1;
    int v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = t_[i_ + k];
      int h;
      if (c >= '0' && c <= '9') h = c - '0';
      else if (c >= 'a' && c <= 'f') h = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') h = c - 'A' + 10;
      else return -1;
      v = v * 16 + h;
    }
    i_ += 4;
    return v;
  }
  std::optional<std::string> string() {
    ++i_;  // the opening quote
    std::string out;
    for (;;) {
      if (i_ >= t_.size()) return std::nullopt;
      const unsigned char c = static_cast<unsigned char>(t_[i_]);
      if (c == '"') {
        ++i_;
        return out;
      }
      // c is unsigned so that bytes from 0x80 up do not count as control characters here.
      if (c < 0x20) return std::nullopt;
      if (c != '\\') {
        const tolvik::text::DecodedRune r = tolvik::text::decodeRune(t_, i_);
        if (!r.valid) {
          // One U+FFFD stands for one bad byte, and decoding resumes at the very next byte, so FF
          // FF gives two of them.
          tolvik::text::appendUtf8(out, tolvik::text::kRuneError);
          ++i_;
        } else {
          out.append(t_.substr(i_, r.size));
          i_ += r.size;
        }
        continue;
      }
      if (++i_ >= t_.size()) return std::nullopt;
      // Leaves i_ after the escape letter, which is where hex4 expects the first digit.
      const char e = t_[i_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          int u = hex4();
          if (u < 0) return std::nullopt;
          if (u >= 0xD800 && u <= 0xDBFF && t_.substr(i_, 2) == "\\u") {
            const size_t save = i_;
            i_ += 2;
            const int lo = hex4();
            if (lo < 0) return std::nullopt;
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
              tolvik::text::appendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (static_cast<char32_t>(lo) - 0xDC00));
              break;
            }
            i_ = save;  // not a pair: the second escape stands on its own
          }
          tolvik::text::appendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : static_cast<char32_t>(u));
          break;
        }
        default:
          return std::nullopt;
      }
    }
  }
  bool number() {
    const size_t start = i_;
    if (i_ < t_.size() && t_[i_] == '-') ++i_;
    // Consumes a run of digits and returns its length, so the tests against 0 below also move the
    // cursor.
    auto digits = [&] {
      const size_t b = i_;
      while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') ++i_;
      return i_ - b;
    };
    // A leading zero ends the integer part. In "01" the 1 is left over, and the caller rejects it
    // as neither a separator nor the end.
    if (i_ < t_.size() && t_[i_] == '0') {
      ++i_;
    } else if (digits() == 0) {
      return false;
    }
    if (i_ < t_.size() && t_[i_] == '.') {
      ++i_;
      if (digits() == 0) return false;
    }
    if (i_ < t_.size() && (t_[i_] == 'e' || t_[i_] == 'E')) {
      ++i_;
      if (i_ < t_.size() && (t_[i_] == '+' || t_[i_] == '-')) ++i_;
      if (digits() == 0) return false;
    }
    // strtod needs a terminating NUL, which a view into the input does not have.
    const std::string text(t_.substr(start, i_ - start));
    errno = 0;
    const double d = std::strtod(text.c_str(), nullptr);
    // Only overflow is refused: 1e400 becomes infinite, while 1e-400 merely underflows and is
    // accepted.
    return !std::isinf(d);
  }
  // Expects whitespace to be skipped already. depth is the level a container starting here would
  // have; scalars ignore it.
  std::optional<std::string> value(size_t depth) {
    if (i_ >= t_.size()) return std::nullopt;
    switch (t_[i_]) {
      case 'n': return literal("null") ? std::optional<std::string>("null") : std::nullopt;
      case 't': return literal("true") ? std::optional<std::string>("true") : std::nullopt;
      case 'f': return literal("false") ? std::optional<std::string>("false") : std::nullopt;
      case '"': {
        std::optional<std::string> s = string();
        if (!s) return std::nullopt;
        return "s" + hexOf(*s);
      }
      case '[': {
        if (depth > kMaxDepth) return std::nullopt;
        ++i_;
        std::string out = "[";
        skipWs();
        // The empty array is settled before the loop, so a "]" after a comma reaches value() and
        // is refused, as in "[1,]".
        if (i_ < t_.size() && t_[i_] == ']') {
          ++i_;
          return out + "]";
        }
        for (;;) {
          skipWs();
          std::optional<std::string> v = value(depth + 1);
          if (!v) return std::nullopt;
          out += *v;
          skipWs();
          if (i_ < t_.size() && t_[i_] == ',') {
            ++i_;
            out += ',';
            continue;
          }
          if (i_ < t_.size() && t_[i_] == ']') {
            ++i_;
            return out + "]";
          }
          return std::nullopt;
        }
      }
      case '{': {
        if (depth > kMaxDepth) return std::nullopt;
        ++i_;
        std::map<std::string, std::string> members;  // a later duplicate replaces the earlier
        skipWs();
        if (i_ < t_.size() && t_[i_] == '}') {
          ++i_;
          return "{}";
        }
        for (;;) {
          skipWs();
          if (i_ >= t_.size() || t_[i_] != '"') return std::nullopt;
          std::optional<std::string> name = string();
          if (!name) return std::nullopt;
          skipWs();
          if (i_ >= t_.size() || t_[i_] != ':') return std::nullopt;
          ++i_;
          skipWs();
          std::optional<std::string> v = value(depth + 1);
          if (!v) return std::nullopt;
          members[*name] = std::move(*v);
          skipWs();
          if (i_ < t_.size() && t_[i_] == ',') {
            ++i_;
            continue;
          }
          if (i_ < t_.size() && t_[i_] == '}') {
            ++i_;
            std::string out = "{";
            // Every member is followed by a comma, the last one too: {"b":null,"a":1} becomes
            // {s61:N,s62:null,}. canonical() must write the same trailing comma.
            for (const auto& [k, val] : members) out += "s" + hexOf(k) + ":" + val + ",";
            return out + "}";
          }
          return std::nullopt;
        }
      }
      default:
        if (t_[i_] == '-' || (t_[i_] >= '0' && t_[i_] <= '9')) {
          if (!number()) return std::nullopt;
          return "N";
        }
        return std::nullopt;
    }
  }

  std::string_view t_;
  size_t i_ = 0;
};

// The deepest nesting of brackets outside strings; exact for well-formed text, and any text it
// overestimates is malformed anyway.
size_t nestingDepth(std::string_view t) {
  size_t depth = 0, deepest = 0;
  bool inString = false;
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (inString) {
      // Skips the escaped byte, so that \" does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

// The reference recurses once per level, up to 10000 levels, with sanitizer-sized frames: it
// runs on a thread of its own with a large stack.
std::optional<std::string> runReference(std::string_view in) {
  // Carries the input in and the result out through the single pointer a thread receives. It lives
  // in this stack frame, so the thread must be joined before the function returns.
  struct Job {
    std::string_view in;
    std::optional<std::string> out;
  } job{in, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 512 MiB, or roughly 53 KB for each of 10000 levels.
  pthread_attr_setstacksize(&attr, size_t{512} << 20);
  pthread_t thread;
  // It captures nothing, so it converts to the plain function pointer pthread_create takes.
  auto body = [](void* p) -> void* {
    auto* j = static_cast<Job*>(p);
    j->out = Reference(j->in).run();
    return nullptr;
  };
  if (pthread_create(&thread, &attr, body, &job) != 0) failure("cannot start the reference thread", in, "");
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  return job.out;
}

// The canonical form of a decoded value, built without recursion.
std::string canonical(std::string_view in, const tolvik::json::Value& root) {
  using tolvik::json::Value;
  // Each pending item is either a value to render or a piece of text to emit.
  struct Item {
    // Null marks a piece of text; otherwise text is unused.
    const Value* value;
    std::string text;
  };
  std::vector<Item> todo;
  todo.push_back({&root, {}});
  std::string out;
  while (!todo.empty()) {
    // Taken out by value, because the pushes below may reallocate the vector.
    Item item = std::move(todo.back());
    todo.pop_back();
    if (item.value == nullptr) {
      out += item.text;
      continue;
    }
    const Value& v = *item.value;
    switch (v.kind()) {
      case tolvik::json::Kind::Null: out += "null"; break;
      case tolvik::json::Kind::Bool: out += v.asBool() ? "true" : "false"; break;
      case tolvik::json::Kind::Number:
        // Numbers are compared only as "N", so this is the one check on the decoded value itself.
        if (!std::isfinite(v.asNumber())) failure("decoded number is not finite", in, "");
        out += "N";
        break;
      case tolvik::json::Kind::String:
        if (!validUtf8(v.asString())) failure("decoded string is not valid UTF-8", in, hexOf(v.asString()));
        out += "s" + hexOf(v.asString());
        break;
      case tolvik::json::Kind::Array: {
        const tolvik::json::Array a = v.asArray();
        out += '[';
        // The last item pushed is rendered first, so everything goes on in reverse. [1,2] pushes
        // "]", the 2, ",", the 1, and comes out as [N,N].
        todo.push_back({nullptr, "]"});
        for (size_t k = a.size(); k-- > 0;) {
          // This pointer is used after the local a is gone, so it must refer to storage owned by
          // the document.
          todo.push_back({&a[k], {}});
          if (k > 0) todo.push_back({nullptr, ","});
        }
        break;
      }
      case tolvik::json::Kind::Object: {
        const tolvik::json::Object o = v.asObject();
        std::vector<const tolvik::json::Member*> members;
        for (const tolvik::json::Member& m : o) {
          if (!validUtf8(m.name)) failure("decoded member name is not valid UTF-8", in, hexOf(m.name));
          // Compares addresses, not contents: lookup must land on the very member being listed.
          if (o.find(m.name) != &m.value) failure("object finds another member than the one it lists", in, hexOf(m.name));
          members.push_back(&m);
        }
        std::sort(members.begin(), members.end(), [](auto* x, auto* y) { return x->name < y->name; });
        // After sorting, equal names are neighbours, so comparing adjacent pairs finds every
        // duplicate.
        for (size_t k = 1; k < members.size(); ++k) {
          if (members[k]->name == members[k - 1]->name) failure("member name listed twice", in, hexOf(members[k]->name));
        }
        out += '{';
        todo.push_back({nullptr, "}"});
        for (size_t k = members.size(); k-- > 0;) {
          // Popped in the order name, value, comma, which matches the reference's layout.
          todo.push_back({nullptr, ","});
          todo.push_back({&members[k]->value, {}});
          todo.push_back({nullptr, "s" + hexOf(members[k]->name) + ":"});
        }
        break;
      }
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  tolvik::Result<tolvik::json::Document> doc = tolvik::json::decode(std::string(in));

  std::optional<std::string> want;
  const size_t depth = nestingDepth(in);
  // Shallow texts run on the fuzzer's own stack, which spares a thread per input. Beyond kMaxDepth
  // neither branch runs and want stays empty, so the decoder has to reject: such a text is either
  // too deep or malformed.
  if (depth <= 500) {
    want = Reference(in).run();
  } else if (depth <= kMaxDepth) {
    want = runReference(in);
  }

  if (!doc) {
    const std::string& message = doc.error().message();
    // rfind with position 0 tests for a prefix only.
    if (message.rfind("line ", 0) != 0 || message.find(", column ") == std::string::npos)
      failure("error message does not name line and column", in, message);
    // When both sides reject, the input passes; the reasons are not compared.
    if (want) failure("decoder rejects a text the reference accepts", in, message);
    return 0;
  }
  if (!want) failure("decoder accepts a text the reference rejects", in, "");
  const std::string got = canonical(in, doc->root());
  if (got != *want) failure("decoded value differs from the reference", in, "got " + got + "\n  want " + *want);

  // Flattening starts from an object, so other accepted roots end here.
  if (doc->root().isObject()) {
    tolvik::KeySet keys;
    tolvik::extractKeys("", doc->root().asObject(), keys);
    for (std::string_view k : keys.keys()) {
      if (!validUtf8(k)) failure("catalogue key is not valid UTF-8", in, hexOf(k));
    }
  }
  return 0;
}
