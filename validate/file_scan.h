#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/error.h"
#include "usage.h"

// The translation calls of one Go file: which calls they are, their keys and their lines.
namespace tolvik {

namespace golang {
class LineTable;
class ParsedFile;
struct File;
struct CallExpr;
}  // namespace golang

// The translation calls of one parsed file, in source order, recorded under `filename`.
std::vector<KeyUsage> scanFile(const golang::LineTable& positions, const std::string& filename,
                               const golang::File& tree);
// The same, the calls taken from the parse's own list of them rather than found by visiting every
// node of the tree.
std::vector<KeyUsage> scanFile(const golang::ParsedFile& parsed, const std::string& filename);

// Parses `source` as the file `filename` and records its translation calls into `usages` as
// scanFile would find them, without keeping more of the tree than one top-level declaration's at
// a time. Gives the file's package name, or the parse's failure (and no usages).
Result<std::string> scanSource(const std::string& filename, std::string source, std::vector<KeyUsage>& usages);

// The callee as written: "T", "i18n.T"; "" for anything but an identifier or a selector on one.
std::string getFuncName(const golang::CallExpr& call);

// The text between the quotes of argument `index` when it is a single string literal, else "".
std::string extractStringArg(const golang::CallExpr& call, size_t index);

}  // namespace tolvik
