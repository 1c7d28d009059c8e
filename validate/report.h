#pragma once

#include "fs/output.h"
#include "usage.h"

namespace tolvik {

// Writes the report to `out`, whose finish() tells whether it all went out; sorts
// result.MissingKeys by file, then line.
void printReport(ValidationResult& result, fs::Output& out);

}  // namespace tolvik
