#pragma once

#include <cstdio>

#include "usage.h"

namespace tolvik {

// Writes the report to `out`; sorts result.MissingKeys by file, then line.
void printReport(ValidationResult& result, std::FILE* out = stdout);

}  // namespace tolvik
