#pragma once

// A compact S-expression of a syntax tree, for tests that check the shape the parser builds.
//
// A name is written as itself and a literal as written; every other node is "(Head child ...)",
// with "_" for an absent child wherever its place matters:
//   operators        (+ a (* b c)), (- x), (<- ch), (~ int), (* p) for both dereference and pointer
//   expressions      (Call f a b), (Call f xs ...) for f(xs...), (Sel x f), (Index x i),
//                    (IndexList x A B), (Slice x lo hi), (Slice3 x lo hi max), (Assert x T),
//                    (Assert x type), (Paren x), (KV k v), (Composite T elt ...), (FuncLit F body),
//                    (... T), (...)
//   types            (Array len elt), (Array _ elt) for a slice, (Map K V), (chan T), (chan<- T),
//                    (<-chan T), (Struct field ...), (Interface elem ...),
//                    (Func [(TypeParams ...)] (Params ...) [(Results ...)]),
//                    (Field [names] type [tag]) (the names in brackets only when there are some)
//   statements       (Block ...), (Expr x), (= [lhs ...] [rhs ...]) and the other assignments,
//                    (++ x), (Send ch v), (Go call), (Defer call), (Return x ...), (break L),
//                    (Label L stmt), (Empty), (If init cond body else), (Switch init tag body),
//                    (TypeSwitch init assign body), (Case [x ...] stmt ...), (Default stmt ...),
//                    (Select body), (Comm comm stmt ...), (For init cond post body),
//                    (Range key value tok x body)
//   declarations     (File name decl ...), (var item ...) and the other GenDecls by keyword,
//                    (Value [names] type value ...), (Type name [(TypeParams ...)] [=] type),
//                    (Import name path), (FuncDecl [(Recv ...)] name (Func ...) body)
// Given a line table, each node's head carries its line, directives applied: "(Call@3 f@3)".
// Recursive: meant for the small trees of tests.

#include <string>

#include "golang/ast.h"
#include "golang/line_table.h"

namespace tolvik::golang {

std::string dumpTree(const Node* n);
std::string dumpTree(const Node* n, const LineTable& lines);

}  // namespace tolvik::golang
