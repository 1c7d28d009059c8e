#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/error.h"
#include "usage.h"

namespace tolvik {

namespace golang {
class LineTable;
class ParsedFile;
struct File;
struct CallExpr;
}  // namespace golang

// The translation calls of every non-test .go file directly in `dir`.
Result<UsageSequence> scanDirectory(const std::string& dir);

// Expands each pattern ("./...", "pkg/...", "./cmd/tool") and scans every directory it names.
Result<UsageSequence> scanPackages(const std::vector<std::string>& patterns);

// The directories a pattern names: itself, or for "base/..." every directory at or below base
// that directly holds a .go file. What the walk cannot examine is passed over; only a machine
// fault (an I/O error, memory running out) fails the expansion.
Result<std::vector<std::string>> expandPattern(const std::string& pattern);
Result<std::vector<std::string>> findAllGoDirs(const std::string& root);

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
