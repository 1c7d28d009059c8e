/*
 * Turns a syntax tree into one line of text by walking it depth first and appending to a single
 * string. Each `dumpTree` overload answers "_" for a null root; otherwise it builds a fresh
 * `Dumper`, runs `node` on the root and takes the finished string. `node` picks the layout for a
 * kind and hands subtrees to helpers such as `child`, `children` and `bracketed`, which call
 * `node` again. The overloads differ only in whether a line table is passed, which decides if
 * heads and atoms get an "@line" suffix.
 */
#include "golang/ast_dump.h"

#include <string_view>

#include "golang/token.h"

namespace tolvik::golang {

namespace {

// Good for one dump: `node` appends to `out_`, and `take` moves the text out, so `take` comes
// last. The line table is borrowed and has to outlive the object.
class Dumper {
 public:
  explicit Dumper(const LineTable* lines) : lines_(lines) {}

  std::string take() { return std::move(out_); }

  // Reads `n->kind` at once, so `n` must not be null; `child` is the entry point for pointers that
  // may be. Each cast relies on `kind` naming the node's real type. Nothing is written before the
  // node's own text, because the separating space belongs to the caller.
  void node(const Node* n) {
    switch (n->kind) {
      case NodeKind::Ident: return atom(static_cast<const Ident*>(n)->name, n);
      case NodeKind::BasicLit: return atom(static_cast<const BasicLit*>(n)->text, n);
      case NodeKind::Ellipsis: {
        open("...", n);
        // A missing element type is dropped, not shown as "_", so a bare ellipsis gives "(...)"
        // and `...T` gives "(... T)".
        if (const Node* elt = static_cast<const Ellipsis*>(n)->elt) child(elt);
        return close();
      }
      case NodeKind::FuncLit: {
        auto* x = static_cast<const FuncLit*>(n);
        open("FuncLit", n);
        child(x->type);
        child(x->body);
        return close();
      }
      case NodeKind::CompositeLit: {
        auto* x = static_cast<const CompositeLit*>(n);
        open("Composite", n);
        child(x->type);
        children(x->elts);
        return close();
      }
      case NodeKind::ParenExpr: return unary("Paren", n, static_cast<const ParenExpr*>(n)->x);
      case NodeKind::SelectorExpr: {
        auto* x = static_cast<const SelectorExpr*>(n);
        return binary("Sel", n, x->x, x->sel);
      }
      case NodeKind::IndexExpr: {
        auto* x = static_cast<const IndexExpr*>(n);
        return binary("Index", n, x->x, x->index);
      }
      case NodeKind::IndexListExpr: {
        auto* x = static_cast<const IndexListExpr*>(n);
        open("IndexList", n);
        child(x->x);
        children(x->indices);
        return close();
      }
      case NodeKind::SliceExpr: {
        auto* x = static_cast<const SliceExpr*>(n);
        open(x->slice3 ? "Slice3" : "Slice", n);
        child(x->x);
        child(x->low);
        child(x->high);
        // The head already tells the two forms apart, so a plain slice has no slot for a maximum:
        // `s[:n]` becomes "(Slice s _ n)".
        if (x->slice3) child(x->max);
        return close();
      }
      case NodeKind::TypeAssertExpr: {
        auto* x = static_cast<const TypeAssertExpr*>(n);
        open("Assert", n);
        child(x->x);
        if (x->type != nullptr) {
          child(x->type);
        } else {
          // A null type stands for the `x.(type)` of a type switch, so the word is written where
          // "_" would otherwise appear.
          out_ += " type";
        }
        return close();
      }
      case NodeKind::CallExpr: {
        auto* x = static_cast<const CallExpr*>(n);
        open("Call", n);
        child(x->fun);
        children(x->args);
        // The dots follow the last argument as a separate item, so `f(xs...)` gives "(Call f xs
        // ...)" and differs from `f(xs)`.
        if (x->hasEllipsis) out_ += " ...";
        return close();
      }
      case NodeKind::StarExpr: return unary("*", n, static_cast<const StarExpr*>(n)->x);
      case NodeKind::UnaryExpr: {
        auto* x = static_cast<const UnaryExpr*>(n);
        return unary(tokenName(x->op), n, x->x);
      }
      case NodeKind::BinaryExpr: {
        auto* x = static_cast<const BinaryExpr*>(n);
        return binary(tokenName(x->op), n, x->x, x->y);
      }
      case NodeKind::KeyValueExpr: {
        auto* x = static_cast<const KeyValueExpr*>(n);
        return binary("KV", n, x->key, x->value);
      }
      case NodeKind::ArrayType: {
        auto* x = static_cast<const ArrayType*>(n);
        return binary("Array", n, x->len, x->elt);
      }
      case NodeKind::StructType:
        return fieldsInline("Struct", n, static_cast<const StructType*>(n)->fields);
      case NodeKind::FuncType: {
        auto* x = static_cast<const FuncType*>(n);
        open("Func", n);
        if (x->typeParams != nullptr) fields("TypeParams", x->typeParams);
        // Parameters are written even when the list is empty, so `func()` gives "(Func (Params))";
        // type parameters and results vanish when null.
        fields("Params", x->params);
        if (x->results != nullptr) fields("Results", x->results);
        return close();
      }
      case NodeKind::InterfaceType:
        return fieldsInline("Interface", n, static_cast<const InterfaceType*>(n)->methods);
      case NodeKind::MapType: {
        auto* x = static_cast<const MapType*>(n);
        return binary("Map", n, x->key, x->value);
      }
      case NodeKind::ChanType: {
        auto* x = static_cast<const ChanType*>(n);
        switch (x->dir) {
          case ChanDir::Send: return unary("chan<-", n, x->value);
          case ChanDir::Recv: return unary("<-chan", n, x->value);
          case ChanDir::Both: break;
        }
        return unary("chan", n, x->value);
      }
      case NodeKind::Field: {
        auto* x = static_cast<const Field*>(n);
        open("Field", n);
        // Without names the bracket is left out: the parameter `int` gives "(Field int)", while
        // `a, b int` gives "(Field [a b] int)".
        if (!x->names.empty()) bracketed(x->names);
        child(x->type);
        if (x->tag != nullptr) child(x->tag);
        return close();
      }
      case NodeKind::FieldList: {
        open("Fields", n);
        children(static_cast<const FieldList*>(n)->list);
        return close();
      }
      // The wrapper leaves no trace in the output: the declaration is dumped in its place. It goes
      // straight to `node`, so `decl` must not be null.
      case NodeKind::DeclStmt: return node(static_cast<const DeclStmt*>(n)->decl);
      case NodeKind::EmptyStmt: {
        open("Empty", n);
        return close();
      }
      case NodeKind::LabeledStmt: {
        auto* x = static_cast<const LabeledStmt*>(n);
        return binary("Label", n, x->label, x->stmt);
      }
      case NodeKind::ExprStmt: return unary("Expr", n, static_cast<const ExprStmt*>(n)->x);
      case NodeKind::SendStmt: {
        auto* x = static_cast<const SendStmt*>(n);
        return binary("Send", n, x->chan, x->value);
      }
      case NodeKind::IncDecStmt: {
        auto* x = static_cast<const IncDecStmt*>(n);
        return unary(tokenName(x->tok), n, x->x);
      }
      case NodeKind::AssignStmt: {
        auto* x = static_cast<const AssignStmt*>(n);
        open(tokenName(x->tok), n);
        bracketed(x->lhs);
        bracketed(x->rhs);
        return close();
      }
      case NodeKind::GoStmt: return unary("Go", n, static_cast<const GoStmt*>(n)->call);
      case NodeKind::DeferStmt: return unary("Defer", n, static_cast<const DeferStmt*>(n)->call);
      case NodeKind::ReturnStmt: {
        open("Return", n);
        children(static_cast<const ReturnStmt*>(n)->results);
        return close();
      }
      case NodeKind::BranchStmt: {
        auto* x = static_cast<const BranchStmt*>(n);
        open(tokenName(x->tok), n);
        if (x->label != nullptr) child(x->label);
        return close();
      }
      case NodeKind::BlockStmt: {
        open("Block", n);
        children(static_cast<const BlockStmt*>(n)->list);
        return close();
      }
      case NodeKind::IfStmt: {
        auto* x = static_cast<const IfStmt*>(n);
        open("If", n);
        // All four slots are kept, so position alone tells them apart: `if y {}` gives "(If _ y
        // (Block) _)".
        child(x->init);
        child(x->cond);
        child(x->body);
        child(x->elseBranch);
        return close();
      }
      case NodeKind::CaseClause: {
        auto* x = static_cast<const CaseClause*>(n);
        open(x->list.empty() ? "Default" : "Case", n);
        // The bracket separates the case's expressions from the body statements that follow it,
        // which would otherwise run together.
        if (!x->list.empty()) bracketed(x->list);
        children(x->body);
        return close();
      }
      case NodeKind::SwitchStmt: {
        auto* x = static_cast<const SwitchStmt*>(n);
        open("Switch", n);
        child(x->init);
        child(x->tag);
        child(x->body);
        return close();
      }
      case NodeKind::TypeSwitchStmt: {
        auto* x = static_cast<const TypeSwitchStmt*>(n);
        open("TypeSwitch", n);
        child(x->init);
        child(x->assign);
        child(x->body);
        return close();
      }
      case NodeKind::CommClause: {
        auto* x = static_cast<const CommClause*>(n);
        open(x->comm == nullptr ? "Default" : "Comm", n);
        if (x->comm != nullptr) child(x->comm);
        children(x->body);
        return close();
      }
      case NodeKind::SelectStmt: return unary("Select", n, static_cast<const SelectStmt*>(n)->body);
      case NodeKind::ForStmt: {
        auto* x = static_cast<const ForStmt*>(n);
        open("For", n);
        child(x->init);
        child(x->cond);
        child(x->post);
        child(x->body);
        return close();
      }
      case NodeKind::RangeStmt: {
        auto* x = static_cast<const RangeStmt*>(n);
        open("Range", n);
        child(x->key);
        child(x->value);
        // The token is not a node, so it is written by hand between value and operand and carries
        // no line. `Tok::Eof` marks a range without an assignment: `for range ch {}` gives "(Range
        // _ _ _ ch (Block))".
        out_ += ' ';
        out_ += x->tok == Tok::Eof ? std::string_view("_") : tokenName(x->tok);
        child(x->x);
        child(x->body);
        return close();
      }
      case NodeKind::ImportSpec: {
        auto* x = static_cast<const ImportSpec*>(n);
        return binary("Import", n, x->name, x->path);
      }
      case NodeKind::ValueSpec: {
        auto* x = static_cast<const ValueSpec*>(n);
        open("Value", n);
        bracketed(x->names);
        // The "_" for an absent type keeps the first value from being read as the type: `var a =
        // 1` gives "(Value [a] _ 1)".
        child(x->type);
        children(x->values);
        return close();
      }
      case NodeKind::TypeSpec: {
        auto* x = static_cast<const TypeSpec*>(n);
        open("Type", n);
        child(x->name);
        if (x->typeParams != nullptr) fields("TypeParams", x->typeParams);
        if (x->alias) out_ += " =";
        child(x->type);
        return close();
      }
      case NodeKind::GenDecl: {
        auto* x = static_cast<const GenDecl*>(n);
        open(tokenName(x->tok), n);
        children(x->specs);
        return close();
      }
      case NodeKind::FuncDecl: {
        auto* x = static_cast<const FuncDecl*>(n);
        open("FuncDecl", n);
        if (x->recv != nullptr) fields("Recv", x->recv);
        child(x->name);
        child(x->type);
        // A declaration without a body ends in "_", which differs from the "(Block)" of an empty
        // one.
        child(x->body);
        return close();
      }
      case NodeKind::File: {
        auto* x = static_cast<const File*>(n);
        open("File", n);
        child(x->packageName);
        children(x->decls);
        return close();
      }
    }
  }

 private:
  // Has to run directly after the head or atom text, before any space, so that the suffix attaches
  // to it, as in "(Call@3". With no table it writes nothing.
  void at(const Node* n) {
    if (lines_ == nullptr) return;
    out_ += '@';
    out_ += std::to_string(lines_->line(n->offset));
  }
  void atom(std::string_view text, const Node* n) {
    out_ += text;
    at(n);
  }
  void open(std::string_view head, const Node* n) {
    out_ += '(';
    out_ += head;
    at(n);
  }
  void close() { out_ += ')'; }
  // A child in its place: "_" when it is absent.
  void child(const Node* n) {
    // The leading space is written here for present and absent children alike, which is why the
    // layouts in `node` add none around their children.
    out_ += ' ';
    if (n == nullptr) {
      out_ += '_';
    } else {
      node(n);
    }
  }
  // A template because lists hold different node types; each element converts to `const Node*` for
  // `child`. An empty list adds nothing, not even a space.
  template <typename T>
  void children(const List<T>& l) {
    for (const T* n : l) child(n);
  }
  // Unlike `children`, it shows an empty list, as " []", and sends elements straight to `node`, so
  // none may be null.
  template <typename T>
  void bracketed(const List<T>& l) {
    out_ += " [";
    for (uint32_t i = 0; i < l.size(); ++i) {
      if (i > 0) out_ += ' ';
      node(l[i]);
    }
    out_ += ']';
  }
  void unary(std::string_view head, const Node* n, const Node* x) {
    open(head, n);
    child(x);
    close();
  }
  void binary(std::string_view head, const Node* n, const Node* x, const Node* y) {
    open(head, n);
    child(x);
    child(y);
    close();
  }
  // " (Head field ...)" for a parameter, result or type parameter list.
  void fields(std::string_view head, const FieldList* l) {
    if (l == nullptr) {
      out_ += " _";
      return;
    }
    out_ += ' ';
    // The head carries the line of the list itself, not that of the node that owns it.
    open(head, l);
    children(l->list);
    close();
  }
  // "(Head field ...)" for the fields of a struct or the elements of an interface.
  void fieldsInline(std::string_view head, const Node* n, const FieldList* l) {
    open(head, n);
    // The entries sit directly under the head, with no "(Fields ...)" level between, so a null
    // list and an empty one look the same.
    if (l != nullptr) children(l->list);
    close();
  }

  // Null means that no lines are printed.
  const LineTable* lines_;
  std::string out_;
};

}  // namespace

std::string dumpTree(const Node* n) {
  // The root needs its own check because `node` dereferences its argument.
  if (n == nullptr) return "_";
  Dumper d(nullptr);
  d.node(n);
  return d.take();
}

std::string dumpTree(const Node* n, const LineTable& lines) {
  if (n == nullptr) return "_";
  Dumper d(&lines);
  d.node(n);
  return d.take();
}

}  // namespace tolvik::golang
