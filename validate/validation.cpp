#include "validation.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <vector>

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
  // kUsagesPerItem usages at a time on every CPU, each item's counts and missing usages apart,
  // then added up and put end to end in the usages' order. Item i begins at usage i x
  // kUsagesPerItem of the sequence, which may lie inside a run.
  constexpr size_t kUsagesPerItem = 1024;
  const std::vector<UsageSequence::Run>& runs = usages.runs();
  struct Place {
    size_t run;
    size_t offset;
  };
  std::vector<Place> itemStarts;
  size_t runStart = 0;  // the place in the sequence of run r's first usage
  for (size_t r = 0; r < runs.size(); ++r) {
    for (size_t at = itemStarts.size() * kUsagesPerItem; at < runStart + runs[r].size(); at += kUsagesPerItem) {
      itemStarts.push_back(Place{r, at - runStart});
    }
    runStart += runs[r].size();
  }
  const size_t items = itemStarts.size();
  std::vector<ValidationResult> parts(items);
  const std::optional<ItemFailure> failure = runOrdered(items, [&](size_t item) -> Result<void> {
    // Counted apart from the part until the end: the parts lie side by side, and other threads
    // count theirs at the same time.
    std::int64_t intents = 0;
    std::int64_t messages = 0;
    std::int64_t valid = 0;
    std::vector<KeyUsage> missing;
    size_t left = std::min(kUsagesPerItem, usages.size() - item * kUsagesPerItem);
    for (size_t r = itemStarts[item].run, o = itemStarts[item].offset; left > 0; ++r, o = 0) {
      const size_t taken = std::min(left, runs[r].size() - o);
      for (const KeyUsage& u : runs[r].subspan(o, taken)) {
        if (u.Function == "C") {
          ++intents;
        } else {
          ++messages;
        }
        if (isValidUsage(u, validKeys, validIntents)) {
          ++valid;
        } else {
          missing.push_back(u);
        }
      }
      left -= taken;
    }
    ValidationResult& part = parts[item];
    part.IntentKeys = intents;
    part.MessageKeys = messages;
    part.ValidKeys = valid;
    part.MissingKeys = std::move(missing);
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
