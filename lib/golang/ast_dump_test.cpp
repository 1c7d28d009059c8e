#include "golang/ast_dump.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "golang/parser.h"

namespace tolvik::golang {
namespace {

// Each expected tree is what Go 1.19's go/parser builds for the same text, written in the same
// form (checked with a small go/ast program).

struct Shape {
  const char* src;
  const char* want;
};

std::ostream& operator<<(std::ostream& os, const Shape& s) { return os << s.src; }

// The trees of the nodes `pick` chooses in `src`, parsed as a whole file, joined by spaces.
std::string dumpOf(const std::string& src, std::vector<const Node*> (*pick)(const File&)) {
  auto r = parseFile("a.go", src);
  if (!r) return "ERR " + r.error().message();
  std::string out;
  for (const Node* n : pick(*r->file())) {
    if (!out.empty()) out += ' ';
    out += dumpTree(n);
  }
  return out;
}

std::vector<const Node*> firstValue(const File& f) {
  return {static_cast<const ValueSpec*>(as<GenDecl>(f.decls[0])->specs[0])->values[0]};
}

// Operator precedence, unary operators on channel types, conversions written like calls, and
// composite literals with elided types.
class ExprShapeTest : public testing::TestWithParam<Shape> {};

TEST_P(ExprShapeTest, Dumps) {
  EXPECT_EQ(dumpOf(std::string("package p\nvar _ = ") + GetParam().src + "\n", firstValue), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ExprShapeTest,
    testing::Values(
        Shape{"a + b * c", "(+ a (* b c))"},
        Shape{"a || b && c == d", "(|| a (&& b (== c d)))"},
        Shape{"-x * y", "(* (- x) y)"},
        Shape{"a << 1 + 2", "(+ (<< a 1) 2)"},
        Shape{"a - b - c", "(- (- a b) c)"},
        Shape{"x &^ y | z", "(| (&^ x y) z)"},
        Shape{"*p.f", "(* (Sel p f))"},
        Shape{"<-ch + 1", "(+ (<- ch) 1)"},
        Shape{"!a == b", "(== (! a) b)"},
        // A <- before a channel type that is converted receives from the conversion, and takes
        // the first arrow of the type with it.
        Shape{"<-chan int(nil)", "(<- (Call (chan int) nil))"},
        Shape{"(<-chan int)(nil)", "(Call (Paren (<-chan int)) nil)"},
        Shape{"<-chan <-chan int(nil)", "(<- (Call (chan<- (chan int)) nil))"},
        Shape{"[]byte(s)", "(Call (Array _ byte) s)"},
        Shape{"(*T)(x)", "(Call (Paren (* T)) x)"},
        Shape{"chan int(nil)", "(Call (chan int) nil)"},
        Shape{"f[int](1)", "(Call (Index f int) 1)"},
        Shape{"pkg.T[int, bool]{}", "(Composite (IndexList (Sel pkg T) int bool))"},
        Shape{"s[1:2:3][:n]", "(Slice (Slice3 s 1 2 3) _ n)"},
        Shape{"x.(T).f", "(Sel (Assert x T) f)"},
        Shape{"T{1, k: v}", "(Composite T 1 (KV k v))"},
        Shape{"map[string][]int{\"a\": {1}}",
              "(Composite (Map string (Array _ int)) (KV \"a\" (Composite _ 1)))"},
        Shape{"f(xs...)", "(Call f xs ...)"},
        Shape{"(func())(x)", "(Call (Paren (Func (Params))) x)"},
        Shape{"func(x int) {}(1)", "(Call (FuncLit (Func (Params (Field [x] int))) (Block)) 1)"},
        // As an argument, <-chan int is a type.
        Shape{"f(<-chan int)", "(Call f (<-chan int))"}));

std::vector<const Node*> decls(const File& f) { return {f.decls.begin(), f.decls.end()}; }

// Channel directions, the bracket of a type declaration (an array length unless it can only be
// a type parameter list), type parameter lists, receivers, interface elements.
class DeclShapeTest : public testing::TestWithParam<Shape> {};

TEST_P(DeclShapeTest, Dumps) {
  EXPECT_EQ(dumpOf(std::string("package p\n") + GetParam().src + "\n", decls), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DeclShapeTest,
    testing::Values(
        Shape{"var c chan<- <-chan int", "(var (Value [c] (chan<- (<-chan int))))"},
        Shape{"var c <-chan <-chan int", "(var (Value [c] (<-chan (<-chan int))))"},
        Shape{"var c chan<- chan int", "(var (Value [c] (chan<- (chan int))))"},
        // In Go 1.19 a bracket that can be read as an array length is one: `[P *C]`, `[P *C|Q]`
        // and `[P (C)]` are arrays, and a trailing comma makes a type parameter list.
        Shape{"type T[P *C] int", "(type (Type T (Array (* P C) int)))"},
        Shape{"type T[P *C,] int", "(type (Type T (TypeParams (Field [P] (* C))) int))"},
        Shape{"type T[P *C|Q] int", "(type (Type T (Array (| (* P C) Q) int)))"},
        Shape{"type T[P (C)] int", "(type (Type T (Array (Call P C) int)))"},
        Shape{"type T[P any, Q ~int | ~string] struct{ f P }",
              "(type (Type T (TypeParams (Field [P] any) (Field [Q] (| (~ int) (~ string)))) "
              "(Struct (Field [f] P))))"},
        Shape{"func f[T any, U interface{ ~[]T }](x T, y ...U) (r T)",
              "(FuncDecl f (Func (TypeParams (Field [T] any) (Field [U] (Interface (Field (~ "
              "(Array _ T)))))) (Params (Field [x] T) (Field [y] (... U))) (Results (Field [r] "
              "T))) _)"},
        Shape{"type A[P any] = []P", "(type (Type A (TypeParams (Field [P] any)) = (Array _ P)))"},
        Shape{"func (r *T[P]) m() {}",
              "(FuncDecl (Recv (Field [r] (* (Index T P)))) m (Func (Params)) (Block))"},
        Shape{"type I interface { m(int) error; ~int | string; E }",
              "(type (Type I (Interface (Field [m] (Func (Params (Field int)) (Results (Field "
              "error)))) (Field (| (~ int) string)) (Field E))))"},
        Shape{"type S struct { a, b int `tag`; *pkg.E }",
              "(type (Type S (Struct (Field [a b] int `tag`) (Field (* (Sel pkg E))))))"},
        Shape{"var x, y int = 1, 2", "(var (Value [x y] int 1 2))"},
        Shape{"import ( f \"fmt\"; . \"os\" )", "(import (Import f \"fmt\") (Import . \"os\"))"},
        Shape{"type T [N]int", "(type (Type T (Array N int)))"}));

std::vector<const Node*> statements(const File& f) {
  const NodeList body = as<FuncDecl>(f.decls[0])->body->list;
  return {body.begin(), body.end()};
}

// Statement headers: init and condition, composite literals, the three clauses of a for loop,
// range forms, switches and select.
class StmtShapeTest : public testing::TestWithParam<Shape> {};

TEST_P(StmtShapeTest, Dumps) {
  const std::string src = std::string("package p\nfunc _() {\n") + GetParam().src + "\n}\n";
  EXPECT_EQ(dumpOf(src, statements), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, StmtShapeTest,
    testing::Values(
        Shape{"if x := f(); x == (T{}) {} else if y {} else {}",
              "(If (:= [x] [(Call f)]) (== x (Paren (Composite T))) (Block) (If _ y (Block) "
              "(Block)))"},
        Shape{"if (T{}).ok {}", "(If _ (Sel (Paren (Composite T)) ok) (Block) _)"},
        Shape{"for _, v := range []T{{1}} {}",
              "(Range _ v := (Composite (Array _ T) (Composite _ 1)) (Block))"},
        Shape{"for i := 0; i < n; i++ {}", "(For (:= [i] [0]) (< i n) (++ i) (Block))"},
        Shape{"for range ch {}", "(Range _ _ _ ch (Block))"},
        Shape{"switch x := y.(type) { case int, string: default: }",
              "(TypeSwitch _ (:= [x] [(Assert y type)]) (Block (Case [int string]) (Default)))"},
        Shape{"switch { case a > b: f() }",
              "(Switch _ _ (Block (Case [(> a b)] (Expr (Call f)))))"},
        Shape{"select { case v := <-ch: case ch <- 1: default: }",
              "(Select (Block (Comm (:= [v] [(<- ch)])) (Comm (Send ch 1)) (Default)))"},
        Shape{"a, b = b, a; x += 1", "(= [a b] [b a]) (+= [x] [1])"},
        Shape{"L: for { break L }", "(Label L (For _ _ _ (Block (break L))))"},
        Shape{"go f(); defer g(); return 1, 2", "(Go (Call f)) (Defer (Call g)) (Return 1 2)"},
        Shape{"x := T{}.f", "(:= [x] [(Sel (Composite T) f)])"}));

// Every node's line, with the line directives of the text applied: a //line directive renumbers
// the line below it, a /*line*/ directive the text right after it, and a //line comment that
// does not start its line is an ordinary comment. A call's line is that of its callee's start.
TEST(TreeLinesTest, FollowLineDirectives) {
  const std::string src =
      "package p\n"
      "\n"
      "//line a.go:10\n"
      "var a = T(\"k\")\n"
      "/*line b.go:20*/ var b = i18n.\n"
      "\tT(\"k\")\n"
      "  //line c.go:5\n"
      "var c = 1\n";
  auto r = parseFile("a.go", src);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(dumpTree(r->file(), r->lines()),
            "(File@1 p@1 (var@10 (Value@10 [a@10] _ (Call@10 T@10 \"k\"@10))) "
            "(var@20 (Value@20 [b@20] _ (Call@20 (Sel@20 i18n@20 T@21) \"k\"@21))) "
            "(var@23 (Value@23 [c@23] _ 1@23)))");
}

}  // namespace
}  // namespace tolvik::golang
