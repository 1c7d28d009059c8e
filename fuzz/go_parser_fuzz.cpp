// Parses arbitrary bytes as a Go file. It must end in a tree or in one error of the form
// "fuzz.go:line:column: message" on one line that points into the text, and it can only accept text that
// is valid UTF-8 without NUL bytes and with a package clause. The error pass must find an error in
// the text exactly when the parser rejects it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "golang/parser.h"
#include "golang/syntax_error.h"
#include "text/utf8.h"

namespace {

[[noreturn]] void failure(const char* what, std::string_view detail) {
  std::fprintf(stderr, "parser property violated: %s\n  %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

bool validUtf8WithoutNul(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '\0') return false;
    const tolvik::text::DecodedRune r = tolvik::text::decodeRune(s, i);
    if (!r.valid) return false;
    i += r.size;
  }
  return true;
}

// Reads the decimal number at s[*i] and the ':' after it.
bool number(std::string_view s, size_t* i, long* out) {
  const size_t b = *i;
  long v = 0;
  while (*i < s.size() && s[*i] >= '0' && s[*i] <= '9' && *i - b < 12) v = v * 10 + (s[(*i)++] - '0');
  if (*i == b || *i >= s.size() || s[*i] != ':') return false;
  ++*i;
  *out = v;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view src(reinterpret_cast<const char*>(data), size);
  tolvik::Result<tolvik::golang::ParsedFile> parsed = tolvik::golang::parseFile("fuzz.go", std::string(src));
  const auto passError = tolvik::golang::firstToolchainError(src, "fuzz.go");
  if (parsed && passError) {
    failure("the parser accepts the text, the error pass finds an error",
            tolvik::golang::syntaxErrorLine("fuzz.go", src, *passError));
  }
  if (!parsed && !passError) failure("the parser rejects the text, the error pass finds no error", parsed.error().message());
  if (parsed) {
    // The toolchain rejects NUL and invalid UTF-8 anywhere, comments included (a leading BOM is
    // itself valid UTF-8).
    if (!validUtf8WithoutNul(src)) failure("accepted text with NUL or invalid UTF-8", src.substr(0, 200));
    if (parsed->packageName().empty()) failure("accepted file without a package name", src.substr(0, 200));
    return 0;
  }
  const std::string& m = parsed.error().message();
  // One line, whatever the message echoes of the text.
  for (const char c : m) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) failure("error holds a control character", m);
  }
  size_t i = 0;
  long line = 0, column = 0;
  if (m.rfind("fuzz.go:", 0) != 0) failure("error does not begin with the file name", m);
  i = 8;
  if (!number(m, &i, &line) || !number(m, &i, &column)) failure("error does not give line:column:", m);
  if (i >= m.size() || m[i] != ' ' || i + 1 >= m.size()) failure("error has no message after the position", m);
  size_t lines = 1, lastStart = 0;
  for (size_t k = 0; k < size; ++k) {
    if (src[k] == '\n') ++lines, lastStart = k + 1;
  }
  if (line < 1 || static_cast<size_t>(line) > lines) failure("error line outside the text", m);
  if (column < 1) failure("error column below 1", m);
  // The column may be one past the last byte of its line (an error at a newline or at EOF).
  if (static_cast<size_t>(line) == lines && static_cast<size_t>(column) > size - lastStart + 1)
    failure("error column past the end of the last line", m);
  return 0;
}
