// End-to-end behaviour of the command line, the project root search, the stages' error lines and
// the report on a small project.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "e2e_support.h"

namespace tolvik::e2e {
namespace {

// Compared byte for byte with standard error, so the line break at the end counts too.
constexpr const char* kUsage = "Usage: tolvik <packages...>\nExample: tolvik ./...\n";

// Builds the part that every report starts with, ending after the missing count. The five numbers
// are printed as given and nothing is summed here, so a caller must keep message + intent and
// valid + missing both equal to total: header(3, 2, 1, 1, 2) has 2 + 1 = 3 and 1 + 2 = 3.
std::string header(int total, int message, int intent, int valid, int missing) {
  return "i18n Validation Report\n======================\n\n"
         "Total keys scanned:  " + std::to_string(total) + "\n"
         "  Message keys (T):  " + std::to_string(message) + "\n"
         "  Intent keys (C):   " + std::to_string(intent) + "\n"
         "Valid keys:          " + std::to_string(valid) + "\n"
         "Missing keys:        " + std::to_string(missing) + "\n";
}

// Starts with a line break, which leaves a blank line after the counts from header().
const std::string kAllValid = "\nAll keys are valid!\n";
const std::string kHint = "\nAdd these keys to pkg/i18n/locales/en_GB.json or use constants from pkg/i18n/keys.go\n";

TEST(CommandLine, NoPatternPrintsUsage) {
  TempTree t;
  t.project();
  // The tree holds a complete project, so the missing pattern is the only thing that can bring
  // status 2 here.
  RunResult r = runTolvik(t.root(), {});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, kUsage);
}

TEST(CommandLine, ProjectInWorkingDirectory) {
  TempTree t;
  t.project();
  t.write("a.go", "package a\n\nfunc f() { _ = T(\"nav.home\"); _ = T(\"nav.hoem\"); _ = C(\"zarn.frobnicate\") }\n");
  RunResult r = runTolvik(t.root(), {"./..."});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, header(3, 2, 1, 1, 2) +
                       "\nMissing Keys:\n-------------\n"
                       "  a.go:3: T(\"nav.hoem\")\n"
                       "  a.go:3: C(\"zarn.frobnicate\")\n" +
                       kHint);
}

TEST(CommandLine, RootInAncestorWhilePatternsStayRelativeToWorkingDirectory) {
  TempTree t;
  t.project();
  t.write("top.go", "package top\n\nvar _ = T(\"top.missing\")\n");  // outside the scanned tree
  t.write("cmd/app/run.go", "package app\n\nvar _ = T(\"nav.home\")\n");
  // The run starts in cmd, which has no go.mod, so the root is found one level up while ./...
  // covers only cmd. Were patterns taken relative to the root, top.missing would be scanned as
  // well, making the total 2 and the status 1.
  RunResult r = runTolvik(t.path("cmd"), {"./..."});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, header(1, 1, 0, 1, 0) + kAllValid);
}

TEST(CommandLine, DirectoryNamedGoModMarksTheRoot) {
  TempTree t;
  // Finding the name is enough; it need not be a regular file. The run from sub then loads the
  // catalogue beside this directory.
  t.mkdir("go.mod");
  t.write("pkg/i18n/locales/en.json", "{}");
  t.mkdir("sub");
  RunResult r = runTolvik(t.path("sub"), {"./..."});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, header(0, 0, 0, 0, 0) + kAllValid);
}

TEST(CommandLine, LinkedGoModCountsOnlyWhenItLeadsSomewhere) {
  TempTree t;
  t.write("proj/pkg/i18n/locales/en.json", "{}");
  t.symlink("nowhere", "proj/go.mod");
  RunResult dangling = runTolvik(t.path("proj"), {"./..."});
  // Either no go.mod up to the root, or one in an ancestor of the temporary directory.
  if (dangling.status == 2 && dangling.err.starts_with("Error finding project root: ")) {
    EXPECT_EQ(dangling.err, "Error finding project root: could not find go.mod in any parent directory\n");
  }
  t.write("real.mod", "module x\n");
  // The dangling link has to go first, because a symlink cannot be created over an existing name.
  // The new target is relative to the link's own directory, so ../real.mod leads from proj to the
  // file at the top of the tree.
  ASSERT_EQ(::unlink(t.path("proj/go.mod").c_str()), 0);
  t.symlink("../real.mod", "proj/go.mod");
  RunResult linked = runTolvik(t.path("proj"), {"./..."});
  EXPECT_EQ(linked.err, "");
  EXPECT_EQ(linked.status, 0);
}

// Looks in dir itself, then in each parent up to and including "/". The path must be absolute,
// since each round cuts at the last slash: /tmp/x, /tmp, /. stat follows links, so a dangling
// go.mod counts as absent.
bool ancestorHasGoMod(std::string dir) {
  for (;;) {
    struct stat st {};
    if (::stat((dir + "/go.mod").c_str(), &st) == 0) return true;
    if (dir == "/" || dir.empty()) return false;
    size_t slash = dir.rfind('/');
    // A slash at position 0 means the parent is the root; cutting there would give an empty string
    // instead of "/".
    dir = slash == 0 ? "/" : dir.substr(0, slash);
  }
}

TEST(CommandLine, NoGoModAnywhere) {
  TempTree t;
  t.mkdir("deep/er");
  // Where temporary directories live depends on the machine, so a go.mod above them skips the test
  // rather than failing it.
  if (ancestorHasGoMod(t.root())) GTEST_SKIP() << "a go.mod lies above " << t.root();
  RunResult r = runTolvik(t.path("deep/er"), {"./..."});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error finding project root: could not find go.mod in any parent directory\n");
}

TEST(CommandLine, PwdNamingTheDirectoryThroughALinkIsSearchedUpwardAlongTheLink) {
  // real/ has no go.mod above it; the link lives in a project, so only the linked path finds one.
  TempTree t;
  t.mkdir("real/work");
  t.project();
  t.symlink(t.path("real/work"), "proj/link");
  t.write("proj/go.mod", "module x\n");
  t.write("proj/pkg/i18n/locales/en.json", R"({"a": "b"})");
  t.write("real/work/w.go", "package w\n\nvar _ = T(\"a\")\n");
  // Searching upward from proj/link reaches proj, whose catalogue defines "a", so the key is
  // valid.
  RunResult viaLink = runTolvik(t.path("real/work"), {"."}, t.path("proj/link"));
  EXPECT_EQ(viaLink.err, "");
  EXPECT_EQ(viaLink.out, header(1, 1, 0, 1, 0) + kAllValid);
  // A PWD naming some other directory is ignored: the root comes from getcwd, which is the
  // temporary tree itself, whose catalogue lacks "a".
  RunResult stale = runTolvik(t.path("real/work"), {"."}, t.path("proj"));
  // The status tells which root was used: 0 would mean the catalogue in proj, 1 means the one
  // without "a". The relative and the unset PWD below are judged the same way.
  EXPECT_EQ(stale.status, 1);
  RunResult relative = runTolvik(t.path("real/work"), {"."}, std::string("proj/link"));
  EXPECT_EQ(relative.status, 1);
  RunResult none = runTolvik(t.path("real/work"), {"."}, std::nullopt, /*unsetPwd=*/true);
  EXPECT_EQ(none.status, 1);
}

TEST(CommandLine, DeletedWorkingDirectory) {
  TempTree t;
  t.project();
  t.mkdir("gone");
  const std::string gone = t.path("gone");
  // The shell enters the directory, removes it and then becomes the tool through exec, so rc
  // carries the tool's own status. The redirections use absolute paths because the working
  // directory no longer exists.
  const std::string cmd = "cd '" + gone + "' && rmdir '" + gone + "' && exec " + shellCommand() + " ./... 2>'" +
                          t.path("err") + "' >'" + t.path("out") + "'";
  int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 2);
  std::ifstream err(t.path("err")), out(t.path("out"));
  std::string errText((std::istreambuf_iterator<char>(err)), {}), outText((std::istreambuf_iterator<char>(out)), {});
  EXPECT_TRUE(errText.starts_with("Error finding project root: ")) << errText;
  // The first line break is also the last character, so there is exactly one line. On empty text
  // npos equals size() - 1 and this would hold too; the prefix check above is what rules that out.
  EXPECT_EQ(errText.find('\n'), errText.size() - 1) << errText;
  EXPECT_EQ(outText, "");
}

TEST(CommandLine, MissingLocaleDirectory) {
  TempTree t;
  // With go.mod present the root search succeeds, so the run gets as far as the catalogue and
  // fails there.
  t.write("go.mod", "module x\n");
  RunResult r = runTolvik(t.root(), {"./..."});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error loading locale files: reading locales dir: open " + t.path("pkg/i18n/locales") +
                       ": no such file or directory\n");
}

TEST(CommandLine, ArgumentsAreAlwaysPatterns) {
  TempTree t;
  t.project();
  RunResult r = runTolvik(t.root(), {"-h"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error scanning packages: scanning -h: open -h: no such file or directory\n");

  // Odd bytes in a pattern travel into the message unchanged.
  RunResult odd = runTolvik(t.root(), {"a\nb\xff"});
  EXPECT_EQ(odd.status, 2);
  EXPECT_EQ(odd.err, "Error scanning packages: scanning a\nb\xff: open a\nb\xff: no such file or directory\n");
}

TEST(CommandLine, PatternsWithoutGoSourceGiveAnEmptyValidReport) {
  TempTree t;
  t.project();
  t.mkdir("empty");
  // A missing directory under /... matches nothing and is no error, unlike a plain pattern such as
  // -h in the test above.
  RunResult r = runTolvik(t.root(), {"./empty", "./empty/...", "./nosuch/..."});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, header(0, 0, 0, 0, 0) + kAllValid);
}

TEST(CommandLine, BrokenPipeEndsTheRunBySignal) {
  TempTree t;
  t.project();
  std::string src = "package a\n\nvar _ = []string{\n";
  // Each missing key takes a report line of at least 29 bytes, over 580,000 bytes in all. That is
  // far more than a Linux pipe holds by default (65,536 bytes), so the tool is still writing when
  // head exits.
  for (int i = 0; i < 20000; ++i) src += "\tT(\"missing.key." + std::to_string(i) + "\"),\n";
  src += "}\n";
  t.write("a.go", src);
  // A pipeline returns the status of its last command, here head, so the tool's own status is
  // saved to a file inside the braces.
  const std::string cmd = "cd '" + t.root() + "' && { " + shellCommand() + " ./... 2>'" + t.path("err") +
                          "'; echo $? > '" + t.path("rc") + "'; } | head -c 10 >/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream rc(t.path("rc"));
  int status = -1;
  rc >> status;
  // A shell reports death by signal n as 128 + n; SIGPIPE is 13 on Linux, giving 141.
  EXPECT_EQ(status, 128 + SIGPIPE);
}

}  // namespace
}  // namespace tolvik::e2e

namespace tolvik::e2e {
namespace {

// The catalogue stage: each locale fixture, the key used, and the expected outcome.
TEST(Catalogue, LocaleFilesTable) {
  // For a failing case err holds only the start of the message; the parser's detail after it is
  // left open. An empty err also selects which checks run below, so a case with a missing key has
  // status 1 and an empty err.
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // entry name -> content
    std::string source;                                      // body of a.go after the package clause
    int status;
    std::string err;  // expected standard error ("" for a report)
  } cases[] = {
      {"plural object is one key",
       {{"en.json", R"({"count": {"one": "1", "other": "n"}})"}},
       "var _ = T(\"count\")\n",
       0,
       ""},
      {"plural member is no key",
       {{"en.json", R"({"count": {"one": "1", "other": "n"}})"}},
       "var _ = T(\"count.one\")\n",
       1,
       ""},
      {"key only in a second file",
       {{"a.json", R"({"x": "1"})"}, {"b.json", R"({"y": "2"})"}},
       "var _ = T(\"x\") + T(\"y\")\n",
       0,
       ""},
      {"later duplicate wins",
       {{"en.json", R"({"a": "x", "a": {"b": "y"}})"}},
       "var _ = T(\"a.b\")\n",
       0,
       ""},
      {"earlier duplicate is gone",
       {{"en.json", R"({"a": "x", "a": {"b": "y"}})"}},
       "var _ = T(\"a\")\n",
       1,
       ""},
      {"top-level null contributes nothing",
       {{"en.json", "null"}, {"f.json", R"({"k": "v"})"}},
       "var _ = T(\"k\")\n",
       0,
       ""},
      {"malformed file after a valid one",
       {{"a.json", R"({"k": "v"})"}, {"b.json", "{\n  \"k\": \"v\",\n}\n"}},
       "var _ = T(\"k\")\n",
       2,
       "Error loading locale files: parsing b.json: "},
      {"top-level array",
       {{"f.json", R"(["k"])"}},
       "",
       2,
       "Error loading locale files: parsing f.json: "},
      {"empty file", {{"e.json", ""}}, "", 2, "Error loading locale files: parsing e.json: "},
      {"byte-order mark", {{"e.json", "\xef\xbb\xbf{}"}}, "", 2, "Error loading locale files: parsing e.json: "},
      {"other names are not locale files",
       {{"en_GB.JSON", "not json"}, {"notes.txt", "x"}, {"en.json", R"({"k": "v"})"}},
       "var _ = T(\"k\")\n",
       0,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tree for each case keeps one case's locale files out of the next.
    TempTree t;
    t.write("go.mod", "module x\n");
    t.mkdir("pkg/i18n/locales");
    for (const auto& [name, content] : c.files) t.write("pkg/i18n/locales/" + name, content);
    t.write("a.go", "package a\n\n" + c.source);
    RunResult r = runTolvik(t.root(), {"."});
    EXPECT_EQ(r.status, c.status);
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(r.out.starts_with("i18n Validation Report\n")) << r.out;
    } else {
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
      // Holds even for input that spans several lines, such as the malformed b.json.
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    }
  }
}

TEST(Catalogue, UnreadableEntriesNameTheBareEntry) {
  TempTree t;
  t.write("go.mod", "module x\n");
  // It has the .json suffix, yet the errors expected below name x.json only.
  t.mkdir("pkg/i18n/locales/extra.json");  // a directory: skipped
  t.symlink("nowhere", "pkg/i18n/locales/x.json");
  RunResult dangling = runTolvik(t.root(), {"."});
  EXPECT_EQ(dangling.status, 2);
  EXPECT_EQ(dangling.err, "Error loading locale files: reading x.json: open " +
                              t.path("pkg/i18n/locales/x.json") + ": no such file or directory\n");

  ASSERT_EQ(::unlink(t.path("pkg/i18n/locales/x.json").c_str()), 0);
  // The target is relative to the locales directory. Unlike the dangling link, this one can be
  // opened, so the expected message says "read" where the earlier one says "open".
  t.symlink("extra.json", "pkg/i18n/locales/x.json");  // a link to a directory is read, and fails
  RunResult toDir = runTolvik(t.root(), {"."});
  EXPECT_EQ(toDir.status, 2);
  EXPECT_EQ(toDir.err, "Error loading locale files: reading x.json: read " + t.path("pkg/i18n/locales/x.json") +
                           ": is a directory\n");
}

}  // namespace
}  // namespace tolvik::e2e
