// Follows the design of Go's go/ast: its node kinds and their fields (Go 1.19, BSD-style licence;
// see THIRD_PARTY_NOTICES).

#pragma once

// The syntax tree of one Go source file. Nodes live in the file's arena and point into the file's
// own source text, so a tree is only ever handed out inside the ParsedFile that owns both.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "golang/line_table.h"
#include "golang/token.h"

namespace tolvik::golang {

enum class NodeKind : uint8_t {
  // Expressions.
  Ident,
  BasicLit,
  Ellipsis,  // `...T` as the type of a final parameter, `[...]` as an array length
  FuncLit,
  CompositeLit,
  ParenExpr,
  SelectorExpr,
  IndexExpr,
  IndexListExpr,  // an instantiation with two or more type arguments: `Map[K, V]`
  SliceExpr,
  TypeAssertExpr,
  CallExpr,
  StarExpr,  // `*x`, as a dereference or a pointer type
  UnaryExpr,  // + - ! ^ & <- and the `~` of a constraint term
  BinaryExpr,  // also the `|` of a constraint union
  KeyValueExpr,
  // Types.
  ArrayType,  // also slice types (no length)
  StructType,
  FuncType,
  InterfaceType,
  MapType,
  ChanType,
  Field,
  FieldList,
  // Statements.
  DeclStmt,
  EmptyStmt,
  LabeledStmt,
  ExprStmt,
  SendStmt,
  IncDecStmt,
  AssignStmt,
  GoStmt,
  DeferStmt,
  ReturnStmt,
  BranchStmt,
  BlockStmt,
  IfStmt,
  CaseClause,
  SwitchStmt,
  TypeSwitchStmt,
  CommClause,
  SelectStmt,
  ForStmt,
  RangeStmt,
  // Declarations.
  ImportSpec,
  ValueSpec,
  TypeSpec,
  GenDecl,
  FuncDecl,
  File,
};

// Every node starts with its kind and its position: the byte offset in the file of its first
// character (for a call, the first character of its callee).
struct Node {
  NodeKind kind;
  uint32_t offset = 0;
};

// A sequence of child nodes, stored in the arena.
template <typename T>
struct List {
  T* const* items = nullptr;
  uint32_t count = 0;

  uint32_t size() const { return count; }
  bool empty() const { return count == 0; }
  T* operator[](uint32_t i) const { return items[i]; }
  T* const* begin() const { return items; }
  T* const* end() const { return items + count; }
};
using NodeList = List<Node>;

// The kind-checked downcast: nullptr when `n` is null or of another kind.
template <typename T>
const T* as(const Node* n) {
  return n != nullptr && n->kind == T::kKind ? static_cast<const T*>(n) : nullptr;
}

// Every node can be made empty, or at an offset with its other fields empty; the nodes the parser
// makes most often also take all their fields at once, so that each field is written once.
#define TOLVIK_GO_NODE(Name) \
  static constexpr NodeKind kKind = NodeKind::Name; \
  Name() : Node{NodeKind::Name} {} \
  explicit Name(uint32_t at) : Node{NodeKind::Name, at} {}

// ---- Expressions ----

struct Ident : Node {
  TOLVIK_GO_NODE(Ident)
  Ident(uint32_t at, std::string_view n) : Node{kKind, at}, name(n) {}
  std::string_view name;
};

struct BasicLit : Node {
  TOLVIK_GO_NODE(BasicLit)
  BasicLit(uint32_t at, Tok t, std::string_view s) : Node{kKind, at}, tok(t), text(s) {}
  Tok tok = Tok::Int;     // Int, Float, Imag, Char or String
  std::string_view text;  // the literal exactly as written, quotes included
};

struct Ellipsis : Node {
  TOLVIK_GO_NODE(Ellipsis)
  Node* elt = nullptr;  // the element type of a variadic parameter; null in `[...]T`
};

struct FieldList;
struct FuncType;
struct BlockStmt;
struct Field;

struct FuncLit : Node {
  TOLVIK_GO_NODE(FuncLit)
  FuncType* type = nullptr;
  BlockStmt* body = nullptr;
};

struct CompositeLit : Node {
  TOLVIK_GO_NODE(CompositeLit)
  CompositeLit(uint32_t at, Node* t, NodeList e) : Node{kKind, at}, type(t), elts(e) {}
  Node* type = nullptr;  // null for an elided type inside another composite literal
  NodeList elts;
};

struct ParenExpr : Node {
  TOLVIK_GO_NODE(ParenExpr)
  Node* x = nullptr;
  Node* innermost = nullptr;  // x without any of its own parentheses
};

struct SelectorExpr : Node {
  TOLVIK_GO_NODE(SelectorExpr)
  SelectorExpr(uint32_t at, Node* x_, Ident* s) : Node{kKind, at}, x(x_), sel(s) {}
  Node* x = nullptr;
  Ident* sel = nullptr;
};

struct IndexExpr : Node {
  TOLVIK_GO_NODE(IndexExpr)
  IndexExpr(uint32_t at, Node* x_, Node* i) : Node{kKind, at}, x(x_), index(i) {}
  Node* x = nullptr;
  Node* index = nullptr;
};

struct IndexListExpr : Node {
  TOLVIK_GO_NODE(IndexListExpr)
  Node* x = nullptr;
  NodeList indices;
};

struct SliceExpr : Node {
  TOLVIK_GO_NODE(SliceExpr)
  Node* x = nullptr;
  Node* low = nullptr;
  Node* high = nullptr;
  Node* max = nullptr;
  bool slice3 = false;
};

struct TypeAssertExpr : Node {
  TOLVIK_GO_NODE(TypeAssertExpr)
  Node* x = nullptr;
  Node* type = nullptr;  // null for `x.(type)` in a type switch
};

struct CallExpr : Node {
  TOLVIK_GO_NODE(CallExpr)
  CallExpr(uint32_t at, Node* f, NodeList a, bool e, const CallExpr* before)
      : Node{kKind, at}, fun(f), args(a), hasEllipsis(e), madeBefore(before) {}
  Node* fun = nullptr;
  NodeList args;
  bool hasEllipsis = false;              // `f(xs...)`
  const CallExpr* madeBefore = nullptr;  // the call the parser made before this one
};

struct StarExpr : Node {
  TOLVIK_GO_NODE(StarExpr)
  StarExpr(uint32_t at, Node* x_) : Node{kKind, at}, x(x_) {}
  Node* x = nullptr;
};

struct UnaryExpr : Node {
  TOLVIK_GO_NODE(UnaryExpr)
  UnaryExpr(uint32_t at, Tok o, Node* x_) : Node{kKind, at}, op(o), x(x_) {}
  Tok op = Tok::Add;
  Node* x = nullptr;
};

struct BinaryExpr : Node {
  TOLVIK_GO_NODE(BinaryExpr)
  BinaryExpr(uint32_t at, Node* x_, Tok o, Node* y_) : Node{kKind, at}, x(x_), op(o), y(y_) {}
  Node* x = nullptr;
  Tok op = Tok::Add;
  Node* y = nullptr;
};

struct KeyValueExpr : Node {
  TOLVIK_GO_NODE(KeyValueExpr)
  KeyValueExpr(uint32_t at, Node* k, Node* v) : Node{kKind, at}, key(k), value(v) {}
  Node* key = nullptr;
  Node* value = nullptr;
};

// ---- Types ----

struct ArrayType : Node {
  TOLVIK_GO_NODE(ArrayType)
  ArrayType(uint32_t at, Node* l, Node* e) : Node{kKind, at}, len(l), elt(e) {}
  Node* len = nullptr;  // null for a slice type; an Ellipsis for `[...]T`
  Node* elt = nullptr;
};

struct StructType : Node {
  TOLVIK_GO_NODE(StructType)
  FieldList* fields = nullptr;
};

struct FuncType : Node {
  TOLVIK_GO_NODE(FuncType)
  FieldList* typeParams = nullptr;  // null when there are none
  FieldList* params = nullptr;
  FieldList* results = nullptr;  // null when there are none
};

struct InterfaceType : Node {
  TOLVIK_GO_NODE(InterfaceType)
  FieldList* methods = nullptr;  // methods (with names) and embedded types or unions (without)
};

struct MapType : Node {
  TOLVIK_GO_NODE(MapType)
  Node* key = nullptr;
  Node* value = nullptr;
};

enum class ChanDir : uint8_t { Both, Send, Recv };

struct ChanType : Node {
  TOLVIK_GO_NODE(ChanType)
  ChanDir dir = ChanDir::Both;
  Node* value = nullptr;
};

// A parameter, result, struct field, interface element or type parameter group.
struct Field : Node {
  TOLVIK_GO_NODE(Field)
  Field(uint32_t at, List<Ident> n, Node* t) : Node{kKind, at}, names(n), type(t) {}
  List<Ident> names;  // empty for an unnamed parameter or an embedded field
  Node* type = nullptr;
  BasicLit* tag = nullptr;  // struct field tags only
};

struct FieldList : Node {
  TOLVIK_GO_NODE(FieldList)
  FieldList(uint32_t at, List<Field> l) : Node{kKind, at}, list(l) {}
  List<Field> list;
};

// ---- Statements ----

struct GenDecl;

struct DeclStmt : Node {
  TOLVIK_GO_NODE(DeclStmt)
  GenDecl* decl = nullptr;
};

struct EmptyStmt : Node {
  TOLVIK_GO_NODE(EmptyStmt)
  bool implicit = false;  // no `;` written (a label before `}`)
};

struct LabeledStmt : Node {
  TOLVIK_GO_NODE(LabeledStmt)
  Ident* label = nullptr;
  Node* stmt = nullptr;
};

struct ExprStmt : Node {
  TOLVIK_GO_NODE(ExprStmt)
  ExprStmt(uint32_t at, Node* x_) : Node{kKind, at}, x(x_) {}
  Node* x = nullptr;
};

struct SendStmt : Node {
  TOLVIK_GO_NODE(SendStmt)
  Node* chan = nullptr;
  Node* value = nullptr;
};

struct IncDecStmt : Node {
  TOLVIK_GO_NODE(IncDecStmt)
  IncDecStmt(uint32_t at, Node* x_, Tok t) : Node{kKind, at}, x(x_), tok(t) {}
  Node* x = nullptr;
  Tok tok = Tok::Inc;
};

struct AssignStmt : Node {
  TOLVIK_GO_NODE(AssignStmt)
  AssignStmt(uint32_t at, NodeList l, Tok t, NodeList r) : Node{kKind, at}, lhs(l), tok(t), rhs(r) {}
  NodeList lhs;
  Tok tok = Tok::Assign;  // Assign, Define or an operator assignment
  NodeList rhs;
};

struct GoStmt : Node {
  TOLVIK_GO_NODE(GoStmt)
  CallExpr* call = nullptr;
};

struct DeferStmt : Node {
  TOLVIK_GO_NODE(DeferStmt)
  CallExpr* call = nullptr;
};

struct ReturnStmt : Node {
  TOLVIK_GO_NODE(ReturnStmt)
  ReturnStmt(uint32_t at, NodeList r) : Node{kKind, at}, results(r) {}
  NodeList results;
};

struct BranchStmt : Node {
  TOLVIK_GO_NODE(BranchStmt)
  Tok tok = Tok::Break;  // Break, Continue, Goto or Fallthrough
  Ident* label = nullptr;
};

struct BlockStmt : Node {
  TOLVIK_GO_NODE(BlockStmt)
  BlockStmt(uint32_t at, NodeList l) : Node{kKind, at}, list(l) {}
  NodeList list;
};

struct IfStmt : Node {
  TOLVIK_GO_NODE(IfStmt)
  Node* init = nullptr;
  Node* cond = nullptr;
  BlockStmt* body = nullptr;
  Node* elseBranch = nullptr;  // an IfStmt or a BlockStmt
};

struct CaseClause : Node {
  TOLVIK_GO_NODE(CaseClause)
  NodeList list;  // empty for `default`
  NodeList body;
};

struct SwitchStmt : Node {
  TOLVIK_GO_NODE(SwitchStmt)
  Node* init = nullptr;
  Node* tag = nullptr;
  BlockStmt* body = nullptr;  // of CaseClause
};

struct TypeSwitchStmt : Node {
  TOLVIK_GO_NODE(TypeSwitchStmt)
  Node* init = nullptr;
  Node* assign = nullptr;  // `x := y.(type)` (an AssignStmt) or `y.(type)` (an ExprStmt)
  BlockStmt* body = nullptr;  // of CaseClause
};

struct CommClause : Node {
  TOLVIK_GO_NODE(CommClause)
  Node* comm = nullptr;  // a send or receive statement; null for `default`
  NodeList body;
};

struct SelectStmt : Node {
  TOLVIK_GO_NODE(SelectStmt)
  BlockStmt* body = nullptr;  // of CommClause
};

struct ForStmt : Node {
  TOLVIK_GO_NODE(ForStmt)
  Node* init = nullptr;
  Node* cond = nullptr;
  Node* post = nullptr;
  BlockStmt* body = nullptr;
};

struct RangeStmt : Node {
  TOLVIK_GO_NODE(RangeStmt)
  Node* key = nullptr;
  Node* value = nullptr;
  Tok tok = Tok::Eof;  // Define, Assign, or Eof for `for range x`
  Node* x = nullptr;
  BlockStmt* body = nullptr;
};

// ---- Declarations ----

struct ImportSpec : Node {
  TOLVIK_GO_NODE(ImportSpec)
  Ident* name = nullptr;  // also `.` and `_`; null when absent
  BasicLit* path = nullptr;
};

struct ValueSpec : Node {
  TOLVIK_GO_NODE(ValueSpec)
  ValueSpec(uint32_t at, List<Ident> n, Node* t, NodeList v) : Node{kKind, at}, names(n), type(t), values(v) {}
  List<Ident> names;
  Node* type = nullptr;
  NodeList values;
};

struct TypeSpec : Node {
  TOLVIK_GO_NODE(TypeSpec)
  Ident* name = nullptr;
  FieldList* typeParams = nullptr;
  bool alias = false;  // `type A = B`
  Node* type = nullptr;
};

struct GenDecl : Node {
  TOLVIK_GO_NODE(GenDecl)
  Tok tok = Tok::Var;  // Import, Const, Type or Var
  NodeList specs;
};

struct FuncDecl : Node {
  TOLVIK_GO_NODE(FuncDecl)
  FieldList* recv = nullptr;  // null for a function
  Ident* name = nullptr;
  FuncType* type = nullptr;
  BlockStmt* body = nullptr;  // null for a declaration without body
};

struct File : Node {
  TOLVIK_GO_NODE(File)
  Ident* packageName = nullptr;
  NodeList decls;
};

#undef TOLVIK_GO_NODE

// Bump allocator for the nodes of one file. Nodes are trivially destructible, so the arena frees
// its blocks without running destructors. Its first block is its thread's region, mapped as large
// as the first block needs and lent to one arena at a time: files parsed one after another on a
// thread then build their trees in the same memory, already mapped and most likely cached. A tree
// that outgrows the region goes on in heap blocks.
class Arena {
 public:
  Arena() = default;
  Arena(Arena&& other) noexcept;
  Arena& operator=(Arena&& other) noexcept;
  ~Arena() { release(); }
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  template <typename T, typename... Args>
  [[gnu::always_inline]] T* make(Args&&... args) {
    return std::construct_at(static_cast<T*>(storageFor<T>()), std::forward<Args>(args)...);
  }
  // The room for a T, to construct in place once its fields are known.
  template <typename T>
  [[gnu::always_inline]] void* storageFor() {
    static_assert(std::is_trivially_destructible_v<T>);
    return allocate(sizeof(T), alignof(T));
  }

  // Copies `items` into the arena; each must be a T.
  template <typename T>
  [[gnu::always_inline]] List<T> list(Node* const* items, size_t count) {
    if (count == 0) return {};
    auto** out = static_cast<T**>(allocate(count * sizeof(T*), alignof(T*)));
    // Most lists hold one or two items, for which a call to memmove would cost more than the copy.
    if (count <= 2) {
      out[0] = static_cast<T*>(items[0]);
      out[count - 1] = static_cast<T*>(items[count - 1]);
    } else {
      for (size_t i = 0; i < count; ++i) out[i] = static_cast<T*>(items[i]);
    }
    return {out, static_cast<uint32_t>(count)};
  }

  size_t bytesUsed() const { return used_ + static_cast<size_t>(next_ - blockStart_); }

  // Where the arena stands; rewind() gives back everything allocated since, so that the same
  // memory holds what comes next.
  struct Mark {
    size_t blocks = 0;
    std::byte* blockStart = nullptr;
    std::byte* next = nullptr;
    std::byte* limit = nullptr;
    size_t used = 0;
  };
  Mark mark() const { return {blocks_.size(), blockStart_, next_, limit_, used_}; }
  void rewind(const Mark& m);

  // Makes the first block (if none is there yet) hold at least `bytes`, so that a file whose
  // tree size is known roughly needs one block: the thread's region, if one of that size can be
  // had.
  void reserve(size_t bytes);

 private:
  // Nodes are 8-aligned and a multiple of 8 in size, so the common case is a bump.
  [[gnu::always_inline]] void* allocate(size_t size, size_t align) {
    // Compared as addresses, so that the test is one add and one compare against the limit.
    const uintptr_t end = reinterpret_cast<uintptr_t>(next_) + size;
    if (align <= 8 && size % 8 == 0 && end <= reinterpret_cast<uintptr_t>(limit_)) {
      void* p = next_;
      next_ += size;
      return p;
    }
    return allocateSlow(size, align);
  }
  [[gnu::noinline, gnu::cold]] void* allocateSlow(size_t size, size_t align);
  void addBlock(size_t bytes);
  void release();  // frees the heap blocks and hands the region back to this thread

  struct Block {
    std::unique_ptr<std::byte[]> bytes;
    size_t size;
  };
  std::byte* region_ = nullptr;  // the region lent to this arena, if it has one
  size_t regionBytes_ = 0;
  std::vector<Block> blocks_;    // the blocks after it, from the heap
  std::byte* blockStart_ = nullptr;
  std::byte* next_ = nullptr;
  std::byte* limit_ = nullptr;
  size_t used_ = 0;  // bytes taken in the blocks before the current one
};

// One parsed file: its name, its source text, its line table and its tree, owned together so that
// nothing in the tree outlives what it points into. Movable, not copyable.
class ParsedFile {
 public:
  const std::string& filename() const { return texts_->filename; }
  std::string_view source() const { return texts_->source; }
  const LineTable& lines() const { return texts_->lines; }
  const File* file() const { return root_; }
  std::string_view packageName() const { return root_->packageName->name; }

  // Every call expression of the tree in the order forEachNode meets them: the tree's calls are
  // those the parser made, so they are read off its list rather than found by visiting every node.
  std::vector<const CallExpr*> callsInOrder() const;

 private:
  friend struct ParsedFileBuilder;
  ParsedFile() = default;

  // On the heap, so that views into the source survive moves; one allocation for the three.
  struct Texts {
    std::string filename;
    std::string source;
    LineTable lines;
  };
  std::unique_ptr<Texts> texts_;
  Arena arena_;
  File* root_ = nullptr;
  // The last call the parser made, each linked to the one made before; when the parser took a call
  // apart again (a type parameter written `[P (C)]`), the list is not the tree's and is not used.
  const CallExpr* lastCall_ = nullptr;
  bool callsAreTheTrees_ = true;
};

// The calls linked back from `last` (each to the one the parser made before it), in the order
// forEachNode meets them in a tree whose calls they all are, into `out`; `scratch` is room to
// sort in.
void callsInTreeOrder(const CallExpr* last, std::vector<const CallExpr*>& out,
                      std::vector<std::pair<std::uint64_t, const CallExpr*>>& scratch);

// Appends the children of `n` to `out`, in source order.
void appendChildren(const Node* n, std::vector<const Node*>& out);

// Visits every node under `root` (root included) depth-first, a parent before its children and the
// children in source order. Uses an explicit stack, so a tree of any depth is safe.
template <typename Visitor>
void forEachNode(const Node* root, Visitor&& visit) {
  if (root == nullptr) return;
  std::vector<const Node*> stack;
  stack.reserve(64);  // the pending siblings along one path; rarely more
  stack.push_back(root);
  while (!stack.empty()) {
    const Node* n = stack.back();
    stack.pop_back();
    visit(n);
    const size_t mark = stack.size();
    appendChildren(n, stack);
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
  }
}

template <typename Visitor>
void forEachNode(const ParsedFile& f, Visitor&& visit) {
  forEachNode(static_cast<const Node*>(f.file()), visit);
}

}  // namespace tolvik::golang
