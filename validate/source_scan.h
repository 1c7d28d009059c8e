#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "usage.h"

// The scan of the packages the patterns name: the directories, their Go files, and those files
// read, parsed and scanned on every CPU.
namespace tolvik {

// The translation calls of every non-test .go file directly in `dir`.
Result<UsageSequence> scanDirectory(const std::string& dir);

// Expands each pattern ("./...", "pkg/...", "./cmd/tool") and scans every directory it names.
Result<UsageSequence> scanPackages(const std::vector<std::string>& patterns);

// The directories a pattern names: itself, or for "base/..." every directory at or below base
// that directly holds a .go file. What the walk cannot examine is passed over; only a machine
// fault (an I/O error, memory running out) fails the expansion.
Result<std::vector<std::string>> expandPattern(const std::string& pattern);
Result<std::vector<std::string>> findAllGoDirs(const std::string& root);

}  // namespace tolvik
