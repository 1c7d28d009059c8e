#include "catalogue.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "base/path.h"
#include "base/work_pool.h"
#include "fs/fs.h"

namespace tolvik {

namespace {

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The plural categories of the CLDR plural rules, then the grammar forms.
constexpr std::array<std::string_view, 12> kFormNames = {
    "one", "other", "zero", "two", "few", "many", "past", "gerund", "gender", "base", "default", "vowel",
};

bool isFormName(std::string_view name) {
  // Every form name is 3 to 7 bytes long: most member names are rejected on length alone.
  if (name.size() < 3 || name.size() > 7) return false;
  for (std::string_view form : kFormNames) {
    if (name == form) return true;
  }
  return false;
}

}  // namespace

bool isPluralOrGrammarObject(const json::Object& m) {
  for (const json::Member& member : m) {
    if (isFormName(member.name)) return true;
  }
  return false;
}

namespace {

// Hands every key of `data` under the prefix already in `key` to `add`. Nesting can be thousands
// of levels deep, so the walk keeps its own stack; `key` holds the full key of the member being
// looked at, and each level remembers the length of its prefix.
template <typename Add>
void walkKeys(std::string& key, const json::Object& data, Add&& add) {
  struct Level {
    const json::Member* next;
    const json::Member* end;
    size_t prefixSize;
  };
  std::vector<Level> levels;
  levels.push_back({data.begin(), data.end(), key.size()});
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.end) {
      levels.pop_back();
      continue;
    }
    const json::Member& member = *level.next++;
    key.resize(level.prefixSize);
    if (!key.empty()) key += '.';
    key += member.name;
    if (member.value.isString()) {
      add(std::string_view(key));
    } else if (member.value.isObject()) {
      const json::Object inner = member.value.asObject();
      if (isPluralOrGrammarObject(inner)) {
        add(std::string_view(key));
      } else {
        levels.push_back({inner.begin(), inner.end(), key.size()});
      }
    }
  }
}

}  // namespace

void extractKeys(const std::string& prefix, const json::Object& data, KeySet& out) {
  std::string key = prefix;
  walkKeys(key, data, [&out](std::string_view k) { out.insert(k); });
}

namespace {

// One locale file: read, decoded and flattened into `out`, the decoded document freed before it
// returns. Running out of memory fails the file like its other failures, under the step's context.
Result<void> loadFile(const std::string& localesDir, const std::string& name, KeyBlock& out) {
  Result<std::string> text = std::unexpected(Error("out of memory"));
  try {
    text = fs::readFile(path::join(localesDir, name));
  } catch (const std::bad_alloc&) {
  }
  if (!text) return std::unexpected(Error::wrap("reading %s: %w", name, std::move(text.error())));
  try {
    Result<json::Document> doc = json::decode(std::move(*text));
    if (!doc) return std::unexpected(Error::wrap("parsing %s: %w", name, std::move(doc.error())));
    const json::Value& root = doc->root();
    if (root.isNull()) return {};
    if (!root.isObject()) {
      std::string what = "top-level value is ";
      what += root.isArray() ? "an " : "a ";
      what += json::kindName(root.kind());
      what += ", not an object or null";
      return std::unexpected(Error::wrap("parsing %s: %w", name, Error(std::move(what))));
    }
    std::string key;
    walkKeys(key, root.asObject(), [&out](std::string_view k) { out.add(k); });
    out.partition();
    return {};
  } catch (const std::bad_alloc&) {
    out = KeyBlock();
    return std::unexpected(Error::wrap("parsing %s: %w", name, Error("out of memory")));
  }
}

}  // namespace

Result<KeySet> loadValidKeys(const std::string& localesDir) {
  Result<std::vector<fs::DirEntry>> entries = fs::listDirectory(localesDir);
  if (!entries) return std::unexpected(Error::wrap("reading locales dir: %w", "", std::move(entries.error())));
  std::vector<std::string> names;
  for (fs::DirEntry& entry : *entries) {
    if (!entry.isDir && endsWith(entry.name, ".json")) names.push_back(std::move(entry.name));
  }

  // The files are decoded concurrently, each into a block of its own with its keys hashed; the
  // first failure in name order is the load's, whichever thread meets it first.
  std::vector<KeyBlock> blocks(names.size());
  std::optional<ItemFailure> failure = runOrdered(
      names.size(), [&](size_t i) { return loadFile(localesDir, names[i], blocks[i]); });
  if (failure) return std::unexpected(std::move(failure->error));

  return KeySet::fromBlocks(std::move(blocks));
}

KeySet loadValidIntents() {
  // Each under kIntentPrefix.
  static constexpr std::array<std::string_view, 43> kIntents = {
      "delete", "remove", "discard", "reset", "overwrite", "create", "add", "clone", "copy", "save",
      "update", "rename", "move", "commit", "push", "pull", "merge", "rebase", "install", "download",
      "upload", "publish", "deploy", "start", "stop", "restart", "run", "build", "test", "continue",
      "proceed", "confirm", "sync", "boot", "format", "analyse", "link", "unlink", "fetch", "generate",
      "validate", "check", "scan",
  };
  KeySet intents;
  std::string name(kIntentPrefix);
  for (std::string_view intent : kIntents) {
    name.resize(kIntentPrefix.size());
    name += intent;
    intents.insert(name);
  }
  return intents;
}

}  // namespace tolvik
