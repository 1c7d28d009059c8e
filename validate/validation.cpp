#include "validation.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <optional>
#include <string>

#include "base/work_pool.h"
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
  // Runs of usages about kUsagesPerItem long at a time on every CPU, each item's counts and missing
  // usages apart, then added up and put end to end in the usages' order.
  constexpr size_t kUsagesPerItem = 1024;
  const std::vector<UsageSequence::Run>& runs = usages.runs();
  std::vector<size_t> itemStarts;  // the first run of each item, and at the end the number of runs
  size_t sinceStart = kUsagesPerItem;
  for (size_t r = 0; r < runs.size(); ++r) {
    if (sinceStart >= kUsagesPerItem) {
      itemStarts.push_back(r);
      sinceStart = 0;
    }
    sinceStart += runs[r].size();
  }
  itemStarts.push_back(runs.size());
  const size_t items = itemStarts.size() - 1;
  std::vector<ValidationResult> parts(items);
  const std::optional<ItemFailure> failure = runOrdered(items, [&](size_t item) -> Result<void> {
    ValidationResult& part = parts[item];
    for (size_t r = itemStarts[item]; r < itemStarts[item + 1]; ++r) {
      for (const KeyUsage& u : runs[r]) {
        if (u.Function == "C") {
          ++part.IntentKeys;
        } else {
          ++part.MessageKeys;
        }
        if (isValidUsage(u, validKeys, validIntents)) {
          ++part.ValidKeys;
        } else {
          part.MissingKeys.push_back(u);
        }
      }
    }
    return {};
  });
  if (failure) throw std::bad_alloc();  // the only way a part can fail

  ValidationResult result;
  result.TotalKeys = static_cast<std::int64_t>(usages.size());
  size_t missing = 0;
  for (const ValidationResult& part : parts) missing += part.MissingKeys.size();
  result.MissingKeys.reserve(missing);
  for (ValidationResult& part : parts) {
    result.IntentKeys += part.IntentKeys;
    result.MessageKeys += part.MessageKeys;
    result.ValidKeys += part.ValidKeys;
    result.MissingKeys.insert(result.MissingKeys.end(), std::make_move_iterator(part.MissingKeys.begin()),
                              std::make_move_iterator(part.MissingKeys.end()));
  }
  return result;
}

}  // namespace tolvik
