#include "report.h"
#include "validation.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>


namespace tolvik {
namespace {

KeyUsage usage(std::string key, std::string file, int line, std::string function) {
  return KeyUsage{std::move(key), std::move(file), line, std::move(function)};
}

std::string render(ValidationResult& r) {
  const int fd = ::memfd_create("report", 0);
  EXPECT_GE(fd, 0);
  fs::Output out(fd, "report");
  printReport(r, out);
  EXPECT_TRUE(out.finish().has_value());
  std::string s(static_cast<size_t>(::lseek(fd, 0, SEEK_END)), '\0');
  EXPECT_EQ(::pread(fd, s.data(), s.size(), 0), static_cast<ssize_t>(s.size()));
  ::close(fd);
  return s;
}

const KeySet kIntents = {"zarn.delete", "zarn.save", "zarn.analyse"};

TEST(Validate, ClassificationTable) {
  const KeySet catalogue = {"nav.home", "zarn.frobnicate.msg"};
  const struct {
    const char* key;
    const char* function;
    bool valid;
  } cases[] = {
      {"zarn.delete", "C", true},      // a built-in intent
      {"zarn.frobnicate", "C", false},  // in the namespace but not built in
      {"shop.checkout", "C", true},     // outside the namespace: not examined
      {"nav.home", "C", true},          // never looked up in the catalogue
      {"zarn", "C", true},              // four bytes: no prefix
      {"zarn.", "C", false},
      {"nav.home", "T", true},
      {"nav.hoem", "T", false},
      {"zarn.delete", "T", true},       // an intent name stands as a message key
      {"zarn.frobnicate", "T", false},
      {"zarn.frobnicate.msg", "T", true},
      {"zarn", "T", false},
      {"Nav.home", "T", false},         // exact bytes
      {" nav.home", "T", false},
  };
  std::vector<KeyUsage> usages;
  for (const auto& c : cases) usages.push_back(usage(c.key, "a.go", 1, c.function));
  ValidationResult r = validate(usages, catalogue, kIntents);
  EXPECT_EQ(r.TotalKeys, static_cast<int64_t>(std::size(cases)));
  EXPECT_EQ(r.IntentKeys, 6);
  EXPECT_EQ(r.MessageKeys, 8);
  std::vector<std::string> missing;
  for (const auto& m : r.MissingKeys) missing.push_back(m.Function + ":" + m.Key);
  std::vector<std::string> want;
  for (const auto& c : cases)
    if (!c.valid) want.push_back(std::string(c.function) + ":" + c.key);
  EXPECT_EQ(missing, want);  // input order kept
  EXPECT_EQ(r.ValidKeys + static_cast<int64_t>(r.MissingKeys.size()), r.TotalKeys);
}

TEST(Validate, CountsOccurrencesNotDistinctKeys) {
  std::vector<KeyUsage> usages(5, usage("x", "a.go", 3, "T"));
  ValidationResult r = validate(usages, {}, kIntents);
  EXPECT_EQ(r.TotalKeys, 5);
  EXPECT_EQ(r.MissingKeys.size(), 5u);
  ValidationResult empty = validate({}, {}, kIntents);
  EXPECT_EQ(empty.TotalKeys + empty.ValidKeys + empty.IntentKeys + empty.MessageKeys, 0);
  EXPECT_TRUE(empty.MissingKeys.empty());
}

TEST(Report, AllValid) {
  ValidationResult r;
  r.TotalKeys = r.ValidKeys = r.MessageKeys = 2;
  EXPECT_EQ(render(r),
            "i18n Validation Report\n"
            "======================\n"
            "\n"
            "Total keys scanned:  2\n"
            "  Message keys (T):  2\n"
            "  Intent keys (C):   0\n"
            "Valid keys:          2\n"
            "Missing keys:        0\n"
            "\n"
            "All keys are valid!\n");
}

TEST(Report, MissingKeysSortedByFileBytesThenLineWithQuotedKeys) {
  ValidationResult r;
  r.MissingKeys = {
      usage("b", "b/x.go", 3, "T"),
      usage("y9", "a/y.go", 9, "T"),
      usage("y2", "a/y.go", 2, "C"),
      usage("p1", "pkg/a/b.go", 1, "T"),
      usage("p2", "pkg/a.go", 1, "T"),
      usage("ten", "a/y.go", 10, "T"),
      usage("a\\\"b", "\xc3\xa9.go", 1, "T"),  // a non-ASCII name sorts after ASCII ones
      usage("first", "a/y.go", 9, "T"),        // same file and line: input order kept
  };
  r.TotalKeys = 9;
  r.MessageKeys = 7;
  r.IntentKeys = 2;
  r.ValidKeys = 1;
  EXPECT_EQ(render(r),
            "i18n Validation Report\n"
            "======================\n"
            "\n"
            "Total keys scanned:  9\n"
            "  Message keys (T):  7\n"
            "  Intent keys (C):   2\n"
            "Valid keys:          1\n"
            "Missing keys:        8\n"
            "\n"
            "Missing Keys:\n"
            "-------------\n"
            "  a/y.go:2: C(\"y2\")\n"
            "  a/y.go:9: T(\"y9\")\n"
            "  a/y.go:9: T(\"first\")\n"
            "  a/y.go:10: T(\"ten\")\n"
            "  b/x.go:3: T(\"b\")\n"
            "  pkg/a.go:1: T(\"p2\")\n"
            "  pkg/a/b.go:1: T(\"p1\")\n"
            "  \xc3\xa9.go:1: T(\"a\\\\\\\"b\")\n"
            "\n"
            "Add these keys to pkg/i18n/locales/en_GB.json or use constants from pkg/i18n/keys.go\n");
}

}  // namespace
}  // namespace tolvik
