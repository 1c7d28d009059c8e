/*
 * Builds the quoted text in one pass over the input: decodeRune sets how many bytes each step
 * consumes, and isPrintable decides whether a valid rune is copied or escaped.
 */
#include "text/quote.h"

#include "text/unicode_tables.h"
#include "text/utf8.h"

namespace tolvik::text {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Emits the low `digits` nibbles, highest first and zero-padded: 0xA0 with 4 digits gives 00a0.
void appendHex(std::string& out, char32_t v, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 0xF];
}

}  // namespace

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (size_t i = 0; i < s.size();) {
    DecodedRune d = decodeRune(s, i);
    if (!d.valid) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(s[i]), 2);
      i += 1;
      continue;
    }
    const char32_t r = d.rune;
    // Tested before isPrintable, which accepts both characters and would let them through
    // unescaped.
    if (r == '"' || r == '\\') {
      out += '\\';
      out += static_cast<char>(r);
    } else if (isPrintable(r)) {
      out.append(s.substr(i, d.size));
    } else {
      switch (r) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (r < 0x20 || r == 0x7F) {
            out += "\\x";
            appendHex(out, r, 2);
          } else if (r <= 0xFFFF) {
            out += "\\u";
            appendHex(out, r, 4);
          } else {
            out += "\\U";
            appendHex(out, r, 8);
          }
      }
    }
    i += d.size;
  }
  out += '"';
  return out;
}

}  // namespace tolvik::text
