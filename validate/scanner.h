#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "usage.h"

namespace tolvik {

// The translation calls of every non-test .go file directly in `dir`.
Result<std::vector<KeyUsage>> scanDirectory(const std::string& dir);

// Expands each pattern ("./...", "pkg/...", "./cmd/tool") and scans every directory it names.
Result<std::vector<KeyUsage>> scanPackages(const std::vector<std::string>& patterns);

// The directories a pattern names: itself, or for "base/..." every directory at or below base
// that directly holds a .go file.
std::vector<std::string> expandPattern(const std::string& pattern);
std::vector<std::string> findAllGoDirs(const std::string& root);

}  // namespace tolvik
