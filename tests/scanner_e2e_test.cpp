// End-to-end behaviour of the source scan: which directories the patterns reach, which calls count
// as translation calls, and how a scan failure ends the run.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"

namespace tolvik::e2e {
namespace {

// The whole report for the given counters and missing lines (each without its two leading blanks).
std::string report(int total, int message, int intent, int valid, const std::vector<std::string>& missing) {
  // Literals with no plus between them, such as the line end after one count and the label of the
  // next, join into one before any addition, so a plus is needed only around the std::to_string
  // calls. The missing count comes from the list and cannot disagree with the lines printed below
  // it; the other four are printed as given. In a consistent report the total is both message plus
  // intent and valid plus missing: for forms.go, 18 = 13 + 5 = 2 + 16.
  std::string out = "i18n Validation Report\n======================\n\n"
                    "Total keys scanned:  " + std::to_string(total) + "\n"
                    "  Message keys (T):  " + std::to_string(message) + "\n"
                    "  Intent keys (C):   " + std::to_string(intent) + "\n"
                    "Valid keys:          " + std::to_string(valid) + "\n"
                    "Missing keys:        " + std::to_string(missing.size()) + "\n";
  // With nothing missing the report ends here, without the list and the closing advice; a scan
  // that met no key at all ends the same way.
  if (missing.empty()) return out + "\nAll keys are valid!\n";
  out += "\nMissing Keys:\n-------------\n";
  // Lines are written in the order given and repeats are kept, so a caller lists them exactly as
  // the program should print them, a usage counted twice appearing twice.
  for (const std::string& line : missing) out += "  " + line + "\n";
  return out + "\nAdd these keys to pkg/i18n/locales/en_GB.json or use constants from pkg/i18n/keys.go\n";
}

// What a run prints when its patterns reach no counted call: five zeros and the line that all keys
// are valid. Cases about skipped directories and files compare with this, so one key leaking from
// such a place changes the counts and fails them.
const std::string kEmpty = report(0, 0, 0, 0, {});

// One run of the program: the tree to lay down, where and with which arguments to start, and the
// exact results expected. The tables below fill it by position, so a field added or moved in the
// middle shifts every initialiser.
struct Case {
  std::string name;
  std::vector<std::pair<std::string, std::string>> files;  // path -> content
  std::vector<std::pair<std::string, std::string>> links;  // path -> target
  // File paths in the output are relative to this directory: started in pkg, the run reports
  // pkg/ui/menu.go as ui/menu.go.
  std::string cwd;                                          // relative to the project root
  std::vector<std::string> args;
  // 0 when no key is missing, 1 when the report lists missing keys, 2 when the scan fails.
  int status;
  // Empty in the cases with status 2: keys found before the failure are not reported.
  std::string out;
  // Empty in the cases with status 0 or 1, so any stray message on standard error fails them.
  std::string err;
};

// The checks are EXPECT and not ASSERT, so a mismatch in one case still lets its other checks and
// the remaining cases run.
void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // The cases share the same three checks, so a failure's source line does not tell them apart;
    // the trace adds the case's name.
    SCOPED_TRACE(c.name);
    // Made anew for each case, so that no case can meet the files or links of the one before.
    TempTree t;
    // The project is laid down before the case's own files, so that a case can bring its own
    // pkg/i18n/locales/en_GB.json, as the one about escaped keys does.
    t.project();
    for (const auto& [path, content] : c.files) t.write(path, content);
    // The pair holds the link's path first, while symlink takes the target first. A relative
    // target is resolved from the link's own directory, so pkg/l/l.go needs ../../real/src.txt to
    // reach real/src.txt; a target may also be absent, as in the dangling link case.
    for (const auto& [path, target] : c.links) t.symlink(target, path);
    RunResult r = runTolvik(t.path(c.cwd), c.args);
    // Standard error is compared first, so that when a run fails unexpectedly its message is shown
    // ahead of the mismatched report.
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, c.status);
  }
}

// A small tree with one missing key per reachable directory, and some that must never be reached.
const std::vector<std::pair<std::string, std::string>> kTree = {
    {"main.go", "package main\n\nvar _ = T(\"main.key\")\n"},
    {"pkg/ui/menu.go", "package ui\n\nvar _ = T(\"ui.key\")\n"},
    {"pkg/ui/menu_test.go", "package ui\n\nvar _ = T(\"test.key\")\n"},
    {"pkg/ui/deep/d.go", "package deep\n\n\nvar _ = T(\"deep.key\")\n"},
    {"pkg/only/only_test.go", "package only\n\nvar _ = T(\"only.test\")\n"},
    {"vendor/v/v.go", "package v\n\nvar _ = T(\"vendor.key\")\n"},
    {"pkg/ui/testdata/t.go", "package t\n\nvar _ = T(\"testdata.key\")\n"},
    {".hidden/h.go", "package h\n\nvar _ = T(\"hidden.key\")\n"},
    {"_examples/e.go", "package e\n\nvar _ = T(\"examples.key\")\n"},
};

// A recursive pattern whose base is absent, or is itself a vendor, testdata or dot directory,
// quietly gives nothing, while a plain pattern for an absent directory ends the run with status 2,
// whatever the patterns around it would find.
TEST(ScannerE2E, Patterns) {
  // The pattern is repeated as it was typed, with its leading ./, both as the directory scanned
  // and as the path that could not be opened.
  const std::string missingDir = "Error scanning packages: scanning ./nosuch: open ./nosuch: no such file or directory\n";
  // Four of the nine files in kTree count; the underscore directory is among them, unlike the dot,
  // vendor and testdata ones. The order is by bytes of the path: an underscore sorts before m, and
  // deep/d.go before menu.go.
  const std::vector<std::string> all = {"_examples/e.go:3: T(\"examples.key\")", "main.go:3: T(\"main.key\")",
                                        "pkg/ui/deep/d.go:4: T(\"deep.key\")", "pkg/ui/menu.go:3: T(\"ui.key\")"};
  // Patterns are not merged: ./pkg/... finds 2 usages and ./... finds 4, so together they total 6,
  // with the two under pkg listed twice side by side. Spelling does not matter to the report
  // either, ./pkg/ui and pkg/ui both giving pkg/ui/menu.go. A link is not followed during the walk
  // or as the base of lnk/..., which also keeps pkg/back, a link to its parent, from looping; with
  // a second slash, or as a plain pattern, the linked directory is read and its files appear under
  // lnk.
  runCases({
      {"whole tree", kTree, {}, "", {"./..."}, 1, report(4, 4, 0, 0, all), ""},
      {"bare dots", kTree, {}, "", {"..."}, 1, report(4, 4, 0, 0, all), ""},
      {"overlapping patterns double the usages",
       kTree,
       {},
       "",
       {"./pkg/...", "./..."},
       1,
       report(6, 6, 0, 0,
              {"_examples/e.go:3: T(\"examples.key\")", "main.go:3: T(\"main.key\")",
               "pkg/ui/deep/d.go:4: T(\"deep.key\")", "pkg/ui/deep/d.go:4: T(\"deep.key\")",
               "pkg/ui/menu.go:3: T(\"ui.key\")", "pkg/ui/menu.go:3: T(\"ui.key\")"}),
       ""},
      {"the same plain pattern twice", kTree, {}, "", {"./pkg/ui", "pkg/ui"}, 1,
       report(2, 2, 0, 0, {"pkg/ui/menu.go:3: T(\"ui.key\")", "pkg/ui/menu.go:3: T(\"ui.key\")"}), ""},
      {"plain pattern is one directory", kTree, {}, "", {"./pkg/ui"}, 1,
       report(1, 1, 0, 0, {"pkg/ui/menu.go:3: T(\"ui.key\")"}), ""},
      {"missing absolute recursive base", {{"a/x.go", "package a\nvar _ = T(\"abs\")\n"}}, {}, "a", {"/nonexistent-tolvik-dir/..."}, 0,
       kEmpty, ""},
      {"from a subdirectory", kTree, {}, "pkg", {"./..."}, 1,
       report(2, 2, 0, 0, {"ui/deep/d.go:4: T(\"deep.key\")", "ui/menu.go:3: T(\"ui.key\")"}), ""},
      {"vendor root", kTree, {}, "", {"vendor/..."}, 0, kEmpty, ""},
      {"testdata root", kTree, {}, "", {"pkg/ui/testdata/..."}, 0, kEmpty, ""},
      {"dot-directory root", kTree, {}, "", {".hidden/..."}, 0, kEmpty, ""},
      {"parent root", kTree, {}, "pkg", {"../..."}, 0, kEmpty, ""},
      {"directory with only test files", kTree, {}, "", {"./pkg/only/...", "./pkg/only"}, 0, kEmpty, ""},
      {"missing recursive base", kTree, {}, "", {"./nosuch/...", "./pkg/ui"}, 1,
       report(1, 1, 0, 0, {"pkg/ui/menu.go:3: T(\"ui.key\")"}), ""},
      {"missing plain directory", kTree, {}, "", {"./nosuch"}, 2, "", missingDir},
      {"missing plain directory stops the scan", kTree, {}, "", {"./pkg/ui", "./nosuch", "./..."}, 2, "", missingDir},
      {"dash argument is a pattern", kTree, {}, "", {"-h"}, 2, "",
       "Error scanning packages: scanning -h: open -h: no such file or directory\n"},
      {"linked directory is not followed",
       kTree,
       {{"lnk", "pkg/ui"}, {"pkg/back", ".."}},
       "",
       {"./...", "lnk/..."},
       1,
       report(4, 4, 0, 0, all),
       ""},
      {"linked root with a trailing slash is followed",
       kTree,
       {{"lnk", "pkg/ui"}},
       "",
       {"lnk//..."},
       1,
       report(2, 2, 0, 0, {"lnk/deep/d.go:4: T(\"deep.key\")", "lnk/menu.go:3: T(\"ui.key\")"}),
       ""},
      {"linked directory as a plain pattern", kTree, {{"lnk", "pkg/ui"}}, "", {"lnk"}, 1,
       report(1, 1, 0, 0, {"lnk/menu.go:3: T(\"ui.key\")"}), ""},
  });
}

// Every line of forms.go is numbered in the comment at its end, so the expected lines can be read
// off the source.
const std::string kForms =
    "package forms\n"                                                  // 1
    "\n"                                                               // 2
    "import \"example.com/app/pkg/i18n\"\n"                            // 3
    "\n"                                                               // 4
    "var title = i18n.T(\"form.title\")\n"                             // 5
    "\n"                                                               // 6
    "func render(obj thing, key string, n int) {\n"                    // 7
    "\tT(\"plain\")\n"                                                 // 8
    "\t_(\"underscore\")\n"                                            // 9
    "\ti18n._(\"pkg.underscore\")\n"                                   // 10
    "\tC(\"shop.checkout\")\n"                                         // 11
    "\ti18n.C(\"zarn.missing.c\")\n"                                   // 12
    "\tI(\"zarn.missing.i\")\n"                                        // 13
    "\ti18n.I(\"zarn.missing.ii\")\n"                                  // 14
    "\tobj.T(\"obj\")\n"                                               // 15
    "\ta.i18n.T(\"chain\")\n"                                          // 16
    "\t(T)(\"paren\")\n"                                               // 17
    "\tT[int](\"generic\")\n"                                          // 18
    "\tT(key)\n"                                                       // 19
    "\tT(\"a\" + \"b\")\n"                                             // 20
    "\tT(\"\")\n"                                                      // 21
    "\tT()\n"                                                          // 22
    "\tT(\"with.arg\", n)\n"                                           // 23
    "\tT(`raw.key`)\n"                                                 // 24
    "\tT(\"esc\\n\\\"q\\\"\")\n"                                       // 25
    "\tT(C(\"zarn.nested\"))\n"                                        // 26
    "\t_ = func() string { return T(\"in.literal\") }\n"               // 27
    "\ti18n.\n"                                                        // 28
    "\t\tT(\"multi.line\")\n"                                          // 29
    "\tT(\"nav.home\")\n"                                              // 30
    "\t_ = T(\"two\") + T(\"two.b\")\n"                                // 31
    "\tT(\"raw.key\")\n"                                               // 32
    "\tT(keys.Save)\n"                                                 // 33
    "}\n";                                                             // 34

TEST(ScannerE2E, CallForms) {
  runCases({
      {"callee forms and arguments",
       {{"pkg/forms/forms.go", kForms}},
       {},
       "",
       {"./pkg/forms"},
       1,
       report(18, 13, 5, 2,
              {
                  R"(pkg/forms/forms.go:5: T("form.title"))",
                  R"(pkg/forms/forms.go:8: T("plain"))",
                  R"(pkg/forms/forms.go:9: T("underscore"))",
                  R"(pkg/forms/forms.go:10: T("pkg.underscore"))",
                  R"(pkg/forms/forms.go:12: C("zarn.missing.c"))",
                  R"(pkg/forms/forms.go:13: C("zarn.missing.i"))",
                  R"(pkg/forms/forms.go:14: C("zarn.missing.ii"))",
                  R"(pkg/forms/forms.go:23: T("with.arg"))",
                  R"(pkg/forms/forms.go:24: T("raw.key"))",
                  R"(pkg/forms/forms.go:25: T("esc\\n\\\"q\\\""))",
                  R"(pkg/forms/forms.go:26: C("zarn.nested"))",
                  R"(pkg/forms/forms.go:27: T("in.literal"))",
                  R"(pkg/forms/forms.go:28: T("multi.line"))",
                  R"(pkg/forms/forms.go:31: T("two"))",
                  R"(pkg/forms/forms.go:31: T("two.b"))",
                  R"(pkg/forms/forms.go:32: T("raw.key"))",
              }),
       ""},
      {"raw keys in a file with CRLF line ends",
       {{"crlf.go", "package p\r\n\r\nvar _ = T(`multi\r\nline`)\r\nvar _ = T(\"crlf.key\")\r\nvar _ = T(`cr\rin`)\r\n"}},
       {},
       "",
       {"."},
       1,
       report(3, 3, 0, 0, {R"(crlf.go:3: T("multi\nline"))", R"(crlf.go:5: T("crlf.key"))",
                           R"(crlf.go:6: T("crin"))"}),
       ""},
      {"escaped key matches only a catalogue name that decodes to the same text",
       {{"pkg/i18n/locales/en_GB.json", R"({"a\\nb": "x", "c\nd": "y"})"},
        {"k.go", "package k\n\nvar _ = T(\"a\\nb\")\nvar _ = T(\"c\\nd\")\n"}},
       {},
       "",
       {"./..."},
       1,
       report(2, 2, 0, 1, {R"(k.go:4: T("c\\nd"))"}),
       ""},
      {"line directives",
       {{"gen.go",
         "package gen\n"
         "\n"
         "//line template.tmpl:100\n"
         "var _ = T(\"directive.a\")\n"
         "var _ = T(\"directive.b\")\n"
         "var _ = /*line other.tmpl:7:3*/ T(\"directive.c\")\n"
         " //line not.directive:50\n"
         "var _ = T(\"directive.d\")\n"
         "//line nocolon\n"
         "var _ = T(\"directive.e\")\n"}},
       {},
       "",
       {"./..."},
       1,
       report(5, 5, 0, 0,
              {R"(gen.go:7: T("directive.c"))", R"(gen.go:9: T("directive.d"))",
               R"(gen.go:11: T("directive.e"))", R"(gen.go:100: T("directive.a"))",
               R"(gen.go:101: T("directive.b"))"}),
       ""},
      {"test files are never seen, build constraints are not evaluated",
       {{"pkg/a/a_test.go", "package a\n\nvar _ = T(\"in.test\")\n"},
        {"pkg/a/a_windows.go", "//go:build windows\n\npackage a\n\nvar _ = T(\"windows\")\n"},
        {"pkg/a/ignored.go", "//go:build ignore\n\npackage main\n\nvar _ = T(\"ignored\")\n"},
        {"pkg/a/.gen.go", "package a\n\nvar _ = T(\"dotfile\")\n"},
        {"pkg/a/_local.go", "package a\n\nvar _ = T(\"underscore.file\")\n"}},
       {},
       "",
       {"./..."},
       1,
       report(4, 4, 0, 0,
              {R"(pkg/a/.gen.go:3: T("dotfile"))", R"(pkg/a/_local.go:3: T("underscore.file"))",
               R"(pkg/a/a_windows.go:5: T("windows"))", R"(pkg/a/ignored.go:5: T("ignored"))"}),
       ""},
      {"two packages in one directory",
       {{"pkg/two/a.go", "package two\n\nvar _ = T(\"pkg.one\")\n"},
        {"pkg/two/b.go", "package other\n\nvar _ = C(\"zarn.other\")\n"}},
       {},
       "",
       {"./pkg/..."},
       1,
       report(2, 1, 1, 0, {R"(pkg/two/a.go:3: T("pkg.one"))", R"(pkg/two/b.go:3: C("zarn.other"))"}),
       ""},
      {"a linked Go file is read under the link's own path",
       {{"real/src.txt", "package l\n\nvar _ = T(\"linked\")\n"}},
       {{"pkg/l/l.go", "../../real/src.txt"}},
       "",
       {"./pkg/..."},
       1,
       report(1, 1, 0, 0, {R"(pkg/l/l.go:3: T("linked"))"}),
       ""},
  });
}

// Whatever the failure, the run gives one error line, no report and status 2. The first failure in
// pattern order, then in file name order, decides. After "scanning", a recursive pattern shows the
// directory reached, such as pkg/bad or a single dot, and a plain one shows its own text,
// ./pkg/bad; the file's path has no leading ./ in either case.
TEST(ScannerE2E, ScanFailures) {
  const std::string bad = "package bad\n\nfunc f() {\n\tT(\"x\"\n}\n";
  // Files are listed out of order in the name order case, b.go before a.go, so that creation order
  // cannot give the expected answer. In the directive case the column is that of the bad number
  // itself: the 0 is the 13th byte of its line. A dangling link fails on open, whereas a link to a
  // directory opens and fails on read, hence the different verbs in the last two messages.
  runCases({
      {"syntax error under a recursive pattern",
       {{"a/a.go", "package a\n\nvar _ = T(\"a\")\n"}, {"pkg/bad/a.go", bad}, {"z/z.go", "package z\n"}},
       {},
       "",
       {"./..."},
       2,
       "",
       "Error scanning packages: scanning pkg/bad: pkg/bad/a.go:4:7: missing ',' before newline in argument list\n"},
      {"syntax error under a plain pattern, before a missing directory",
       {{"pkg/bad/a.go", bad}},
       {},
       "",
       {"./pkg/bad", "./nosuch"},
       2,
       "",
       "Error scanning packages: scanning ./pkg/bad: pkg/bad/a.go:4:7: missing ',' before newline in argument list\n"},
      {"the first bad file in name order decides",
       {{"pkg/bad/b.go", bad}, {"pkg/bad/a.go", "not go\n"}},
       {},
       "",
       {"./..."},
       2,
       "",
       "Error scanning packages: scanning pkg/bad: pkg/bad/a.go:1:1: expected 'package', found not\n"},
      {"a malformed line directive is a syntax error",
       {{"d.go", "package d\n\n//line x.go:0\nvar _ = 1\n"}},
       {},
       "",
       {"./..."},
       2,
       "",
       "Error scanning packages: scanning .: d.go:3:13: invalid line number: 0\n"},
      {"a broken test file is never parsed", {{"t/t_test.go", "not go\n"}}, {}, "", {"./..."}, 0, kEmpty, ""},
      {"a dangling link named like a Go file",
       {{"d/a.go", "package d\n"}},
       {{"d/b.go", "nowhere"}},
       "",
       {"./..."},
       2,
       "",
       "Error scanning packages: scanning d: open d/b.go: no such file or directory\n"},
      {"a link named like a Go file that leads to a directory",
       {{"d/a.go", "package d\n"}},
       {{"d/b.go", "."}},
       "",
       {"./d"},
       2,
       "",
       "Error scanning packages: scanning ./d: read d/b.go: is a directory\n"},
  });
}

}  // namespace
}  // namespace tolvik::e2e
