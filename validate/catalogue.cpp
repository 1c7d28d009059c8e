#include "catalogue.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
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
  walkKeys(key, data, [&out](std::string_view k) { out.emplace(k); });
}

Result<KeySet> loadValidKeys(const std::string& localesDir) {
  Result<std::vector<fs::DirEntry>> entries = fs::listDirectory(localesDir);
  if (!entries) return std::unexpected(Error::wrap("reading locales dir: %w", "", std::move(entries.error())));

  // The keys of all files are gathered first, end to end in large chunks, and the set is built
  // once at the end at its final size: growing a node-based set by rehashing costs more than the
  // decoding does. A chunk is big enough for the allocator to map it on its own, so its memory
  // goes back to the system when it is freed, as soon as its keys are in the set; pages never
  // written cost nothing.
  struct Chunk {
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
    size_t used = 0;
    std::vector<std::uint32_t> ends;
  };
  constexpr size_t kChunkBytes = size_t{32} << 20;
  std::vector<Chunk> chunks;
  size_t count = 0;
  std::string key;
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
    key.clear();
    walkKeys(key, root.asObject(), [&](std::string_view k) {
      if (chunks.empty() || chunks.back().size - chunks.back().used < k.size()) {
        Chunk& chunk = chunks.emplace_back();
        chunk.size = std::max(kChunkBytes, k.size());
        chunk.bytes = std::make_unique_for_overwrite<char[]>(chunk.size);
      }
      Chunk& chunk = chunks.back();
      std::memcpy(chunk.bytes.get() + chunk.used, k.data(), k.size());
      chunk.used += k.size();
      chunk.ends.push_back(static_cast<std::uint32_t>(chunk.used));
      ++count;
    });
  }

  KeySet keys;
  keys.reserve(count);
  for (Chunk& chunk : chunks) {
    const std::string_view bytes(chunk.bytes.get(), chunk.used);
    size_t begin = 0;
    for (const size_t end : chunk.ends) {
      keys.emplace(bytes.substr(begin, end - begin));
      begin = end;
    }
    chunk = Chunk();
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
