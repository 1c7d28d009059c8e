#include "catalogue.h"

#include <array>
#include <string_view>
#include <vector>

#include "base/path.h"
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

void extractKeys(const std::string& prefix, const json::Object& data, KeySet& out) {
  // Nesting can be thousands of levels deep, so the walk keeps its own stack. `key` holds the
  // full key of the member being looked at; each level remembers the length of its prefix.
  struct Level {
    const json::Member* next;
    const json::Member* end;
    size_t prefixSize;
  };
  std::string key = prefix;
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
      out.insert(key);
    } else if (member.value.isObject()) {
      const json::Object inner = member.value.asObject();
      if (isPluralOrGrammarObject(inner)) {
        out.insert(key);
      } else {
        levels.push_back({inner.begin(), inner.end(), key.size()});
      }
    }
  }
}

Result<KeySet> loadValidKeys(const std::string& localesDir) {
  KeySet keys;
  Result<std::vector<fs::DirEntry>> entries = fs::listDirectory(localesDir);
  if (!entries) return std::unexpected(Error::wrap("reading locales dir: %w", "", std::move(entries.error())));
  for (const fs::DirEntry& entry : *entries) {
    if (entry.isDir || !endsWith(entry.name, ".json")) continue;
    Result<std::string> text = fs::readFile(path::join(localesDir, entry.name));
    if (!text) return std::unexpected(Error::wrap("reading %s: %w", entry.name, std::move(text.error())));
    Result<json::Document> doc = json::decode(std::move(*text));
    if (!doc) return std::unexpected(Error::wrap("parsing %s: %w", entry.name, std::move(doc.error())));
    const json::Value& root = doc->root();
    if (root.isNull()) continue;
    if (!root.isObject()) {
      std::string what = "top-level value is ";
      what += root.isArray() ? "an " : "a ";
      what += json::kindName(root.kind());
      what += ", not an object or null";
      return std::unexpected(Error::wrap("parsing %s: %w", entry.name, Error(std::move(what))));
    }
    extractKeys("", root.asObject(), keys);
  }
  return keys;
}

KeySet loadValidIntents() {
  static constexpr std::array<std::string_view, 43> kIntents = {
      "zarn.delete",  "zarn.remove",   "zarn.discard",  "zarn.reset",    "zarn.overwrite", "zarn.create",
      "zarn.add",     "zarn.clone",    "zarn.copy",     "zarn.save",     "zarn.update",    "zarn.rename",
      "zarn.move",    "zarn.commit",   "zarn.push",     "zarn.pull",     "zarn.merge",     "zarn.rebase",
      "zarn.install", "zarn.download", "zarn.upload",   "zarn.publish",  "zarn.deploy",    "zarn.start",
      "zarn.stop",    "zarn.restart",  "zarn.run",      "zarn.build",    "zarn.test",      "zarn.continue",
      "zarn.proceed", "zarn.confirm",  "zarn.sync",     "zarn.boot",     "zarn.format",    "zarn.analyse",
      "zarn.link",    "zarn.unlink",   "zarn.fetch",    "zarn.generate", "zarn.validate",  "zarn.check",
      "zarn.scan",
  };
  KeySet intents;
  intents.reserve(kIntents.size());
  for (std::string_view name : kIntents) intents.emplace(name);
  return intents;
}

}  // namespace tolvik
