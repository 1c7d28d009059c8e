#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "usage.h"

// The scan's work on every CPU: each pattern's walk and each directory's scan as tasks that start
// as soon as what they come from is done, and an outcome put together in the one-thread order
// (source_scan.h says what each of these gives).
namespace tolvik {

// For a pattern ending in "...", the root its walk starts from ("." for an empty base); for any
// other pattern, nothing.
std::optional<std::string> walkRoot(const std::string& pattern);

Result<UsageSequence> scanPatterns(const std::vector<std::string>& patterns);
Result<UsageSequence> scanOneDirectory(const std::string& dir);
Result<std::vector<std::string>> walkForGoDirs(const std::string& root);

}  // namespace tolvik
