// Follows the design of Go's go/parser (Go 1.19, BSD-style licence; see THIRD_PARTY_NOTICES).

#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "golang/ast.h"

namespace tolvik::golang {

// Nesting deeper than this is a syntax error ("exceeded max nesting depth"), as in the Go
// toolchain.
inline constexpr int kMaxNestingDepth = 100000;

// Parses one whole Go source file. It accepts exactly the files the Go toolchain's parser accepts
// and stops at the first error. Its message is the error the toolchain reports first for the file,
// as the toolchain words it, and reads "path:line:column: message" with the physical line and the
// 1-based byte column in the file as it is (line directives do not apply to it), on one line.
// Comments are not kept; line directives in them are in the result's line table.
Result<ParsedFile> parseFile(std::string filename, std::string source);

// Whether a string literal the scanner accepted names a valid import path: a non-empty value of
// graphic characters other than spaces, U+FFFD and the ASCII punctuation the toolchain reserves.
bool validImportPath(std::string_view lit);

}  // namespace tolvik::golang
