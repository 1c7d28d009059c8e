/*
 * Checks the scanner from single calls up to whole package patterns. The tests on calls parse
 * short Go snippets in memory, while those on directories and patterns build a real tree of files
 * and links in a temporary directory and make it the working directory. Usages are reduced to
 * plain rows or strings before comparison, so a failure shows the key, line and function together.
 * Expected orders are exact, except for usages from a directory or package scan, which are sorted
 * first.
 */
#include "source_scan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "golang/ast.h"
#include "golang/parser.h"

namespace tolvik {
namespace {

// A temporary directory that is also the working directory while the test runs, since patterns
// are taken relative to it.
class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tolvik-scan-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so the template has to be a writable
    // array.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // With a null buffer getcwd allocates the result itself, which is why it is copied and then
    // freed.
    char* here = ::getcwd(nullptr, 0);
    ASSERT_NE(here, nullptr);
    saved_ = here;
    std::free(here);
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    // Leaves the temporary directory before it is deleted. EXPECT rather than ASSERT lets the
    // removal run even if this fails.
    EXPECT_EQ(::chdir(saved_.c_str()), 0);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  // Creates `rel` with `content`, and the directories above it.
  void write(const std::string& rel, const std::string& content = "package p\n") {
    // Makes one directory per slash, from the top down: "pkg/a/c/z.go" creates pkg, pkg/a and
    // pkg/a/c. The result of mkdir is ignored because a parent often exists from an earlier call.
    for (size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', slash + 1)) {
      ::mkdir(rel.substr(0, slash).c_str(), 0755);
    }
    std::ofstream(rel, std::ios::binary) << content;
  }
  // The placeholder file makes write create the whole path, and as it is not a .go file the
  // directory still does not count as a Go directory.
  void mkdirs(const std::string& rel) { write(rel + "/.keep", ""); }
  // A relative target is resolved from the directory holding the link, not from the working
  // directory, so "../pkg" at sub/lnk leads to the top-level pkg.
  void link(const std::string& target, const std::string& rel) {
    ASSERT_EQ(::symlink(target.c_str(), rel.c_str()), 0) << rel;
  }

  std::string dir_;
  std::string saved_;
};

using Dirs = std::vector<std::string>;

// Builds one tree that mixes directories the walk skips (dot names, vendor, testdata) with near
// misses that it must enter, such as Vendor, TestData and _examples. It also holds links to
// directories and directories without Go files.
class PatternTest : public TreeTest {
 protected:
  void SetUp() override {
    // The base set-up has to run first, because the writes below use paths relative to the new
    // working directory.
    TreeTest::SetUp();
    write("a.go");
    write(".hidden/h.go");
    write("vendor/v.go");
    write("testdata/t.go");
    write("misc/_examples/e.go");
    write("misc/Vendor/v.go");
    write("misc/TestData/t.go");
    write("misc/vendor/v.go");
    // Gives misc a file that is not Go, so misc is walked through without being listed itself.
    write("misc/notes.txt", "");
    // A test file alone is enough for its directory to be listed, although a scan of that
    // directory would then find no file to parse.
    write("onlytests/x_test.go");
    write("pkg/x.go");
    write("pkg/y.go");
    // pkg/a holds no .go file directly, so only pkg/a/c below it can appear in the results.
    write("pkg/a/vendor/b/z.go");
    write("pkg/a/.git/z.go");
    write("pkg/a/testdata/z.go");
    write("pkg/a/c/z.go");
    write("sub/b.go");
    write("sub/inner/c.go");
    mkdirs("empty/deeper");
    link("../pkg", "sub/lnk");
    // Links to directories are not followed during a walk, so neither this one nor sub/lnk adds
    // results to "./...".
    link("pkg", "link");
    mkdirs("onlylink");
    link("../pkg", "onlylink/ln.go");  // a link is never a directory, so this is a Go file
  }
};

TEST_F(PatternTest, ExpansionTable) {
  // Entries are met in byte order and a directory is listed at its first .go file. In pkg, the
  // subdirectory a sorts before x.go, so pkg/a/c precedes pkg; in sub, b.go sorts before inner, so
  // sub comes first. Capitals sort before the underscore, which puts TestData and Vendor ahead of
  // _examples. pkg holds two Go files and is still listed once.
  const Dirs all = {".", "misc/TestData", "misc/Vendor", "misc/_examples", "onlylink",
                    "onlytests", "pkg/a/c", "pkg", "sub", "sub/inner"};
  // The first four spellings all walk the working directory, so "/..." does not mean the file
  // system root. A skipped name gives nothing even when it is the root of the walk, and so does a
  // root that does not exist. "link/..." is empty because the root is a link, while "link//..."
  // leaves a trailing slash on the root, which makes the system resolve the link. Patterns without
  // the dots come back untouched, even "-h".
  const std::vector<std::pair<std::string, Dirs>> cases = {
      {"./...", all},
      {"...", all},
      {"/...", all},
      {".//...", all},
      {"./pkg/...", {"pkg/a/c", "pkg"}},
      {"pkg/...", {"pkg/a/c", "pkg"}},
      {"pkg...", {"pkg/a/c", "pkg"}},
      {"./sub/...", {"sub", "sub/inner"}},
      {"pkg/a/...", {"pkg/a/c"}},
      {"misc/...", {"misc/TestData", "misc/Vendor", "misc/_examples"}},
      {"onlytests/...", {"onlytests"}},
      {"vendor/...", {}},
      {"testdata/...", {}},
      {".hidden/...", {}},
      {"misc/vendor/...", {}},
      {"pkg/a/testdata/...", {}},
      {"pkg/a/.git/...", {}},
      {"nosuch/...", {}},
      {"empty/...", {}},
      {"link/...", {}},
      {"sub/lnk/...", {}},
      {"link//...", {"link/a/c", "link"}},
      {"./cmd/tool", {"./cmd/tool"}},
      {"./pkg", {"./pkg"}},
      {"-h", {"-h"}},
      {"pkg/", {"pkg/"}},
      {dir_ + "/sub/...", {dir_ + "/sub", dir_ + "/sub/inner"}},
  };
  for (const auto& [pattern, want] : cases) EXPECT_EQ(expandPattern(pattern).value(), want) << pattern;
}

TEST_F(PatternTest, ParentDirectoryRootIsSkippedByItsName) {
  // TearDown returns to an absolute path, so changing directory here does not disturb the
  // clean-up.
  ASSERT_EQ(::chdir("sub"), 0);
  // The name ".." starts with a dot and is skipped like a hidden directory, while "." in the next
  // check is walked.
  EXPECT_EQ(expandPattern("../...").value(), Dirs{});
  EXPECT_EQ(expandPattern("./...").value(), (Dirs{".", "inner"}));
  // Only the last element of the root is judged, so reaching pkg through ".." does no harm.
  EXPECT_EQ(findAllGoDirs("../pkg").value(), (Dirs{"../pkg/a/c", "../pkg"}));
}

TEST_F(PatternTest, FindAllGoDirsTakesTheRootAsGiven) {
  // The root's own name decides whether it is walked, whatever its parents are called.
  EXPECT_EQ(findAllGoDirs("misc/vendor").value(), Dirs{});
  EXPECT_EQ(findAllGoDirs("misc/vendor/").value(), Dirs{});
  // The last element as written is "..", so the root is skipped even though the path leads back to
  // the working directory.
  EXPECT_EQ(findAllGoDirs(".hidden/..").value(), Dirs{});
  // Passing through testdata does not matter when the last element is c, and the reported path has
  // the ".." folded away.
  EXPECT_EQ(findAllGoDirs("pkg/a/testdata/../c").value(), (Dirs{"pkg/a/c"}));
  // A root that is itself a Go file yields the directory that holds it.
  EXPECT_EQ(findAllGoDirs("pkg/x.go").value(), (Dirs{"pkg"}));
  EXPECT_EQ(findAllGoDirs("").value(), Dirs{});
}

// Parses `source` as x.go and returns its usages as (key, line, function) rows; the usages the
// parse's own list of calls gives, and those scanSource records a declaration at a time, must be
// those of a visit of the whole tree.
using Row = std::tuple<std::string, int, std::string>;

// The tree visit supplies the rows returned to the caller, and the other two routes are compared
// with it, so every case in the tables below exercises all three.
std::vector<Row> usagesOf(const std::string& source) {
  Result<golang::ParsedFile> parsed = golang::parseFile("x.go", source);
  if (!parsed) {
    // ASSERT macros return without a value and cannot be used in a function that returns rows,
    // hence the explicit failure and return.
    ADD_FAILURE() << parsed.error().message() << "\n" << source;
    return {};
  }
  const auto rowsOf = [](const std::vector<KeyUsage>& usages) {
    std::vector<Row> rows;
    for (const KeyUsage& u : usages) {
      // The source was parsed as x.go but scanned as dir/x.go, which shows that the recorded path
      // comes from the scan's argument and not from the parse.
      EXPECT_EQ(u.File, "dir/x.go");
      rows.emplace_back(u.Key, u.Line, u.Function);
    }
    return rows;
  };
  std::vector<Row> rows = rowsOf(scanFile(parsed->lines(), "dir/x.go", *parsed->file()));
  EXPECT_EQ(rowsOf(scanFile(*parsed, "dir/x.go")), rows) << source;
  std::vector<KeyUsage> recorded;
  Result<std::string> package = scanSource("dir/x.go", source, recorded);
  // The fallback text turns a failed scan into an ordinary mismatch instead of an exception from
  // reading an absent value.
  EXPECT_EQ(package.value_or("(failed)"), parsed->packageName()) << source;
  EXPECT_EQ(rowsOf(recorded), rows) << source;
  return rows;
}

TEST(ScanFile, CalleeFormsAndArguments) {
  // Each body sits in a function whose first statement is on line 4.
  const std::vector<std::pair<std::string, std::vector<Row>>> cases = {
      {R"(T("a"))", {{"a", 4, "T"}}},
      {R"(_("a"))", {{"a", 4, "T"}}},
      {R"(i18n.T("a"))", {{"a", 4, "T"}}},
      {R"(i18n._("a"))", {{"a", 4, "T"}}},
      {R"(C("a"))", {{"a", 4, "C"}}},
      {R"(i18n.C("a"))", {{"a", 4, "C"}}},
      {R"(I("zarn.save"))", {{"zarn.save", 4, "C"}}},
      {R"(i18n.I("a"))", {{"a", 4, "C"}}},
      {R"(T("a", n))", {{"a", 4, "T"}}},
      {R"(T(`a`); T("a"))", {{"a", 4, "T"}, {"a", 4, "T"}}},
      {R"(T("a\nb\"c"))", {{R"(a\nb\"c)", 4, "T"}}},
      {R"(T("\u00e9\x41"))", {{R"(\u00e9\x41)", 4, "T"}}},
      {"T(`a\\n\nb`)", {{"a\\n\nb", 4, "T"}}},
      {"T(`a\r\nb\r`)", {{"a\nb", 4, "T"}}},
      {"T(\"\xc3\xa9\")", {{"\xc3\xa9", 4, "T"}}},
      // Not translation calls, or no literal key.
      {R"(obj.T("x"))", {}},
      {R"(a.i18n.T("x"))", {}},
      {R"((T)("x"))", {}},
      {R"((i18n).T("x"))", {}},
      {R"(T[int]("x"))", {}},
      {R"(i18n.T[int, string]("x"))", {}},
      {R"(t("x"); Translate("x"); i18n.Tr("x"); I18n.T("x"); i18n.t("x"); i18.T("x"); i18nn.T("x"))", {}},
      {R"(T(key))", {}},
      {R"(T(keys.Save))", {}},
      {R"(T("a" + "b"))", {}},
      {R"(T(("a")))", {}},
      {R"(T(string("a")))", {}},
      {R"(T(""))", {}},
      {"T(``)", {}},
      {R"(T())", {}},
      {R"(T('a'))", {}},
      {R"(T(1))", {}},
      {R"(f()("x"))", {}},
      {R"(func(string) {}("x"))", {}},
      // Nested calls: the outer one first, and only calls with a literal key count.
      {R"(T(C("a")))", {{"a", 4, "C"}}},
      {R"(T("x", T("y")))", {{"x", 4, "T"}, {"y", 4, "T"}}},
      {R"(fmt.Println(i18n.T("a"), C("b")))", {{"a", 4, "T"}, {"b", 4, "C"}}},
      {"go func() {\n\tdefer T(\"a\")\n}()", {{"a", 5, "T"}}},
      {"x := map[string]func() string{\"k\": func() string { return _(\"v\") }}\n_ = x",
       {{"v", 4, "T"}}},
      // The line is where the callee begins.
      {"i18n.\n\tT(\n\t\"a\")", {{"a", 4, "T"}}},
      {"x :=\n\n\tT(\"a\")\n_ = x", {{"a", 6, "T"}}},
      // Line directives renumber the lines; the file stays as parsed.
      {"\n//line other.go:100\nT(\"a\")\nT(\"b\")", {{"a", 100, "T"}, {"b", 101, "T"}}},
      {"/*line other.go:50*/ T(\"a\")\nT(\"b\")", {{"a", 50, "T"}, {"b", 51, "T"}}},
      {"/*line other.go:7:3*/T(\"a\")", {{"a", 7, "T"}}},
      {"\n  //line other.go:100\nT(\"a\")", {{"a", 6, "T"}}},
      {"\n//line nocolon\nT(\"a\")", {{"a", 6, "T"}}},
  };
  for (const auto& [body, want] : cases) {
    const std::string source = "package p\n\nfunc f() {\n" + body + "\n}\n";
    EXPECT_EQ(usagesOf(source), want) << body;
  }
}

TEST(ScanFile, PackageLevelAndSourceOrder) {
  // Calls are wanted wherever an expression may stand: variable groups, a method body, even the
  // array length inside a struct type. len("x") has a literal argument as well, but its callee is
  // not in the table.
  const std::string source =
      "package p\n"
      "\n"
      "var greeting = i18n.T(\"hello\")\n"
      "\n"
      "var (\n"
      "\ta, b = C(\"c1\"), T(\"t1\")\n"
      ")\n"
      "\n"
      "const k = len(\"x\")\n"
      "\n"
      "type S struct{ f [len(T(\"no\"))]int }\n"
      "\n"
      "func (s S) m(x string) string { return _(\"m\") }\n"
      "\n"
      "var _ = I(\"i\")\n";
  EXPECT_EQ(usagesOf(source), (std::vector<Row>{{"hello", 3, "T"},
                                                {"c1", 6, "C"},
                                                {"t1", 6, "T"},
                                                {"no", 11, "T"},
                                                {"m", 13, "T"},
                                                {"i", 15, "C"}}));
}

// A file nested too deeply for the first parse is parsed again from the start: what the first
// attempt recorded goes. A file that fails records nothing.
TEST(ScanSource, ParsedAgainOrFailedLeavesNoStaleUsages) {
  // T("a") stands before the deep expression, so the first attempt has already recorded it when
  // the parser gives up and starts again.
  const std::string deep = "package p\nvar a = T(\"a\")\nvar _ = " + std::string(2000, '(') + "C(\"b\")" +
                           std::string(2000, ')') + "\nvar c = T(\"c\")\n";
  std::vector<KeyUsage> usages;
  ASSERT_EQ(scanSource("x.go", deep, usages).value_or(""), "p");
  std::vector<std::string> keys;
  for (const KeyUsage& u : usages) keys.push_back(u.Function + ":" + u.Key);
  // Each key is expected once; if the restart did not clear the list, T:a would appear twice.
  EXPECT_EQ(keys, (std::vector<std::string>{"T:a", "C:b", "T:c"}));

  // The vector still holds the three usages from above, and the declaration of a parses before the
  // error in b, so both old and partial results have to be gone afterwards.
  Result<std::string> failed = scanSource("x.go", "package p\nvar a = T(\"a\")\nvar b = T(\"b\"\n", usages);
  ASSERT_FALSE(failed.has_value());
  // The text var b = T("b" takes up 13 columns, so the line break is reported at column 14.
  EXPECT_EQ(failed.error().message(), "x.go:3:14: missing ',' before newline in argument list");
  EXPECT_TRUE(usages.empty());
}

TEST(GetFuncName, CalleeTextAsWritten) {
  // Any callee text counts here, translation function or not. An empty result is expected once the
  // callee holds parentheses, type arguments, a call or a second selector.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"T()", "T"},
      {"_()", "_"},
      {"Translate()", "Translate"},
      {"ui.Render()", "ui.Render"},
      {"i18n.T()", "i18n.T"},
      {"a.i18n.T()", ""},
      {"(T)()", ""},
      {"(ui).Render()", ""},
      {"T[K]()", ""},
      {"T[K, V]()", ""},
      {"func() {}()", ""},
      {"f()()", ""},
      {"f().T()", ""},
      {"[]string{}[0]()", ""},
      {"x.(T)()", ""},
  };
  for (const auto& [expr, want] : cases) {
    Result<golang::ParsedFile> parsed = golang::parseFile("x.go", "package p\n\nvar _ = " + expr + "\n");
    ASSERT_TRUE(parsed.has_value()) << expr << ": " << parsed.error().message();
    const golang::CallExpr* call = nullptr;
    golang::forEachNode(*parsed, [&](const golang::Node* n) {
      // Keeps the first call visited, which is the outermost. For f()() that is the call whose
      // callee is another call, so the result is empty; the inner one would have given "f".
      if (call == nullptr) call = golang::as<golang::CallExpr>(n);
    });
    ASSERT_NE(call, nullptr) << expr;
    EXPECT_EQ(getFuncName(*call), want) << expr;
  }
}

TEST(ExtractStringArg, ByIndex) {
  Result<golang::ParsedFile> parsed =
      golang::parseFile("x.go", "package p\n\nvar _ = f(\"a\", `b`, c, \"\")\n");
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
  const golang::CallExpr* call = nullptr;
  golang::forEachNode(*parsed, [&](const golang::Node* n) {
    if (call == nullptr) call = golang::as<golang::CallExpr>(n);
  });
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(extractStringArg(*call, 0), "a");
  EXPECT_EQ(extractStringArg(*call, 1), "b");
  // Three different causes give the same empty result: argument 2 is an identifier, argument 3 is
  // an empty literal, and index 4 lies past the four arguments.
  EXPECT_EQ(extractStringArg(*call, 2), "");
  EXPECT_EQ(extractStringArg(*call, 3), "");
  EXPECT_EQ(extractStringArg(*call, 4), "");
}

// Rows of one directory's usages, sorted, since the order across files is not fixed.
std::vector<std::string> rowsOf(const UsageSequence& usages) {
  std::vector<std::string> rows;
  for (const KeyUsage& u : usages) {
    // A row reads like "pkg/a.go:2 T a": path, line, function, key.
    rows.push_back(u.File + ":" + std::to_string(u.Line) + " " + u.Function + " " + u.Key);
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Selection goes by name alone: the file must end in .go and not in _test.go. Dot and underscore
// names are taken, and build constraints are ignored, so the linux and windows files are both
// scanned. The files that are not Go would fail the scan if they were ever parsed.
TEST_F(TreeTest, ScanDirectorySelectsNonTestGoFiles) {
  write("pkg/a.go", "package p\nvar _ = T(\"a\")\n");
  write("pkg/.gen.go", "package p\nvar _ = T(\"gen\")\n");
  write("pkg/_local.go", "package p\nvar _ = T(\"local\")\n");
  write("pkg/a_test.go", "package p\nvar _ = T(\"test\")\n");
  write("pkg/x_test.go", "this is not Go");
  write("pkg/notes.txt", "this is not Go");
  write("pkg/a.go.orig", "this is not Go");
  write("pkg/sub.go/inner.go", "this is not Go");  // a directory named like a Go file
  write("pkg/linux.go", "//go:build linux\n\npackage p\nvar _ = T(\"linux\")\n");
  write("pkg/x_windows.go", "//go:build ignore\n\npackage p\nvar _ = C(\"windows\")\n");
  write("real/b.go", "package q\n\nvar _ = T(\"linked\")\n");
  // A link to a file is followed, but its usages are recorded under the link's path, not the
  // target's.
  link("../real/b.go", "pkg/linked.go");
  // The other package in the same directory is scanned too.
  write("pkg/other.go", "package other\nvar _ = i18n.T(\"other\")\n");

  for (const std::string& dir : {std::string("pkg"), std::string("./pkg"), dir_ + "/pkg"}) {
    Result<UsageSequence> usages = scanDirectory(dir);
    ASSERT_TRUE(usages.has_value()) << usages.error().message();
    // A leading "./" is dropped from the recorded paths, so "./pkg" and "pkg" give the same rows,
    // while an absolute directory stays absolute.
    const std::string p = dir.starts_with('/') ? dir : std::string("pkg");
    EXPECT_EQ(rowsOf(*usages), (std::vector<std::string>{
                                   p + "/.gen.go:2 T gen",
                                   p + "/_local.go:2 T local",
                                   p + "/a.go:2 T a",
                                   p + "/linked.go:3 T linked",
                                   p + "/linux.go:4 T linux",
                                   p + "/other.go:2 T other",
                                   p + "/x_windows.go:4 C windows",
                               }))
        << dir;
  }
}

TEST_F(TreeTest, ScanDirectoryWithoutGoFilesGivesNothing) {
  // The file is valid Go with a literal key, so only its name can keep it out of the result.
  write("tests/a_test.go", "package p\nvar _ = T(\"a\")\n");
  mkdirs("empty");
  for (const char* dir : {"tests", "empty"}) {
    Result<UsageSequence> usages = scanDirectory(dir);
    // Having nothing to scan is a success with no usages, not an error.
    ASSERT_TRUE(usages.has_value()) << usages.error().message();
    EXPECT_TRUE(usages->empty()) << dir;
  }
}

TEST_F(TreeTest, ScanDirectoryFailsOnTheFirstBadFileInNameOrder) {
  // Each case adds bad entries to a fresh directory "d"; the first in name order decides.
  auto run = [&](const std::function<void()>& setup) -> std::string {
    // Each run starts again from a directory with one good file, so bad entries from an earlier
    // case cannot decide the result.
    std::system("rm -rf d");
    write("d/good.go", "package p\nvar _ = T(\"a\")\n");
    setup();
    Result<UsageSequence> usages = scanDirectory("d");
    return usages ? "no error" : usages.error().message();
  };
  // The link's name makes it a candidate, and the failure appears only when it is opened.
  EXPECT_EQ(run([&] { link("nowhere", "d/dangling.go"); }),
            "open d/dangling.go: no such file or directory");
  // A link to a directory is still taken as a candidate: it opens, and then reading it fails. A
  // real directory with a .go name is passed over instead, as the selection test shows.
  EXPECT_EQ(run([&] { link("../d", "d/dir.go"); }), "read d/dir.go: is a directory");
  // b.go is written first, so creation order would give the wrong file. Only the path is compared,
  // since the parser's message is not the point here.
  EXPECT_EQ(run([&] {
              write("d/b.go", "package p\nfunc {\n");
              write("d/a.go", "package p\nvar x = (\n");
            }).substr(0, 7),
            "d/a.go:");
  // The dot sorts before letters, so .b.go is the first bad file although a.go comes first among
  // ordinary names.
  EXPECT_EQ(run([&] {
              write("d/a.go", "package p\nvar _ = T(\"a\")\n");
              write("d/.b.go", "not go\n");
            }).substr(0, 11),
            "d/.b.go:1:1");
  // A test file is never parsed, and a dangling link that is not a candidate is never looked at.
  EXPECT_EQ(run([&] {
              write("d/a_test.go", "not go\n");
              link("nowhere", "d/z.txt");
            }),
            "no error");

  // A directory that cannot be opened fails the scan, unlike one that is merely empty.
  Result<UsageSequence> missing = scanDirectory("nosuch");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "open nosuch: no such file or directory");
}

TEST_F(TreeTest, ScanPackagesWrapsTheFailingDirectoryAndStops) {
  write("a/x.go", "package a\nvar _ = T(\"a\")\n");
  write("b/x.go", "package b\nvar _ = T(\"b\")\n");
  // Results are not merged across patterns: each of the three reaches directory a, so its usage is
  // expected three times, while b is reached only by the first.
  Result<UsageSequence> twice = scanPackages({"./...", "./a/...", "a"});
  ASSERT_TRUE(twice.has_value()) << twice.error().message();
  EXPECT_EQ(rowsOf(*twice), (std::vector<std::string>{"a/x.go:2 T a", "a/x.go:2 T a", "a/x.go:2 T a",
                                                      "b/x.go:2 T b"}));

  Result<UsageSequence> failed = scanPackages({"./a", "./nosuch", "./b"});
  ASSERT_FALSE(failed.has_value());
  // The prefix quotes the directory as the pattern gave it, with its "./", and the original error
  // stays reachable as the cause.
  EXPECT_EQ(failed.error().message(), "scanning ./nosuch: open ./nosuch: no such file or directory");
  // Checked with ASSERT because the next line reads through the pointer.
  ASSERT_NE(failed.error().cause(), nullptr);
  EXPECT_EQ(failed.error().cause()->message(), "open ./nosuch: no such file or directory");

  // A directory named outright must exist, but a walk from a root that does not exist names no
  // directories, so the scan succeeds with nothing.
  EXPECT_TRUE(scanPackages({"./nosuch/..."}).value().empty());
}

}  // namespace
}  // namespace tolvik
