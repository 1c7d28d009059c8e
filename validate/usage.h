#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "key_set.h"

namespace tolvik {

// One translation call found in the source.
struct KeyUsage {
  std::string Key;       // the literal's text between its quotes, exactly as written
  std::string File;      // the path under which the source file was parsed
  int Line = 0;          // 1-based line of the call's callee, line directives honoured
  std::string Function;  // "T" for a message key, "C" for an intent key
};

struct ValidationResult {
  std::int64_t TotalKeys = 0;
  std::int64_t ValidKeys = 0;
  std::vector<KeyUsage> MissingKeys;
  std::int64_t IntentKeys = 0;
  std::int64_t MessageKeys = 0;
};

}  // namespace tolvik
