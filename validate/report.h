#pragma once

#include <vector>

#include "fs/output.h"
#include "usage.h"

namespace tolvik {

// Classifies every usage as valid or missing and counts them by kind.
ValidationResult validate(const std::vector<KeyUsage>& usages, const KeySet& validKeys, const KeySet& validIntents);

// Writes the report to `out`, whose finish() tells whether it all went out; sorts
// result.MissingKeys by file, then line.
void printReport(ValidationResult& result, fs::Output& out);

}  // namespace tolvik
