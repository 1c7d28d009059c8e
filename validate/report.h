#pragma once

#include <cstdio>
#include <vector>

#include "usage.h"

namespace tolvik {

// Classifies every usage as valid or missing and counts them by kind.
ValidationResult validate(const std::vector<KeyUsage>& usages, const KeySet& validKeys, const KeySet& validIntents);

// Writes the report to `out`; sorts result.MissingKeys by file, then line.
void printReport(ValidationResult& result, std::FILE* out = stdout);

}  // namespace tolvik
