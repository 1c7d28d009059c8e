#pragma once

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
class Scanner {
 public:
  Scanner(std::string_view src, LineTable& lines);

  Token next();

  const std::optional<ScanError>& error() const { return error_; }

 private:
  std::string_view src_;
  LineTable& lines_;
  std::optional<ScanError> error_;
  // The scanner's own state (position, whether a semicolon may be inserted, ...) goes here.
};

}  // namespace tolvik::golang
