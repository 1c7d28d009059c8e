#include "validation.h"

#include <cstdint>
#include <string>

#include "catalogue.h"

namespace tolvik {

namespace {

bool hasIntentPrefix(const std::string& key) { return key.starts_with(kIntentPrefix); }

bool isValidUsage(const KeyUsage& u, const KeySet& validKeys, const KeySet& validIntents) {
  if (u.Function == "C") {
    // Intents outside the framework's namespace are not ours to check.
    return validIntents.contains(u.Key) || !hasIntentPrefix(u.Key);
  }
  // A built-in intent name may stand as a message key.
  return validKeys.contains(u.Key) || (hasIntentPrefix(u.Key) && validIntents.contains(u.Key));
}

}  // namespace

ValidationResult validate(const UsageSequence& usages, const KeySet& validKeys, const KeySet& validIntents) {
  ValidationResult result;
  result.TotalKeys = static_cast<std::int64_t>(usages.size());
  for (const KeyUsage& u : usages) {
    if (u.Function == "C") {
      ++result.IntentKeys;
    } else {
      ++result.MessageKeys;
    }
    if (isValidUsage(u, validKeys, validIntents)) {
      ++result.ValidKeys;
    } else {
      result.MissingKeys.push_back(u);
    }
  }
  return result;
}

}  // namespace tolvik
