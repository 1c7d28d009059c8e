// Follows the design of Go's go/parser (Go 1.19, BSD-style licence; see THIRD_PARTY_NOTICES).

#include "golang/parser.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "base/thread_exit.h"
#include "golang/scanner.h"
#include "golang/syntax_error.h"
#include "golang/syntax_messages.h"
#include "text/unicode_tables.h"
#include "text/utf8.h"

namespace tolvik::golang {

namespace {

// Thrown at the first error; the parser stops there, as the tool only needs to know that (and
// where) a file is wrong.
struct SyntaxError {
  uint32_t offset;
  std::string message;
};

// Thrown when the nesting exceeds what the current stack was sized for (the caller retries on a
// thread with a larger stack).
struct StackBudgetExceeded {};

// What a statement's first token says, in one look-up: it begins a simple statement (as it
// begins an expression), it ends the statement list (a case clause's next label or the closing
// brace), or it begins another kind of statement.
enum class StmtStart : uint8_t { Other, Simple, EndsList };
constexpr auto kStmtStart = [] {
  std::array<StmtStart, 256> a{};
  for (Tok t : {Tok::Ident, Tok::Int, Tok::Float, Tok::Imag, Tok::Char, Tok::String, Tok::Func, Tok::LParen,
                Tok::LBrack, Tok::Struct, Tok::Map, Tok::Chan, Tok::Interface, Tok::Add, Tok::Sub, Tok::Mul,
                Tok::And, Tok::Xor, Tok::Arrow, Tok::Not}) {
    a[static_cast<uint8_t>(t)] = StmtStart::Simple;
  }
  for (Tok t : {Tok::Eof, Tok::Case, Tok::Default, Tok::RBrace}) a[static_cast<uint8_t>(t)] = StmtStart::EndsList;
  return a;
}();
StmtStart stmtStart(Tok t) { return kStmtStart[static_cast<uint8_t>(t)]; }

// The tokens after an operand that make it part of a larger primary expression.
constexpr bool continuesPrimary(Tok t) {
  return t == Tok::Period || t == Tok::LBrack || t == Tok::LParen || t == Tok::LBrace;
}

// What the token after an operand does with it, in one look-up: nothing (the operand is the whole
// expression), or it continues a primary expression, or it is a binary operator.
enum class AfterOperand : uint8_t { Ends, ContinuesPrimary, BinaryOperator };
constexpr auto kAfterOperand = [] {
  std::array<AfterOperand, 256> a{};
  for (int t = 0; t < 256; ++t) {
    if (continuesPrimary(static_cast<Tok>(t))) {
      a[t] = AfterOperand::ContinuesPrimary;
    } else if (precedence(static_cast<Tok>(t)) != 0) {
      a[t] = AfterOperand::BinaryOperator;
    }
  }
  return a;
}();
AfterOperand afterOperand(Tok t) { return kAfterOperand[static_cast<uint8_t>(t)]; }

const Node* unparen(const Node* x) {
  return x->kind == NodeKind::ParenExpr ? static_cast<const ParenExpr*>(x)->innermost : x;
}

// Records the innermost expression, so that looking through parentheses stays constant time
// however deep they nest.
void setParenContent(ParenExpr* p, Node* x) {
  p->x = x;
  p->innermost = x->kind == NodeKind::ParenExpr ? static_cast<ParenExpr*>(x)->innermost : x;
}

// A node that can only be a type, never a value.
bool isTypeOnly(const Node* x) {
  switch (x->kind) {
    case NodeKind::ArrayType:
    case NodeKind::StructType:
    case NodeKind::FuncType:
    case NodeKind::InterfaceType:
    case NodeKind::MapType:
    case NodeKind::ChanType: return true;
    default: return false;
  }
}

// Whether `x` can only be read as a constraint term, which settles `type T[P *C ...]`.
bool isTypeElem(const Node* x) {
  if (isTypeOnly(x)) return true;
  switch (x->kind) {
    case NodeKind::BinaryExpr: {
      auto* b = static_cast<const BinaryExpr*>(x);
      return isTypeElem(b->x) || isTypeElem(b->y);
    }
    case NodeKind::UnaryExpr: return static_cast<const UnaryExpr*>(x)->op == Tok::Tilde;
    case NodeKind::ParenExpr: return isTypeElem(static_cast<const ParenExpr*>(x)->x);
    default: return false;
  }
}

// Tokens that may begin a type (and so a parameter's or result's type).
bool startsType(Tok t) {
  switch (t) {
    case Tok::Ident:
    case Tok::LBrack:
    case Tok::Struct:
    case Tok::Mul:
    case Tok::Func:
    case Tok::Interface:
    case Tok::Map:
    case Tok::Chan:
    case Tok::LParen:
    case Tok::Arrow: return true;
    default: return false;
  }
}

// The parser's scratch stack of nodes for lists being built. Shrinks only to a mark. Its buffer
// passes from one parse to the next on the same thread. Why not a vector: doc/performance.md.
class NodeStack {
 public:
  NodeStack() : items_(std::exchange(spare().items, nullptr)), capacity_(std::exchange(spare().capacity, 0)) {
    if (items_ == nullptr) grow();
    top_ = items_.get();
    end_ = items_.get() + capacity_;
  }
  ~NodeStack() {
    Spare& s = spare();
    if (capacity_ <= s.capacity) return;
    if (!s.armed) {
      static const ThreadExitRelease release([](void* p) { delete[] static_cast<Spare*>(p)->items; });
      s.armed = release.arm(&s);
      if (!s.armed) return;
    }
    delete[] s.items;
    s.items = items_.release();
    s.capacity = capacity_;
  }
  NodeStack(const NodeStack&) = delete;
  NodeStack& operator=(const NodeStack&) = delete;

  void push_back(Node* n) {
    if (top_ == end_) [[unlikely]] grow();
    *top_++ = n;
  }
  size_t size() const { return static_cast<size_t>(top_ - items_.get()); }
  Node** data() { return items_.get(); }
  Node*& operator[](size_t i) { return items_[i]; }
  void resize(size_t n) { top_ = items_.get() + n; }  // n <= size()

 private:
  // Trivially destructible, so that the thread_local needs no destructor registered: the buffer is
  // released at thread exit through a key (see ThreadExitRelease).
  struct Spare {
    Node** items = nullptr;
    size_t capacity = 0;
    bool armed = false;
  };
  static Spare& spare() {
    thread_local Spare s;
    return s;
  }

  [[gnu::noinline]] void grow() {
    const size_t size = this->size();
    const size_t capacity = capacity_ == 0 ? 256 : capacity_ * 2;
    auto items = std::make_unique_for_overwrite<Node*[]>(capacity);
    if (size != 0) std::memcpy(items.get(), items_.get(), size * sizeof(Node*));
    items_ = std::move(items);
    capacity_ = capacity;
    top_ = items_.get() + size;
    end_ = items_.get() + capacity;
  }

  std::unique_ptr<Node*[]> items_;
  size_t capacity_ = 0;
  Node** top_ = nullptr;
  Node** end_ = nullptr;
};

class Parser {
 public:
  // The parser holds the arena while it runs and hands it back with takeArena()
  // (doc/performance.md).
  Parser(std::string_view src, LineTable& lines, Arena&& arena, int depthBudget, CallSink* sink = nullptr)
      : src_(src), arena_(std::move(arena)), depthLimit_(std::min(depthBudget, kMaxNestingDepth)),
        depthLeft_(depthLimit_), sink_(sink), lines_(lines), scanner_(src, lines) {}

  File* parseSourceFile();
  void handOver(const Node* d);
  Arena takeArena() { return std::move(arena_); }
  const CallExpr* lastCall() const { return lastCall_; }
  bool tookCallApart() const { return tookCallApart_; }

 private:
  // ---- tokens ----
  // The scanner hands out tokens from a batch it scanned ahead, so this is a step through it.
  // An error token only ever starts a batch. Inlining: doc/performance.md, as for every
  // attribute below.
  [[gnu::always_inline]] void next() {
    if (scanner_.advance() && cur().kind == Tok::Illegal) [[unlikely]] failIllegal();
  }
  [[noreturn, gnu::noinline, gnu::cold]] void failIllegal() {
    const auto& e = scanner_.error();
    throw SyntaxError{e ? e->offset : cur().offset, e ? e->message : std::string(msg::kIllegalToken)};
  }
  const Token& cur() const { return scanner_.token(); }
  Tok tok() const { return cur().kind; }
  uint32_t pos() const { return cur().offset; }
  bool isNewlineSemi() const { return cur().kind == Tok::Semicolon && cur().length == 0; }

  [[noreturn, gnu::noinline, gnu::cold]] void fail(uint32_t offset, std::string message) {
    throw SyntaxError{offset, std::move(message)};
  }
  // For a fixed message (doc/performance.md).
  [[noreturn, gnu::noinline, gnu::cold]] void fail(uint32_t offset, const char* message) {
    throw SyntaxError{offset, std::string(message)};
  }

  // "expected X, found Y" at the current token, or "expected X" elsewhere.
  [[noreturn, gnu::noinline, gnu::cold]] void errorExpected(uint32_t offset, std::string_view what) {
    fail(offset, msg::expected(what, offset, cur(), src_));
  }
  [[gnu::always_inline]] uint32_t expect(Tok t) {
    const uint32_t p = pos();
    if (tok() != t) [[unlikely]] expectFailed(t);
    next();
    return p;
  }
  [[noreturn, gnu::noinline, gnu::cold]] void expectFailed(Tok t) { errorExpected(pos(), msg::quoted(t)); }
  // Before a closing token, a newline where a comma belongs gets its own message.
  uint32_t expectClosing(Tok t, std::string_view context) {
    if (tok() != t) [[unlikely]] closingMissing(t, context);
    const uint32_t p = pos();
    next();
    return p;
  }
  [[noreturn, gnu::noinline, gnu::cold]] void closingMissing(Tok t, std::string_view context) {
    if (isNewlineSemi()) fail(pos(), msg::missingComma(context, true));
    expectFailed(t);
  }
  bool atComma(std::string_view context, Tok follow) {
    if (tok() == Tok::Comma) return true;
    if (tok() != follow) [[unlikely]] commaMissing(context);
    return false;
  }
  [[noreturn, gnu::noinline, gnu::cold]] void commaMissing(std::string_view context) {
    fail(pos(), msg::missingComma(context, isNewlineSemi()));
  }
  [[gnu::always_inline]] void expectSemi() {
    if (tok() == Tok::Semicolon) [[likely]] {
      next();
      return;
    }
    if (tok() != Tok::RParen && tok() != Tok::RBrace) [[unlikely]] errorExpected(pos(), msg::quoted(Tok::Semicolon));
  }

  // ---- depth ----
  // The nesting depth counts what go/parser's does, where it does: a level for each statement (and
  // one more for an `if`), unary expression, type (also where one is only looked for), primary
  // expression and binary expression, so that the same inputs hit the limit. Two deviations
  // (doc/parser_nesting.md): go/parser counts a level more for each further link of a primary
  // expression's chain (`a.b[c](d)`) and for each further operator of a binary one, which we
  // count as one level however long they are; and we count the element values of a composite
  // literal (`{{...}}`), which go/parser does not: without that they would be the one unbounded
  // recursion.
  struct Nest {
    Parser& p;
    explicit Nest(Parser& parser) : p(parser) {
      if (--p.depthLeft_ < 0) [[unlikely]] p.tooDeep();
    }
    ~Nest() { ++p.depthLeft_; }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;
  };

  // A level go/parser enters and leaves at once (looking for a type that is not there, ending a
  // primary expression's chain).
  [[gnu::always_inline]] void touchLevel() { Nest level(*this); }
  // Whether a lone name or literal fits: go/parser takes it through two levels (its unary and its
  // primary expression), which the short paths for one skip.
  [[gnu::always_inline]] bool leafFits() const { return depthLeft_ >= 2; }

  [[noreturn, gnu::noinline, gnu::cold]] void tooDeep() {
    if (depthLimit_ - depthLeft_ > kMaxNestingDepth) fail(pos(), msg::kNestingTooDeep);
    throw StackBudgetExceeded{};
  }

  // ---- nodes ----
  // A node at `offset`, with the given fields or, without any, the others empty.
  template <typename T, typename... Fields>
  [[gnu::always_inline]] T* make(uint32_t offset, Fields&&... fields) {
    return arena_.make<T>(offset, std::forward<Fields>(fields)...);
  }
  size_t mark() const { return scratch_.size(); }
  template <typename T = Node>
  [[gnu::always_inline]] List<T> takeList(size_t from) {
    List<T> l = arena_.list<T>(scratch_.data() + from, scratch_.size() - from);
    scratch_.resize(from);
    return l;
  }
  // `x[...]` with the indices on the scratch stack from `from`: an IndexExpr for one, an
  // IndexListExpr for more.
  Node* makeIndexExpr(Node* x, size_t from) {
    if (scratch_.size() - from == 1) {
      auto* ix = make<IndexExpr>(x->offset, x, scratch_[from]);
      scratch_.resize(from);
      return ix;
    }
    auto* il = make<IndexListExpr>(x->offset);
    il->x = x;
    il->indices = takeList(from);
    return il;
  }

  // identifier .
  [[gnu::always_inline]] Ident* parseIdent() {
    if (tok() != Tok::Ident) [[unlikely]] errorExpected(pos(), msg::quoted(Tok::Ident));
    void* at = arena_.storageFor<Ident>();  // before reading the token, as in makeLiteralOperand
    auto* id = std::construct_at(static_cast<Ident*>(at), pos(), cur().text(src_));
    next();
    return id;
  }

  // ---- expression checks ----
  [[gnu::always_inline]] Node* checkExpr(Node* x) {
    if (isTypeOnly(unparen(x))) [[unlikely]] errorExpected(x->offset, msg::kExpression);
    return x;
  }
  [[gnu::always_inline]] Node* checkExprOrType(Node* x) {
    const Node* u = unparen(x);
    if (u->kind == NodeKind::ArrayType) [[unlikely]] checkArrayLength(static_cast<const ArrayType*>(u));
    return x;
  }
  void checkArrayLength(const ArrayType* a) {
    if (a->len != nullptr && a->len->kind == NodeKind::Ellipsis) {
      fail(a->len->offset, msg::kArrayLengthDots);
    }
  }

  // ---- expressions ----
  // Expression = UnaryExpr | Expression binary_op Expression .
  // An expression (`kExpr`) or an expression that may also be a type (`kExprOrType`), checked as
  // such, or either unchecked (`kAny`, where go/parser leaves the check to its caller's caller). A
  // single name or literal needs no check; the binary level is entered only at an operator.
  enum Want { kExpr, kExprOrType, kAny };
  template <Want want>
  [[gnu::noinline]] Node* parseExpr() {
    const Tok t = tok();
    if (isLiteral(t) && leafFits()) [[likely]] {
      Node* x = makeLiteralOperand(t);
      next();
      if (afterOperand(tok()) == AfterOperand::Ends) [[likely]] return x;
      return continueExpr(x);
    }
    Node* x = parseUnaryExpr();
    if (precedence(tok()) != 0) return parseBinaryExpr(x, 1, true);  // which checks its operands
    if constexpr (want == kExpr) return checkExpr(x);
    if constexpr (want == kExprOrType) return checkExprOrType(x);
    return x;
  }
  // Expression . (a value)
  Node* parseRhs() { return parseExpr<kExpr>(); }
  // Expression | Type .
  Node* parseRhsOrType() { return parseExpr<kExprOrType>(); }
  // Expression . (as parseExpr), for an item of a list.
  // A lone name or literal before a comma or closing token is read here, without the call into
  // the expression levels; the rest is parseExpr's, and the nodes, depths and errors are the same
  // either way.
  template <Want want>
  [[gnu::always_inline]] Node* parseItem() {
    const Tok t = tok();
    if (isLiteral(t) && leafFits()) [[likely]] {
      Node* x = makeLiteralOperand(t);
      next();
      if (afterOperand(tok()) == AfterOperand::Ends) [[likely]] return x;
      return continueExpr(x);
    }
    return parseExpr<want>();
  }
  // Expression = UnaryExpr | Expression binary_op Expression . (after its first operand)
  // The expression that continues after the name or literal `x`. It needs no check: a name or
  // literal with selectors, indices, calls or operators after it is a value.
  [[gnu::always_inline]] Node* continueExpr(Node* x) {
    if (afterOperand(tok()) == AfterOperand::ContinuesPrimary) x = parseNestedPrimaryExpr(x);
    if (precedence(tok()) != 0) x = parseBinaryExpr(x, 1, true);
    return x;
  }
  // IdentifierList = identifier { "," identifier } . (after its first identifier)
  // The comma-separated names that start with `first` (already read); a lone name skips the
  // scratch stack.
  List<Ident> parseNamesFrom(Node* first) {
    if (tok() != Tok::Comma) [[likely]] return arena_.list<Ident>(&first, 1);
    const size_t m = mark();
    scratch_.push_back(first);
    while (tok() == Tok::Comma) {
      next();
      scratch_.push_back(parseIdent());
    }
    return takeList<Ident>(m);
  }
  // ExpressionList = Expression { "," Expression } .
  [[gnu::always_inline]] NodeList parseExprList() {
    Node* first = parseItem<kExpr>();
    if (tok() != Tok::Comma) [[likely]] return arena_.list<Node>(&first, 1);
    const size_t m = mark();
    scratch_.push_back(first);
    while (tok() == Tok::Comma) {
      next();
      scratch_.push_back(parseItem<kExpr>());
    }
    return takeList(m);
  }

  [[gnu::noinline]] Node* parseBinaryExpr(Node* x, int prec1, bool check);
  [[gnu::always_inline]] Node* parseUnaryOrOperandInline();
  // UnaryExpr . (the same, out of line)
  Node* parseUnaryOrOperand() { return parseUnaryOrOperandInline(); }
  // PrimaryExpr after its operand `x`, one nesting level deeper (the level of the unary expression
  // that go/parser reads it in).
  [[gnu::always_inline]] Node* parseNestedPrimaryExpr(Node* x) {
    Nest nest(*this);
    return parsePrimaryExpr(x, tok());
  }
  [[gnu::always_inline]] Node* makeLiteralOperand(Tok t);
  Node* parseUnaryExpr();
  // `follow` is tok(), handed over by callers that have it at hand.
  [[gnu::noinline]] Node* parsePrimaryExpr(Node* x, Tok follow);
  // PrimaryExpr . (after the operand `x`, when given)
  Node* parsePrimaryExpr(Node* x) { return parsePrimaryExpr(x, tok()); }
  Node* parseOperand();
  Node* parseIndexOrSlice(Node* x);
  [[gnu::flatten]] Node* parseCall(Node* fun);
  [[gnu::flatten]] Node* parseLiteralValue(Node* type);
  // LiteralValue . (an element's value, which has no type of its own)
  // A literal's type has its level in the primary expression; the value of an element is ours
  // alone to count (see Nest).
  Node* parseElementLiteral() {
    Nest nest(*this);
    return parseLiteralValue(nullptr);
  }
  Node* parseElement();
  [[gnu::always_inline]] inline Node* parseElementValue(Node* x);
  [[gnu::always_inline]] inline Node* parseOperandRun();
  Node* parseFuncTypeOrLit();

  // ---- types ----
  // Type = TypeName [ TypeArgs ] | TypeLit | "(" Type ")" .
  Node* parseType() {
    Node* t = tryType();
    if (t == nullptr) errorExpected(pos(), msg::kType);
    return t;
  }
  [[gnu::noinline]] Node* tryType();
  [[gnu::noinline]] Node* tryTypeLiteral();
  [[gnu::noinline]] Node* continueTypeName(Ident* first);
  [[gnu::always_inline]] inline Node* parseTypeName(Ident* first);
  Node* parseTypeInstance(Node* x);
  void parseTypeArguments();
  Node* parseArrayType(uint32_t lbrack, Node* len);
  Node* parseArrayTypeAfterBracket(uint32_t lbrack);
  StructType* parseStructType();
  InterfaceType* parseInterfaceType();
  Node* parseMapType();
  Node* parseChanType();
  FuncType* parseFuncType();
  [[gnu::flatten]] FieldList* parseParameters(bool typeParams, Node* firstName = nullptr, Node* firstType = nullptr);
  FieldList* parseResult();
  Node* parseTypeElem();
  Node* parseTypeTerm();
  Node* continueUnion(Node* x);
  Node* parseArrayFieldOrInstance(Ident* name, Node** fieldType);
  Node* parseEmbeddedInstance(Ident* name);
  Field* parseFieldDecl();

  // ---- statements ----
  [[gnu::noinline]] Node* parseStmt();
  [[gnu::always_inline]] Node* parseSimpleStmtLine();
  [[gnu::noinline]] Node* parseOtherStmt();
  [[gnu::always_inline]] void parseStmtList();
  BlockStmt* parseBlockStmt();
  BlockStmt* parseBody();
  // How much parseSimpleStmt accepts beyond a SimpleStmt, as in go/parser: a LabeledStmt where a
  // statement stands, a RangeClause in a for statement's header.
  enum class SimpleMode { Basic, LabelOk, RangeOk };
  [[gnu::flatten]] Node* parseSimpleStmt(SimpleMode mode, bool* isRange = nullptr);
  [[gnu::always_inline]] Node* makeExpr(Node* s, std::string_view want) {
    if (s == nullptr) return nullptr;
    if (s->kind != NodeKind::ExprStmt) [[unlikely]] notAnExpr(s, want);
    return checkExpr(static_cast<ExprStmt*>(s)->x);
  }
  [[noreturn, gnu::noinline, gnu::cold]] void notAnExpr(Node* s, std::string_view want);
  // The left side of `:=` names only identifiers.
  [[gnu::always_inline]] void checkDefined(NodeList lhs) {
    if (lhs.size() == 1 && lhs[0]->kind == NodeKind::Ident) [[likely]] return;
    for (Node* x : lhs) {
      if (x->kind != NodeKind::Ident) errorExpected(x->offset, msg::kIdentOnLeftOfDefine);
    }
  }
  Node* parseIfStmt();
  Node* parseSwitchStmt();
  Node* parseSelectStmt();
  Node* parseForStmt();
  CallExpr* parseCallStmt(std::string_view what);

  // ---- declarations ----
  GenDecl* parseGenDecl(Tok keyword);
  Node* parseImportSpec();
  Node* parseValueSpec(Tok keyword, int index);
  Node* parseTypeSpec();
  FuncDecl* parseFuncDecl();

  // The state touched on every node comes first, the scanner after it (doc/performance.md).
  std::string_view src_;
  Arena arena_;
  int exprLev_ = 0;  // < 0 in a control clause header, where `T{` opens the body instead
  // The lower of the language's limit and the depth the stack was sized for (beyond which the
  // parse is redone on a larger stack).
  int depthLimit_;
  int depthLeft_;  // depthLimit_ less the current depth: one decrement and sign test per level
  NodeStack scratch_;
  CallExpr* lastCall_ = nullptr;  // the calls made so far, linked back to the first
  bool tookCallApart_ = false;
  // Where each top-level declaration's calls go, if anywhere; then the declaration is not kept.
  CallSink* sink_;
  const LineTable& lines_;
  std::vector<const CallExpr*> declCalls_;
  std::vector<std::pair<std::uint64_t, const CallExpr*>> sortScratch_;
  Scanner scanner_;
};

// ==== Expressions ====

// Expression = UnaryExpr | Expression binary_op Expression .
// binary_op  = "||" | "&&" | rel_op | add_op | mul_op .
// Extends the operand `x` with every operator of precedence prec1 or higher that follows.
Node* Parser::parseBinaryExpr(Node* x, int prec1, bool check) {
  Nest nest(*this);  // for the whole chain of operators (see Nest)
  for (;;) {
    const Tok op = tok();
    const int prec = precedence(op);
    if (prec < prec1) return x;
    next();
    Node* y = parseUnaryOrOperandInline();
    if (precedence(tok()) > prec) y = parseBinaryExpr(y, prec + 1, check);
    if (check) {
      checkExpr(x);
      checkExpr(y);
    }
    x = make<BinaryExpr>(x->offset, x, op, y);
  }
}

// BasicLit | identifier . (the node for the current token, which the caller then steps over)
// A lone name or literal followed by a delimiter skips the unary and primary expression levels
// through this. Anything else, or an operand at the nesting limit, takes the full path, so nodes,
// depths and errors are the same either way. The node is allocated before the token is read
// (doc/performance.md).
inline Node* Parser::makeLiteralOperand(Tok t) {
  if (t == Tok::Ident) {
    void* at = arena_.storageFor<Ident>();
    return std::construct_at(static_cast<Ident*>(at), pos(), cur().text(src_));
  }
  void* at = arena_.storageFor<BasicLit>();
  return std::construct_at(static_cast<BasicLit*>(at), pos(), t, cur().text(src_));
}

// UnaryExpr = PrimaryExpr | unary_op UnaryExpr .
inline Node* Parser::parseUnaryOrOperandInline() {
  const Tok t = tok();
  if (!isLiteral(t) || !leafFits()) [[unlikely]] return parseUnaryExpr();
  Node* x = makeLiteralOperand(t);
  next();
  if (!continuesPrimary(tok())) [[likely]] return x;
  return parseNestedPrimaryExpr(x);
}

// UnaryExpr = PrimaryExpr | unary_op UnaryExpr .
// unary_op  = "+" | "-" | "!" | "^" | "*" | "&" | "<-" .
// Also, as in go/parser: "~" UnaryExpr (a constraint term where an expression is read), and a
// ChannelType that begins with "<-" "chan", which reads as a receive until its `chan` is seen.
Node* Parser::parseUnaryExpr() {
  Nest nest(*this);
  switch (tok()) {
    case Tok::Add:
    case Tok::Sub:
    case Tok::Not:
    case Tok::Xor:
    case Tok::And:
    case Tok::Tilde: {
      const uint32_t at = pos();
      const Tok op = tok();
      next();
      return make<UnaryExpr>(at, op, checkExpr(parseUnaryOrOperand()));
    }
    case Tok::Arrow: {
      const uint32_t arrow = pos();
      next();
      Node* x = parseUnaryOrOperand();
      if (x->kind == NodeKind::ChanType) {
        // `<-chan T`, `<-chan<- T`, ...: the arrow belongs to the channel type. Re-associate so
        // that `<-` binds to the leftmost `chan`.
        Node* t = x;
        ChanDir dir = ChanDir::Send;
        uint32_t arrowAt = arrow;
        while (dir == ChanDir::Send) {
          if (t->kind != NodeKind::ChanType) errorExpected(arrowAt, msg::kChannelType);
          auto* c = static_cast<ChanType*>(t);
          if (c->dir == ChanDir::Recv) errorExpected(c->offset, msg::quoted(Tok::Chan));
          dir = c->dir;
          if (dir == ChanDir::Send) {
            // The arrow after this `chan` now starts the element type; find where it was.
            uint32_t a = c->offset + 4;
            while (a < src_.size() && !(src_[a] == '<' && a + 1 < src_.size() && src_[a + 1] == '-')) ++a;
            arrowAt = a;
          }
          c->dir = ChanDir::Recv;
          if (t == x) c->offset = arrow;
          t = c->value;
        }
        return x;
      }
      return make<UnaryExpr>(arrow, Tok::Arrow, checkExpr(x));
    }
    case Tok::Mul: {
      const uint32_t star = pos();
      next();
      return make<StarExpr>(star, checkExprOrType(parseUnaryOrOperand()));
    }
    default:
      return parsePrimaryExpr(nullptr);
  }
}

// Operand     = Literal | OperandName [ TypeArgs ] | "(" Expression ")" .
// Literal     = BasicLit | CompositeLit | FunctionLit .
// OperandName = identifier | QualifiedIdent .
// Also a Type (of a conversion, a composite literal or a method expression), and "(" Type ")".
// The qualifier, the type arguments and a composite literal's value are read by parsePrimaryExpr.
Node* Parser::parseOperand() {
  switch (tok()) {
    case Tok::Ident: return parseIdent();
    case Tok::Int:
    case Tok::Float:
    case Tok::Imag:
    case Tok::Char:
    case Tok::String: {
      auto* l = make<BasicLit>(pos(), tok(), cur().text(src_));
      next();
      return l;
    }
    case Tok::LParen: {
      auto* p = make<ParenExpr>(pos());
      next();
      ++exprLev_;
      setParenContent(p, parseRhsOrType());
      --exprLev_;
      expect(Tok::RParen);
      return p;
    }
    case Tok::Func: return parseFuncTypeOrLit();
    default: break;
  }
  if (Node* t = tryTypeLiteral()) return t;
  errorExpected(pos(), msg::kOperand);
}

// FunctionType = "func" Signature .
// FunctionLit  = "func" Signature FunctionBody .
Node* Parser::parseFuncTypeOrLit() {
  FuncType* type = parseFuncType();
  if (tok() != Tok::LBrace) return type;
  auto* lit = make<FuncLit>(type->offset);
  lit->type = type;
  ++exprLev_;
  lit->body = parseBody();
  --exprLev_;
  return lit;
}

// PrimaryExpr   = Operand | Conversion | MethodExpr | PrimaryExpr Selector | PrimaryExpr Index |
//                 PrimaryExpr Slice | PrimaryExpr TypeAssertion | PrimaryExpr Arguments .
// Selector      = "." identifier .
// TypeAssertion = "." "(" Type ")" .
// CompositeLit  = LiteralType LiteralValue .
// Also, as in go/parser: "." "(" "type" ")" (a type switch guard), and a composite literal as a
// suffix of its LiteralType. `x`, when given, is the Operand already read and `follow` the token
// after it.
Node* Parser::parsePrimaryExpr(Node* x, Tok follow) {
  // Only an operand read here (a type, a parenthesized expression) can fail the expression checks
  // below: a name or literal handed in passes them, and so does every node this loop makes.
  bool mayFailChecks = x == nullptr;
  if (x == nullptr) {
    x = parseOperand();
    follow = tok();
  }
  // The chain of links after the operand holds a level (see Nest); the token that ends a chain of
  // one or more links takes one more, which go/parser also enters before it returns.
  Nest chain(*this);
  bool linked = false;
  auto end = [&] {
    if (linked) touchLevel();
    return x;
  };
  for (;; mayFailChecks = false, follow = tok(), linked = true) {
    switch (follow) {
      case Tok::Period: {
        next();
        if (tok() == Tok::Ident) {
          if (mayFailChecks) checkExprOrType(x);
          Ident* sel = parseIdent();
          x = make<SelectorExpr>(x->offset, x, sel);
        } else if (tok() == Tok::LParen) {
          next();
          auto* a = make<TypeAssertExpr>(x->offset);
          a->x = mayFailChecks ? checkExpr(x) : x;
          if (tok() == Tok::Type) {
            next();
          } else {
            a->type = parseType();
          }
          expect(Tok::RParen);
          x = a;
        } else {
          errorExpected(pos(), msg::kSelectorOrAssertion);
        }
        break;
      }
      // Only a value can be indexed or sliced: `([]int)[0]` is "expected expression" in the
      // toolchain too (checked with gofmt).
      case Tok::LBrack: x = parseIndexOrSlice(mayFailChecks ? checkExpr(x) : x); break;
      case Tok::LParen: x = parseCall(mayFailChecks ? checkExprOrType(x) : x); break;
      case Tok::LBrace: {
        // A composite literal, or the block after a control clause header.
        const Node* t = unparen(x);
        switch (t->kind) {
          case NodeKind::Ident:
          case NodeKind::SelectorExpr:
          case NodeKind::IndexExpr:
          case NodeKind::IndexListExpr:
            if (exprLev_ < 0) return end();
            break;
          case NodeKind::ArrayType:
          case NodeKind::StructType:
          case NodeKind::MapType: break;
          default: return end();
        }
        if (t != x) fail(t->offset, msg::kParenthesizedLiteralType);
        x = parseLiteralValue(x);
        break;
      }
      default: return end();
    }
  }
}

// Index    = "[" Expression "]" .
// Slice    = "[" [ Expression ] ":" [ Expression ] "]" |
//            "[" [ Expression ] ":" Expression ":" Expression "]" .
// TypeArgs = "[" TypeList [ "," ] "]" .
// After the PrimaryExpr `x`.
Node* Parser::parseIndexOrSlice(Node* x) {
  next();
  if (tok() == Tok::RBrack) errorExpected(pos(), msg::kOperand);
  ++exprLev_;
  Node* index[3] = {nullptr, nullptr, nullptr};
  uint32_t colons[2] = {0, 0};
  int ncolons = 0;
  if (tok() != Tok::Colon) index[0] = parseRhsOrType();
  if (tok() == Tok::Colon) {
    // The low bound was parsed as an expression or a type and is taken as it is: the toolchain's
    // parser leaves a type there to the type checker (`b[chan int:n]`), as it does any index.
    while (tok() == Tok::Colon && ncolons < 2) {
      colons[ncolons++] = pos();
      next();
      if (tok() != Tok::Colon && tok() != Tok::RBrack && tok() != Tok::Eof) index[ncolons] = parseRhs();
    }
    --exprLev_;
    expect(Tok::RBrack);
    if (ncolons == 2) {
      if (index[1] == nullptr) fail(colons[0], msg::kSecondIndexRequired);
      if (index[2] == nullptr) fail(colons[1], msg::kThirdIndexRequired);
    }
    auto* s = make<SliceExpr>(x->offset);
    s->x = x;
    s->low = index[0];
    s->high = index[1];
    s->max = index[2];
    s->slice3 = ncolons == 2;
    return s;
  }
  if (tok() == Tok::Comma) {
    const size_t m = mark();
    scratch_.push_back(index[0]);
    while (tok() == Tok::Comma) {
      next();
      if (tok() == Tok::RBrack) break;
      scratch_.push_back(parseType());
    }
    --exprLev_;
    expect(Tok::RBrack);
    return makeIndexExpr(x, m);
  }
  --exprLev_;
  expect(Tok::RBrack);
  return make<IndexExpr>(x->offset, x, index[0]);
}

// Arguments  = "(" [ ( ExpressionList | Type [ "," ExpressionList ] ) [ "..." ] [ "," ] ] ")" .
// Conversion = Type "(" Expression [ "," ] ")" .
// After the PrimaryExpr or Type `fun`.
Node* Parser::parseCall(Node* fun) {
  // Made first (doc/performance.md).
  auto* call = make<CallExpr>(fun->offset, fun, NodeList{}, false, lastCall_);
  lastCall_ = call;
  next();
  ++exprLev_;
  const size_t m = mark();
  while (tok() != Tok::RParen && tok() != Tok::Eof && !call->hasEllipsis) {
    scratch_.push_back(parseItem<kExprOrType>());
    if (tok() == Tok::Ellipsis) {
      call->hasEllipsis = true;
      next();
    }
    if (!atComma(msg::kArgumentList, Tok::RParen)) break;
    next();
  }
  --exprLev_;
  call->args = takeList(m);
  expectClosing(Tok::RParen, msg::kArgumentList);
  return call;
}

// LiteralValue = "{" [ ElementList [ "," ] ] "}" .
// ElementList  = KeyedElement { "," KeyedElement } .
// After the LiteralType `type`, or null for the value of an element.
Node* Parser::parseLiteralValue(Node* type) {
  // Made first, as in parseCall.
  auto* lit = make<CompositeLit>(type != nullptr ? type->offset : pos(), type, NodeList{});
  next();
  ++exprLev_;
  const size_t m = mark();
  // The depth is the same at every element, so whether a lone operand may take the short path
  // (see parseItem) is settled once.
  const bool operandsInline = leafFits();
  for (;;) {
    Node* x = operandsInline ? parseOperandRun() : nullptr;
    if (x != nullptr) {
      if (afterOperand(tok()) != AfterOperand::Ends) x = continueExpr(x);
      x = parseElementValue(x);
    } else {
      if (tok() == Tok::RBrace || tok() == Tok::Eof) break;
      x = parseElement();
    }
    scratch_.push_back(x);
    if (!atComma(msg::kCompositeLiteral, Tok::RBrace)) break;
    next();
  }
  --exprLev_;
  lit->elts = takeList(m);
  expectClosing(Tok::RBrace, msg::kCompositeLiteral);
  return lit;
}

// KeyedElement = [ Key ":" ] Element .
// Key          = FieldName | Expression | LiteralValue .
// Element      = Expression | LiteralValue .
Node* Parser::parseElement() {
  return parseElementValue(tok() == Tok::LBrace ? parseElementLiteral() : parseItem<kExpr>());
}

// { ( identifier | BasicLit ) "," } : KeyedElements that are a lone name or literal.
// Reads a run of them onto the scratch stack, one test of the token after each. Returns the name or
// literal that ends the run (one not followed by a comma), or null when the element here is
// something else.
Node* Parser::parseOperandRun() {
  for (;;) {
    const Tok t = tok();
    if (!isLiteral(t)) return nullptr;
    Node* x = makeLiteralOperand(t);
    next();
    if (tok() != Tok::Comma) return x;
    scratch_.push_back(x);
    next();
  }
}

// KeyedElement = [ Key ":" ] Element . (after its Key or Element `x`)
// The element whose key or lone value `x` was just read.
Node* Parser::parseElementValue(Node* x) {
  if (tok() != Tok::Colon) return x;
  next();
  Node* value = tok() == Tok::LBrace ? parseElementLiteral() : parseItem<kExpr>();
  return make<KeyValueExpr>(x->offset, x, value);
}

// ==== Types ====

// Type = TypeName [ TypeArgs ] | TypeLit | "(" Type ")" . (or null where none begins)
// A lone type name takes the short path here, the other kinds are out of line
// (doc/performance.md).
Node* Parser::tryType() {
  if (tok() != Tok::Ident) return tryTypeLiteral();
  Nest nest(*this);
  Ident* name = parseIdent();
  if (tok() != Tok::Period && tok() != Tok::LBrack) [[likely]] return name;
  return continueTypeName(name);
}

// TypeName [ TypeArgs ] . (after its first identifier)
// A qualified or instantiated type name after its first name.
Node* Parser::continueTypeName(Ident* first) {
  Node* t = parseTypeName(first);
  if (tok() == Tok::LBrack) t = parseTypeInstance(t);
  return t;
}

// TypeLit     = ArrayType | StructType | PointerType | FunctionType | InterfaceType |
//               SliceType | MapType | ChannelType .
// PointerType = "*" BaseType .
// Also "(" Type ")". Null where none of them begins.
Node* Parser::tryTypeLiteral() {
  Nest nest(*this);
  switch (tok()) {
    case Tok::LBrack: {
      const uint32_t lbrack = pos();
      next();
      return parseArrayTypeAfterBracket(lbrack);
    }
    case Tok::Struct: return parseStructType();
    case Tok::Mul: {
      const uint32_t star = pos();
      next();
      return make<StarExpr>(star, parseType());
    }
    case Tok::Func: return parseFuncType();
    case Tok::Interface: return parseInterfaceType();
    case Tok::Map: return parseMapType();
    case Tok::Chan:
    case Tok::Arrow: return parseChanType();
    case Tok::LParen: {
      auto* p = make<ParenExpr>(pos());
      next();
      setParenContent(p, parseType());
      expect(Tok::RParen);
      return p;
    }
    default: return nullptr;
  }
}

// TypeName       = identifier | QualifiedIdent .
// QualifiedIdent = PackageName "." identifier .
// After its first identifier.
Node* Parser::parseTypeName(Ident* first) {
  Node* x = first;
  if (tok() == Tok::Period) {
    next();
    auto* s = make<SelectorExpr>(x->offset);
    s->x = x;
    s->sel = parseIdent();
    x = s;
  }
  return x;
}

// The types of a type argument list up to its "]", pushed on the scratch stack.
void Parser::parseTypeArguments() {
  while (tok() != Tok::RBrack && tok() != Tok::Eof) {
    scratch_.push_back(parseType());
    if (!atComma(msg::kTypeArgumentList, Tok::RBrack)) break;
    next();
  }
}

// TypeArgs = "[" TypeList [ "," ] "]" .
// TypeList = Type { "," Type } .
// After the TypeName `x`.
Node* Parser::parseTypeInstance(Node* x) {
  next();
  if (tok() == Tok::RBrack) errorExpected(pos(), msg::kTypeArgumentList);
  ++exprLev_;
  const size_t m = mark();
  parseTypeArguments();
  --exprLev_;
  expectClosing(Tok::RBrack, msg::kTypeArgumentList);
  return makeIndexExpr(x, m);
}

// ArrayType   = "[" ArrayLength "]" ElementType .
// SliceType   = "[" "]" ElementType .
// LiteralType = "[" "..." "]" ElementType | ... .
// After `[`: `]T`, `...]T` or `N]T`.
Node* Parser::parseArrayTypeAfterBracket(uint32_t lbrack) {
  Node* len = nullptr;
  if (tok() == Tok::Ellipsis) {
    len = make<Ellipsis>(pos());
    next();
  } else if (tok() != Tok::RBrack) {
    ++exprLev_;
    len = parseRhs();
    --exprLev_;
  }
  return parseArrayType(lbrack, len);
}

// ArrayType = "[" ArrayLength "]" ElementType . (after its length `len`, null for a SliceType)
Node* Parser::parseArrayType(uint32_t lbrack, Node* len) {
  expect(Tok::RBrack);
  return make<ArrayType>(lbrack, len, parseType());
}

// MapType = "map" "[" KeyType "]" ElementType .
Node* Parser::parseMapType() {
  auto* m = make<MapType>(pos());
  next();
  expect(Tok::LBrack);
  m->key = parseType();
  expect(Tok::RBrack);
  m->value = parseType();
  return m;
}

// ChannelType = ( "chan" | "chan" "<-" | "<-" "chan" ) ElementType .
Node* Parser::parseChanType() {
  auto* c = make<ChanType>(pos());
  if (tok() == Tok::Chan) {
    next();
    if (tok() == Tok::Arrow) {
      next();
      c->dir = ChanDir::Send;
    }
  } else {
    next();
    expect(Tok::Chan);
    c->dir = ChanDir::Recv;
  }
  c->value = parseType();
  return c;
}

// FunctionType = "func" Signature .
// Signature    = Parameters [ Result ] .
FuncType* Parser::parseFuncType() {
  auto* f = make<FuncType>(pos());
  next();
  if (tok() == Tok::LBrack) fail(pos(), msg::kFuncTypeTypeParams);
  f->params = parseParameters(false);
  f->results = parseResult();
  return f;
}

// [ Result ] .
// Result = Parameters | Type .
FieldList* Parser::parseResult() {
  if (tok() == Tok::LParen) return parseParameters(false);
  const uint32_t p = pos();
  if (!startsType(tok())) {
    touchLevel();  // go/parser looks for a type here
    return nullptr;
  }
  Node* t = parseType();
  auto* field = make<Field>(t->offset);
  field->type = t;
  auto* list = make<FieldList>(p);
  Node* one[1] = {field};
  list->list = arena_.list<Field>(one, 1);
  return list;
}

// TypeElem = TypeTerm { "|" TypeTerm } . (after its first term `x`)
Node* Parser::continueUnion(Node* x) {
  while (tok() == Tok::Or) {
    next();
    auto* b = make<BinaryExpr>(x->offset);
    b->x = x;
    b->op = Tok::Or;
    b->y = parseTypeTerm();
    x = b;
  }
  return x;
}

// TypeElem       = TypeTerm { "|" TypeTerm } .
// TypeTerm       = Type | UnderlyingType .
// UnderlyingType = "~" Type .
// A type parameter's constraint: a union of terms, each a type or `~type`.
Node* Parser::parseTypeElem() { return continueUnion(parseTypeTerm()); }

// TypeTerm       = Type | UnderlyingType .
// UnderlyingType = "~" Type .
Node* Parser::parseTypeTerm() {
  if (tok() != Tok::Tilde) return parseType();
  auto* u = make<UnaryExpr>(pos());
  u->op = Tok::Tilde;
  next();
  u->x = parseType();
  return u;
}

// identifier "[" ArrayLength "]" ElementType | identifier "[" "]" ElementType | TypeName TypeArgs .
// As in go/parser, the choice that a ParameterDecl or FieldDecl beginning `name [` makes.
// After `name [` in a parameter or field list: either `name [N]T` (an array-typed name) or the
// instantiated type `name[T1, ...]`. Returns the type; sets *namedType when `name` is a name.
// As in go/parser, the length is any expression or type, left to the type checker
// (`a [chan int]T`).
Node* Parser::parseArrayFieldOrInstance(Ident* name, Node** namedType) {
  const uint32_t lbrack = pos();
  next();
  if (tok() == Tok::RBrack) {
    // `name []T`
    next();
    auto* a = make<ArrayType>(lbrack);
    a->elt = parseType();
    *namedType = a;
    return nullptr;
  }
  ++exprLev_;
  const size_t m = mark();
  Node* first = parseRhsOrType();
  scratch_.push_back(first);
  // As in the toolchain (checked with gofmt), what follows a comma here is any expression or
  // type (`T[g, t{}]`, `T[g, f()]`), and a trailing comma is an error ("expected operand").
  while (tok() == Tok::Comma) {
    next();
    scratch_.push_back(parseRhsOrType());
  }
  --exprLev_;
  expect(Tok::RBrack);
  if (scratch_.size() - m == 1) {
    if (Node* elt = tryType()) {
      scratch_.resize(m);
      auto* a = make<ArrayType>(lbrack);
      a->len = first;  // unchecked, as in go/parser: `func f(_ [func()]T)` parses
      a->elt = elt;
      *namedType = a;
      return nullptr;
    }
  }
  return makeIndexExpr(name, m);
}

// Parameters     = "(" [ ParameterList [ "," ] ] ")" .
// ParameterList  = ParameterDecl { "," ParameterDecl } .
// ParameterDecl  = [ IdentifierList ] [ "..." ] Type .
// TypeParameters = "[" TypeParamList [ "," ] "]" .
// TypeParamList  = TypeParamDecl { "," TypeParamDecl } .
// TypeParamDecl  = IdentifierList TypeConstraint .
// TypeConstraint = TypeElem .
// With `firstName` (and its `firstType`, if any), after the first entry of type parameters that
// parseTypeSpec has read.
// Parameters, results, receivers and type parameters. Entries are parsed as `[name] Type` and
// sorted out afterwards: either every entry names its parameters or none does.
FieldList* Parser::parseParameters(bool typeParams, Node* firstName, Node* firstType) {
  const Tok closing = typeParams ? Tok::RBrack : Tok::RParen;
  const uint32_t open = firstName != nullptr ? firstName->offset : pos();
  if (firstName == nullptr) expect(typeParams ? Tok::LBrack : Tok::LParen);

  // Entries as (name or lone type, type or null) pairs in scratch_.
  const size_t m = mark();
  int named = 0;
  bool haveFirst = firstName != nullptr;
  for (;;) {
    Node* name = nullptr;
    Node* type = nullptr;
    // The entry's first name, when it begins with one: what follows it is read alike for the
    // first type parameter (whose name parseTypeSpec has read) and for every other entry.
    Ident* id = nullptr;
    if (haveFirst) {
      haveFirst = false;
      if (firstType != nullptr) {
        name = firstName;
        type = firstType;
      } else {
        id = static_cast<Ident*>(firstName);
      }
    } else {
      if (tok() == closing || tok() == Tok::Eof) break;
      if (tok() == Tok::Ident) {
        id = parseIdent();
      } else if (tok() == Tok::Ellipsis) {
        auto* e = make<Ellipsis>(pos());
        next();
        e->elt = parseType();
        name = e;
      } else if (startsType(tok()) || (typeParams && tok() == Tok::Tilde)) {
        name = typeParams ? parseTypeElem() : parseType();
      } else {
        break;
      }
    }
    if (id != nullptr) {
      switch (tok()) {
        case Tok::Period: name = continueTypeName(id); break;
        case Tok::LBrack: {
          Node* arrayType = nullptr;
          Node* inst = parseArrayFieldOrInstance(id, &arrayType);
          if (arrayType != nullptr) {
            name = id;
            type = typeParams ? continueUnion(arrayType) : arrayType;
          } else {
            name = inst;
          }
          break;
        }
        case Tok::Ellipsis: {
          // In any parameter list, type parameters included (`type T[P ...C] int`): the type
          // checker rejects it there, as go/parser leaves it to.
          name = id;
          auto* e = make<Ellipsis>(pos());
          next();
          e->elt = parseType();
          type = e;
          break;
        }
        default:
          name = id;
          if (tok() != Tok::Comma && tok() != closing) {
            if (typeParams) {
              if (startsType(tok()) || tok() == Tok::Tilde) type = parseTypeElem();
            } else if (startsType(tok())) {
              type = parseType();
            }
          }
          break;
      }
    }
    if (type != nullptr) ++named;
    scratch_.push_back(name);
    scratch_.push_back(type);
    if (!atComma(msg::kParameterList, closing)) break;
    next();
  }
  const uint32_t close = pos();
  expectClosing(closing, msg::kParameterList);

  const size_t n = (scratch_.size() - m) / 2;
  if (n == 0) {
    if (typeParams) fail(close, msg::kEmptyTypeParams);
    scratch_.resize(m);
    return make<FieldList>(open);
  }
  auto entryName = [&](size_t i) { return scratch_[m + 2 * i]; };
  auto entryType = [&](size_t i) { return scratch_[m + 2 * i + 1]; };

  // The fields go on the scratch stack above the entries.
  const size_t fieldsMark = mark();
  if (named == 0) {
    if (typeParams) fail(entryName(0)->offset, msg::kUnnamedTypeParams);
    for (size_t i = 0; i < n; ++i) scratch_.push_back(make<Field>(entryName(i)->offset, List<Ident>{}, entryName(i)));
  } else {
    // Every entry without a type must be a bare name and takes the type of the next typed entry.
    Node* typ = nullptr;
    for (size_t i = n; i-- > 0;) {
      if (entryType(i) != nullptr) {
        typ = entryType(i);
      } else if (entryName(i)->kind != NodeKind::Ident || typ == nullptr) {
        if (typeParams) fail(entryName(i)->offset, msg::kUnnamedTypeParams);
        fail(entryName(0)->offset, msg::kMixedParams);
      } else {
        scratch_[m + 2 * i + 1] = typ;
      }
    }
    size_t i = 0;
    while (i < n) {
      Node* t = entryType(i);
      const uint32_t at = entryName(i)->offset;
      const size_t names = scratch_.size();
      for (; i < n && entryType(i) == t; ++i) scratch_.push_back(entryName(i));
      const List<Ident> fieldNames = takeList<Ident>(names);
      scratch_.push_back(make<Field>(at, fieldNames, t));
    }
  }
  const List<Field> fields = takeList<Field>(fieldsMark);
  scratch_.resize(m);
  return make<FieldList>(open, fields);
}

// FieldDecl     = (IdentifierList Type | EmbeddedField) [ Tag ] .
// EmbeddedField = [ "*" ] TypeName [ TypeArgs ] .
// Tag           = string_lit .
// With the ";" after it.
Field* Parser::parseFieldDecl() {
  auto* f = make<Field>(pos());
  if (tok() == Tok::Ident) {
    Ident* name = parseIdent();
    if (tok() == Tok::Period || tok() == Tok::String || tok() == Tok::Semicolon || tok() == Tok::RBrace) {
      // An embedded type.
      f->type = continueTypeName(name);
    } else if (tok() == Tok::LBrack) {
      Node* arrayType = nullptr;
      Node* inst = parseArrayFieldOrInstance(name, &arrayType);
      if (arrayType != nullptr) {
        Node* one[1] = {name};
        f->names = arena_.list<Ident>(one, 1);
        f->type = arrayType;
      } else {
        f->type = inst;
      }
    } else {
      f->names = parseNamesFrom(name);
      f->type = parseType();
    }
  } else {
    // `*T` or `(T)`: a type, as go/parser reads (and counts) it; the type checker rejects what
    // may not be embedded.
    f->type = parseType();
  }
  if (tok() == Tok::String) {
    auto* tag = make<BasicLit>(pos());
    tag->tok = Tok::String;
    tag->text = cur().text(src_);
    f->tag = tag;
    next();
  }
  expectSemi();
  return f;
}

// StructType = "struct" "{" { FieldDecl ";" } "}" .
StructType* Parser::parseStructType() {
  auto* s = make<StructType>(pos());
  next();
  auto* fields = make<FieldList>(pos());
  expect(Tok::LBrace);
  const size_t m = mark();
  while (tok() == Tok::Ident || tok() == Tok::Mul || tok() == Tok::LParen) scratch_.push_back(parseFieldDecl());
  fields->list = takeList<Field>(m);
  expect(Tok::RBrace);
  s->fields = fields;
  return s;
}

// TypeName TypeArgs . (an interface's embedded element `name[...]`, after its name)
// Read as go/parser reads it, which is laxer than the grammar: the first argument is any
// expression or type, left unchecked (`I[1]`, `I[a > b]`, `I[[...]T]`), and only a lone name with
// something other than `,` or `]` after it makes the element a generic method, which an interface
// may not have (`m[P any]()`). The later arguments are types.
Node* Parser::parseEmbeddedInstance(Ident* name) {
  const uint32_t lbrack = pos();
  next();
  ++exprLev_;
  Node* first = parseExpr<kAny>();
  --exprLev_;
  if (first->kind == NodeKind::Ident && tok() != Tok::Comma && tok() != Tok::RBrack) {
    fail(lbrack, msg::kInterfaceMethodTypeParams);
  }
  const size_t m = mark();
  scratch_.push_back(first);
  if (atComma(msg::kTypeArgumentList, Tok::RBrack)) {
    ++exprLev_;
    next();
    parseTypeArguments();
    --exprLev_;
  }
  expectClosing(Tok::RBrack, msg::kTypeArgumentList);
  return makeIndexExpr(name, m);
}

// InterfaceType = "interface" "{" { InterfaceElem ";" } "}" .
// InterfaceElem = MethodElem | TypeElem .
// MethodElem    = MethodName Signature .
// MethodName    = identifier .
InterfaceType* Parser::parseInterfaceType() {
  auto* it = make<InterfaceType>(pos());
  next();
  auto* methods = make<FieldList>(pos());
  expect(Tok::LBrace);
  const size_t m = mark();
  for (;;) {
    if (tok() == Tok::Ident) {
      const uint32_t start = pos();
      Ident* name = parseIdent();
      if (tok() == Tok::LParen) {
        auto* f = make<Field>(start);
        Node* one[1] = {name};
        f->names = arena_.list<Ident>(one, 1);
        FuncType* ft = make<FuncType>(pos());
        ft->params = parseParameters(false);
        ft->results = parseResult();
        f->type = ft;
        scratch_.push_back(f);
      } else {
        Node* t = parseTypeName(name);
        if (tok() == Tok::LBrack) t = t == name ? parseEmbeddedInstance(name) : parseTypeInstance(t);
        t = continueUnion(t);
        auto* f = make<Field>(start);
        f->type = t;
        scratch_.push_back(f);
      }
    } else if (tok() == Tok::Tilde || startsType(tok())) {
      Node* t = parseTypeElem();
      auto* f = make<Field>(t->offset);
      f->type = t;
      scratch_.push_back(f);
    } else {
      touchLevel();  // go/parser looks for a type here
      break;
    }
    expectSemi();
  }
  methods->list = takeList<Field>(m);
  expect(Tok::RBrace);
  it->methods = methods;
  return it;
}

// ==== Statements ====

void Parser::notAnExpr(Node* s, std::string_view want) {
  fail(s->offset, msg::notAnExpression(want, s->kind == NodeKind::AssignStmt));
}

// SimpleStmt     = EmptyStmt | ExpressionStmt | SendStmt | IncDecStmt | Assignment | ShortVarDecl .
// ExpressionStmt = Expression .
// SendStmt       = Channel "<-" Expression .
// IncDecStmt     = Expression ( "++" | "--" ) .
// Assignment     = ExpressionList assign_op ExpressionList .
// ShortVarDecl   = IdentifierList ":=" ExpressionList .
// Also, by `mode` (as go/parser's modes): LabeledStmt = Label ":" Statement . (LabelOk), and
// RangeClause = [ ExpressionList "=" | IdentifierList ":=" ] "range" Expression . (RangeOk, which
// sets *isRange). The EmptyStmt is the callers' to see.
Node* Parser::parseSimpleStmt(SimpleMode mode, bool* isRange) {
  // The left side goes into a list only for an assignment: other statements take one expression.
  Node* x;
  NodeList lhs;  // when there are two or more expressions
  x = parseItem<kExpr>();
  if (tok() == Tok::Comma) [[unlikely]] {
    const size_t lm = mark();
    scratch_.push_back(x);
    while (tok() == Tok::Comma) {
      next();
      scratch_.push_back(parseItem<kExpr>());
    }
    lhs = takeList(lm);
  }
  const Tok t = tok();
  if (isAssignOp(t)) {
    next();
    if (lhs.empty()) lhs = arena_.list<Node>(&x, 1);
    NodeList rhs;
    if (mode == SimpleMode::RangeOk && tok() == Tok::Range && (t == Tok::Define || t == Tok::Assign)) {
      const uint32_t range = pos();
      next();
      Node* one[1] = {make<UnaryExpr>(range, Tok::Range, parseRhs())};
      rhs = arena_.list<Node>(one, 1);
      *isRange = true;
    } else {
      rhs = parseExprList();
    }
    if (t == Tok::Define) checkDefined(lhs);
    return make<AssignStmt>(x->offset, lhs, t, rhs);
  }
  if (!lhs.empty()) errorExpected(x->offset, msg::kOneExpression);
  switch (t) {
    case Tok::Colon: {
      const uint32_t colon = pos();
      next();
      if (mode == SimpleMode::LabelOk && x->kind == NodeKind::Ident) {
        auto* l = make<LabeledStmt>(x->offset);
        l->label = static_cast<Ident*>(x);
        if (tok() == Tok::RBrace) {
          touchLevel();  // go/parser reads the empty statement as a statement
          auto* e = make<EmptyStmt>(colon);
          e->implicit = true;
          l->stmt = e;
        } else {
          l->stmt = parseStmt();
        }
        return l;
      }
      fail(colon, msg::kIllegalLabel);
    }
    case Tok::Arrow: {
      next();
      auto* s = make<SendStmt>(x->offset);
      s->chan = x;
      s->value = parseRhs();
      return s;
    }
    case Tok::Inc:
    case Tok::Dec: {
      next();
      return make<IncDecStmt>(x->offset, x, t);
    }
    default: return make<ExprStmt>(x->offset, x);
  }
}

// GoStmt    = "go" Expression .
// DeferStmt = "defer" Expression .
// The Expression after the keyword, which must be a call (a go/parser rule); `what` names the
// statement for the message.
CallExpr* Parser::parseCallStmt(std::string_view what) {
  Node* x = parseRhsOrType();
  if (x->kind != NodeKind::CallExpr) {
    fail(scanner_.previousEnd(), msg::notInvoked(what));
  }
  return static_cast<CallExpr*>(x);
}

// StatementList = { Statement ";" } .
// The loop takes the statement dispatch in, its first token looked up once (doc/performance.md).
inline void Parser::parseStmtList() {
  for (;;) {
    const StmtStart start = stmtStart(tok());
    Node* s;
    if (start == StmtStart::Simple) [[likely]] {
      s = parseSimpleStmtLine();
    } else if (start == StmtStart::EndsList) {
      return;
    } else {
      s = parseOtherStmt();
    }
    scratch_.push_back(s);
  }
}

// Block = "{" StatementList "}" .
BlockStmt* Parser::parseBlockStmt() {
  const uint32_t lbrace = expect(Tok::LBrace);
  const size_t m = mark();
  parseStmtList();
  const NodeList list = takeList(m);
  expect(Tok::RBrace);
  return make<BlockStmt>(lbrace, list);
}

// FunctionBody = Block . (with exprLev_ at 0 inside it)
BlockStmt* Parser::parseBody() {
  const int lev = exprLev_;
  exprLev_ = 0;
  BlockStmt* b = parseBlockStmt();
  exprLev_ = lev;
  return b;
}

// IfStmt = "if" [ SimpleStmt ";" ] Expression Block [ "else" ( IfStmt | Block ) ] .
Node* Parser::parseIfStmt() {
  Nest nest(*this);
  auto* s = make<IfStmt>(pos());
  next();
  if (tok() == Tok::LBrace) fail(pos(), msg::kMissingIfCondition);
  const int lev = exprLev_;
  exprLev_ = -1;
  if (tok() == Tok::Var) {
    next();
    fail(pos(), msg::kVarInIfInit);
  }
  Node* init = nullptr;
  Node* cond = nullptr;
  if (tok() != Tok::Semicolon) init = parseSimpleStmt(SimpleMode::Basic);
  if (tok() != Tok::LBrace) {
    const uint32_t semi = pos();
    const bool newline = isNewlineSemi();
    expect(Tok::Semicolon);
    if (tok() != Tok::LBrace) cond = parseSimpleStmt(SimpleMode::Basic);
    if (cond == nullptr) {
      if (newline) fail(semi, msg::kNewlineBeforeIfBlock);
      fail(semi, msg::kMissingIfCondition);
    }
  } else {
    cond = init;
    init = nullptr;
  }
  exprLev_ = lev;
  s->init = init;
  s->cond = makeExpr(cond, msg::kBooleanExpression);
  s->body = parseBlockStmt();
  if (tok() == Tok::Else) {
    next();
    if (tok() == Tok::If) {
      s->elseBranch = parseIfStmt();
    } else if (tok() == Tok::LBrace) {
      s->elseBranch = parseBlockStmt();
    } else {
      errorExpected(pos(), msg::kIfOrBlock);
    }
  }
  return s;
}

// SwitchStmt      = ExprSwitchStmt | TypeSwitchStmt .
// ExprSwitchStmt  = "switch" [ SimpleStmt ";" ] [ Expression ] "{" { ExprCaseClause } "}" .
// ExprCaseClause  = ExprSwitchCase ":" StatementList .
// ExprSwitchCase  = "case" ExpressionList | "default" .
// TypeSwitchStmt  = "switch" [ SimpleStmt ";" ] TypeSwitchGuard "{" { TypeCaseClause } "}" .
// TypeSwitchGuard = [ identifier ":=" ] PrimaryExpr "." "(" "type" ")" .
// TypeCaseClause  = TypeSwitchCase ":" StatementList .
// TypeSwitchCase  = "case" TypeList | "default" .
Node* Parser::parseSwitchStmt() {
  const uint32_t start = pos();
  next();
  Node* s1 = nullptr;
  Node* s2 = nullptr;
  if (tok() != Tok::LBrace) {
    const int lev = exprLev_;
    exprLev_ = -1;
    if (tok() != Tok::Semicolon) s2 = parseSimpleStmt(SimpleMode::Basic);
    if (tok() == Tok::Semicolon) {
      next();
      s1 = s2;
      s2 = nullptr;
      if (tok() != Tok::LBrace) s2 = parseSimpleStmt(SimpleMode::Basic);
    }
    exprLev_ = lev;
  }
  // A type switch guard: `x.(type)` or `v := x.(type)`.
  bool typeSwitch = false;
  if (s2 != nullptr) {
    if (s2->kind == NodeKind::ExprStmt) {
      auto* a = as<TypeAssertExpr>(static_cast<ExprStmt*>(s2)->x);
      typeSwitch = a != nullptr && a->type == nullptr;
    } else if (s2->kind == NodeKind::AssignStmt) {
      auto* as2 = static_cast<AssignStmt*>(s2);
      if (as2->lhs.size() == 1 && as2->rhs.size() == 1) {
        auto* a = as<TypeAssertExpr>(as2->rhs[0]);
        if (a != nullptr && a->type == nullptr) {
          if (as2->tok == Tok::Assign) {
            // Find the `=` for the message.
            uint32_t eq = as2->lhs[0]->offset;
            while (eq < src_.size() && src_[eq] != '=') ++eq;
            fail(eq, msg::kAssignInTypeSwitch);
          }
          typeSwitch = as2->tok == Tok::Define;
        }
      }
    }
  }
  Node* tag = typeSwitch ? nullptr : makeExpr(s2, msg::kSwitchExpression);

  auto* body = make<BlockStmt>(pos());
  expect(Tok::LBrace);
  const size_t m = mark();
  while (tok() == Tok::Case || tok() == Tok::Default) {
    auto* c = make<CaseClause>(pos());
    if (tok() == Tok::Case) {
      next();
      if (typeSwitch) {
        const size_t lm = mark();
        scratch_.push_back(parseType());
        while (tok() == Tok::Comma) {
          next();
          scratch_.push_back(parseType());
        }
        c->list = takeList(lm);
      } else {
        c->list = parseExprList();
      }
    } else {
      next();
    }
    expect(Tok::Colon);
    const size_t bm = mark();
    parseStmtList();
    c->body = takeList(bm);
    scratch_.push_back(c);
  }
  body->list = takeList(m);
  expect(Tok::RBrace);
  if (typeSwitch) {
    auto* ts = make<TypeSwitchStmt>(start);
    ts->init = s1;
    ts->assign = s2;
    ts->body = body;
    return ts;
  }
  auto* sw = make<SwitchStmt>(start);
  sw->init = s1;
  sw->tag = tag;
  sw->body = body;
  return sw;
}

// SelectStmt = "select" "{" { CommClause } "}" .
// CommClause = CommCase ":" StatementList .
// CommCase   = "case" ( SendStmt | RecvStmt ) | "default" .
// RecvStmt   = [ ExpressionList "=" | IdentifierList ":=" ] RecvExpr .
// RecvExpr   = Expression .
Node* Parser::parseSelectStmt() {
  auto* s = make<SelectStmt>(pos());
  next();
  auto* body = make<BlockStmt>(pos());
  expect(Tok::LBrace);
  const size_t m = mark();
  while (tok() == Tok::Case || tok() == Tok::Default) {
    auto* c = make<CommClause>(pos());
    if (tok() == Tok::Case) {
      next();
      const size_t lm = mark();
      scratch_.push_back(parseRhs());
      while (tok() == Tok::Comma) {
        next();
        scratch_.push_back(parseRhs());
      }
      const NodeList lhs = takeList(lm);
      if (tok() == Tok::Arrow) {
        if (lhs.size() > 1) errorExpected(lhs[0]->offset, msg::kOneExpression);
        next();
        auto* send = make<SendStmt>(lhs[0]->offset);
        send->chan = lhs[0];
        send->value = parseRhs();
        c->comm = send;
      } else if (tok() == Tok::Assign || tok() == Tok::Define) {
        const Tok t = tok();
        if (lhs.size() > 2) errorExpected(lhs[0]->offset, msg::kOneOrTwoExpressions);
        next();
        auto* as2 = make<AssignStmt>(lhs[0]->offset);
        as2->lhs = lhs;
        as2->tok = t;
        Node* one[1] = {parseRhs()};
        as2->rhs = arena_.list<Node>(one, 1);
        if (t == Tok::Define) checkDefined(lhs);
        c->comm = as2;
      } else {
        if (lhs.size() > 1) errorExpected(lhs[0]->offset, msg::kOneExpression);
        auto* es = make<ExprStmt>(lhs[0]->offset);
        es->x = lhs[0];
        c->comm = es;
      }
    } else {
      next();
    }
    expect(Tok::Colon);
    const size_t bm = mark();
    parseStmtList();
    c->body = takeList(bm);
    scratch_.push_back(c);
  }
  body->list = takeList(m);
  expect(Tok::RBrace);
  s->body = body;
  return s;
}

// ForStmt     = "for" [ Condition | ForClause | RangeClause ] Block .
// Condition   = Expression .
// ForClause   = [ InitStmt ] ";" [ Condition ] ";" [ PostStmt ] .
// RangeClause = [ ExpressionList "=" | IdentifierList ":=" ] "range" Expression .
Node* Parser::parseForStmt() {
  const uint32_t start = pos();
  next();
  Node* s1 = nullptr;
  Node* s2 = nullptr;
  Node* s3 = nullptr;
  bool isRange = false;
  if (tok() != Tok::LBrace) {
    const int lev = exprLev_;
    exprLev_ = -1;
    if (tok() != Tok::Semicolon) {
      if (tok() == Tok::Range) {
        // `for range x`
        auto* as2 = make<AssignStmt>(pos());
        auto* r = make<UnaryExpr>(pos());
        r->op = Tok::Range;
        next();
        r->x = parseRhs();
        Node* one[1] = {r};
        as2->rhs = arena_.list<Node>(one, 1);
        as2->tok = Tok::Eof;
        s2 = as2;
        isRange = true;
      } else {
        s2 = parseSimpleStmt(SimpleMode::RangeOk, &isRange);
      }
    }
    if (!isRange && tok() == Tok::Semicolon) {
      next();
      s1 = s2;
      s2 = nullptr;
      if (tok() != Tok::Semicolon) s2 = parseSimpleStmt(SimpleMode::Basic);
      expectSemi();
      if (tok() != Tok::LBrace) s3 = parseSimpleStmt(SimpleMode::Basic);
    }
    exprLev_ = lev;
  }
  BlockStmt* body = parseBlockStmt();
  if (isRange) {
    auto* as2 = static_cast<AssignStmt*>(s2);
    auto* r = make<RangeStmt>(start);
    switch (as2->lhs.size()) {
      case 0: break;
      case 1: r->key = as2->lhs[0]; break;
      case 2:
        r->key = as2->lhs[0];
        r->value = as2->lhs[1];
        break;
      default: errorExpected(as2->lhs[2]->offset, msg::kAtMostTwoExpressions);
    }
    r->tok = as2->tok;
    r->x = static_cast<UnaryExpr*>(as2->rhs[0])->x;
    r->body = body;
    return r;
  }
  auto* f = make<ForStmt>(start);
  f->init = s1;
  f->cond = makeExpr(s2, msg::kBooleanOrRange);
  f->post = s3;
  f->body = body;
  return f;
}

// Statement = Declaration | LabeledStmt | SimpleStmt | GoStmt | ReturnStmt | BreakStmt |
//             ContinueStmt | GotoStmt | FallthroughStmt | Block | IfStmt | SwitchStmt |
//             SelectStmt | ForStmt | DeferStmt .
// A simple statement takes the small path here, the other kinds are out of line
// (doc/performance.md).
Node* Parser::parseStmt() {
  if (stmtStart(tok()) != StmtStart::Simple) return parseOtherStmt();
  return parseSimpleStmtLine();
}

// SimpleStmt ";" | LabeledStmt . (a Statement of those kinds, with its ";")
// A simple statement where a statement stands (a labeled one takes its own terminator).
inline Node* Parser::parseSimpleStmtLine() {
  Nest nest(*this);
  Node* s = parseSimpleStmt(SimpleMode::LabelOk);
  if (s->kind != NodeKind::LabeledStmt) expectSemi();
  return s;
}

// Statement ";" . (the kinds other than SimpleStmt and LabeledStmt, and an EmptyStmt)
// ReturnStmt      = "return" [ ExpressionList ] .
// BreakStmt       = "break" [ Label ] .
// ContinueStmt    = "continue" [ Label ] .
// GotoStmt        = "goto" Label .
// FallthroughStmt = "fallthrough" .
Node* Parser::parseOtherStmt() {
  Nest nest(*this);
  const uint32_t start = pos();
  switch (tok()) {
    case Tok::Const:
    case Tok::Type:
    case Tok::Var: {
      auto* d = make<DeclStmt>(start);
      d->decl = parseGenDecl(tok());
      return d;
    }
    case Tok::Go:
    case Tok::Defer: {
      const bool isGo = tok() == Tok::Go;
      next();
      CallExpr* call = parseCallStmt(isGo ? std::string_view("go") : std::string_view("defer"));
      expectSemi();
      if (isGo) {
        auto* g = make<GoStmt>(start);
        g->call = call;
        return g;
      }
      auto* d = make<DeferStmt>(start);
      d->call = call;
      return d;
    }
    case Tok::Return: {
      next();
      NodeList results;
      if (tok() != Tok::Semicolon && tok() != Tok::RBrace) results = parseExprList();
      expectSemi();
      return make<ReturnStmt>(start, results);
    }
    case Tok::Break:
    case Tok::Continue:
    case Tok::Goto:
    case Tok::Fallthrough: {
      auto* b = make<BranchStmt>(start);
      b->tok = tok();
      next();
      if (b->tok != Tok::Fallthrough && tok() == Tok::Ident) b->label = parseIdent();
      expectSemi();
      return b;
    }
    case Tok::LBrace: {
      BlockStmt* b = parseBlockStmt();
      expectSemi();
      return b;
    }
    case Tok::If: {
      Node* s = parseIfStmt();
      expectSemi();
      return s;
    }
    case Tok::Switch: {
      Node* s = parseSwitchStmt();
      expectSemi();
      return s;
    }
    case Tok::Select: {
      Node* s = parseSelectStmt();
      expectSemi();
      return s;
    }
    case Tok::For: {
      Node* s = parseForStmt();
      expectSemi();
      return s;
    }
    case Tok::Semicolon: {
      auto* e = make<EmptyStmt>(start);
      e->implicit = cur().length == 0;
      next();
      return e;
    }
    default: errorExpected(start, msg::kStatement);
  }
}

// ==== Declarations ====

// The ASCII characters an import path may hold: the graphic ones other than the punctuation the
// toolchain reserves.
constexpr auto kImportPathAscii = [] {
  std::array<bool, 128> ok{};
  constexpr std::string_view kReserved = "!\"#$%&'()*,:;<=>?[\\]^`{|}";
  for (char c = 0x21; c < 0x7f; ++c) ok[static_cast<unsigned char>(c)] = kReserved.find(c) == std::string_view::npos;
  return ok;
}();

// An import path must be a non-empty string of graphic characters other than spaces, U+FFFD and
// the ASCII punctuation the toolchain reserves.
bool validImportPathValue(std::string_view value) {
  if (value.empty()) return false;
  for (size_t i = 0; i < value.size();) {
    const auto b = static_cast<unsigned char>(value[i]);
    if (b < 0x80) {
      if (!kImportPathAscii[b]) return false;
      ++i;
      continue;
    }
    const text::DecodedRune r = text::decodeRune(value, i);
    i += r.size;
    if (!r.valid || r.rune == text::kRuneError || !text::isPrintable(r.rune)) return false;
  }
  return true;
}

}  // namespace

// Most paths are plain text in double quotes: those are checked in place, without unquoting.
bool validImportPath(std::string_view lit) {
  const std::string_view body = lit.substr(1, lit.size() - 2);
  if (lit[0] == '"' && body.find('\\') == std::string_view::npos) return validImportPathValue(body);
  return validImportPathValue(unquote(lit));
}

namespace {

// ImportSpec = [ "." | PackageName ] ImportPath .
// ImportPath = string_lit .
// With the ";" after it.
Node* Parser::parseImportSpec() {
  auto* s = make<ImportSpec>(pos());
  if (tok() == Tok::Ident) {
    s->name = parseIdent();
  } else if (tok() == Tok::Period) {
    auto* id = make<Ident>(pos());
    id->name = cur().text(src_);
    next();
    s->name = id;
  }
  const uint32_t p = pos();
  if (tok() != Tok::String) errorExpected(p, msg::quoted(Tok::String));
  auto* path = make<BasicLit>(p);
  path->tok = Tok::String;
  path->text = cur().text(src_);
  if (!validImportPath(path->text)) fail(p, msg::invalidImportPath(cur(), src_));
  next();
  s->path = path;
  expectSemi();
  return s;
}

// ConstSpec = IdentifierList [ [ Type ] "=" ExpressionList ] .
// VarSpec   = IdentifierList ( Type [ "=" ExpressionList ] | "=" ExpressionList ) .
// With the ";" after it. `keyword` says which; `index` is its place in the group: the first
// constant of a group must have a value, a later one only when it has a type.
Node* Parser::parseValueSpec(Tok keyword, int index) {
  const uint32_t at = pos();
  const List<Ident> names = parseNamesFrom(parseIdent());
  Node* type = nullptr;
  if (tok() != Tok::Assign && tok() != Tok::Semicolon && tok() != Tok::RParen) type = tryType();
  NodeList values;
  if (tok() == Tok::Assign) {
    next();
    values = parseExprList();
  }
  if (keyword == Tok::Var) {
    if (type == nullptr && values.empty()) fail(at, msg::kMissingVarType);
  } else if (values.empty() && (index == 0 || type != nullptr)) {
    fail(at, msg::kMissingConstValue);
  }
  expectSemi();
  return make<ValueSpec>(at, names, type, values);
}

// TypeSpec       = AliasDecl | TypeDef .
// AliasDecl      = identifier "=" Type .
// TypeDef        = identifier [ TypeParameters ] Type .
// Also, as in go/parser: identifier TypeParameters "=" Type (a generic alias). With the ";"
// after it.
Node* Parser::parseTypeSpec() {
  auto* s = make<TypeSpec>(pos());
  s->name = parseIdent();
  if (tok() == Tok::LBrack) {
    // `type T[P C] ...` declares type parameters; `type T[N]E` is an array. Where the bracket
    // holds an expression that could be either (`[P *C]`), it is an array length, as Go's
    // grammar resolves it.
    const uint32_t lbrack = pos();
    next();
    if (tok() == Tok::Ident) {
      Node* x = parseIdent();
      if (tok() != Tok::LBrack) {
        ++exprLev_;
        Node* lhs = parsePrimaryExpr(x);
        x = parseBinaryExpr(lhs, 1, false);
        --exprLev_;
      }
      // Split `P *C`, `P *C | D`, `P (C)` into a name and a constraint.
      struct Split {
        Node* name = nullptr;
        Node* type = nullptr;
      };
      auto extract = [this](auto& self, Node* e, bool force) -> Split {
        switch (e->kind) {
          case NodeKind::Ident: return {e, nullptr};
          case NodeKind::BinaryExpr: {
            auto* b = static_cast<BinaryExpr*>(e);
            if (b->op == Tok::Mul) {
              if (b->x->kind == NodeKind::Ident && (force || isTypeElem(b->y))) {
                auto* star = make<StarExpr>(b->x->offset);
                star->x = b->y;
                return {b->x, star};
              }
            } else if (b->op == Tok::Or) {
              Split l = self(self, b->x, force || isTypeElem(b->y));
              if (l.name != nullptr && l.type != nullptr) {
                auto* u = make<BinaryExpr>(l.type->offset);
                u->x = l.type;
                u->op = Tok::Or;
                u->y = b->y;
                return {l.name, u};
              }
            }
            return {};
          }
          case NodeKind::CallExpr: {
            auto* c = static_cast<CallExpr*>(e);
            if (c->fun->kind == NodeKind::Ident && c->args.size() == 1 && !c->hasEllipsis &&
                (force || isTypeElem(c->args[0]))) {
              tookCallApart_ = true;  // whether or not the split is taken in the end
              return {c->fun, c->args[0]};
            }
            return {};
          }
          default: return {};
        }
      };
      Split sp = extract(extract, x, tok() == Tok::Comma);
      if (sp.name != nullptr && (sp.type != nullptr || tok() != Tok::RBrack)) {
        s->typeParams = parseParameters(true, sp.name, sp.type);
        s->typeParams->offset = lbrack;
        if (tok() == Tok::Assign) {
          s->alias = true;
          next();
        }
        s->type = parseType();
      } else {
        if (tok() == Tok::Comma) fail(pos(), msg::kCommaInArrayLength);
        s->type = parseArrayType(lbrack, checkExpr(x));
      }
    } else {
      s->type = parseArrayTypeAfterBracket(lbrack);
    }
  } else {
    if (tok() == Tok::Assign) {
      s->alias = true;
      next();
    }
    s->type = parseType();
  }
  expectSemi();
  return s;
}

// ImportDecl = "import" ( ImportSpec | "(" { ImportSpec ";" } ")" ) .
// ConstDecl  = "const" ( ConstSpec | "(" { ConstSpec ";" } ")" ) .
// TypeDecl   = "type" ( TypeSpec | "(" { TypeSpec ";" } ")" ) .
// VarDecl    = "var" ( VarSpec | "(" { VarSpec ";" } ")" ) .
// With the ";" after it.
GenDecl* Parser::parseGenDecl(Tok keyword) {
  auto* d = make<GenDecl>(pos());
  d->tok = keyword;
  next();
  auto parseOneSpec = [&](int index) -> Node* {
    switch (keyword) {
      case Tok::Import: return parseImportSpec();
      case Tok::Type: return parseTypeSpec();
      default: return parseValueSpec(keyword, index);
    }
  };
  const size_t m = mark();
  if (tok() == Tok::LParen) {
    next();
    for (int i = 0; tok() != Tok::RParen && tok() != Tok::Eof; ++i) scratch_.push_back(parseOneSpec(i));
    d->specs = takeList(m);
    expect(Tok::RParen);
    expectSemi();
  } else {
    scratch_.push_back(parseOneSpec(0));
    d->specs = takeList(m);
  }
  return d;
}

// FunctionDecl = "func" FunctionName [ TypeParameters ] Signature [ FunctionBody ] .
// MethodDecl   = "func" Receiver MethodName Signature [ FunctionBody ] .
// Receiver     = Parameters .
// With the ";" after it.
FuncDecl* Parser::parseFuncDecl() {
  auto* d = make<FuncDecl>(pos());
  next();
  if (tok() == Tok::LParen) d->recv = parseParameters(false);
  d->name = parseIdent();
  auto* ft = make<FuncType>(d->offset);
  if (tok() == Tok::LBrack) {
    const uint32_t lbrack = pos();
    FieldList* tparams = parseParameters(true);
    if (d->recv != nullptr) fail(lbrack, msg::kMethodTypeParams);
    ft->typeParams = tparams;
  }
  ft->params = parseParameters(false);
  ft->results = parseResult();
  d->type = ft;
  if (tok() == Tok::LBrace) {
    d->body = parseBody();
  } else if (isNewlineSemi()) {
    next();
    if (tok() == Tok::LBrace) fail(pos(), msg::kSemicolonBeforeBlock);
    return d;
  }
  expectSemi();
  return d;
}

// SourceFile    = PackageClause ";" { ImportDecl ";" } { TopLevelDecl ";" } .
// PackageClause = "package" PackageName .
// TopLevelDecl  = Declaration | FunctionDecl | MethodDecl .
File* Parser::parseSourceFile() {
  next();
  auto* f = make<File>(pos());
  expect(Tok::Package);
  f->packageName = parseIdent();
  expectSemi();
  const size_t m = mark();
  while (tok() == Tok::Import) scratch_.push_back(parseGenDecl(Tok::Import));
  while (tok() != Tok::Eof) {
    const Arena::Mark start = arena_.mark();
    Node* d = nullptr;
    switch (tok()) {
      case Tok::Const:
      case Tok::Type:
      case Tok::Var: d = parseGenDecl(tok()); break;
      case Tok::Func: d = parseFuncDecl(); break;
      default: errorExpected(pos(), msg::kDeclaration);
    }
    if (sink_ == nullptr) {
      scratch_.push_back(d);
      continue;
    }
    handOver(d);
    arena_.rewind(start);
  }
  f->decls = takeList(m);
  return f;
}

// Gives the sink the calls of the declaration `d`, the last parsed, and starts the next one's list.
void Parser::handOver(const Node* d) {
  if (tookCallApart_) {
    // The list may hold a call the tree does not: the tree's own are found by visiting it.
    declCalls_.clear();
    forEachNode(d, [&](const Node* n) {
      if (const auto* call = as<CallExpr>(n)) declCalls_.push_back(call);
    });
  } else {
    callsInTreeOrder(lastCall_, declCalls_, sortScratch_);
  }
  sink_->declaration(lines_, declCalls_);
  lastCall_ = nullptr;
  tookCallApart_ = false;
}

// ==== Driver ====

// Most files nest a few dozen levels, which the caller's stack takes easily. A file that nests
// deeper is parsed again on a thread whose stack holds the full depth the language allows: the
// frames of one nesting level can take a few kilobytes in a sanitizer build, and the stack is
// only reserved address space until it is touched.
constexpr int kShallowBudget = 1000;
constexpr size_t kDeepStackBytes = size_t{4} << 30;

struct ParseJob {
  ParseJob(std::string_view s, LineTable* l, Arena* a, int b, CallSink* k)
      : src(s), lines(l), arena(a), budget(b), sink(k) {}

  std::string_view src;
  LineTable* lines;
  Arena* arena;
  int budget;
  CallSink* sink;
  File* root = nullptr;
  const CallExpr* lastCall = nullptr;
  bool tookCallApart = false;
  std::optional<SyntaxError> error;
  bool overBudget = false;
};

void runJob(ParseJob& job) {
  Parser p(job.src, *job.lines, std::move(*job.arena), job.budget, job.sink);
  try {
    job.root = p.parseSourceFile();
    job.lastCall = p.lastCall();
    job.tookCallApart = p.tookCallApart();
  } catch (SyntaxError& e) {
    job.error = std::move(e);
  } catch (StackBudgetExceeded&) {
    job.overBudget = true;
  }
  *job.arena = p.takeArena();
}

void* runJobThread(void* arg) {
  runJob(*static_cast<ParseJob*>(arg));
  return nullptr;
}

bool runOnLargeStack(ParseJob& job) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  bool ok = pthread_attr_setstacksize(&attr, kDeepStackBytes) == 0;
  pthread_t thread;
  ok = ok && pthread_create(&thread, &attr, runJobThread, &job) == 0;
  pthread_attr_destroy(&attr);
  if (ok) pthread_join(thread, nullptr);
  return ok;
}

}  // namespace

struct ParsedFileBuilder {
  static Result<ParsedFile> build(std::string filename, std::string source, CallSink* sink) {
    ParsedFile f;
    f.texts_ = std::make_unique<ParsedFile::Texts>(std::move(filename), std::move(source), LineTable());
    const std::string& name = f.texts_->filename;
    const std::string& text = f.texts_->source;
    LineTable& lines = f.texts_->lines;
    // One block for most files' nodes (the sizing: doc/performance.md).
    f.arena_.reserve(text.size() * 4);
    ParseJob job(text, &lines, &f.arena_, kShallowBudget, sink);
    runJob(job);
    if (job.overBudget) {
      lines = LineTable();
      f.arena_ = Arena();
      f.arena_.reserve(text.size() * 4);  // here, so that the deep parse has this thread's region
      if (sink != nullptr) sink->restart();
      job = ParseJob(text, &lines, &f.arena_, kMaxNestingDepth + 1, sink);
      if (!runOnLargeStack(job)) {
        return std::unexpected(Error(name + ": cannot start a parser thread"));
      }
    }
    if (job.error) {
      std::string msg = name;
      msg += ':';
      msg += std::to_string(lines.physicalLine(job.error->offset));
      msg += ':';
      msg += std::to_string(lines.column(job.error->offset));
      msg += ": ";
      msg += job.error->message;
      // The toolchain may report another error first, which a slower pass on this path finds.
      return std::unexpected(Error(toolchainErrorLine(name, text, job.error->message, std::move(msg))));
    }
    f.root_ = job.root;
    f.lastCall_ = job.lastCall;
    f.callsAreTheTrees_ = !job.tookCallApart;
    return f;
  }
};

Result<ParsedFile> parseFile(std::string filename, std::string source) {
  return ParsedFileBuilder::build(std::move(filename), std::move(source), nullptr);
}

Result<ParsedFile> parseFileCalls(std::string filename, std::string source, CallSink& sink) {
  return ParsedFileBuilder::build(std::move(filename), std::move(source), &sink);
}

}  // namespace tolvik::golang
