/*
 * Checks that the ways of finding translation calls in Go source agree with each other, then pins
 * down the two helpers that read a call's callee and its arguments. Table cases are wrapped in a
 * small Go function and passed to usagesOf, which runs the tree visit, the parser's call list and
 * scanSource on the same text and hands the visit's rows back for comparison with the expected
 * ones. The later tests cover a parse that restarts or fails, and single calls picked out of a
 * parsed tree.
 */
#include "file_scan.h"

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "golang/ast.h"
#include "golang/parser.h"

namespace tolvik {
namespace {

// Parses `source` as x.go and returns its usages as (key, line, function) rows; the usages the
// parse's own list of calls gives, and those scanSource records a declaration at a time, must be
// those of a visit of the whole tree.
using Row = std::tuple<std::string, int, std::string>;

// The tree visit is the reference and the other two results are compared with it. A source that
// does not parse is reported as a failure here, so the empty result cannot pass for a case that
// expects no rows.
std::vector<Row> usagesOf(const std::string& source) {
  Result<golang::ParsedFile> parsed = golang::parseFile("x.go", source);
  if (!parsed) {
    ADD_FAILURE() << parsed.error().message() << "\n" << source;
    return {};
  }
  // A row has no file name, so it is checked here. The parse above was given "x.go", which shows
  // that the recorded name comes from the scan's own argument.
  const auto rowsOf = [](const std::vector<KeyUsage>& usages) {
    std::vector<Row> rows;
    for (const KeyUsage& u : usages) {
      EXPECT_EQ(u.File, "dir/x.go");
      rows.emplace_back(u.Key, u.Line, u.Function);
    }
    return rows;
  };
  std::vector<Row> rows = rowsOf(scanFile(parsed->lines(), "dir/x.go", *parsed->file()));
  EXPECT_EQ(rowsOf(scanFile(*parsed, "dir/x.go")), rows) << source;
  std::vector<KeyUsage> recorded;
  // scanSource takes the text by value, so `source` is still whole for the messages below.
  Result<std::string> package = scanSource("dir/x.go", source, recorded);
  // "(failed)" cannot be a Go package name, so a failed scan never compares equal.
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
  // The parentheses surround the whole call, not its argument, so "b" is still a literal key. Had
  // the first attempt's usages stayed, "T:a" would appear twice.
  const std::string deep = "package p\nvar a = T(\"a\")\nvar _ = " + std::string(2000, '(') + "C(\"b\")" +
                           std::string(2000, ')') + "\nvar c = T(\"c\")\n";
  std::vector<KeyUsage> usages;
  ASSERT_EQ(scanSource("x.go", deep, usages).value_or(""), "p");
  std::vector<std::string> keys;
  for (const KeyUsage& u : usages) keys.push_back(u.Function + ":" + u.Key);
  EXPECT_EQ(keys, (std::vector<std::string>{"T:a", "C:b", "T:c"}));

  Result<std::string> failed = scanSource("x.go", "package p\nvar a = T(\"a\")\nvar b = T(\"b\"\n", usages);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(), "x.go:3:14: missing ',' before newline in argument list");
  EXPECT_TRUE(usages.empty());
}

TEST(GetFuncName, CalleeTextAsWritten) {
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
    // The first call visited is kept, which is the outermost: for f()() that is the call whose
    // callee is itself a call, giving "", where the inner one would give "f".
    golang::forEachNode(*parsed, [&](const golang::Node* n) {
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
  EXPECT_EQ(extractStringArg(*call, 2), "");
  // An empty literal gives the same "" as the identifier at index 2 and as index 4, which is past
  // the four arguments (4 < 4 + 1), so a caller cannot tell these apart.
  EXPECT_EQ(extractStringArg(*call, 3), "");
  EXPECT_EQ(extractStringArg(*call, 4), "");
}

}  // namespace
}  // namespace tolvik
