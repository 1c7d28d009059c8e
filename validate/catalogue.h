#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "json/json.h"
#include "usage.h"

namespace tolvik {

// Where the catalogue lies under the project root.
inline constexpr std::string_view kLocalesDir = "pkg/i18n/locales";

// The message keys defined by the .json files directly in `localesDir`, flattened.
Result<KeySet> loadValidKeys(const std::string& localesDir);

// Adds the keys of `data` under `prefix` to `out`.
void extractKeys(const std::string& prefix, const json::Object& data, KeySet& out);

// An object with a plural or grammar member ("one", "other", "gender", ...) is a single key.
bool isPluralOrGrammarObject(const json::Object& m);

// The framework's own namespace: every built-in intent begins with it.
inline constexpr std::string_view kIntentPrefix = "zarn.";

// The intent names the translation framework defines itself.
KeySet loadValidIntents();

}  // namespace tolvik
