// Follows the design of Go's go/parser (Go 1.19, BSD-style licence; see THIRD_PARTY_NOTICES).

#pragma once

#include <string>

#include "base/error.h"
#include "golang/ast.h"

namespace tolvik::golang {

// Nesting deeper than this is a syntax error ("exceeded max nesting depth"), as in the Go
// toolchain.
inline constexpr int kMaxNestingDepth = 100000;

// Parses one whole Go source file. It accepts exactly the files the Go toolchain's parser accepts
// and stops at the first error, whose message reads "path:line:column: message" with the physical
// line and the 1-based byte column in the file as it is (line directives do not apply to it).
// Comments are not kept; line directives in them are in the result's line table.
Result<ParsedFile> parseFile(std::string filename, std::string source);

}  // namespace tolvik::golang
