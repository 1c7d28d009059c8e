#include "golang/parser.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace tolvik::golang {
namespace {

// Every verdict and message below was checked with Go 1.19's go/parser (ParseFile in its default
// mode, as plain gofmt parses) on the same text.
// "beyond grammar" marks rejections that follow from the toolchain's own checks rather than from
// the productions of Go's grammar.

struct Valid {
  const char* src;
};

class AcceptsTest : public testing::TestWithParam<Valid> {};

TEST_P(AcceptsTest, Accepts) {
  auto r = parseFile("a.go", std::string("package p\n") + GetParam().src + "\n");
  EXPECT_TRUE(r.has_value()) << GetParam().src << "\n" << (r ? "" : r.error().message());
}

INSTANTIATE_TEST_SUITE_P(
    Snippets, AcceptsTest,
    testing::Values(
        // Declarations.
        Valid{"import (\"fmt\"; . \"os\"; _ \"net\"; f \"flag\")"}, Valid{"import \"m\\x61th\""},
        Valid{"const (a = iota; b; c)"}, Valid{"var (x int; y = 2)"}, Valid{"type (A int; B = C)"},
        Valid{"var x [...]int"}, Valid{"type A[P any] = int"}, Valid{"func f()"},
        Valid{"func () f() {}"}, Valid{"func (a, b T) f() {}"}, Valid{"func (r *T[P]) m() {}"},
        Valid{"func f(...int, int)"}, Valid{"func f() (...int)"}, Valid{"func f(a, b int, c ...string) (x, y int)"},
        Valid{"func init(x int) {}"},
        // Types.
        Valid{"type T struct { a int `tag`; b, c string \"t\"; *pkg.T; pkg.U; V[int]; W[a.b, c]; *[]int; (A) }"},
        Valid{"type T interface { m(); n(x int) (int, error); pkg.I; ~int | ~string; comparable; []int | int }"},
        Valid{"var c chan<- <-chan int"}, Valid{"var c <-chan <-chan int"}, Valid{"var f func(func()) func(func())"},
        Valid{"var p *[]map[chan int]*struct{}"}, Valid{"type T [N * M]int"},
        // Type parameters, including the bracket ambiguities of type declarations.
        Valid{"func f[T any, U interface{ ~int }](x T, y U) {}"}, Valid{"func f[T int | string, S []T | List[T]]() {}"},
        Valid{"type T[P *C] int"}, Valid{"type T[P *C|Q] int"}, Valid{"type T[P *C,] int"},
        Valid{"type T[P []int] int"}, Valid{"type T[P [2]int] int"}, Valid{"type T[P (C), Q any] int"},
        Valid{"type T[P *[]int] int"}, Valid{"type T[_ ~[]t]t"},
        // `...` in any parameter list, type parameters' included (the type checker rejects it).
        Valid{"type a[P...T]V"}, Valid{"type C[K ...comparable] struct{}"}, Valid{"type T[P ...T, Q any] int"},
        Valid{"func f[T ...any]() {}"},
        // The array length after a single field or parameter name is any expression or type.
        Valid{"func x(_[func()]R)"}, Valid{"type Q[P[[]b]c]d"}, Valid{"type S struct{ a [chan int]T }"},
        Valid{"func f(a, b [struct{}]T)"}, Valid{"func f[P[[]b]c, a func()]()"},
        // The first type argument of an embedded element `I[...]` is any expression, unchecked.
        Valid{"type I interface{ b[1]; c[d>e]; a[int | string]; c[-d]; d[<-a]; c[d.(P)] }"},
        Valid{"type I interface{ R[a[b:]]; a[(c())]; U[d[~c]]; a[[...]int]; a[1, int,]; a[struct{}{}] | b }"},
        Valid{"func f() { if interface{ a[T{}] }(nil) == nil {} }"},
        Valid{"type I interface{ i[\"\"]; Q[_<s]; byte[V{}]; U[struct{}.K]; byte[M.(type)]; S[(q())] }"},
        Valid{"type I interface{ T[<-(error)]|uint8; bool[(rune{})]; E[(F>>x)]; error[len[v:]]; Q[iota.(type)] }"},
        Valid{"var _ = f[int](1)"}, Valid{"var _ = pkg.T[int, bool]{}"}, Valid{"var _ = f[[]int, int]"},
        // Expressions.
        Valid{"var _ = -x + +y * ^z &^ w << 2 >> 1 % 3 / 4 || a && b == c"}, Valid{"var _ = ~x"},
        Valid{"var _ = <-chan int(nil)"}, Valid{"var _ = (<-chan int)(nil)"}, Valid{"var _ = f(<-chan int)"},
        Valid{"var _ = f(*[]int)"}, Valid{"var _ = f([]int.x)"}, Valid{"var _ = x.(type)"},
        Valid{"var _ = s[1:2]"}, Valid{"var _ = s[:2:3]"}, Valid{"var _ = a[:]"}, Valid{"var _ = a[1,]"},
        // A type as a slice's low bound is the type checker's business.
        Valid{"var _ = b[chan int:n]"}, Valid{"var _ = b[[]T:n:m]"},
        Valid{"var _ = map[[2]int]string{{1, 2}: \"a\"}"}, Valid{"var _ = [][]int{{1}, {2, 3},}"},
        Valid{"var _ = func() {}"}, Valid{"func f() { f(a...,) }"},
        // After the first comma of a field's or parameter's brackets come expressions.
        Valid{"type _ struct{ T[g, t{}] }"}, Valid{"type _ struct{ T[g, f(), 1+2, chan int] }"},
        Valid{"func f(T[g, t{}])"}, Valid{"var _ = (T[int])[0]"},
        // Statements.
        Valid{"func f() { L: }"}, Valid{"func f() { goto }"}, Valid{"func f() { a + b }"},
        Valid{"func f() { defer (f)() }"}, Valid{"func f() { a, b += 1 }"},
        Valid{"func f() { if (T{}) == x {} }"}, Valid{"func f() { if x == (T{}) {} }"},
        Valid{"func f() { if f(T{}) {} }"}, Valid{"func f() { if []int{1}[0] == 1 {} }"},
        Valid{"func f() { if func() bool { return T{} == x }() {} }"},
        Valid{"func f() { for x := range (T{}) {} }"}, Valid{"func f() { if x := f()\n x > 0 {} }"},
        Valid{"func f() { for range x {} }"}, Valid{"func f() { for i := 0; i < 1; j := 1 {} }"},
        Valid{"func f() { for x; y\n {} }"}, Valid{"func f() { switch x\n {} }"},
        Valid{"func f() { switch x := y.(type) { case int, []int: case nil: default: default: } }"},
        Valid{"func f() { select { case x := <-c: case c <- 1: case <-c: case x = y: default: } }"},
        Valid{"func f() { L: for { break L; continue L; goto M }; switch { case 1: fallthrough; default: } }"}));

struct Invalid {
  const char* src;
  const char* message;  // "line:column: message", the line counted in the whole file
};

class RejectsTest : public testing::TestWithParam<Invalid> {};

TEST_P(RejectsTest, RejectsWithMessage) {
  auto r = parseFile("dir/a.go", std::string("package p\n") + GetParam().src);
  ASSERT_FALSE(r.has_value()) << GetParam().src;
  EXPECT_EQ(r.error().message(), std::string("dir/a.go:") + GetParam().message) << GetParam().src;
}

INSTANTIATE_TEST_SUITE_P(
    Snippets, RejectsTest,
    testing::Values(
        // The grammar.
        Invalid{"func f() { x := 1 }}", "2:20: expected declaration, found '}'"},
        Invalid{"var x = 1 2", "2:11: expected ';', found 2"},
        Invalid{"func f() { f(a..., b) }", "2:20: expected ')', found b"},
        Invalid{"var _ = a[]", "2:11: expected operand, found ']'"},
        Invalid{"var _ = f(x, ...)", "2:14: expected operand, found '...'"},
        Invalid{"func f() ...int", "2:10: expected ';', found '...'"},
        Invalid{"type T struct{ []int }", "2:16: expected '}', found '['"},
        Invalid{"func f() { if x {} else y }", "2:25: expected if statement or block, found y"},
        Invalid{"func f() { ~x }", "2:12: expected statement, found '~'"},
        Invalid{"var _ = f(a\n)", "2:12: missing ',' before newline in argument list"},
        Invalid{"var _ = T{a\n}", "2:12: missing ',' before newline in composite literal"},
        Invalid{"func f(a\n)", "2:9: missing ',' before newline in parameter list"},
        Invalid{"var _ = a[1,2:3]", "2:13: expected type, found 2"},
        Invalid{"var x T[]", "2:9: expected type argument list"},
        // Beyond grammar: composite literals of bare type names in control clause headers.
        Invalid{"func f() { if x == T{} {} }", "2:24: expected ';', found '{'"},
        Invalid{"func f() { for x := range T{} {} }", "2:31: expected ';', found '{'"},
        Invalid{"var _ = (T){}", "2:10: cannot parenthesize type in composite literal"},
        // Beyond grammar: types where a value is needed, `[...]` outside a composite literal.
        Invalid{"var _ = []int", "2:9: expected expression"},
        Invalid{"var _ = 1 + []int", "2:13: expected expression"},
        Invalid{"var _ = ([]int)[0]", "2:9: expected expression"},
        Invalid{"var _ = map[k](v)[:]", "2:9: expected expression"},
        Invalid{"type _ struct{ e [4,]int }", "2:21: expected operand, found ']'"},
        Invalid{"func f(T[int,])", "2:14: expected operand, found ']'"},
        Invalid{"var _ = f([...]int)", "2:12: expected array length, found '...'"},
        Invalid{"func f(x [...]int)", "2:11: expected operand, found '...'"},
        // Beyond grammar: statements.
        Invalid{"func f() { a.b := 1 }", "2:12: expected identifier on left side of :="},
        Invalid{"func f() { for a.b := range x {} }", "2:16: expected identifier on left side of :="},
        Invalid{"func f() { a, b }", "2:12: expected 1 expression"},
        Invalid{"func f() { a.b: x }", "2:15: illegal label declaration"},
        Invalid{"func f() { go f }", "2:16: function must be invoked in go statement"},
        Invalid{"func f() { defer (f()) }", "2:23: function must be invoked in defer statement"},
        Invalid{"func f() { go func(){} }", "2:23: function must be invoked in go statement"},
        Invalid{"func f() { if x := 1 {} }",
                "2:15: expected boolean expression, found assignment (missing parentheses around composite literal?)"},
        Invalid{"func f() { for x := 1 {} }",
                "2:16: expected boolean or range expression, found assignment (missing parentheses around composite "
                "literal?)"},
        Invalid{"func f() { switch y = x.(type) {} }", "2:21: expected ':=', found '='"},
        Invalid{"func f() { if {} }", "2:15: missing condition in if statement"},
        Invalid{"func f() { if x; {} }", "2:16: missing condition in if statement"},
        Invalid{"func f() { if x\n {} }", "2:16: unexpected newline, expecting { after if clause"},
        Invalid{"func f() { if var x = 0; x {} }", "2:19: var declaration not allowed in 'IF' initializer"},
        Invalid{"func f() { for a, b, c := range x {} }", "2:22: expected at most 2 expressions"},
        Invalid{"func f() { select { case x, y <- c: } }", "2:26: expected 1 expression"},
        Invalid{"var _ = a[1::3]", "2:12: 2nd index required in 3-index slice"},
        Invalid{"var _ = a[1:2:]", "2:14: 3rd index required in 3-index slice"},
        // Beyond grammar: declarations.
        Invalid{"var x = 1\nimport \"fmt\"", "3:1: expected declaration, found 'import'"},
        Invalid{"import \"a b\"", "2:8: invalid import path: \"a b\""},
        Invalid{"import \"\"", "2:8: invalid import path: \"\""},
        Invalid{"import \"a:b\"", "2:8: invalid import path: \"a:b\""},
        // Judged by the value, not the literal's text.
        Invalid{"import \"a\\x20b\"", "2:8: invalid import path: \"a\\x20b\""},
        Invalid{"import `a b`", "2:8: invalid import path: `a b`"},
        Invalid{"var x", "2:5: missing variable type or initialization"},
        Invalid{"const x int", "2:7: missing constant value"},
        Invalid{"const _ := 0", "2:9: expected ';', found ':='"},
        Invalid{"func f(a, b int, c)", "2:8: mixed named and unnamed parameters"},
        Invalid{"func f() (a int, b) {}", "2:11: mixed named and unnamed parameters"},
        Invalid{"func f[T]() {}", "2:8: all type parameters must be named"},
        Invalid{"type T[P any, Q] int", "2:15: all type parameters must be named"},
        Invalid{"func f[]() {}", "2:8: empty type parameter list"},
        Invalid{"func (T) m[P any]() {}", "2:11: method must have no type parameters"},
        Invalid{"type I interface{ m[P any]() }", "2:20: interface method must have no type parameters"},
        Invalid{"type I interface{ a[b c] }", "2:20: interface method must have no type parameters"},
        // An embedded element's first type argument is an expression (checked as such within), the
        // later ones and a qualified name's are types.
        Invalid{"type I interface{ c[*[...]Q] }", "2:23: expected array length, found '...'"},
        Invalid{"type I interface{ b[c[[...]d]] }", "2:24: expected array length, found '...'"},
        Invalid{"type I interface{ b[~struct{}] }", "2:22: expected expression"},
        Invalid{"type I interface{ b[c, ~d] }", "2:24: expected type, found '~'"},
        Invalid{"type I interface{ b.T[~c] }", "2:23: expected type, found '~'"},
        Invalid{"var _ = map[interface{uint8[~[]U]}]int{}", "2:30: expected expression"},
        Invalid{"type T[P ...T | U] int", "2:15: missing ',' in parameter list"},
        Invalid{"type _ func[T any]()", "2:12: function type must have no type parameters"},
        Invalid{"func f()\n{}", "3:1: unexpected semicolon or newline before {"},
        Invalid{"type _ [P*T-T,]int", "2:14: unexpected comma; expecting ]"},
        // A bad character is reported by the scanner first; the parser's complaint about the
        // ILLEGAL token there falls on the same line and is dropped.
        Invalid{"var _ = a#b", "2:10: illegal character U+0023 '#'"}));

// The scanner works ahead of the parser a batch of tokens at a time; a lexical error must stop
// the parse wherever it falls relative to a batch's edges, whether the faulty character starts a
// token or lies inside one that is still handed out.
TEST(ParseFileTest, LexicalErrorStopsTheParseAtAnyTokenCount) {
  const struct {
    const char* fault;
    int errorColumnInFault;  // 0-based column of the error within `fault`
    const char* message;
  } faults[] = {{"#", 0, "illegal character U+0023 '#'"}, {"\"a\\q\"", 3, "unknown escape sequence"}};
  for (const auto& f : faults) {
    std::string elements;
    for (int n = 0; n < 600; ++n) {
      // Each element adds two tokens: "1" and ",".
      const std::string src = "package p\n\nvar _ = []int{" + elements + f.fault + "}\n";
      auto r = parseFile("a.go", src);
      ASSERT_FALSE(r.has_value()) << n << " elements before " << f.fault;
      const size_t column = std::string("var _ = []int{").size() + elements.size() + f.errorColumnInFault + 1;
      EXPECT_EQ(r.error().message(), "a.go:3:" + std::to_string(column) + ": " + f.message) << n;
      elements += "1, ";
    }
  }
}

TEST(ParseFileTest, KeepsPackageNameAndSurvivesMoves) {
  auto r = parseFile("a.go", "package hello\nvar x = f(\"k\")\n");
  ASSERT_TRUE(r.has_value());
  ParsedFile moved = std::move(*r);
  EXPECT_EQ(moved.packageName(), "hello");
  EXPECT_EQ(moved.filename(), "a.go");
  // The tree's views point into the moved file's own source.
  const auto* decl = as<GenDecl>(moved.file()->decls[0]);
  ASSERT_NE(decl, nullptr);
  const auto* call = as<CallExpr>(as<ValueSpec>(decl->specs[0])->values[0]);
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(as<BasicLit>(call->args[0])->text, "\"k\"");
  EXPECT_EQ(as<Ident>(call->fun)->name, "f");
}

TEST(ParseFileTest, RejectsFileWithoutPackageClause) {
  auto r = parseFile("a.go", "// only a comment\n");
  ASSERT_FALSE(r.has_value());
  // The toolchain's first error is the missing clause's; the parse ends there.
  EXPECT_EQ(r.error().message(), "a.go:1:19: expected 'package', found 'EOF'");
}

// The calls of a file with the (line, text) of their callee's first character.
std::vector<std::pair<int, std::string>> callsOf(const ParsedFile& f) {
  std::vector<std::pair<int, std::string>> out;
  forEachNode(f, [&](const Node* n) {
    if (const auto* c = as<CallExpr>(n)) {
      std::string callee;
      if (const auto* id = as<Ident>(c->fun)) {
        callee = id->name;
      } else if (const auto* sel = as<SelectorExpr>(c->fun)) {
        const auto* x = as<Ident>(sel->x);
        callee = std::string(x != nullptr ? x->name : "?") + "." + std::string(sel->sel->name);
      } else {
        callee = "?";
      }
      EXPECT_EQ(c->offset, c->fun->offset);
      out.emplace_back(f.lines().line(c->offset), callee);
    }
  });
  return out;
}

TEST(ForEachNodeTest, SeesEveryCallInSourceOrder) {
  const char* src =
      "package p\n"
      "var a = T(\"init\")\n"                       // 2: package-level initialiser
      "var b = [2]string{T(\"x\"), i18n.T(\"y\")}\n"  // 3: inside a composite literal
      "func f() {\n"
      "\tT(C(\"a\"), func() { _(\"b\") }())\n"  // 5: nested calls and a function literal
      "\tgo func() { defer I(\"c\") }()\n"      // 6
      "\tx := map[string]int{T(\"k\"): len(s)}\n"  // 7
      "\ti18n.\n"
      "\t\tT(\n"
      "\t\t\t\"multi\")\n"  // 8: a call spread over lines is at its callee's first character
      "}\n";
  auto r = parseFile("a.go", src);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  const std::vector<std::pair<int, std::string>> want = {
      {2, "T"}, {3, "T"}, {3, "i18n.T"}, {5, "T"}, {5, "C"}, {5, "?"}, {5, "_"},
      {6, "?"}, {6, "I"}, {7, "T"}, {7, "len"}, {8, "i18n.T"},
  };
  EXPECT_EQ(callsOf(*r), want);
}

// The parse's own list of calls is the tree's, in the order a visit of every node meets them:
// calls in callees, in function literals that are called, in types, and calls that begin at one
// character; and a type parameter written `[P (C)]`, a call the parser takes apart again.
TEST(CallsInOrderTest, AreTheTreesCallsInVisitOrder) {
  for (const char* src : {
           "package p\nvar _ = T(\"a\").x(T(\"b\"))(T(\"c\"))(d())\n",
           "package p\nvar _ = func() int { return T(\"d\") }()(T(\"e\"), f(g(h())))\n",
           "package p\nvar _ = []int{T(\"f\"): T(\"g\")}[len(x)](y)\n",
           "package p\nfunc (r [T(\"h\")]int) m(a [T(\"i\")]int) [T(\"j\")]int { go T(\"k\")(); return (T)(x) }\n",
           "package p\ntype T[P (C)] int\nvar _ = f(g())\n",
           "package p\ntype T[P (C), Q [len(f())]int] int\n",
           "package p\ntype A [N(x)]int\nvar _ = a(b)(c)\n",
           // Where go/parser reads an expression in a type: an embedded element's first argument,
           // the array length after a field's or a parameter's name.
           "package p\ntype I interface{ b[T(\"a\")]; c[T(\"b\") > e]; d[T(\"c\"), int] }\n"
           "func x(_ [T(\"d\")]R, a [len(T(\"e\"))]int) {}\ntype Q[P [T(\"f\")]c] d\n"
           "type S struct{ a [T(\"g\")]int }\n",
           "package p\nvar _ = x\n",
       }) {
    auto r = parseFile("a.go", src);
    ASSERT_TRUE(r.has_value()) << src << r.error().message();
    std::vector<const CallExpr*> visited;
    forEachNode(*r, [&](const Node* n) {
      if (const auto* call = as<CallExpr>(n)) visited.push_back(call);
    });
    EXPECT_EQ(r->callsInOrder(), visited) << src;
  }
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  out.reserve(s.size() * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// What the scan reads of a call: where it and its callee begin, and the callee's line.
struct SeenCall {
  uint32_t offset, funOffset;
  int line;
  bool operator==(const SeenCall&) const = default;
};

class RecordingSink final : public CallSink {
 public:
  void declaration(const LineTable& lines, const std::vector<const CallExpr*>& calls) override {
    ++declarations;
    for (const CallExpr* c : calls) seen.push_back({c->offset, c->fun->offset, lines.line(c->fun->offset)});
  }
  void restart() override {
    seen.clear();
    declarations = 0;
  }
  std::vector<SeenCall> seen;
  int declarations = 0;
};

// Handed over a declaration at a time, the calls are the whole tree's, in its order and with its
// lines, for the shapes whose order is subtle, for line directives and for a file parsed again on
// the large stack; a file that fails gives parseFile's error.
TEST(ParseFileCallsTest, HandsOverTheTreesCallsDeclarationByDeclaration) {
  const std::string deep = "var _ = " + repeat("(", 2000) + "T(\"deep\")" + repeat(")", 2000) + "\n";
  for (const std::string& src : {
           std::string("package p\nvar _ = T(\"a\").x(T(\"b\"))(T(\"c\"))(d())\nfunc f() { g(h()) }\n"),
           std::string("package p\ntype T[P (C)] int\nvar _ = f(g())\ntype U[Q (D), R [len(f())]int] int\n"),
           std::string("package p\nimport \"x\"\n//line other.go:100\nvar a = T(\"x\")\n"
                       "var b = /*line :200:1*/T(\"y\")\n"),
           "package p\nfunc f() { T(\"before\") }\n" + deep + "func g() { T(\"after\") }\n",
       }) {
    auto full = parseFile("a.go", src);
    ASSERT_TRUE(full.has_value()) << src << full.error().message();
    std::vector<SeenCall> want;
    for (const CallExpr* c : full->callsInOrder()) {
      want.push_back({c->offset, c->fun->offset, full->lines().line(c->fun->offset)});
    }
    RecordingSink sink;
    auto handed = parseFileCalls("a.go", src, sink);
    ASSERT_TRUE(handed.has_value()) << src << handed.error().message();
    EXPECT_EQ(sink.seen, want) << src;
    EXPECT_EQ(sink.declarations, static_cast<int>(full->file()->decls.size() - handed->file()->decls.size())) << src;
    EXPECT_EQ(handed->packageName(), "p");
  }
  for (const std::string& src : {std::string("package p\nfunc f() { T(\"a\") }\nvar b = T(\"b\"\n"),
                                 "package p\nfunc f() { T(\"a\") }\nvar _ = " + repeat("(", 100001) + "\n"}) {
    RecordingSink sink;
    auto full = parseFile("a.go", src);
    auto handed = parseFileCalls("a.go", src, sink);
    ASSERT_FALSE(full.has_value());
    ASSERT_FALSE(handed.has_value());
    EXPECT_EQ(handed.error().message(), full.error().message());
  }
}

TEST(ForEachNodeTest, VisitsParentsBeforeChildren) {
  auto r = parseFile("a.go", "package p\nfunc f() { if x { y(z[1]) } }\n");
  ASSERT_TRUE(r.has_value());
  std::vector<NodeKind> kinds;
  forEachNode(*r, [&](const Node* n) { kinds.push_back(n->kind); });
  const std::vector<NodeKind> want = {
      NodeKind::File,     NodeKind::Ident,    NodeKind::FuncDecl,  NodeKind::Ident,
      NodeKind::FuncType, NodeKind::FieldList, NodeKind::BlockStmt, NodeKind::IfStmt,
      NodeKind::Ident,    NodeKind::BlockStmt, NodeKind::ExprStmt,  NodeKind::CallExpr,
      NodeKind::Ident,    NodeKind::IndexExpr, NodeKind::Ident,     NodeKind::BasicLit,
  };
  EXPECT_EQ(kinds, want);
}

TEST(LineDirectiveTest, CallLinesFollowDirectivesButErrorsUsePhysicalLines) {
  const char* src =
      "package p\n"
      "//line other.go:100\n"
      "var a = T(\"x\")\n"  // physical 3, logical 100
      "var b = /*line :200:1*/T(\"y\")\n"
      "var c = T(\"z\")\n";  // logical 201
  auto r = parseFile("a.go", src);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  const std::vector<std::pair<int, std::string>> want = {{100, "T"}, {200, "T"}, {201, "T"}};
  EXPECT_EQ(callsOf(*r), want);

  auto bad = parseFile("a.go", "package p\n//line other.go:100\nvar a = T(\"x\"\n");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "a.go:3:14: missing ',' before newline in argument list");
}

// The limits are the toolchain's: for each construct, the deepest nesting gofmt (go/parser's
// count of levels, to 100,000) accepts; one more is rejected. `open` and `close` are repeated.
struct NestCase {
  const char* what;
  const char *prefix, *open, *middle, *close, *suffix;
  int deepest;
};

std::string nested(const NestCase& c, int n) {
  return std::string("package p\n") + c.prefix + repeat(c.open, n) + c.middle + repeat(c.close, n) + c.suffix + "\n";
}

class NestingLimitTest : public testing::TestWithParam<NestCase> {};

TEST_P(NestingLimitTest, AcceptsTheToolchainsDeepestAndRejectsOneMore) {
  const NestCase& c = GetParam();
  auto deepest = parseFile("a.go", nested(c, c.deepest));
  EXPECT_TRUE(deepest.has_value()) << c.what << ": " << deepest.error().message();
  auto over = parseFile("a.go", nested(c, c.deepest + 1));
  ASSERT_FALSE(over.has_value()) << c.what;
  EXPECT_NE(over.error().message().find(": exceeded max nesting depth"), std::string::npos) << over.error().message();
}

void PrintTo(const NestCase& c, std::ostream* os) { *os << c.what; }

INSTANTIATE_TEST_SUITE_P(
    Constructs, NestingLimitTest,
    testing::Values(NestCase{"parentheses", "var _ = ", "(", "1", ")", "", 99998},
                    NestCase{"pointer types", "var _ ", "*", "int", "", "", 99999},
                    NestCase{"function literals", "var _ = ", "func() { _ = ", "1", "}", "", 49999},
                    NestCase{"calls", "var _ = ", "f(", "f()", ")", "", 49998},
                    NestCase{"slice types in a call", "var _ = f(", "[]", "int", "", "...)", 99996},
                    NestCase{"array types", "var _ ", "[1]", "int", "", "", 99998},
                    NestCase{"function types", "var _ ", "func(", "int", ")", "", 99999},
                    NestCase{"interface methods", "type I ", "interface{m(", "int", ")}", "", 99999},
                    NestCase{"embedded interfaces", "type I ", "interface{", "int", "}", "", 99999},
                    NestCase{"embedded pointers", "type S ", "struct{*", "int", "}", "", 49999},
                    NestCase{"an embedded element's argument", "type I interface{ a[", "[]", "int", "", "] }", 99997},
                    NestCase{"labels before a closing brace", "func f() ", "{L: ", "", "}", "", 49999},
                    NestCase{"else if", "func f() { if x {} ", "else if x {} ", "", "", "}", 99996},
                    NestCase{"blocks", "func f() ", "{", "", "}", "", 100001}));

// Our own two limits: a flat chain of operators, selectors or brackets counts one level however
// long it is (go/parser counts every link and rejects chains of about 100,000), and nested
// composite literal values count a level each (go/parser counts none, and runs out of stack).
TEST(NestingTest, FlatChainsAreNotCountedLinkByLink) {
  for (const std::string& src : {
           "package p\nvar _ = 1" + repeat(" + 1", 150000) + "\n",
           "package p\nvar _ = a" + repeat(".b", 150000) + "\n",
           "package p\nvar _ = a" + repeat("[0]", 150000) + "\n",
           "package p\nvar _ = f" + repeat("()", 150000) + "\n",
       }) {
    auto r = parseFile("a.go", src);
    EXPECT_TRUE(r.has_value()) << r.error().message();
  }
}

TEST(NestingTest, RejectsOverTheLimitWithoutExhaustingTheStack) {
  for (const std::string& src : {
           "package p\nvar _ = " + repeat("(", 1000000) + "\n",
           "package p\nvar _ = " + repeat("[", 1000000) + "\n",
           "package p\nvar _ = T" + repeat("{", 1000000) + "\n",
           "package p\nvar _ = T" + repeat("{", 100000) + repeat("}", 100000) + "\n",
           "package p\nfunc f() " + repeat("{", 1000000) + "\n",
           "package p\nfunc f() {" + repeat("if x {} else ", 1000000) + "{}}\n",
       }) {
    auto r = parseFile("a.go", src);
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().message().find(": exceeded max nesting depth"), std::string::npos) << r.error().message();
  }
}

// A parse may build its tree in memory a discarded tree left behind: a tree that is still held
// must not be part of it, also after it is moved and after a parse redone on the large stack.
TEST(ParsedFileTest, TreesStayIntactWhileLaterParsesReuseMemory) {
  auto declaredName = [](const ParsedFile& f) {
    auto* d = as<GenDecl>(f.file()->decls[0]);
    return as<ValueSpec>(d->specs[0])->names[0]->name;
  };
  auto first = parseFile("a.go", "package first\nvar x = []int{1, 2, 3}\n");
  ASSERT_TRUE(first.has_value());
  for (const std::string& src : {std::string("package second\nvar y = 2\n"),
                                 "package third\nvar _ = " + repeat("(", 2000) + "1" + repeat(")", 2000) + "\n"}) {
    auto other = parseFile("b.go", src);
    ASSERT_TRUE(other.has_value()) << other.error().message();
    auto later = parseFile("c.go", "package fourth\nvar z = 3\n");
    ASSERT_TRUE(later.has_value());
    EXPECT_EQ(declaredName(*later), "z");
  }
  ParsedFile moved = std::move(*first);
  first = parseFile("d.go", "package fifth\nvar v = 5\n");  // the moved-from file goes away
  auto again = parseFile("e.go", "package sixth\nvar w = 4\n");
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(moved.packageName(), "first");
  EXPECT_EQ(declaredName(moved), "x");
  EXPECT_EQ(as<CompositeLit>(as<ValueSpec>(as<GenDecl>(moved.file()->decls[0])->specs[0])->values[0])->elts.size(), 3u);
  EXPECT_EQ(declaredName(*again), "w");
}

}  // namespace
}  // namespace tolvik::golang
