#include "report.h"

#include <algorithm>
#include <cinttypes>
#include <string_view>

#include "text/quote.h"

namespace tolvik {

namespace {

constexpr std::string_view kIntentPrefix = "zarn.";

bool hasIntentPrefix(const std::string& key) { return key.starts_with(kIntentPrefix); }

bool isValidUsage(const KeyUsage& u, const KeySet& validKeys, const KeySet& validIntents) {
  if (u.Function == "C") {
    // Intents outside the framework's namespace are not ours to check.
    return validIntents.contains(u.Key) || !hasIntentPrefix(u.Key);
  }
  // A built-in intent name may stand as a message key.
  return validKeys.contains(u.Key) || (hasIntentPrefix(u.Key) && validIntents.contains(u.Key));
}

// Byte order with every byte taken as unsigned, whatever the signedness of char.
bool fileBefore(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

}  // namespace

ValidationResult validate(const std::vector<KeyUsage>& usages, const KeySet& validKeys, const KeySet& validIntents) {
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

void printReport(ValidationResult& result, std::FILE* out) {
  std::fputs("i18n Validation Report\n======================\n\n", out);
  std::fprintf(out, "Total keys scanned:  %" PRId64 "\n", result.TotalKeys);
  std::fprintf(out, "  Message keys (T):  %" PRId64 "\n", result.MessageKeys);
  std::fprintf(out, "  Intent keys (C):   %" PRId64 "\n", result.IntentKeys);
  std::fprintf(out, "Valid keys:          %" PRId64 "\n", result.ValidKeys);
  std::fprintf(out, "Missing keys:        %zu\n", result.MissingKeys.size());
  if (result.MissingKeys.empty()) {
    std::fputs("\nAll keys are valid!\n", out);
    return;
  }
  std::fputs("\nMissing Keys:\n-------------\n", out);
  std::stable_sort(result.MissingKeys.begin(), result.MissingKeys.end(), [](const KeyUsage& a, const KeyUsage& b) {
    if (a.File != b.File) return fileBefore(a.File, b.File);
    return a.Line < b.Line;
  });
  std::string line;
  for (const KeyUsage& u : result.MissingKeys) {
    line.assign("  ");
    line += u.File;
    line += ':';
    line += std::to_string(u.Line);
    line += ": ";
    line += u.Function;
    line += '(';
    line += text::quote(u.Key);
    line += ")\n";
    std::fwrite(line.data(), 1, line.size(), out);
  }
  std::fputs("\nAdd these keys to pkg/i18n/locales/en_GB.json or use constants from pkg/i18n/keys.go\n", out);
}

}  // namespace tolvik
