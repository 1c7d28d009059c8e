// One locale file of any bytes, loaded as the catalogue loads it (flattened as it is read, without
// building its document) and compared with what its decoded document gives: the same keys, or the
// same error line.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue.h"
#include "json/json.h"

namespace {

using tolvik::KeySet;

std::vector<std::string> sorted(const KeySet& keys) {
  std::vector<std::string> v;
  for (std::string_view k : keys.keys()) v.emplace_back(k);
  std::sort(v.begin(), v.end());
  return v;
}

// The keys, or the error, that loading a catalogue of this one file must give.
struct Outcome {
  std::vector<std::string> keys;
  std::string error;
  bool operator==(const Outcome&) const = default;
};

Outcome fromDocument(const std::string& text) {
  tolvik::Result<tolvik::json::Document> doc = tolvik::json::decode(text);
  if (!doc) return {{}, "parsing f.json: " + doc.error().message()};
  const tolvik::json::Value& root = doc->root();
  if (root.isNull()) return {};
  if (!root.isObject()) {
    return {{}, std::string("parsing f.json: top-level value is ") + (root.isArray() ? "an " : "a ") +
                    std::string(tolvik::json::kindName(root.kind())) + ", not an object or null"};
  }
  KeySet keys;
  tolvik::extractKeys("", root.asObject(), keys);
  return {sorted(keys), ""};
}

const std::string& scratchDir() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/tolvik-catalogue-fuzz-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) std::abort();
    std::string made = tmpl;
    static std::string removed;
    removed = made;
    std::atexit([] {
      ::unlink((removed + "/f.json").c_str());
      ::rmdir(removed.c_str());
    });
    return made;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string& dir = scratchDir();
  {
    std::ofstream out(dir + "/f.json", std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) std::abort();
  }
  tolvik::Result<KeySet> loaded = tolvik::loadValidKeys(dir);
  const Outcome got = loaded ? Outcome{sorted(*loaded), ""} : Outcome{{}, loaded.error().message()};
  const Outcome want = fromDocument(text);
  if (!(got == want)) {
    std::fprintf(stderr, "catalogue load differs from the decoded document:\n  loaded: %zu keys, error '%s'\n"
                 "  document: %zu keys, error '%s'\n", got.keys.size(), got.error.c_str(), want.keys.size(),
                 want.error.c_str());
    std::abort();
  }
  return 0;
}
