// Follows the design of Go's go/parser (Go 1.19, BSD-style licence; see THIRD_PARTY_NOTICES).

#pragma once

#include <string>
#include <string_view>
#include <vector>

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

// Takes a file's calls a top-level declaration at a time, as the parser finishes each.
class CallSink {
 public:
  // The calls of one declaration, in the order forEachNode meets them in its tree; `lines` holds
  // the file's lines up to the declaration's end. The nodes are gone once this returns.
  virtual void declaration(const LineTable& lines, const std::vector<const CallExpr*>& calls) = 0;
  // The parse starts again from the file's first declaration: forget what came so far.
  virtual void restart() = 0;

 protected:
  ~CallSink() = default;
};

// parseFile, the calls handed to `sink` and each declaration's nodes given back to the arena
// once they are: a file of any size keeps no more than its largest declaration's tree at once.
// What is accepted and every error are parseFile's; the result's tree holds only the package
// clause and the imports.
Result<ParsedFile> parseFileCalls(std::string filename, std::string source, CallSink& sink);

// Whether a string literal the scanner accepted names a valid import path: a non-empty value of
// graphic characters other than spaces, U+FFFD and the ASCII punctuation the toolchain reserves.
bool validImportPath(std::string_view lit);

}  // namespace tolvik::golang
