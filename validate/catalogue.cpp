#include "catalogue.h"

#include <algorithm>
#include <array>
#include <bit>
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

// Names mostly differ in length, or else in their last byte.
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a.empty() || (a.back() == b.back() && std::memcmp(a.data(), b.data(), a.size()) == 0));
}

// Flattens a locale file into a key block as the reader goes, without building the document:
// exactly the keys walkKeys would find in the decoded object, as long as no object that
// contributes keys repeats a member name. Such an object (rare: the later member would have to
// replace the earlier one's keys) is only noticed, and the file is then flattened from its
// decoded document instead.
class Flattener final : public json::Handler {
 public:
  // `text` is the text being scanned: names that are views into it need no copy.
  Flattener(std::string_view text, KeyBlock& out) : json::Handler(false), text_(text), out_(out) {}

  // The kind of the file's top-level value, once the scan has succeeded.
  json::Kind rootKind() const { return rootKind_; }
  bool repeatedName() const { return repeatedName_; }

  void openObject() override {
    if (ignored_ > 0) {
      ++ignored_;
      return;
    }
    if (levels_.empty()) {
      if (started_) return;  // only the top level is an object of keys
      started_ = true;
      rootKind_ = json::Kind::Object;
      levels_.push_back({0, 0, 0, KeyHash(), true, false, false});
      return;
    }
    const Level& parent = levels_.back();
    const bool hidden = parent.plural || parent.hidden;
    const std::string_view prefix = key();
    levels_.push_back({prefix.size(), out_.size(), names_.size(), hidden ? parent.hash : parent.hash.over(prefix),
                       false, hidden, false});
  }

  void name(std::string_view name) override {
    if (ignored_ > 0) return;
    Level& level = levels_.back();
    if (level.hidden || level.plural) return;
    if (!level.top && isFormName(name)) {
      // The object is one key: whatever its members gave so far goes, and nothing below it counts.
      level.plural = true;
      out_.truncate(level.firstKey);
      return;
    }
    // A name that needed decoding is only lent for the call; the others lie in the text.
    const bool inText = name.data() >= text_.data() && name.data() <= text_.data() + text_.size();
    names_.push_back(inText ? name : keep(name));
    setKey(level.prefixSize, name);
  }

  void value(const json::Value& v) override {
    if (ignored_ > 0) return;
    if (levels_.empty()) {
      if (!started_) rootKind_ = v.kind();
      started_ = true;
      return;
    }
    const Level& level = levels_.back();
    if (v.isString() && !level.hidden && !level.plural) addKey(level.hash);
  }

  void closeObject() override {
    if (ignored_ > 0) {
      --ignored_;
      return;
    }
    if (levels_.empty()) return;
    const Level level = levels_.back();
    levels_.pop_back();
    if (level.hidden) return;
    if (level.plural) {
      keySize_ = level.prefixSize;
      addKey(level.hash);
    } else if (repeats(level.firstName)) {
      repeatedName_ = true;
    }
    names_.resize(level.firstName);
  }

  void openArray() override {
    if (levels_.empty() && !started_) {
      started_ = true;
      rootKind_ = json::Kind::Array;
    }
    ++ignored_;  // nothing in an array is looked into
  }

  void closeArray() override { --ignored_; }

 private:
  struct Level {
    size_t prefixSize;  // the length of the object's full key, the start of key()
    size_t firstKey;    // the block's key count when the object opened
    size_t firstName;   // where its member names begin in names_
    KeyHash hash;       // the hash over the whole words of the object's full key
    bool top;           // the file's own object, which is never a plural or grammar object
    bool hidden;        // inside a plural or grammar object: contributes nothing
    bool plural;        // a plural or grammar object: contributes its own key only
  };

  // The full key of the member being looked at, or of the object just closed.
  std::string_view key() const { return std::string_view(keyBuffer_.data(), keySize_); }
  // The key becomes the first `prefixSize` bytes of the current one, a dot unless that is empty,
  // and `name`.
  void setKey(size_t prefixSize, std::string_view name) {
    const size_t size = prefixSize + (prefixSize == 0 ? 0 : 1) + name.size();
    if (size > keyBuffer_.size()) keyBuffer_.resize(std::max(size, keyBuffer_.size() * 2));
    char* at = keyBuffer_.data() + prefixSize;
    if (prefixSize != 0) *at++ = '.';
    if (!name.empty()) std::memcpy(at, name.data(), name.size());
    keySize_ = size;
  }
  void addKey(const KeyHash& prefixHash) { out_.add(key(), prefixHash.finish(key())); }

  std::string_view keep(std::string_view name) {
    kept_.push_back(std::make_unique<std::string>(name));
    return *kept_.back();
  }

  // Whether a member name from `first` on in names_ (one object's) appears twice.
  bool repeats(size_t first) {
    const std::string_view* names = names_.data() + first;
    const size_t n = names_.size() - first;
    if (n <= 8) {
      for (size_t j = 1; j < n; ++j) {
        for (size_t i = 0; i < j; ++i) {
          if (sameName(names[i], names[j])) return true;
        }
      }
      return false;
    }
    constexpr std::uint32_t kEmpty = ~std::uint32_t{0};
    const size_t mask = std::bit_ceil(n * 2) - 1;
    slots_.assign(mask + 1, kEmpty);
    for (size_t j = 0; j < n; ++j) {
      size_t h = static_cast<size_t>(json::memberNameHash(names[j])) & mask;
      for (; slots_[h] != kEmpty; h = (h + 1) & mask) {
        if (sameName(names[slots_[h]], names[j])) return true;
      }
      slots_[h] = static_cast<std::uint32_t>(j);
    }
    return false;
  }

  std::string_view text_;
  KeyBlock& out_;
  std::vector<char> keyBuffer_ = std::vector<char>(256);
  size_t keySize_ = 0;
  std::vector<Level> levels_;
  std::vector<std::string_view> names_;  // the member names of the open objects that contribute
  std::vector<std::unique_ptr<std::string>> kept_;
  std::vector<std::uint32_t> slots_;  // repeats()'s table
  size_t ignored_ = 0;  // how deep inside arrays the scan is
  bool started_ = false;
  bool repeatedName_ = false;
  json::Kind rootKind_ = json::Kind::Null;
};

Error topLevelError(const std::string& name, json::Kind kind) {
  std::string what = "top-level value is ";
  what += kind == json::Kind::Array ? "an " : "a ";
  what += json::kindName(kind);
  what += ", not an object or null";
  return Error::wrap("parsing %s: %w", name, Error(std::move(what)));
}

// One locale file: read, decoded and flattened into `out`, the text freed before it returns.
// Running out of memory fails the file like its other failures, under the step's context.
Result<void> loadFile(const std::string& localesDir, const std::string& name, KeyBlock& out) {
  Result<std::string> text = std::unexpected(Error::outOfMemory());
  try {
    text = fs::readFile(path::join(localesDir, name));
  } catch (const std::bad_alloc&) {
  }
  if (!text) return std::unexpected(Error::wrap("reading %s: %w", name, std::move(text.error())));
  try {
    bool repeatedName = false;
    {
      // The keys take about as many bytes as the text, and a key comes with every few dozen bytes:
      // room for them up front saves copying as they grow, and room never written costs nothing.
      out.bytes.reserve(text->size());
      out.entries.reserve(text->size() / 32);
      Flattener flattener(*text, out);
      Result<void> scanned = json::scan(*text, flattener);
      if (!scanned) {
        out = KeyBlock();
        return std::unexpected(Error::wrap("parsing %s: %w", name, std::move(scanned.error())));
      }
      const json::Kind root = flattener.rootKind();
      if (root != json::Kind::Object && root != json::Kind::Null) {
        out = KeyBlock();
        return std::unexpected(topLevelError(name, root));
      }
      repeatedName = flattener.repeatedName();
    }
    if (repeatedName) {
      // The later of two same-named members replaces the earlier: the decoded object says which
      // members remain.
      out = KeyBlock();
      Result<json::Document> doc = json::decode(std::move(*text));
      if (!doc) return std::unexpected(Error::wrap("parsing %s: %w", name, std::move(doc.error())));
      std::string key;
      walkKeys(key, doc->root().asObject(), [&out](std::string_view k) { out.add(k); });
    }
    out.partition();
    return {};
  } catch (const std::bad_alloc&) {
    out = KeyBlock();
    return std::unexpected(Error::wrap("parsing %s: %w", name, Error::outOfMemory()));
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

  // The files are decoded on every CPU, each into a block of its own with its keys hashed; the
  // first failure in name order is the load's, whichever thread meets it first. Then the blocks
  // become one set.
  std::vector<KeyBlock> blocks(names.size());
  std::optional<ItemFailure> failure = runOrdered(
      names.size(), [&](size_t i) { return loadFile(localesDir, names[i], blocks[i]); },
      [&](size_t i) { blocks[i] = KeyBlock(); });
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
