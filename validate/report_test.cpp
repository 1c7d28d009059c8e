/*
 * Checks which usages validation reports as missing, how it counts them, and the exact text and
 * order of the report. The validation tests build usages in memory and compare the missing ones in
 * input order, since sorting happens later, in printReport(). The report tests fill a result by
 * hand and print it through a real descriptor into a memory file, which is read back whole. Counts
 * in those results are printed as given, except that the number of missing keys comes from the
 * list itself.
 */
#include "report.h"
#include "validation.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>


namespace tolvik {
namespace {

// Takes its strings by value and moves them on, so literals and built strings both serve. Key and
// file are both strings: swapping them would still compile.
KeyUsage usage(std::string key, std::string file, int line, std::string function) {
  return KeyUsage{std::move(key), std::move(file), line, std::move(function)};
}

// The result is not const because printing sorts its missing keys in place, which the last test
// looks at afterwards.
std::string render(ValidationResult& r) {
  const int fd = ::memfd_create("report", 0);
  EXPECT_GE(fd, 0);
  fs::Output out(fd, "report");
  printReport(r, out);
  // Must come before the size is read: finish() is what tells that everything was written to the
  // descriptor.
  EXPECT_TRUE(out.finish().has_value());
  // Seeking to the end gives the length and leaves the file position there, so the bytes are then
  // read with pread() from an explicit offset 0.
  std::string s(static_cast<size_t>(::lseek(fd, 0, SEEK_END)), '\0');
  EXPECT_EQ(::pread(fd, s.data(), s.size(), 0), static_cast<ssize_t>(s.size()));
  ::close(fd);
  return s;
}

const KeySet kIntents = {"zarn.delete", "zarn.save", "zarn.analyse"};

TEST(Validate, ClassificationTable) {
  // The second key lies in the intents' namespace but is a catalogue entry, so a T usage of it is
  // valid while its prefix "zarn.frobnicate" stays missing.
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
  // Every usage gets the same file and line, so just the key and the function can decide a case.
  for (const auto& c : cases) usages.push_back(usage(c.key, "a.go", 1, c.function));
  ValidationResult r = validate(usages, catalogue, kIntents);
  EXPECT_EQ(r.TotalKeys, static_cast<int64_t>(std::size(cases)));
  EXPECT_EQ(r.IntentKeys, 6);
  EXPECT_EQ(r.MessageKeys, 8);
  std::vector<std::string> missing;
  // The function is part of the compared text because one key can fare differently under each:
  // "zarn" passes as C and is missing as T.
  for (const auto& m : r.MissingKeys) missing.push_back(m.Function + ":" + m.Key);
  std::vector<std::string> want;
  for (const auto& c : cases)
    if (!c.valid) want.push_back(std::string(c.function) + ":" + c.key);
  EXPECT_EQ(missing, want);  // input order kept
  EXPECT_EQ(r.ValidKeys + static_cast<int64_t>(r.MissingKeys.size()), r.TotalKeys);
}

TEST(Validate, CountsOccurrencesNotDistinctKeys) {
  // Five equal usages of one unknown key must give five missing entries, not one.
  std::vector<KeyUsage> usages(5, usage("x", "a.go", 3, "T"));
  ValidationResult r = validate(usages, {}, kIntents);
  EXPECT_EQ(r.TotalKeys, 5);
  EXPECT_EQ(r.MissingKeys.size(), 5u);
  ValidationResult empty = validate({}, {}, kIntents);
  // No count can be negative, so a sum of zero means that each is zero.
  EXPECT_EQ(empty.TotalKeys + empty.ValidKeys + empty.IntentKeys + empty.MessageKeys, 0);
  EXPECT_TRUE(empty.MissingKeys.empty());
}

TEST(Validate, RunsOfAnySizeGiveTheCountsAndOrderOfTheirUsagesEndToEnd) {
  // Runs shorter and longer than the items the usages are checked in, so that items begin and end
  // inside runs and span several; empty runs count for nothing.
  const KeySet catalogue = {"k0", "k3", "k6"};
  // The runs are held by a shared pointer because the sequence is given views of them together
  // with their owner.
  auto runs = std::make_shared<std::vector<std::vector<KeyUsage>>>();
  size_t n = 0;
  for (size_t size : {1, 1500, 0, 3, 1024, 1, 2047, 5, 0}) {
    std::vector<KeyUsage>& run = runs->emplace_back();
    for (size_t i = 0; i < size; ++i, ++n) {
      // n goes on counting across runs, so each file name identifies one usage of the whole
      // sequence. Keys repeat every 7 and functions every 5, so every pairing turns up within 35
      // usages: n = 1 is k1 as T and missing, n = 3 is k3 as T and valid, n = 5 is k5 as C and
      // valid.
      run.push_back(usage("k" + std::to_string(n % 7), "f" + std::to_string(n), 1, n % 5 == 0 ? "C" : "T"));
    }
  }
  // Taken once the runs are complete, since a push_back that reallocates would leave an earlier
  // view dangling.
  std::vector<UsageSequence::Run> spans(runs->begin(), runs->end());
  const UsageSequence usages(spans, runs);
  ASSERT_EQ(usages.size(), n);

  // The expected files are gathered by a plain loop in input order, so the comparison catches a
  // missing key that is lost, repeated or out of place.
  std::vector<std::string> want;
  int64_t intents = 0;
  for (const std::vector<KeyUsage>& run : *runs) {
    for (const KeyUsage& u : run) {
      intents += u.Function == "C" ? 1 : 0;
      // No key here is under the intent prefix, so every intent usage is valid.
      if (u.Function == "T" && !catalogue.contains(u.Key)) want.push_back(u.File);
    }
  }
  ValidationResult r = validate(usages, catalogue, kIntents);
  std::vector<std::string> missing;
  for (const KeyUsage& u : r.MissingKeys) missing.push_back(u.File);
  EXPECT_EQ(missing, want);
  EXPECT_EQ(r.TotalKeys, static_cast<int64_t>(n));
  EXPECT_EQ(r.IntentKeys, intents);
  EXPECT_EQ(r.MessageKeys, static_cast<int64_t>(n) - intents);
  EXPECT_EQ(r.ValidKeys, static_cast<int64_t>(n - want.size()));

  // Walks the sequence itself, which must step over the empty run in the middle and stop properly
  // at the empty one at the end. The sizes add up to 4581, so the last file is f4580.
  std::vector<std::string> walked;
  for (const KeyUsage& u : usages) walked.push_back(u.File);
  ASSERT_EQ(walked.size(), n);
  EXPECT_EQ(walked.front(), "f0");
  EXPECT_EQ(walked.back(), "f" + std::to_string(n - 1));
}

TEST(Report, AllValid) {
  ValidationResult r;
  // With no missing keys the report ends after the closing sentence, without the list or the
  // advice.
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
  // The key made of the four bytes a, backslash, quote, b is printed with both middle bytes
  // escaped, while its file name goes out as raw bytes.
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

TEST(Report, ManyFilesAndLinesInAnyOrderComeOutAsAStableSortPutsThem) {
  // Usages of a few files on a few lines, shuffled, some of equal file and line: the report lists
  // them as a stable sort by file bytes, then line, does (here an insertion sort).
  std::mt19937 random(7);
  for (size_t count : {2, 17, 300}) {
    std::vector<KeyUsage> usages;
    // There are 6 files and 4 lines, so at most 24 distinct places: 300 usages are bound to
    // collide. The key carries the input index, which makes a swapped tie visible.
    for (size_t i = 0; i < count; ++i) {
      usages.push_back(usage("k" + std::to_string(i), "f" + std::to_string(random() % 6) + ".go",
                             static_cast<int>(random() % 4) + 1, "T"));
    }
    std::vector<KeyUsage> sorted = usages;
    for (size_t i = 1; i < sorted.size(); ++i) {
      for (size_t j = i; j > 0; --j) {
        const KeyUsage& a = sorted[j - 1];
        const KeyUsage& b = sorted[j];
        // Stopping at an equal line as well keeps ties in input order, which is what makes this
        // sort stable.
        if (a.File < b.File || (a.File == b.File && a.Line <= b.Line)) break;
        std::swap(sorted[j - 1], sorted[j]);
      }
    }
    std::string want;
    // Quotes are put round the key by hand, which is enough because these keys hold just letters
    // and digits.
    for (const KeyUsage& u : sorted) want += "  " + u.File + ":" + std::to_string(u.Line) + ": T(\"" + u.Key + "\")\n";
    ValidationResult r;
    r.MissingKeys = usages;
    const std::string report = render(r);
    // Skips the 13 dashes and their newline. The list then runs up to the blank line before the
    // advice, so the last entry keeps its own newline.
    const size_t from = report.find("-------------\n") + 14;
    EXPECT_EQ(report.substr(from, report.find("\nAdd these") - from), want) << count;
    ASSERT_EQ(r.MissingKeys.size(), sorted.size());
    // The vector itself must be in the printed order too, each usage having been moved to its
    // place without being lost or doubled.
    for (size_t i = 0; i < sorted.size(); ++i) EXPECT_EQ(r.MissingKeys[i].Key, sorted[i].Key) << count << " " << i;
  }
}

}  // namespace
}  // namespace tolvik
