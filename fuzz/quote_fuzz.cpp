// Checks text::quote on arbitrary bytes: the output is valid UTF-8 between double quotes with no
// control character in it, every character it writes as itself is printable and every escape is
// the canonical one for what it replaces, and unquoting it gives back the input byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/quote.h"
#include "text/unicode_tables.h"
#include "text/utf8.h"

namespace {

[[noreturn]] void failure(const char* what, std::string_view in, std::string_view out, size_t at) {
  std::fprintf(stderr, "quote property violated at output byte %zu: %s\n  input (%zu bytes):", at, what, in.size());
  for (unsigned char ch : in) std::fprintf(stderr, " %02x", ch);
  std::fprintf(stderr, "\n  output: %.*s\n", static_cast<int>(out.size()), out.data());
  std::abort();
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // upper-case hex is not what %q writes
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string q = tolvik::text::quote(in);
  const std::string_view out(q);

  if (out.size() < 2 || out.front() != '"' || out.back() != '"') failure("not between double quotes", in, out, 0);

  // Walk the output, undoing each escape; `back` must come out equal to the input.
  std::string back;
  size_t i = 1;
  const size_t end = out.size() - 1;
  while (i < end) {
    const tolvik::text::DecodedRune d = tolvik::text::decodeRune(out, i);
    if (!d.valid) failure("output is not valid UTF-8", in, out, i);
    const char32_t r = d.rune;
    const size_t n = d.size;
    if (r == '"') failure("unescaped double quote inside", in, out, i);
    if (r != '\\') {
      if (!tolvik::text::isPrintable(r)) failure("non-printable character written as itself", in, out, i);
      back.append(out.substr(i, n));
      i += n;
      continue;
    }
    if (i + 1 >= end) failure("backslash with nothing after it", in, out, i);
    const char e = out[i + 1];
    auto hex = [&](size_t digits) -> char32_t {
      if (i + 2 + digits > end) failure("truncated hex escape", in, out, i);
      char32_t v = 0;
      for (size_t k = 0; k < digits; ++k) {
        const int h = hexValue(out[i + 2 + k]);
        if (h < 0) failure("escape digit is not lower-case hex", in, out, i);
        v = v * 16 + static_cast<char32_t>(h);
      }
      return v;
    };
    switch (e) {
      case '"': back += '"'; i += 2; break;
      case '\\': back += '\\'; i += 2; break;
      case 'a': back += '\a'; i += 2; break;
      case 'b': back += '\b'; i += 2; break;
      case 'f': back += '\f'; i += 2; break;
      case 'n': back += '\n'; i += 2; break;
      case 'r': back += '\r'; i += 2; break;
      case 't': back += '\t'; i += 2; break;
      case 'v': back += '\v'; i += 2; break;
      case 'x': {
        const char32_t v = hex(2);
        // \x is for control characters without a letter escape, DEL, and bytes outside UTF-8.
        if (v >= 0x80) {
          const size_t inPos = back.size();
          if (inPos < in.size() && tolvik::text::decodeRune(in, inPos).valid)
            failure("\\x escape splits a valid UTF-8 sequence", in, out, i);
        } else if (!((v < 0x20 && v != '\a' && v != '\b' && v != '\f' && v != '\n' && v != '\r' && v != '\t' &&
                      v != '\v') || v == 0x7F)) {
          failure("\\x escape for a character with a shorter form", in, out, i);
        }
        back += static_cast<char>(v);
        i += 4;
        break;
      }
      case 'u':
      case 'U': {
        const size_t digits = e == 'u' ? 4 : 8;
        const char32_t v = hex(digits);
        if (v < 0x80 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) failure("\\u escape of a wrong value", in, out, i);
        if ((e == 'u') != (v <= 0xFFFF)) failure("\\u / \\U chosen wrongly for the value", in, out, i);
        if (tolvik::text::isPrintable(v)) failure("printable character escaped", in, out, i);
        tolvik::text::appendUtf8(back, v);
        i += 2 + digits;
        break;
      }
      default:
        failure("unknown escape", in, out, i);
    }
  }
  if (back != in) failure("unquoting does not give back the input", in, out, 0);
  return 0;
}
