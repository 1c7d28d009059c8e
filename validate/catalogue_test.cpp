/*
 * Checks that loading locale files yields the right key set or the exact error text, and that the
 * built-in intent names are the expected ones. Expected results come from hand-written tables and
 * from a second route: expectedLoad decodes the text and walks it with extractKeys, while
 * loadValidKeys flattens during the scan. Generated files, some damaged, are compared across the
 * two routes. Tests that load files write them into a temporary directory first, and key sets are
 * sorted before comparison so that set order plays no part.
 */
#include "catalogue.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tolvik {
namespace {

// Copies the keys into strings and puts them in byte order, so expected lists must be written in
// that order too: "a.One" comes before "a.on", which comes before "a.others".
std::vector<std::string> sorted(const KeySet& keys) {
  std::vector<std::string> v;
  for (std::string_view k : keys.keys()) v.emplace_back(k);
  std::sort(v.begin(), v.end());
  return v;
}

// The keys of one file's text, as loadValidKeys flattens a top-level object.
std::vector<std::string> keysOf(const std::string& text) {
  Result<json::Document> doc = json::decode(text);
  EXPECT_TRUE(doc.has_value()) << doc.error().message();
  // EXPECT_TRUE records the failure but lets the function go on, so this return keeps the empty
  // result from being dereferenced.
  if (!doc) return {};
  KeySet keys;
  extractKeys("", doc->root().asObject(), keys);
  return sorted(keys);
}

using Keys = std::vector<std::string>;

// The outcome of loading a catalogue whose only file holds `text`: its keys, sorted, or the error.
struct Loaded {
  Keys keys;
  // Empty means the load succeeded. A file holding null and one holding {} therefore compare
  // equal: no keys, no error.
  std::string error;
  bool operator==(const Loaded&) const = default;
};

// GoogleTest prints a failed comparison through this operator. The brackets keep odd keys visible:
// the empty key shows as [] and a key ending in a dot as [a.].
std::ostream& operator<<(std::ostream& os, const Loaded& l) {
  if (!l.error.empty()) return os << "error: " << l.error;
  os << l.keys.size() << " keys:";
  for (const std::string& k : l.keys) os << " [" << k << "]";
  return os;
}

class OneFileCatalogue {
 public:
  OneFileCatalogue() {
    // mkdtemp overwrites the X's in place, so the template has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/tolvik-catalogue-XXXXXX";
    if (::mkdtemp(tmpl) != nullptr) dir_ = tmpl;
  }
  ~OneFileCatalogue() {
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  Loaded load(const std::string& text) const {
    // The temporary stream is closed at the end of this statement, so the text is on file before
    // loadValidKeys opens it. Truncation drops the previous text, which lets one object serve many
    // loads.
    std::ofstream(dir_ + "/f.json", std::ios::binary | std::ios::trunc) << text;
    Result<KeySet> keys = loadValidKeys(dir_);
    if (!keys) return {{}, keys.error().message()};
    return {sorted(*keys), ""};
  }

 private:
  std::string dir_;
};

// What loading that catalogue must give, worked out from the decoded document.
Loaded expectedLoad(const std::string& text) {
  Result<json::Document> doc = json::decode(text);
  // The prefix repeats the context that loadFile wraps around a scan error; the rest requires
  // json::scan and json::decode to word the same error alike, position included.
  if (!doc) return {{}, "parsing f.json: " + doc.error().message()};
  const json::Value& root = doc->root();
  // A null root counts as a file without keys, while the other non-object roots are errors.
  if (root.isNull()) return {};
  if (!root.isObject()) {
    return {{}, std::string("parsing f.json: top-level value is ") + (root.isArray() ? "an " : "a ") +
                    std::string(json::kindName(root.kind())) + ", not an object or null"};
  }
  KeySet keys;
  extractKeys("", root.asObject(), keys);
  return {sorted(keys), ""};
}

struct Flattening {
  // Becomes part of the test's name, so it has to be unique in the table and made of letters,
  // digits and underscores.
  const char* name;
  std::string text;
  // In the order sorted() gives, since the comparison is between vectors.
  Keys keys;
};

class ExtractKeys : public ::testing::TestWithParam<Flattening> {};

TEST_P(ExtractKeys, Flattens) { EXPECT_EQ(keysOf(GetParam().text), GetParam().keys); }

// Runs the same table through the streaming route. Rows that repeat a name in a contributing
// object, such as "a" given twice, also take loadFile's second pass over the decoded document. The
// temporary catalogue lives until the whole expression ends, so its directory outlasts the load.
TEST_P(ExtractKeys, LoadingTheFileGivesTheSameKeys) {
  EXPECT_EQ(OneFileCatalogue().load(GetParam().text), (Loaded{GetParam().keys, ""}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExtractKeys,
    ::testing::Values(
        Flattening{"nested_namespaces", R"({"a": {"b": "x", "c": {"d": "y"}}})", Keys{"a.b", "a.c.d"}},
        Flattening{"plural_object_is_one_key", R"({"count": {"one": "1 item", "other": "{n} items"}})", Keys{"count"}},
        Flattening{"marker_value_of_any_type", R"({"x": {"other": 5}, "y": {"zero": null}, "z": {"many": [1]}})",
                   Keys{"x", "y", "z"}},
        Flattening{"grammar_object_hides_siblings", R"({"x": {"gender": {"m": "a"}, "y": "z"}})", Keys{"x"}},
        Flattening{"non_string_leaves_add_nothing", R"({"n": 3, "b": true, "z": null, "l": ["s"], "e": {}})", Keys{}},
        Flattening{"top_level_never_plural", R"({"one": "a", "other": "b"})", Keys{"one", "other"}},
        Flattening{"empty_name_adds_no_dot_below", R"({"": {"k": "v"}})", Keys{"k"}},
        Flattening{"empty_name_below_a_name", R"({"a": {"": "v"}})", Keys{"a."}},
        Flattening{"empty_names_all_the_way", R"({"": {"": "v"}, "b": {"": {"": "w"}}})", Keys{"", "b.."}},
        Flattening{"empty_string_leaf_at_top", R"({"": "v"})", Keys{""}},
        Flattening{"dotted_name_same_as_nesting", R"({"a.b": "x", "a": {"b": "y"}})", Keys{"a.b"}},
        Flattening{"later_duplicate_string_replaces_namespace", R"({"a": {"b": "y"}, "a": "x"})", Keys{"a"}},
        Flattening{"later_duplicate_namespace_replaces_string", R"({"a": "x", "a": {"b": "y"}})", Keys{"a.b"}},
        Flattening{"later_duplicate_non_string_removes_key", R"({"a": "x", "a": 1})", Keys{}},
        Flattening{"duplicate_marker_still_present", R"({"p": {"one": "a", "one": 1}})", Keys{"p"}},
        Flattening{"escaped_names_resolved", R"({"a\u002Eb": {"\u006Fne": "x"}, "c": {"\"q\"": "y"}})",
                   Keys{"a.b", "c.\"q\""}},
        Flattening{"invalid_utf8_name_reads_as_replacement", "{\"k\xFF\": \"v\"}", Keys{"k\xEF\xBF\xBD"}},
        Flattening{"markers_compared_exactly", R"({"a": {"One": "x", "others": "y", "on": "z"}})",
                   Keys{"a.One", "a.on", "a.others"}},
        Flattening{"plural_deep_inside", R"({"a": {"b": {"c": {"few": "x"}, "d": "y"}}})", Keys{"a.b.c", "a.b.d"}}),
    [](const ::testing::TestParamInfo<Flattening>& info) { return std::string(info.param.name); });

// The form name comes second and holds an empty object, which shows that neither a member's
// position nor its value matters.
TEST(IsPluralOrGrammarObject, EachOfTheTwelveNamesAloneCounts) {
  for (const char* name : {"one", "other", "zero", "two", "few", "many", "past", "gerund", "gender", "base",
                           "default", "vowel"}) {
    Result<json::Document> doc = json::decode(std::string("{\"k\": 1, \"") + name + "\": {}}");
    ASSERT_TRUE(doc.has_value());
    EXPECT_TRUE(isPluralOrGrammarObject(doc->root().asObject())) << name;
  }
  // The near misses fail at different steps of isFormName: "tw" and "defaults" have 2 and 8 bytes
  // and fall to the length test, while "ONE" and "vowels" pass it and fail the exact comparison.
  for (const char* text : {"{}", R"({"ONE": 1, "Base": 2, "defaults": 3, "vowels": 4, "tw": 5, " one": 6})"}) {
    Result<json::Document> doc = json::decode(text);
    ASSERT_TRUE(doc.has_value());
    EXPECT_FALSE(isPluralOrGrammarObject(doc->root().asObject())) << text;
  }
}

TEST(ExtractKeys, PrefixIsJoinedWithADot) {
  Result<json::Document> doc = json::decode(R"({"a": "x", "b": {"c": "y", "p": {"two": "z"}}})");
  ASSERT_TRUE(doc.has_value());
  // The set starts with a key of its own to show that extractKeys adds to what is there and does
  // not replace it.
  KeySet keys{"already"};
  extractKeys("root", doc->root().asObject(), keys);
  EXPECT_EQ(sorted(keys), (Keys{"already", "root.a", "root.b.c", "root.b.p"}));
}

TEST(ExtractKeys, DeepestNestingTheDecoderAllows) {
  // kMaxDepth objects: the outer file object plus kMaxDepth - 1 namespaces above one string.
  std::string text;
  std::string key;
  // Opens one object fewer than the limit; the line after the loop opens the last. With a limit of
  // 3 the loop runs twice, giving three objects, three closing braces and the key "n.n.n".
  for (size_t i = 0; i + 1 < json::kMaxDepth; ++i) {
    text += "{\"n\":";
    key += key.empty() ? "n" : ".n";
  }
  text += "{\"n\":\"leaf\"" + std::string(json::kMaxDepth, '}');
  key += ".n";
  EXPECT_EQ(keysOf(text), Keys{key});
}

class LocalesDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tolvik-catalogue-XXXXXX";
    // A fatal failure in SetUp keeps the test body from running without a directory.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  void write(const std::string& name, const std::string& content) {
    // Opening for output truncates, so writing a name again replaces its content.
    std::ofstream(dir_ + "/" + name, std::ios::binary) << content;
  }
  // The leading :: is needed because the member function hides the system call of the same name. A
  // failed ASSERT leaves only this helper, not the test that called it.
  void mkdir(const std::string& name) { ASSERT_EQ(::mkdir((dir_ + "/" + name).c_str(), 0755), 0); }
  void symlink(const std::string& target, const std::string& name) {
    ASSERT_EQ(::symlink(target.c_str(), (dir_ + "/" + name).c_str()), 0);
  }
  std::string loadError() {
    Result<KeySet> keys = loadValidKeys(dir_);
    // ASSERT macros need a function returning void, so this uses EXPECT and returns an empty
    // string when the load unexpectedly succeeds.
    EXPECT_FALSE(keys.has_value());
    return keys ? std::string() : keys.error().message();
  }
  std::string dir_;
};

TEST_F(LocalesDir, AllFilesContributeToOneSet) {
  write("en_GB.json", R"({"nav": {"home": "Home", "back": "Back"}, "count": {"one": "1", "other": "n"}})");
  write("fr_FR.json", R"({"nav": {"home": "Accueil", "only_fr": "x"}})");
  write("xx.json", "null");
  Result<KeySet> keys = loadValidKeys(dir_);
  ASSERT_TRUE(keys.has_value()) << keys.error().message();
  EXPECT_EQ(sorted(*keys), (Keys{"count", "nav.back", "nav.home", "nav.only_fr"}));
}

// The skipped files hold text that would fail the load, and the files in subdirectories hold keys
// that would show up in the set, so reading any of them breaks the test. The link is read although
// its target's name lacks the suffix: the entry's own name decides.
TEST_F(LocalesDir, OnlyJsonNamedNonDirectoriesAreRead) {
  write("a.json", R"({"a": "x"})");
  write(".json", R"({"dotjson": "x"})");
  write(".hidden.json", R"({"hidden": "x"})");
  write("en_GB.JSON", "not json");
  write("notes.txt", "not json");
  write("b.json.bak", "not json");
  mkdir("extra.json");
  write("extra.json/inner.json", R"({"inner": "x"})");
  mkdir("sub");
  write("sub/deep.json", R"({"deep": "x"})");
  write("target.txt", R"({"linked": "x"})");
  symlink("target.txt", "link.json");
  Result<KeySet> keys = loadValidKeys(dir_);
  ASSERT_TRUE(keys.has_value()) << keys.error().message();
  EXPECT_EQ(sorted(*keys), (Keys{"a", "dotjson", "hidden", "linked"}));
}

TEST_F(LocalesDir, EmptyDirectoryGivesEmptySet) {
  Result<KeySet> keys = loadValidKeys(dir_);
  ASSERT_TRUE(keys.has_value());
  EXPECT_TRUE(keys->empty());
}

TEST_F(LocalesDir, MissingOrNonDirectoryLocalesDir) {
  Result<KeySet> missing = loadValidKeys(dir_ + "/nope");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "reading locales dir: open " + dir_ + "/nope: no such file or directory");
  ASSERT_NE(missing.error().cause(), nullptr);

  write("file", "{}");
  Result<KeySet> file = loadValidKeys(dir_ + "/file");
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().message(), "reading locales dir: open " + dir_ + "/file: not a directory");
}

// The listing does not report the link as a directory, so it passes the name filter and fails only
// when read. The outer context has the bare file name, the inner error the full path.
TEST_F(LocalesDir, LinkToDirectoryFailsWithTheBareName) {
  write("a.json", R"({"a": "x"})");
  mkdir("real");
  symlink("real", "x.json");
  EXPECT_EQ(loadError(), "reading x.json: read " + dir_ + "/x.json: is a directory");
}

TEST_F(LocalesDir, DanglingLinkFailsWithTheBareName) {
  symlink("nowhere", "x.json");
  EXPECT_EQ(loadError(), "reading x.json: open " + dir_ + "/x.json: no such file or directory");
}

TEST_F(LocalesDir, MalformedFileFailsAndDropsEarlierKeys) {
  write("a.json", R"({"a": "x"})");
  write("b.json", "{\n  \"k\": \"v\",\n}");
  write("c.json", "[");  // never reached: the first failure ends the load
  EXPECT_EQ(loadError(), "parsing b.json: line 3, column 1: invalid character '}' looking for beginning of object key string");
}

TEST_F(LocalesDir, TopLevelMustBeObjectOrNull) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Columns count from 1: in {"n": 1e400} the number follows six characters and so starts at
  // column 7.
  for (const Case& c : {
           Case{"[]", "parsing f.json: top-level value is an array, not an object or null"},
           Case{"\"s\"", "parsing f.json: top-level value is a string, not an object or null"},
           Case{"1", "parsing f.json: top-level value is a number, not an object or null"},
           Case{"true", "parsing f.json: top-level value is a boolean, not an object or null"},
           Case{"", "parsing f.json: line 1, column 1: unexpected end of JSON input"},
           Case{"\xEF\xBB\xBF{}",
                "parsing f.json: line 1, column 1: invalid byte-order mark U+FEFF looking for beginning of value"},
           Case{"{\"n\": 1e400}", "parsing f.json: line 1, column 7: number 1e400 is out of range for a double"},
       }) {
    write("f.json", c.text);
    EXPECT_EQ(loadError(), c.message) << c.text;
  }
}

// Random small locale files, some of them damaged, built from names that exercise the rules (form
// names, repeats, escapes, dots, the empty name, an invalid byte): loading each must give exactly
// the keys, or the error, that the decoded document gives.
class RandomLocale {
 public:
  // The seed fixes the whole sequence of files, so a failing one turns up again at the same step
  // of the next run.
  explicit RandomLocale(std::uint64_t seed) : state_(seed) {}

  std::string next() {
    std::string text;
    const unsigned top = below(10);
    if (top == 0) {
      // One file in ten has an arbitrary value at its root, which reaches the top-level errors and
      // the null case.
      value(text, 2);
    } else {
      object(text, 0);
    }
    if (below(6) == 0) damage(text);
    return text;
  }

 private:
  std::uint64_t bits() {  // splitmix64
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1; n must not be zero.
  unsigned below(unsigned n) { return static_cast<unsigned>(bits() % n); }

  void object(std::string& out, int depth) {
    static constexpr const char* kNames[] = {
        "a", "b", "c", "one", "other", "gender", "vowel", "", "a.b", "\\u006fne", "b\\u0061", "\xFF", "x y", "k1", "k2",
    };
    out += '{';
    // Up to 8 members at the top and up to 5 below, drawn from 15 names, so repeats arise by
    // chance.
    const unsigned members = below(depth == 0 ? 9 : 6);
    for (unsigned i = 0; i < members; ++i) {
      if (i > 0) out += ", ";
      out += '"';
      out += kNames[below(std::size(kNames))];
      out += "\": ";
      value(out, depth + 1);
    }
    out += '}';
  }

  void value(std::string& out, int depth) {
    // 1e999 is too large for a double, so it makes an otherwise well-formed file fail.
    static constexpr const char* kScalars[] = {
        "\"v\"", "\"say \\\"hi\\\"\"", "\"\\ud800\"", "\"\xC3\xA9\"", "1", "-2.5e3", "null", "true", "false", "1e999",
    };
    // Picks 0 to 9 index kScalars, 10 and 11 give an object, 12 and 13 an array. Beyond depth 4
    // only scalars can be drawn, which ends the recursion. The 10s must follow the length of
    // kScalars if it changes.
    const unsigned pick = below(depth > 4 ? 10 : 14);
    if (pick < 10) {
      out += kScalars[pick];
    } else if (pick < 12) {
      object(out, depth);
    } else {
      out += '[';
      const unsigned items = below(3);
      for (unsigned i = 0; i < items; ++i) {
        if (i > 0) out += ',';
        value(out, depth + 1);
      }
      out += ']';
    }
  }

  void damage(std::string& text) {
    static constexpr char kBytes[] = {'{', '}', '[', ']', ',', ':', '"', 'x', '\\', ' '};
    const size_t at = text.empty() ? 0 : below(static_cast<unsigned>(text.size()));
    // Cuts the text off at the chosen place, inserts a byte there or deletes the one there. The
    // result may still be valid JSON; expectedLoad decides that, not this function.
    switch (below(3)) {
      case 0: text.resize(at); break;
      case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), kBytes[below(sizeof kBytes)]); break;
      default:
        if (!text.empty()) text.erase(at, 1);
        break;
    }
  }

  std::uint64_t state_;
};

TEST(LoadValidKeys, RandomFilesGiveWhatTheirDecodedDocumentGives) {
  OneFileCatalogue catalogue;
  RandomLocale locales(17);
  for (int i = 0; i < 3000; ++i) {
    const std::string text = locales.next();
    // Stops at the first mismatch and prints the text that caused it, ready to be copied into the
    // table above.
    ASSERT_EQ(catalogue.load(text), expectedLoad(text)) << text;
  }
}

TEST(LoadValidIntents, FortyThreeNamesInTheFrameworkNamespace) {
  const KeySet intents = loadValidIntents();
  // Equal keys merge in the set, so the count also shows that no intent is listed twice.
  EXPECT_EQ(intents.size(), 43u);
  for (std::string_view name : intents.keys()) EXPECT_EQ(name.substr(0, 5), "zarn.") << name;
  for (const char* name : {"zarn.delete", "zarn.analyse", "zarn.scan", "zarn.continue", "zarn.overwrite"}) {
    EXPECT_TRUE(intents.contains(name)) << name;
  }
  // The bare prefix "zarn." is not an intent, although every name is built from it, and lookups
  // are exact in case, spelling and spaces.
  for (const char* name : {"zarn.analyze", "zarn.cancel", "zarn.edit", "zarn", "zarn.", "ZARN.delete",
                           "zarn.Delete", " zarn.delete", "zarn.delete "}) {
    EXPECT_FALSE(intents.contains(name)) << name;
  }
}

}  // namespace
}  // namespace tolvik
