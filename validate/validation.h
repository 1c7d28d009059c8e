#pragma once

#include <vector>

#include "usage.h"

namespace tolvik {

// Classifies every usage as valid or missing and counts them by kind.
ValidationResult validate(const UsageSequence& usages, const KeySet& validKeys, const KeySet& validIntents);

}  // namespace tolvik
