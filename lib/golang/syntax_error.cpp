// The error path's second pass: which syntax error the Go toolchain reports first for a file the
// parser rejected. The fast parser stops at the first error it detects; the toolchain's parser
// (go/parser, whose design this pass follows) goes on after each error with its own recovery,
// collects the scanner's errors and its own (but those on the line of the error it recorded last),
// gives up at the twelfth, and sorts them by position and message. So its first error may be one
// it found later (a check of a whole parameter list, reported at the list's start), or, at the
// same position, another error than ours. This pass models that parser's productions, checks and
// recovery closely enough to tell, keeping only a skeleton of the tree: the node kinds, positions
// and links its checks look at.
#include "golang/syntax_error.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cctype>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "golang/line_directive.h"
#include "golang/line_table.h"
#include "golang/mapped_positions.h"
#include "golang/parser.h"
#include "golang/scanner.h"
#include "golang/syntax_messages.h"
#include "golang/token.h"
#include "text/utf8.h"

namespace tolvik::golang {

namespace {

constexpr uint32_t kNoPos = UINT32_MAX;

// Ends the pass early: at the toolchain's nesting limit, as it does, or when the pass runs far
// longer than any file needs (a fault of the model, which must never hang the tool).
struct Bailout {};

// Thrown when the pass recurses deeper than the stack it runs on was sized for: it runs again on
// a thread with a larger one.
struct StackBudgetExceeded {};

// The token stream the toolchain's parser would see. Our scanner stops at its first error, which
// the toolchain's goes past: at each error the stream stands in for what that scanner returns
// there (the faulty token itself, or an ILLEGAL token for a bad character), and then scans on
// with a new scanner from the end of that token. Each lexical error counts from the moment the
// toolchain's scanner would report it: when it scans the faulty token, or, for a bad byte (NUL,
// invalid UTF-8, a byte-order mark), when it reads that byte ahead, at the end of the token
// before it.
class TokenStream {
 public:
  explicit TokenStream(std::string_view src) : src_(src) {
    restart(0, false);
    la_ = fetch();
  }

  // Moves to the next token; reached() then holds the lexical errors that count from now on.
  void next() {
    cur_ = la_;
    if (!reached_.empty()) reached_.clear();
    for (uint32_t i = cur_.errorsFrom; i < cur_.errorsTo; ++i) reached_.push_back(pool_[i]);
    la_ = fetch();
    if (!ownedByPrevious_.empty()) {
      for (ScanError& e : ownedByPrevious_) reached_.push_back(std::move(e));
      ownedByPrevious_.clear();
    }
    if (std::exchange(previousFaulty_, false)) cur_.faulty = true;
  }
  const std::vector<ScanError>& reached() const { return reached_; }
  const Token& cur() const { return cur_.token; }
  // Whether a lexical error lies in the current token (its literal is then malformed).
  bool curFaulty() const { return cur_.faulty; }
  std::string_view text(const Token& t) const { return t.text(src_); }

 private:
  struct Item {
    Token token;
    uint32_t errorsFrom = 0, errorsTo = 0;  // pool_ entries that count when it becomes current
    bool faulty = false;
  };
  // An item for t that carries the errors pending so far.
  Item withPending(const Token& t, bool faulty = false) {
    Item it{t, pendingFrom_, static_cast<uint32_t>(pool_.size()), faulty};
    pendingFrom_ = static_cast<uint32_t>(pool_.size());
    return it;
  }
  void addPending(ScanError e) { pool_.push_back(std::move(e)); }

  void restart(uint32_t at, bool insertSemi) {
    // A fault's token may claim to end past the text (an escape cut off by the end of the file).
    at = std::min(at, static_cast<uint32_t>(src_.size()));
    scanner_.reset();
    lines_ = LineTable();
    base_ = at;
    scanner_ = std::make_unique<Scanner>(src_.substr(at), lines_);
    insertSemi_ = insertSemi;
    previousKind_ = Tok::Semicolon;
    previousEnd_ = at;
    previousInserted_ = false;
  }

  Item fetch() {
    if (!queue_.empty()) {
      Item it = std::move(queue_.front());
      queue_.erase(queue_.begin());
      return it;
    }
    Token t = scanner_->next();
    t.offset += base_;
    if (t.kind != Tok::Illegal) {
      // A scan that restarted after a token that ends a statement owes the semicolon of the
      // line end that it does not know about.
      if (std::exchange(insertSemi_, false)) {
        const uint32_t semi = lineEndBefore(previousEnd_, t.kind == Tok::Eof ? src_.size() : t.offset);
        if (semi != kNoPos) {
          queue_.push_back(withPending(t));
          previousKind_ = t.kind;
          previousEnd_ = t.offset + t.length;
          previousInserted_ = false;
          return Item{Token{Tok::Semicolon, semi, 0}};
        }
      }
      previousKind_ = t.kind;
      previousEnd_ = t.offset + t.length;
      previousInserted_ = t.kind == Tok::Semicolon && t.length == 0;
      return withPending(t);
    }
    ScanError e = scanner_->error() ? *scanner_->error() : ScanError{t.offset - base_, msg::kIllegalToken};
    e.offset += base_;
    std::vector<ScanError> all = scanner_->tokenFaults();
    for (ScanError& f : all) f.offset += base_;
    return lexicalError(std::move(e), std::move(all));
  }

  static bool isNumber(Tok t) { return t == Tok::Int || t == Tok::Float || t == Tok::Imag; }

  // What the toolchain's scanner returns at the error e, the stream going on behind it. `all`:
  // every error of e's token, e among them, when it has more than one (Scanner::tokenFaults).
  Item lexicalError(ScanError e, std::vector<ScanError> all) {
    if (all.empty()) all.push_back(e);
    const uint32_t at = e.offset;
    const uint32_t from = previousEnd_;
    const size_t n = src_.size();
    // A literal cut off by its line end (or the file's) just after a backslash has its bad
    // escape there; no token begins at a newline.
    const bool cutEscape = at == from && (previousKind_ == Tok::Char || previousKind_ == Tok::String) &&
                           (at == src_.size() || src_[at] == '\n');
    if (at < from || cutEscape || (at == from && isNumber(previousKind_) && e.fault == ScanFault::kNumber)) {
      // In the token just handed out (a bad escape, a number's fault at its end).
      for (ScanError& f : all) ownedByPrevious_.push_back(std::move(f));
      previousFaulty_ = true;
      restart(from, endsStatement(previousKind_));
      return fetch();
    }
    const bool readAhead = at == from && e.fault == ScanFault::kByte;
    if (readAhead) ownedByPrevious_.push_back(e);
    const size_t start = tokenStart(from, at);
    const char c = start < n ? src_[start] : '\0';
    if (start < at && start < n && (src_.substr(start, 2) == "//" || src_.substr(start, 2) == "/*")) {
      // In a comment: it ends where it ends, and the token after it brings its errors.
      const bool block = src_[start + 1] == '*';
      const size_t close = block ? src_.find("*/", start + 2) : src_.find('\n', start);
      const size_t after = close == std::string_view::npos ? n : block ? close + 2 : close;
      std::vector<ScanError> faults = faultsInComment(start, after, e);
      faults.insert(faults.begin(), std::move(e));
      const bool newlineInside = block && src_.substr(start, after - start).find('\n') != std::string_view::npos;
      // After a token that ends a statement, the toolchain's scanner reads the block comments
      // that follow ahead to the first line end, to tell whether a semicolon goes there, and then
      // scans them again: the bad bytes read ahead are reported twice, the first time with that
      // semicolon when there is one.
      if (block && (previousInserted_ || endsStatement(previousKind_))) {
        const size_t lineEnd = src_.find('\n', previousEnd_);
        for (const ScanError& f : faults) {
          if (f.fault != ScanFault::kByte || f.offset >= lineEnd) continue;
          if (previousInserted_) {
            ownedByPrevious_.push_back(f);
          } else {
            addPending(f);
          }
        }
      }
      if (newlineInside && endsStatement(previousKind_)) {
        queue_.push_back(withPending(Token{Tok::Semicolon, static_cast<uint32_t>(start), 0}));
        for (ScanError& f : faults) addPending(std::move(f));
        restart(static_cast<uint32_t>(after), false);
      } else {
        for (ScanError& f : faults) addPending(std::move(f));
        restart(static_cast<uint32_t>(after), endsStatement(previousKind_));
      }
      return fetch();
    }
    if (start == at && src_.substr(at, 2) == "/*") {
      // An unterminated comment runs to the end of the file.
      addPending(std::move(e));
      restart(static_cast<uint32_t>(n), endsStatement(previousKind_));
      return fetch();
    }
    Token t{Tok::Illegal, static_cast<uint32_t>(start), 1};
    std::optional<ScanError> illegal;
    if (c == '"' || c == '\'' || c == '`') {
      t = quotedToken(start);
    } else if (start < at && c >= '0' && c <= '9') {
      t = numberToken(start);
    } else if (start == at && at < n) {
      const text::DecodedRune r = text::decodeRune(src_, at);
      t.length = static_cast<uint32_t>(r.valid ? r.size : 1);
      // A NUL or an invalid byte where a token begins is reported twice: as the bad byte it is,
      // when it is read, and as the character it reads as (U+0000, U+FFFD), which begins no
      // token, when the token is scanned.
      if (e.fault == ScanFault::kByte && (c == '\0' || !r.valid)) {
        illegal = ScanError{at, illegalCharacter(c == '\0' ? 0 : text::kRuneError)};
      }
    } else {
      // Not a case the scanner has: end the file there.
      addPending(std::move(e));
      restart(static_cast<uint32_t>(n), false);
      return fetch();
    }
    // An ILLEGAL token leaves the line end's semicolon as it was; a literal ends a statement.
    const bool semi = t.kind == Tok::Illegal ? endsStatement(previousKind_) : true;
    if (!readAhead) {
      for (ScanError& f : all) addPending(std::move(f));
    }
    if (illegal) addPending(std::move(*illegal));
    Item it = withPending(t, !readAhead);
    // A scan restarted after a faulty token that ends a statement owes the semicolon of a line
    // end before this one (as fetch does for a sound token).
    const uint32_t owedSemi = insertSemi_ && start > from ? lineEndBefore(from, start) : kNoPos;
    restart(t.offset + t.length, semi);
    previousKind_ = t.kind;
    previousInserted_ = false;
    if (owedSemi != kNoPos) {
      queue_.push_back(std::move(it));
      return Item{Token{Tok::Semicolon, owedSemi, 0}};
    }
    return it;
  }

  // The errors the toolchain's scanner reports in the comment [start, after) after its first,
  // `first`: each later bad byte, and, at its end, a malformed line directive. (When `first` is
  // not a bad byte, it is that directive's error, the comment's only one.)
  std::vector<ScanError> faultsInComment(size_t start, size_t after, const ScanError& first) const {
    std::vector<ScanError> out;
    if (first.fault != ScanFault::kByte) return out;
    const bool block = src_[start + 1] == '*';
    const size_t textEnd = block ? (after >= start + 4 && src_.substr(after - 2, 2) == "*/" ? after - 2 : after) : after;
    size_t firstSize = 1;
    byteFault(src_, first.offset, &firstSize);
    appendByteFaults(src_, first.offset + firstSize, textEnd, out);
    // A //line directive counts at the start of a line only, a /*line one only when closed.
    const bool closed = !block || textEnd < after;
    const bool atLineStart = block || start == 0 || src_[start - 1] == '\n';
    if (closed && atLineStart && src_.substr(start + 2, 5) == "line " && textEnd >= start + 7) {
      std::string_view text = src_.substr(start + 7, textEnd - (start + 7));
      if (!block && !text.empty() && text.back() == '\r') text.remove_suffix(1);
      const LineDirective d = readLineDirective(text);
      if (d.kind == LineDirective::kBadLine || d.kind == LineDirective::kBadColumn) {
        out.push_back(ScanError{static_cast<uint32_t>(start + 7 + d.badAt), d.message(text)});
      }
    }
    return out;
  }

  // The first position in [from, at] that is neither blank nor in a complete comment.
  size_t tokenStart(size_t from, size_t at) const {
    size_t i = from;
    while (i < at) {
      const char c = src_[i];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++i;
      } else if (src_.substr(i, 2) == "//") {
        const size_t e = src_.find('\n', i);
        if (e == std::string_view::npos || e >= at) return i;
        i = e;
      } else if (src_.substr(i, 2) == "/*") {
        const size_t e = src_.find("*/", i + 2);
        if (e == std::string_view::npos || e + 2 > at) return i;
        i = e + 2;
      } else {
        return i;
      }
    }
    return at;
  }

  // Where the toolchain inserts the semicolon of a line that ends between from and to (the
  // newline, or the first comment that trails the line), or kNoPos when no line ends there.
  uint32_t lineEndBefore(size_t from, size_t to) const {
    size_t i = from;
    size_t comment = SIZE_MAX;
    while (i < to) {
      const char c = src_[i];
      if (c == '\n') return static_cast<uint32_t>(comment != SIZE_MAX ? comment : i);
      if (c == ' ' || c == '\t' || c == '\r') {
        ++i;
      } else if (src_.substr(i, 2) == "//") {
        return static_cast<uint32_t>(comment != SIZE_MAX ? comment : i);
      } else if (src_.substr(i, 2) == "/*") {
        const size_t e = src_.find("*/", i + 2);
        const size_t after = e == std::string_view::npos ? src_.size() : e + 2;
        if (comment == SIZE_MAX) comment = i;
        if (src_.substr(i, after - i).find('\n') != std::string_view::npos) return static_cast<uint32_t>(comment);
        i = after;
      } else {
        return kNoPos;
      }
    }
    return to >= src_.size() ? static_cast<uint32_t>(comment != SIZE_MAX ? comment : src_.size()) : kNoPos;
  }

  // A string or rune literal at `at` as the toolchain's scanner delimits a malformed one: an
  // interpreted one ends at its quote or before the line end, a raw one at its quote or the end
  // of the file.
  Token quotedToken(size_t at) const {
    const size_t n = src_.size();
    const char q = src_[at];
    size_t e = at + 1;
    if (q == '`') {
      const size_t close = src_.find('`', at + 1);
      e = close == std::string_view::npos ? n : close + 1;
    } else {
      while (e < n && src_[e] != '\n' && src_[e] != q) e += src_[e] == '\\' && e + 1 < n && src_[e + 1] != '\n' ? 2 : 1;
      if (e < n && src_[e] == q) ++e;
    }
    return Token{q == '\'' ? Tok::Char : Tok::String, static_cast<uint32_t>(at), static_cast<uint32_t>(e - at)};
  }

  Token numberToken(size_t at) const {
    size_t e = at;
    while (e < src_.size()) {
      const char c = src_[e];
      const bool sign = (c == '+' || c == '-') && e > at && (src_[e - 1] | 0x20) == (src_.substr(at, 2) == "0x" || src_.substr(at, 2) == "0X" ? 'p' : 'e');
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || sign)) break;
      ++e;
    }
    return Token{Tok::Float, static_cast<uint32_t>(at), static_cast<uint32_t>(e - at)};
  }

  std::string_view src_;
  LineTable lines_;
  std::unique_ptr<Scanner> scanner_;
  uint32_t base_ = 0;
  bool insertSemi_ = false;
  Tok previousKind_ = Tok::Semicolon;
  uint32_t previousEnd_ = 0;
  bool previousInserted_ = false;  // the token handed out before is a semicolon at a line end
  std::vector<Item> queue_;
  std::vector<ScanError> pool_;             // errors for tokens, by the items' ranges
  uint32_t pendingFrom_ = 0;                // pool_ from here on: for the next token scanned
  std::vector<ScanError> reached_;
  std::vector<ScanError> ownedByPrevious_;  // for the token handed out before
  bool previousFaulty_ = false;             // an error lies in the token handed out before
  Item cur_{Token{Tok::Eof, 0, 0}};
  Item la_{Token{Tok::Eof, 0, 0}};
};

// The node kinds the toolchain parser's checks tell apart.
enum class K : uint8_t {
  Bad, Ident, BasicLit, FuncLit, CompositeLit, Paren, Selector, Index, IndexList, Slice,
  TypeAssert, Call, Star, Unary, Binary, KeyValue, Ellipsis,
  ArrayType, StructType, FuncType, InterfaceType, MapType, ChanType,
};

enum ChanDir : uint8_t { kSend = 1, kRecv = 2 };

struct Node {
  K kind = K::Bad;
  Tok op = Tok::Eof;   // Unary, Binary
  uint8_t dir = 0;     // ChanType
  bool flag = false;   // Call: has "..."; TypeAssert: ".(type)"
  uint32_t pos = 0;    // first position
  uint32_t end = 0;    // position after the node
  uint32_t at = kNoPos;  // ChanType: its arrow; Binary: its operator
  int x = -1;          // Paren, Selector, Index, ..., Unary, Star, Binary: operand; ArrayType: length; Call: callee
  int y = -1;          // Binary: right operand; ArrayType, ChanType, Ellipsis: element; Call: first argument; TypeAssert: type
  uint32_t count = 0;  // Call: arguments
};

// A simple statement, as far as the checks on it look.
struct Stmt {
  enum Kind : uint8_t { None, Expr, Assign, Labeled, Send, IncDec, Bad } kind = None;
  uint32_t pos = 0;
  uint32_t end = 0;
  Tok tok = Tok::Eof;  // Assign
  uint32_t tokPos = 0;
  std::vector<int> lhs, rhs;  // Expr: lhs[0] is the expression
};

struct Field {
  int name = -1;
  int typ = -1;
};

struct Params {
  bool typeParams = false;  // a non-empty type parameter list came first
  uint32_t opening = 0;     // of the type parameter list
  uint32_t end = 0;         // after the ')'
};

enum Mode { kBasic, kLabelOk, kRangeOk };

bool inSet(Tok t, std::initializer_list<Tok> set) {
  for (Tok s : set) {
    if (s == t) return true;
  }
  return false;
}

const std::initializer_list<Tok> kStmtStart = {Tok::Break, Tok::Const,  Tok::Continue, Tok::Defer, Tok::Fallthrough,
                                               Tok::For,   Tok::Go,     Tok::Goto,     Tok::If,    Tok::Return,
                                               Tok::Select, Tok::Switch, Tok::Type,    Tok::Var};
const std::initializer_list<Tok> kDeclStart = {Tok::Const, Tok::Type, Tok::Var};
const std::initializer_list<Tok> kExprEnd = {Tok::Comma,  Tok::Colon,  Tok::Semicolon,
                                             Tok::RParen, Tok::RBrack, Tok::RBrace};

constexpr int kMaxNest = kMaxNestingDepth;

class RecoveringParser {
 public:
  // `depthBudget`: the recursion the current stack takes, in nesting levels.
  RecoveringParser(std::string_view src, std::string_view path, int depthBudget)
      : src_(src), ts_(src), positions_(src, path), depthBudget_(depthBudget) {
    // Generous: the toolchain's parser moves on at every step, a few times per token at most.
    stepsLeft_ = 64 * (src.size() + 64);
  }

  // Throws StackBudgetExceeded past the depth budget.
  void parseFile() {
    try {
      next();
      if (errors_ != 0) return;
      expect(Tok::Package);
      parseIdent();
      expectSemi();
      if (errors_ != 0) return;
      while (tok() == Tok::Import && !settled()) parseGenDecl(Tok::Import);
      while (tok() != Tok::Eof && !settled()) parseDecl(kDeclStart);
    } catch (Bailout&) {
    }
  }

  const std::optional<SyntaxErrorAt>& first() const { return first_; }

 private:
  // Between two top-level declarations no construct is open that could still report an error
  // before the current token, and every error still to come lies at it or after it: once an
  // error has come before it, that one stays first, and the rest of the file can be left.
  // (With line directives, an error further on may yet come first: their files are parsed to the
  // end, or to the twelfth error.)
  bool settled() const { return first_ && first_->offset < pos() && positions_.plain(); }

  // ---- tokens and errors ----
  Tok tok() const { return ts_.cur().kind; }
  uint32_t pos() const { return ts_.cur().offset; }
  bool newlineSemi() const { return tok() == Tok::Semicolon && ts_.cur().length == 0; }
  // Where the toolchain's tree has a token end: its start and the length of its text, of which
  // the scanner drops a raw string's carriage returns.
  uint32_t tokenEnd(const Token& t) const {
    uint32_t end = t.offset + t.length;
    if (t.kind == Tok::String && t.length > 0 && src_[t.offset] == '`') {
      const std::string_view text = t.text(src_);
      end -= static_cast<uint32_t>(std::count(text.begin(), text.end(), '\r'));
    }
    return end;
  }

  void next() {
    if (--stepsLeft_ == 0) throw Bailout{};
    prevEnd_ = tokenEnd(ts_.cur());
    ts_.next();
    for (const ScanError& e : ts_.reached()) record(e.offset, e.message, e.fault == ScanFault::kByte);
  }

  // A syntax error. As the toolchain's parser does in its default mode, it is dropped when it lies
  // on the line of the error recorded last (likely a consequence of that one), and the parse ends
  // at the twelfth. Lines here, and the order of errors, are those the file's line directives
  // give (MappedPositions).
  void error(uint32_t at, std::string msg) {
    if (at > src_.size()) at = static_cast<uint32_t>(src_.size());
    if (errors_ > 0 && positions_.at(at).line == lastLine_) {
      if (--stepsLeft_ == 0) throw Bailout{};
      return;
    }
    if (errors_ > 10) throw Bailout{};
    record(at, std::move(msg));
  }
  // A lexical error is always recorded (the toolchain's scanner reports straight to the list).
  // The first error is the least by position and then by message, as the list is sorted.
  // `badByte`: reported as the scanner reads the byte, which it may do before a line directive
  // just ahead of it takes effect (MappedPositions::whenRead).
  void record(uint32_t at, std::string msg, bool badByte = false) {
    ++errors_;
    if (at > src_.size()) at = static_cast<uint32_t>(src_.size());
    const MappedPositions::Position p = badByte ? positions_.whenRead(at) : positions_.at(at);
    lastLine_ = p.line;
    if (!first_ || p < firstPosition_ || (p == firstPosition_ && msg < first_->message)) {
      first_ = SyntaxErrorAt{at, std::move(msg)};
      firstPosition_ = p;
    }
    if (--stepsLeft_ == 0) throw Bailout{};
  }

  void errorExpected(uint32_t at, std::string_view what) { error(at, msg::expected(what, at, ts_.cur(), src_)); }

  uint32_t expect(Tok t) {
    const uint32_t p = pos();
    if (tok() != t) errorExpected(p, msg::quoted(t));
    next();
    return p;
  }
  uint32_t expect2(Tok t) {
    uint32_t p = kNoPos;
    if (tok() == t) {
      p = pos();
    } else {
      errorExpected(pos(), msg::quoted(t));
    }
    next();
    return p;
  }
  uint32_t expectClosing(Tok t, std::string_view context) {
    if (tok() != t && newlineSemi()) {
      error(pos(), msg::missingComma(context, true));
      next();
    }
    return expect(t);
  }
  void expectSemi() {
    specEnd_ = prevEnd_;
    if (tok() == Tok::RParen || tok() == Tok::RBrace) return;
    if (tok() == Tok::Comma) {
      errorExpected(pos(), msg::quoted(Tok::Semicolon));
      next();
    } else if (tok() == Tok::Semicolon) {
      next();
    } else {
      errorExpected(pos(), msg::quoted(Tok::Semicolon));
      advance(kStmtStart);
    }
  }
  bool atComma(std::string_view context, Tok follow) {
    if (tok() == Tok::Comma) return true;
    if (tok() != follow) {
      error(pos(), msg::missingComma(context, newlineSemi()));
      return true;
    }
    return false;
  }
  // Skips to the next token of `to`, but not twice to the same one more than ten times.
  void advance(std::initializer_list<Tok> to) {
    for (; tok() != Tok::Eof; next()) {
      if (inSet(tok(), to)) {
        const int64_t p = pos();
        if (p == syncPos_ && syncCount_ < 10) {
          ++syncCount_;
          return;
        }
        if (p > syncPos_) {
          syncPos_ = p;
          syncCount_ = 0;
          return;
        }
      }
    }
  }

  // Nesting, counted where the toolchain's parser counts it.
  void incNest() {
    if (nest_ >= depthBudget_) throw StackBudgetExceeded{};
    if (++nest_ > kMaxNest) {
      error(pos(), msg::kNestingTooDeep);
      throw Bailout{};
    }
  }
  struct NestGuard {
    explicit NestGuard(RecoveringParser* p) : p(p) { p->incNest(); }
    ~NestGuard() { --p->nest_; }
    NestGuard(const NestGuard&) = delete;
    NestGuard& operator=(const NestGuard&) = delete;
    RecoveringParser* p;
  };
  // Several levels taken in one loop, given back together.
  struct NestCount {
    explicit NestCount(RecoveringParser* p) : p(p) {}
    ~NestCount() { p->nest_ -= n; }
    NestCount(const NestCount&) = delete;
    NestCount& operator=(const NestCount&) = delete;
    void inc() {
      ++n;
      p->incNest();
    }
    RecoveringParser* p;
    int n = 0;
  };

  // ---- nodes ----
  int make(K kind, uint32_t at, uint32_t end) {
    Node n;
    n.kind = kind;
    n.pos = at;
    n.end = end;
    nodes_.push_back(n);
    return static_cast<int>(nodes_.size() - 1);
  }
  Node& n(int i) { return nodes_[static_cast<size_t>(i)]; }
  K kind(int i) { return i < 0 ? K::Bad : n(i).kind; }
  int bad(uint32_t from, uint32_t to) { return make(K::Bad, from, to); }
  int unary(K k, Tok op, uint32_t at, int x) {
    const int u = make(k, at, n(x).end);
    n(u).op = op;
    n(u).x = x;
    return u;
  }
  int binary(Tok op, uint32_t opPos, int x, int y) {
    const int b = make(K::Binary, n(x).pos, n(y).end);
    n(b).op = op;
    n(b).at = opPos;
    n(b).x = x;
    n(b).y = y;
    return b;
  }
  int withX(K k, int x, uint32_t end) {
    const int r = make(k, n(x).pos, end);
    n(r).x = x;
    return r;
  }
  int unparen(int x) {
    while (x >= 0 && n(x).kind == K::Paren) x = n(x).x;
    return x;
  }

  // ---- identifiers and lists ----
  int parseIdent() {
    const uint32_t p = pos();
    if (tok() == Tok::Ident) {
      const uint32_t e = p + ts_.cur().length;
      next();
      return make(K::Ident, p, e);
    }
    expect(Tok::Ident);
    return make(K::Ident, p, p + 1);
  }
  std::vector<int> parseIdentList() {
    std::vector<int> list{parseIdent()};
    while (tok() == Tok::Comma) {
      next();
      list.push_back(parseIdent());
    }
    return list;
  }
  std::vector<int> parseExprList() {
    std::vector<int> list{checkExpr(parseExpr())};
    while (tok() == Tok::Comma) {
      next();
      list.push_back(checkExpr(parseExpr()));
    }
    return list;
  }
  std::vector<int> parseList(bool inRhs) {
    const bool old = std::exchange(inRhs_, inRhs);
    std::vector<int> list = parseExprList();
    inRhs_ = old;
    return list;
  }

  // ---- types ----
  int parseType() {
    const int t = tryIdentOrType();
    if (t >= 0) return t;
    const uint32_t p = pos();
    errorExpected(p, msg::kType);
    advance(kExprEnd);
    return bad(p, pos());
  }
  int parseQualifiedIdent(int ident) {
    int t = parseTypeName(ident);
    if (tok() == Tok::LBrack) t = parseTypeInstance(t);
    return t;
  }
  int parseTypeName(int ident) {
    if (ident < 0) ident = parseIdent();
    if (tok() == Tok::Period) {
      next();
      const int sel = parseIdent();
      return withX(K::Selector, ident, n(sel).end);
    }
    return ident;
  }
  int parseArrayType(uint32_t lbrack, int len) {
    if (len < 0) {
      ++exprLev_;
      if (tok() == Tok::Ellipsis) {
        len = make(K::Ellipsis, pos(), pos() + 3);
        next();
      } else if (tok() != Tok::RBrack) {
        len = parseRhs();
      }
      --exprLev_;
    }
    if (tok() == Tok::Comma) {
      error(pos(), msg::kCommaInArrayLength);
      next();
    }
    expect(Tok::RBrack);
    const int elt = parseType();
    const int a = make(K::ArrayType, lbrack, n(elt).end);
    n(a).x = len;
    n(a).y = elt;
    return a;
  }
  int indexExpr(int x, size_t nargs, uint32_t rbrack) {
    return withX(nargs > 1 ? K::IndexList : K::Index, x, rbrack + 1);
  }
  // Returns the name (or -1 when there is none) and the type.
  std::pair<int, int> parseArrayFieldOrTypeInstance(int x) {
    const uint32_t lbrack = expect(Tok::LBrack);
    std::vector<int> args;
    if (tok() != Tok::RBrack) {
      ++exprLev_;
      args.push_back(parseRhsOrType());
      while (tok() == Tok::Comma) {
        next();
        args.push_back(parseRhsOrType());
      }
      --exprLev_;
    }
    const uint32_t rbrack = expect(Tok::RBrack);
    if (args.empty()) {
      const int elt = parseType();
      const int a = make(K::ArrayType, lbrack, n(elt).end);
      n(a).y = elt;
      return {x, a};
    }
    if (args.size() == 1) {
      const int elt = tryIdentOrType();
      if (elt >= 0) {
        const int a = make(K::ArrayType, lbrack, n(elt).end);
        n(a).x = args[0];
        n(a).y = elt;
        return {x, a};
      }
    }
    return {-1, indexExpr(x, args.size(), rbrack)};
  }
  void parseFieldDecl() {
    if (tok() == Tok::Ident) {
      int name = parseIdent();
      if (inSet(tok(), {Tok::Period, Tok::String, Tok::Semicolon, Tok::RBrace})) {
        if (tok() == Tok::Period) parseQualifiedIdent(name);
      } else {
        size_t names = 1;
        while (tok() == Tok::Comma) {
          next();
          parseIdent();
          ++names;
        }
        if (names == 1 && tok() == Tok::LBrack) {
          parseArrayFieldOrTypeInstance(name);
        } else {
          parseType();
        }
      }
    } else {
      parseType();
    }
    if (tok() == Tok::String) next();
    expectSemi();
  }
  int parseStructType() {
    const uint32_t p = expect(Tok::Struct);
    expect(Tok::LBrace);
    while (tok() == Tok::Ident || tok() == Tok::Mul || tok() == Tok::LParen) parseFieldDecl();
    const uint32_t rbrace = expect(Tok::RBrace);
    return make(K::StructType, p, rbrace + 1);
  }
  int parsePointerType() {
    const uint32_t star = expect(Tok::Mul);
    return unary(K::Star, Tok::Mul, star, parseType());
  }
  int parseDotsType() {
    const uint32_t p = expect(Tok::Ellipsis);
    const int elt = parseType();
    const int e = make(K::Ellipsis, p, n(elt).end);
    n(e).y = elt;
    return e;
  }
  Field parseParamDecl(int name, bool typeSetsOK) {
    Field f;
    Tok t = tok();
    if (name >= 0) {
      t = Tok::Ident;
    } else if (typeSetsOK && tok() == Tok::Tilde) {
      return Field{-1, embeddedElem(-1)};
    }
    switch (t) {
      case Tok::Ident:
        f.name = name >= 0 ? name : parseIdent();
        switch (tok()) {
          case Tok::Ident: case Tok::Mul: case Tok::Arrow: case Tok::Func: case Tok::Chan: case Tok::Map:
          case Tok::Struct: case Tok::Interface: case Tok::LParen:
            f.typ = parseType();
            break;
          case Tok::LBrack: std::tie(f.name, f.typ) = parseArrayFieldOrTypeInstance(f.name); break;
          case Tok::Ellipsis: f.typ = parseDotsType(); return f;
          case Tok::Period:
            f.typ = parseQualifiedIdent(f.name);
            f.name = -1;
            break;
          case Tok::Tilde:
            if (typeSetsOK) {
              f.typ = embeddedElem(-1);
              return f;
            }
            break;
          case Tok::Or:
            if (typeSetsOK) {
              f.typ = embeddedElem(f.name);
              f.name = -1;
              return f;
            }
            break;
          default: break;
        }
        break;
      case Tok::Mul: case Tok::Arrow: case Tok::Func: case Tok::LBrack: case Tok::Chan: case Tok::Map:
      case Tok::Struct: case Tok::Interface: case Tok::LParen:
        f.typ = parseType();
        break;
      case Tok::Ellipsis: f.typ = parseDotsType(); return f;
      default:
        errorExpected(pos(), msg::quoted(Tok::RParen));
        advance(kExprEnd);
    }
    if (typeSetsOK && tok() == Tok::Or && f.typ >= 0) f.typ = embeddedElem(f.typ);
    return f;
  }
  // Returns the number of entries.
  size_t parseParameterList(int name0, int typ0, Tok closing) {
    const bool tparams = closing == Tok::RBrack;
    const bool typeSetsOK = tparams;
    uint32_t start = pos();
    if (name0 >= 0) start = n(name0).pos;
    std::vector<Field> list;
    size_t named = 0;
    while (name0 >= 0 || (tok() != closing && tok() != Tok::Eof)) {
      Field par;
      if (typ0 >= 0) {
        if (typeSetsOK) typ0 = embeddedElem(typ0);
        par = Field{name0, typ0};
      } else {
        par = parseParamDecl(name0, typeSetsOK);
      }
      name0 = -1;
      typ0 = -1;
      if (par.name >= 0 || par.typ >= 0) {
        list.push_back(par);
        if (par.name >= 0 && par.typ >= 0) ++named;
      }
      if (!atComma(msg::kParameterList, closing)) break;
      next();
    }
    if (list.empty()) return 0;
    if (named == 0) {
      if (tparams) error(start, msg::kUnnamedTypeParams);
    } else if (named != list.size()) {
      bool ok = true;
      int typ = -1;
      uint32_t missingName = start;
      for (size_t i = list.size(); i-- > 0;) {
        Field& par = list[i];
        if (par.typ >= 0) {
          typ = par.typ;
          if (par.name < 0) {
            ok = false;
            missingName = n(par.typ).pos;
            par.name = make(K::Ident, n(typ).pos, n(typ).pos + 1);
          }
        } else if (typ >= 0) {
          par.typ = typ;
        } else {
          ok = false;
          missingName = n(par.name).pos;
          par.typ = bad(n(par.name).pos, pos());
        }
      }
      if (!ok) {
        if (tparams) {
          error(missingName, msg::kUnnamedTypeParams);
        } else {
          error(start, msg::kMixedParams);
        }
      }
    }
    return list.size();
  }
  Params parseParameters(bool acceptTParams) {
    Params r;
    if (acceptTParams && tok() == Tok::LBrack) {
      const uint32_t opening = pos();
      next();
      const size_t count = parseParameterList(-1, -1, Tok::RBrack);
      const uint32_t rbrack = expect(Tok::RBrack);
      if (count == 0) {
        error(rbrack, msg::kEmptyTypeParams);
      } else {
        r.typeParams = true;
        r.opening = opening;
      }
    }
    expect(Tok::LParen);
    if (tok() != Tok::RParen) parseParameterList(-1, -1, Tok::RParen);
    r.end = expect(Tok::RParen) + 1;
    return r;
  }
  // The end of the result, or kNoPos when there is none.
  uint32_t parseResult() {
    if (tok() == Tok::LParen) return parseParameters(false).end;
    const int t = tryIdentOrType();
    return t >= 0 ? n(t).end : kNoPos;
  }
  int parseFuncType() {
    const uint32_t p = expect(Tok::Func);
    const Params ps = parseParameters(true);
    if (ps.typeParams) error(ps.opening, msg::kFuncTypeTypeParams);
    const uint32_t results = parseResult();
    return make(K::FuncType, p, results != kNoPos ? results : ps.end);
  }
  // Returns whether the element has names (is a method) and its type.
  std::pair<bool, int> parseMethodSpec() {
    const int x = parseTypeName(-1);
    if (kind(x) == K::Ident) {
      if (tok() == Tok::LBrack) {
        const uint32_t lbrack = pos();
        next();
        ++exprLev_;
        const int e = parseExpr();
        --exprLev_;
        if (kind(e) == K::Ident && tok() != Tok::Comma && tok() != Tok::RBrack) {
          parseParameterList(e, -1, Tok::RBrack);
          expect(Tok::RBrack);
          error(lbrack, msg::kInterfaceMethodTypeParams);
          const Params ps = parseParameters(false);
          const uint32_t results = parseResult();
          return {true, make(K::FuncType, ps.end, results != kNoPos ? results : ps.end)};
        }
        size_t count = 1;
        if (atComma(msg::kTypeArgumentList, Tok::RBrack)) {
          ++exprLev_;
          next();
          while (tok() != Tok::RBrack && tok() != Tok::Eof) {
            parseType();
            ++count;
            if (!atComma(msg::kTypeArgumentList, Tok::RBrack)) break;
            next();
          }
          --exprLev_;
        }
        const uint32_t rbrack = expectClosing(Tok::RBrack, msg::kTypeArgumentList);
        return {false, indexExpr(x, count, rbrack)};
      }
      if (tok() == Tok::LParen) {
        const Params ps = parseParameters(false);
        const uint32_t results = parseResult();
        return {true, make(K::FuncType, n(x).pos, results != kNoPos ? results : ps.end)};
      }
      return {false, x};
    }
    int t = x;
    if (tok() == Tok::LBrack) t = parseTypeInstance(t);
    return {false, t};
  }
  int embeddedElem(int x) {
    if (x < 0) x = embeddedTerm();
    while (tok() == Tok::Or) {
      const uint32_t opPos = pos();
      next();
      x = binary(Tok::Or, opPos, x, embeddedTerm());
    }
    return x;
  }
  int embeddedTerm() {
    if (tok() == Tok::Tilde) {
      const uint32_t p = pos();
      next();
      return unary(K::Unary, Tok::Tilde, p, parseType());
    }
    const int t = tryIdentOrType();
    if (t >= 0) return t;
    const uint32_t p = pos();
    errorExpected(p, msg::kTermOrType);
    advance(kExprEnd);
    return bad(p, pos());
  }
  int parseInterfaceType() {
    const uint32_t p = expect(Tok::Interface);
    expect(Tok::LBrace);
    for (;;) {
      if (tok() == Tok::Ident) {
        auto [named, typ] = parseMethodSpec();
        if (!named) embeddedElem(typ);
        expectSemi();
      } else if (tok() == Tok::Tilde) {
        embeddedElem(-1);
        expectSemi();
      } else {
        const int t = tryIdentOrType();
        if (t < 0) break;
        embeddedElem(t);
        expectSemi();
      }
    }
    const uint32_t rbrace = expect(Tok::RBrace);
    return make(K::InterfaceType, p, rbrace + 1);
  }
  int parseMapType() {
    const uint32_t p = expect(Tok::Map);
    expect(Tok::LBrack);
    parseType();
    expect(Tok::RBrack);
    const int value = parseType();
    return make(K::MapType, p, n(value).end);
  }
  int parseChanType() {
    const uint32_t p = pos();
    uint8_t dir = kSend | kRecv;
    uint32_t arrow = kNoPos;
    if (tok() == Tok::Chan) {
      next();
      if (tok() == Tok::Arrow) {
        arrow = pos();
        next();
        dir = kSend;
      }
    } else {
      arrow = expect(Tok::Arrow);
      expect(Tok::Chan);
      dir = kRecv;
    }
    const int value = parseType();
    const int c = make(K::ChanType, p, n(value).end);
    n(c).dir = dir;
    n(c).at = arrow;
    n(c).y = value;
    return c;
  }
  int parseTypeInstance(int typ) {
    const uint32_t opening = expect(Tok::LBrack);
    ++exprLev_;
    size_t count = 0;
    while (tok() != Tok::RBrack && tok() != Tok::Eof) {
      parseType();
      ++count;
      if (!atComma(msg::kTypeArgumentList, Tok::RBrack)) break;
      next();
    }
    --exprLev_;
    const uint32_t closing = expectClosing(Tok::RBrack, msg::kTypeArgumentList);
    if (count == 0) errorExpected(closing, msg::kTypeArgumentList);
    (void)opening;
    return indexExpr(typ, count, closing);
  }
  int tryIdentOrType() {
    NestGuard guard(this);
    switch (tok()) {
      case Tok::Ident: {
        int t = parseTypeName(-1);
        if (tok() == Tok::LBrack) t = parseTypeInstance(t);
        return t;
      }
      case Tok::LBrack: {
        const uint32_t lbrack = expect(Tok::LBrack);
        return parseArrayType(lbrack, -1);
      }
      case Tok::Struct: return parseStructType();
      case Tok::Mul: return parsePointerType();
      case Tok::Func: return parseFuncType();
      case Tok::Interface: return parseInterfaceType();
      case Tok::Map: return parseMapType();
      case Tok::Chan:
      case Tok::Arrow: return parseChanType();
      case Tok::LParen: {
        const uint32_t lparen = pos();
        next();
        const int t = parseType();
        const uint32_t rparen = expect(Tok::RParen);
        const int p = make(K::Paren, lparen, rparen + 1);
        n(p).x = t;
        return p;
      }
      default: return -1;
    }
  }

  // ---- blocks ----
  // Returns the end of the last statement, or kNoPos when there is none.
  uint32_t parseStmtList() {
    uint32_t end = kNoPos;
    while (tok() != Tok::Case && tok() != Tok::Default && tok() != Tok::RBrace && tok() != Tok::Eof) end = parseStmt();
    return end;
  }
  // Returns the end of the block: after its '}', or, when that is missing, the end of its last
  // statement.
  uint32_t parseBlockStmt() {
    const uint32_t lbrace = expect(Tok::LBrace);
    const uint32_t last = parseStmtList();
    const uint32_t rbrace = expect2(Tok::RBrace);
    if (rbrace != kNoPos) return rbrace + 1;
    return last != kNoPos ? last : lbrace + 1;
  }

  // ---- expressions ----
  int parseFuncTypeOrLit() {
    const int t = parseFuncType();
    if (tok() != Tok::LBrace) return t;
    ++exprLev_;
    const uint32_t end = parseBlockStmt();
    --exprLev_;
    return make(K::FuncLit, n(t).pos, end);
  }
  int parseOperand() {
    switch (tok()) {
      case Tok::Ident: return parseIdent();
      case Tok::Int: case Tok::Float: case Tok::Imag: case Tok::Char: case Tok::String: {
        const int x = make(K::BasicLit, pos(), tokenEnd(ts_.cur()));
        next();
        return x;
      }
      case Tok::LParen: {
        const uint32_t lparen = pos();
        next();
        ++exprLev_;
        const int x = parseRhsOrType();
        --exprLev_;
        const uint32_t rparen = expect(Tok::RParen);
        const int p = make(K::Paren, lparen, rparen + 1);
        n(p).x = x;
        return p;
      }
      case Tok::Func: return parseFuncTypeOrLit();
      default: break;
    }
    const int t = tryIdentOrType();
    if (t >= 0) return t;
    const uint32_t p = pos();
    errorExpected(p, msg::kOperand);
    advance(kStmtStart);
    return bad(p, pos());
  }
  int parseTypeAssertion(int x) {
    expect(Tok::LParen);
    int typ = -1;
    if (tok() == Tok::Type) {
      next();
    } else {
      typ = parseType();
    }
    const uint32_t rparen = expect(Tok::RParen);
    const int a = withX(K::TypeAssert, x, rparen + 1);
    n(a).y = typ;
    n(a).flag = typ < 0;
    return a;
  }
  int parseIndexOrSliceOrInstance(int x) {
    expect(Tok::LBrack);
    if (tok() == Tok::RBrack) {
      errorExpected(pos(), msg::kOperand);
      const uint32_t rbrack = pos();
      next();
      return withX(K::Index, x, rbrack + 1);
    }
    ++exprLev_;
    std::array<int, 3> index{-1, -1, -1};
    std::array<uint32_t, 2> colons{};
    size_t args = 0;
    if (tok() != Tok::Colon) index[0] = parseRhsOrType();
    size_t ncolons = 0;
    if (tok() == Tok::Colon) {
      while (tok() == Tok::Colon && ncolons < colons.size()) {
        colons[ncolons++] = pos();
        next();
        if (tok() != Tok::Colon && tok() != Tok::RBrack && tok() != Tok::Eof) index[ncolons] = parseRhs();
      }
    } else if (tok() == Tok::Comma) {
      args = 1;
      while (tok() == Tok::Comma) {
        next();
        if (tok() != Tok::RBrack && tok() != Tok::Eof) {
          parseType();
          ++args;
        }
      }
    }
    --exprLev_;
    const uint32_t rbrack = expect(Tok::RBrack);
    if (ncolons > 0) {
      if (ncolons == 2) {
        if (index[1] < 0) error(colons[0], msg::kSecondIndexRequired);
        if (index[2] < 0) error(colons[1], msg::kThirdIndexRequired);
      }
      return withX(K::Slice, x, rbrack + 1);
    }
    return indexExpr(x, args, rbrack);
  }
  int parseCallOrConversion(int fun) {
    expect(Tok::LParen);
    ++exprLev_;
    uint32_t count = 0;
    int first = -1;
    bool ellipsis = false;
    while (tok() != Tok::RParen && tok() != Tok::Eof && !ellipsis) {
      const int a = parseRhsOrType();
      if (count++ == 0) first = a;
      if (tok() == Tok::Ellipsis) {
        ellipsis = true;
        next();
      }
      if (!atComma(msg::kArgumentList, Tok::RParen)) break;
      next();
    }
    --exprLev_;
    const uint32_t rparen = expectClosing(Tok::RParen, msg::kArgumentList);
    const int c = withX(K::Call, fun, rparen + 1);
    n(c).y = first;
    n(c).count = count;
    n(c).flag = ellipsis;
    return c;
  }
  int parseValue() {
    if (tok() == Tok::LBrace) return parseLiteralValue(-1);
    return checkExpr(parseExpr());
  }
  int parseElement() {
    const int x = parseValue();
    if (tok() == Tok::Colon) {
      next();
      const int v = parseValue();
      const int kv = make(K::KeyValue, n(x).pos, n(v).end);
      return kv;
    }
    return x;
  }
  int parseLiteralValue(int typ) {
    // The toolchain does not count the value of an element; the parser counts it, for its stack,
    // and so does the pass, to reject what the parser rejects.
    NestCount elementLevel(this);
    if (typ < 0) elementLevel.inc();
    const uint32_t lbrace = expect(Tok::LBrace);
    ++exprLev_;
    if (tok() != Tok::RBrace) {
      while (tok() != Tok::RBrace && tok() != Tok::Eof) {
        parseElement();
        if (!atComma(msg::kCompositeLiteral, Tok::RBrace)) break;
        next();
      }
    }
    --exprLev_;
    const uint32_t rbrace = expectClosing(Tok::RBrace, msg::kCompositeLiteral);
    return make(K::CompositeLit, typ >= 0 ? n(typ).pos : lbrace, rbrace + 1);
  }
  int checkExpr(int x) {
    switch (kind(unparen(x))) {
      case K::Bad: case K::Ident: case K::BasicLit: case K::FuncLit: case K::CompositeLit: case K::Selector:
      case K::Index: case K::IndexList: case K::Slice: case K::TypeAssert: case K::Call: case K::Star:
      case K::Unary: case K::Binary:
        return x;
      default:
        errorExpected(n(x).pos, msg::kExpression);
        return bad(n(x).pos, n(x).end);
    }
  }
  int checkExprOrType(int x) {
    const int t = unparen(x);
    if (kind(t) == K::ArrayType && n(t).x >= 0 && n(n(t).x).kind == K::Ellipsis) {
      error(n(n(t).x).pos, msg::kArrayLengthDots);
      return bad(n(x).pos, n(x).end);
    }
    return x;
  }
  int parsePrimaryExpr(int x) {
    if (x < 0) x = parseOperand();
    // The toolchain counts a level more at each link of the chain, and at the token that ends it;
    // the parser, and so the pass, holds one level for the chain and takes one more only at once,
    // which agrees with the toolchain for a chain of one link.
    NestCount nest(this);
    for (bool first = true;; first = false) {
      if (first) {
        nest.inc();
      } else {
        NestGuard touch(this);
      }
      switch (tok()) {
        case Tok::Period:
          next();
          if (tok() == Tok::Ident) {
            const int x1 = checkExprOrType(x);
            const int sel = parseIdent();
            x = withX(K::Selector, x1, n(sel).end);
          } else if (tok() == Tok::LParen) {
            x = parseTypeAssertion(checkExpr(x));
          } else {
            const uint32_t p = pos();
            errorExpected(p, msg::kSelectorOrAssertion);
            if (tok() != Tok::RBrace) next();
            x = withX(K::Selector, x, p + 1);
          }
          break;
        case Tok::LBrack: x = parseIndexOrSliceOrInstance(checkExpr(x)); break;
        case Tok::LParen: x = parseCallOrConversion(checkExprOrType(x)); break;
        case Tok::LBrace: {
          const int t = unparen(x);
          switch (kind(t)) {
            case K::Bad: case K::Ident: case K::Selector: case K::Index: case K::IndexList:
              if (exprLev_ < 0) return x;
              break;
            case K::ArrayType: case K::StructType: case K::MapType: break;
            default: return x;
          }
          if (t != x) error(n(t).pos, msg::kParenthesizedLiteralType);
          x = parseLiteralValue(x);
          break;
        }
        default: return x;
      }
    }
  }
  int parseUnaryExpr() {
    NestGuard guard(this);
    switch (tok()) {
      case Tok::Add: case Tok::Sub: case Tok::Not: case Tok::Xor: case Tok::And: case Tok::Tilde: {
        const uint32_t p = pos();
        const Tok op = tok();
        next();
        const int x = parseUnaryExpr();
        return unary(K::Unary, op, p, checkExpr(x));
      }
      case Tok::Arrow: {
        uint32_t arrow = pos();
        next();
        const int x = parseUnaryExpr();
        if (kind(x) == K::ChanType) {
          // "<-" before a channel type: the arrows move one type to the right.
          uint8_t dir = kSend;
          int typ = x;
          while (typ >= 0 && dir == kSend) {
            if (n(typ).dir == kRecv) errorExpected(n(typ).at, msg::quoted(Tok::Chan));
            const uint32_t oldArrow = n(typ).at;
            n(typ).pos = arrow;
            n(typ).at = arrow;
            arrow = oldArrow;
            dir = n(typ).dir;
            n(typ).dir = kRecv;
            typ = n(typ).y >= 0 && n(n(typ).y).kind == K::ChanType ? n(typ).y : -1;
          }
          if (dir == kSend) errorExpected(arrow, msg::kChannelType);
          return x;
        }
        return unary(K::Unary, Tok::Arrow, arrow, checkExpr(x));
      }
      case Tok::Mul: {
        const uint32_t p = pos();
        next();
        const int x = parseUnaryExpr();
        return unary(K::Star, Tok::Mul, p, checkExprOrType(x));
      }
      default: return parsePrimaryExpr(-1);
    }
  }
  int parseBinaryExpr(int x, int prec1, bool check) {
    if (x < 0) x = parseUnaryExpr();
    // The toolchain counts a level more at each operator of the chain; the parser, and so the
    // pass, one level for the chain.
    NestCount nest(this);
    for (;;) {
      if (nest.n == 0) nest.inc();
      Tok op = tok();
      if (inRhs_ && op == Tok::Assign) op = Tok::Eql;
      const int oprec = precedence(op);
      if (oprec < prec1) return x;
      const uint32_t p = expect(op);
      int y = parseBinaryExpr(-1, oprec + 1, check);
      if (check) {
        x = checkExpr(x);
        y = checkExpr(y);
      }
      x = binary(op, p, x, y);
    }
  }
  int parseExpr() { return parseBinaryExpr(-1, 1, true); }
  int parseRhs() {
    const bool old = std::exchange(inRhs_, true);
    const int x = checkExpr(parseExpr());
    inRhs_ = old;
    return x;
  }
  int parseRhsOrType() {
    const bool old = std::exchange(inRhs_, true);
    const int x = checkExprOrType(parseExpr());
    inRhs_ = old;
    return x;
  }

  // ---- statements ----
  // The second result: whether it is a range clause.
  std::pair<Stmt, bool> parseSimpleStmt(Mode mode) {
    Stmt s;
    std::vector<int> x = parseList(false);
    s.pos = n(x[0]).pos;
    if (isAssignOp(tok())) {
      s.kind = Stmt::Assign;
      s.tokPos = pos();
      s.tok = tok();
      next();
      bool isRange = false;
      if (mode == kRangeOk && tok() == Tok::Range && (s.tok == Tok::Define || s.tok == Tok::Assign)) {
        const uint32_t p = pos();
        next();
        s.rhs.push_back(unary(K::Unary, Tok::Range, p, parseRhs()));
        isRange = true;
      } else {
        s.rhs = parseList(true);
      }
      s.lhs = std::move(x);
      s.end = n(s.rhs.back()).end;
      if (s.tok == Tok::Define) checkAssignStmt(s);
      return {std::move(s), isRange};
    }
    if (x.size() > 1) errorExpected(n(x[0]).pos, msg::kOneExpression);
    s.lhs = {x[0]};
    switch (tok()) {
      case Tok::Colon: {
        const uint32_t colon = pos();
        next();
        if (mode == kLabelOk && kind(x[0]) == K::Ident) {
          s.end = parseStmt();
          s.kind = Stmt::Labeled;
          return {std::move(s), false};
        }
        error(colon, msg::kIllegalLabel);
        s.kind = Stmt::Bad;
        s.end = colon + 1;
        return {std::move(s), false};
      }
      case Tok::Arrow:
        next();
        s.end = n(parseRhs()).end;
        s.kind = Stmt::Send;
        return {std::move(s), false};
      case Tok::Inc:
      case Tok::Dec:
        s.end = pos() + 2;
        next();
        s.kind = Stmt::IncDec;
        return {std::move(s), false};
      default:
        s.kind = Stmt::Expr;
        s.end = n(x[0]).end;
        return {std::move(s), false};
    }
  }
  void checkAssignStmt(const Stmt& s) {
    for (int x : s.lhs) {
      if (kind(x) != K::Ident) errorExpected(n(x).pos, msg::kIdentOnLeftOfDefine);
    }
  }
  // Returns the end of the call, or kNoPos when it is none.
  uint32_t parseCallExpr(const char* callType) {
    const int x = parseRhsOrType();
    if (kind(x) == K::Call) return n(x).end;
    if (kind(x) != K::Bad) error(n(x).end, msg::notInvoked(callType));
    return kNoPos;
  }
  void makeExpr(const Stmt& s, std::string_view want) {
    if (s.kind == Stmt::None) return;
    if (s.kind == Stmt::Expr) {
      checkExpr(s.lhs[0]);
      return;
    }
    error(s.pos, msg::notAnExpression(want, s.kind == Stmt::Assign));
  }
  void parseIfHeader() {
    if (tok() == Tok::LBrace) {
      error(pos(), msg::kMissingIfCondition);
      return;
    }
    const int prevLev = std::exchange(exprLev_, -1);
    Stmt init;
    if (tok() != Tok::Semicolon) {
      if (tok() == Tok::Var) {
        next();
        error(pos(), msg::kVarInIfInit);
      }
      init = parseSimpleStmt(kBasic).first;
    }
    Stmt condStmt;
    bool semi = false;
    bool semiNewline = false;
    uint32_t semiPos = 0;
    if (tok() != Tok::LBrace) {
      if (tok() == Tok::Semicolon) {
        semi = true;
        semiPos = pos();
        semiNewline = newlineSemi();
        next();
      } else {
        expect(Tok::Semicolon);
      }
      if (tok() != Tok::LBrace) condStmt = parseSimpleStmt(kBasic).first;
    } else {
      condStmt = std::move(init);
    }
    if (condStmt.kind != Stmt::None) {
      makeExpr(condStmt, msg::kBooleanExpression);
    } else if (semi) {
      error(semiPos, semiNewline ? msg::kNewlineBeforeIfBlock : msg::kMissingIfCondition);
    }
    exprLev_ = prevLev;
  }
  uint32_t parseIfStmt() {
    NestGuard guard(this);
    expect(Tok::If);
    parseIfHeader();
    uint32_t end = parseBlockStmt();
    if (tok() == Tok::Else) {
      next();
      if (tok() == Tok::If) {
        end = parseIfStmt();
      } else if (tok() == Tok::LBrace) {
        end = parseBlockStmt();
        expectSemi();
      } else {
        errorExpected(pos(), msg::kIfOrBlock);
        end = pos();
      }
    } else {
      expectSemi();
    }
    return end;
  }
  void parseCaseClause(bool typeSwitch) {
    if (tok() == Tok::Case) {
      next();
      if (typeSwitch) {
        parseType();
        while (tok() == Tok::Comma) {
          next();
          parseType();
        }
      } else {
        parseList(true);
      }
    } else {
      expect(Tok::Default);
    }
    expect(Tok::Colon);
    parseStmtList();
  }
  bool isTypeSwitchAssert(int x) { return kind(x) == K::TypeAssert && n(x).flag; }
  bool isTypeSwitchGuard(const Stmt& s) {
    if (s.kind == Stmt::Expr) return isTypeSwitchAssert(s.lhs[0]);
    if (s.kind == Stmt::Assign && s.lhs.size() == 1 && s.rhs.size() == 1 && isTypeSwitchAssert(s.rhs[0])) {
      if (s.tok == Tok::Assign) {
        error(s.tokPos, msg::kAssignInTypeSwitch);
        return true;
      }
      return s.tok == Tok::Define;
    }
    return false;
  }
  uint32_t parseSwitchStmt() {
    expect(Tok::Switch);
    Stmt s2;
    if (tok() != Tok::LBrace) {
      const int prevLev = std::exchange(exprLev_, -1);
      if (tok() != Tok::Semicolon) s2 = parseSimpleStmt(kBasic).first;
      if (tok() == Tok::Semicolon) {
        next();
        s2 = Stmt{};
        if (tok() != Tok::LBrace) s2 = parseSimpleStmt(kBasic).first;
      }
      exprLev_ = prevLev;
    }
    const bool typeSwitch = isTypeSwitchGuard(s2);
    expect(Tok::LBrace);
    while (tok() == Tok::Case || tok() == Tok::Default) parseCaseClause(typeSwitch);
    const uint32_t rbrace = expect(Tok::RBrace);
    expectSemi();
    if (!typeSwitch) makeExpr(s2, msg::kSwitchExpression);
    return rbrace + 1;
  }
  void parseCommClause() {
    if (tok() == Tok::Case) {
      next();
      std::vector<int> lhs = parseList(false);
      if (tok() == Tok::Arrow) {
        if (lhs.size() > 1) errorExpected(n(lhs[0]).pos, msg::kOneExpression);
        next();
        parseRhs();
      } else if (tok() == Tok::Assign || tok() == Tok::Define) {
        const Tok t = tok();
        if (lhs.size() > 2) {
          errorExpected(n(lhs[0]).pos, msg::kOneOrTwoExpressions);
          lhs.resize(2);
        }
        next();
        parseRhs();
        if (t == Tok::Define) {
          Stmt s;
          s.lhs = std::move(lhs);
          checkAssignStmt(s);
        }
      } else if (lhs.size() > 1) {
        errorExpected(n(lhs[0]).pos, msg::kOneExpression);
      }
    } else {
      expect(Tok::Default);
    }
    expect(Tok::Colon);
    parseStmtList();
  }
  uint32_t parseSelectStmt() {
    expect(Tok::Select);
    expect(Tok::LBrace);
    while (tok() == Tok::Case || tok() == Tok::Default) parseCommClause();
    const uint32_t rbrace = expect(Tok::RBrace);
    expectSemi();
    return rbrace + 1;
  }
  uint32_t parseForStmt() {
    expect(Tok::For);
    Stmt s2;
    bool isRange = false;
    if (tok() != Tok::LBrace) {
      const int prevLev = std::exchange(exprLev_, -1);
      if (tok() != Tok::Semicolon) {
        if (tok() == Tok::Range) {
          const uint32_t p = pos();
          next();
          s2.kind = Stmt::Assign;
          s2.rhs.push_back(unary(K::Unary, Tok::Range, p, parseRhs()));
          isRange = true;
        } else {
          std::tie(s2, isRange) = parseSimpleStmt(kRangeOk);
        }
      }
      if (!isRange && tok() == Tok::Semicolon) {
        next();
        s2 = Stmt{};
        if (tok() != Tok::Semicolon) s2 = parseSimpleStmt(kBasic).first;
        expectSemi();
        if (tok() != Tok::LBrace) parseSimpleStmt(kBasic);
      }
      exprLev_ = prevLev;
    }
    const uint32_t end = parseBlockStmt();
    expectSemi();
    if (isRange) {
      if (s2.lhs.size() > 2) errorExpected(n(s2.lhs.back()).pos, msg::kAtMostTwoExpressions);
      return end;
    }
    makeExpr(s2, msg::kBooleanOrRange);
    return end;
  }
  // Returns the end of the statement, as the toolchain's tree has it.
  uint32_t parseStmt() {
    NestGuard guard(this);
    const uint32_t p = pos();
    switch (tok()) {
      case Tok::Const: case Tok::Type: case Tok::Var: return parseDecl(kStmtStart);
      case Tok::Ident: case Tok::Int: case Tok::Float: case Tok::Imag: case Tok::Char: case Tok::String:
      case Tok::Func: case Tok::LParen: case Tok::LBrack: case Tok::Struct: case Tok::Map: case Tok::Chan:
      case Tok::Interface: case Tok::Add: case Tok::Sub: case Tok::Mul: case Tok::And: case Tok::Xor:
      case Tok::Arrow: case Tok::Not: {
        const Stmt s = parseSimpleStmt(kLabelOk).first;
        if (s.kind != Stmt::Labeled) expectSemi();
        return s.end;
      }
      case Tok::Go:
      case Tok::Defer: {
        const bool isGo = tok() == Tok::Go;
        next();
        const uint32_t end = parseCallExpr(isGo ? "go" : "defer");
        expectSemi();
        return end != kNoPos ? end : p + (isGo ? 2 : 5);
      }
      case Tok::Return: {
        expect(Tok::Return);
        uint32_t end = p + 6;
        if (tok() != Tok::Semicolon && tok() != Tok::RBrace) end = n(parseList(true).back()).end;
        expectSemi();
        return end;
      }
      case Tok::Break: case Tok::Continue: case Tok::Goto: case Tok::Fallthrough: {
        const Tok t = tok();
        uint32_t end = p + static_cast<uint32_t>(tokenName(t).size());
        expect(t);
        if (t != Tok::Fallthrough && tok() == Tok::Ident) end = n(parseIdent()).end;
        expectSemi();
        return end;
      }
      case Tok::LBrace: {
        const uint32_t end = parseBlockStmt();
        expectSemi();
        return end;
      }
      case Tok::If: return parseIfStmt();
      case Tok::Switch: return parseSwitchStmt();
      case Tok::Select: return parseSelectStmt();
      case Tok::For: return parseForStmt();
      case Tok::Semicolon: {
        const uint32_t end = p + ts_.cur().length;
        next();
        return end;
      }
      case Tok::RBrace: return p;
      default:
        errorExpected(p, msg::kStatement);
        advance(kStmtStart);
        return pos();
    }
  }

  // ---- declarations ----
  void parseImportSpec() {
    if (tok() == Tok::Period) {
      next();
    } else if (tok() == Tok::Ident) {
      parseIdent();
    }
    const uint32_t p = pos();
    if (tok() == Tok::String) {
      const std::string_view lit = ts_.text(ts_.cur());
      // A literal with a lexical fault has no value, so it is no valid path.
      if (ts_.curFaulty() || lit.size() < 2 || lit.back() != lit.front() || !validImportPath(lit)) {
        error(p, msg::invalidImportPath(ts_.cur(), src_));
      }
      next();
    } else {
      expect(Tok::String);
    }
    expectSemi();
  }
  void parseValueSpec(Tok keyword, int iota) {
    const uint32_t p = pos();
    parseIdentList();
    const int typ = tryIdentOrType();
    bool values = false;
    if (tok() == Tok::Assign) {
      next();
      parseList(true);
      values = true;
    }
    expectSemi();
    if (keyword == Tok::Var && typ < 0 && !values) error(p, msg::kMissingVarType);
    if (keyword == Tok::Const && !values && (iota == 0 || typ >= 0)) error(p, msg::kMissingConstValue);
  }
  // Recurses on the operands of a binary chain, which the parse built without recursion: those
  // levels count against the stack too.
  bool isTypeElem(int x, int depth = 0) {
    if (x < 0) return false;
    if (depth >= depthBudget_) throw StackBudgetExceeded{};
    const Node& e = n(x);
    switch (e.kind) {
      case K::ArrayType: case K::StructType: case K::FuncType: case K::InterfaceType: case K::MapType:
      case K::ChanType:
        return true;
      case K::Binary: return isTypeElem(e.x, depth + 1) || isTypeElem(e.y, depth + 1);
      case K::Unary: return e.op == Tok::Tilde;
      case K::Paren: return isTypeElem(e.x, depth + 1);
      default: return false;
    }
  }
  // The type parameter's name and its constraint (-1 when there is none), or -1 and x when x is
  // not a name followed by a constraint.
  std::pair<int, int> extractName(int x, bool force, int depth = 0) {
    if (depth >= depthBudget_) throw StackBudgetExceeded{};
    switch (kind(x)) {
      case K::Ident: return {x, -1};
      case K::Binary:
        if (n(x).op == Tok::Mul) {
          if (kind(n(x).x) == K::Ident && (force || isTypeElem(n(x).y))) {
            // The name first: making the star node may move every node.
            const int name = n(x).x;
            return {name, unary(K::Star, Tok::Mul, n(x).at, n(x).y)};
          }
        } else if (n(x).op == Tok::Or) {
          auto [name, lhs] = extractName(n(x).x, force || isTypeElem(n(x).y), depth + 1);
          if (name >= 0 && lhs >= 0) return {name, binary(Tok::Or, n(x).at, lhs, n(x).y)};
        }
        break;
      case K::Call:
        if (kind(n(x).x) == K::Ident && n(x).count == 1 && !n(x).flag && (force || isTypeElem(n(x).y))) {
          return {n(x).x, n(x).y};
        }
        break;
      default: break;
    }
    return {-1, x};
  }
  void parseTypeSpec() {
    parseIdent();
    if (tok() == Tok::LBrack) {
      const uint32_t lbrack = pos();
      next();
      if (tok() == Tok::Ident) {
        int x = parseIdent();
        if (tok() != Tok::LBrack) {
          ++exprLev_;
          const int lhs = parsePrimaryExpr(x);
          x = parseBinaryExpr(lhs, 1, false);
          --exprLev_;
        }
        auto [pname, ptype] = extractName(x, tok() == Tok::Comma);
        if (pname >= 0 && (ptype >= 0 || tok() != Tok::RBrack)) {
          parseParameterList(pname, ptype, Tok::RBrack);
          expect(Tok::RBrack);
          if (tok() == Tok::Assign) next();
          parseType();
        } else {
          parseArrayType(lbrack, x);
        }
      } else {
        parseArrayType(lbrack, -1);
      }
    } else {
      if (tok() == Tok::Assign) next();
      parseType();
    }
    expectSemi();
  }
  // Returns the end of the import, type or value clause just parsed: near enough, the end of its
  // last token before the ';'.
  uint32_t parseSpec(Tok keyword, int iota) {
    switch (keyword) {
      case Tok::Import: parseImportSpec(); break;
      case Tok::Type: parseTypeSpec(); break;
      default: parseValueSpec(keyword, iota);
    }
    return specEnd_;
  }
  // Returns the end of the declaration.
  uint32_t parseGenDecl(Tok keyword) {
    expect(keyword);
    if (tok() == Tok::LParen) {
      next();
      for (int iota = 0; tok() != Tok::RParen && tok() != Tok::Eof; ++iota) parseSpec(keyword, iota);
      const uint32_t rparen = expect(Tok::RParen);
      expectSemi();
      return rparen + 1;
    }
    return parseSpec(keyword, 0);
  }
  void parseFuncDecl() {
    expect(Tok::Func);
    const bool recv = tok() == Tok::LParen;
    if (recv) parseParameters(false);
    parseIdent();
    const Params ps = parseParameters(true);
    if (recv && ps.typeParams) error(ps.opening, msg::kMethodTypeParams);
    parseResult();
    if (tok() == Tok::LBrace) {
      parseBlockStmt();
      expectSemi();
    } else if (tok() == Tok::Semicolon) {
      next();
      if (tok() == Tok::LBrace) {
        error(pos(), msg::kSemicolonBeforeBlock);
        parseBlockStmt();
        expectSemi();
      }
    } else {
      expectSemi();
    }
  }
  uint32_t parseDecl(std::initializer_list<Tok> sync) {
    switch (tok()) {
      case Tok::Const:
      case Tok::Var:
      case Tok::Type: return parseGenDecl(tok());
      case Tok::Func: parseFuncDecl(); return pos();
      default:
        errorExpected(pos(), msg::kDeclaration);
        advance(sync);
        return pos();
    }
  }

  std::string_view src_;
  TokenStream ts_;
  std::vector<Node> nodes_;
  MappedPositions positions_;
  std::optional<SyntaxErrorAt> first_;
  MappedPositions::Position firstPosition_;
  size_t errors_ = 0;     // recorded, not dropped
  size_t lastLine_ = 0;   // of the error recorded last
  size_t stepsLeft_ = 0;
  int exprLev_ = 0;
  bool inRhs_ = false;
  int nest_ = 0;
  uint32_t prevEnd_ = 0;  // end of the token before the current one
  uint32_t specEnd_ = 0;  // end of the last token before the latest expectSemi()
  int depthBudget_;
  int64_t syncPos_ = -1;
  int syncCount_ = 0;
};

// The pass recurses as deeply as the file nests (to the toolchain's limit), so it runs on a thread
// whose stack holds that; the stack is only reserved address space until it is touched.
// Most files nest a few dozen levels, which the caller's stack takes easily; the pass runs there
// first. A file that nests deeper is taken again on a thread whose stack holds the full depth the
// toolchain allows (the stack is only reserved address space until it is touched).
constexpr int kShallowDepth = 1000;
constexpr size_t kDeepStackBytes = size_t{4} << 30;

struct DeepPass {
  std::string_view src;
  std::string_view path;
  std::optional<SyntaxErrorAt> result;
};

void* runDeepPass(void* arg) {
  auto* job = static_cast<DeepPass*>(arg);
  try {
    RecoveringParser p(job->src, job->path, INT_MAX);
    p.parseFile();
    job->result = p.first();
  } catch (std::exception&) {
    // Out of memory, or a fault of the model: the parser's own error stands.
  }
  return nullptr;
}

}  // namespace

std::optional<SyntaxErrorAt> firstToolchainError(std::string_view src, std::string_view path) {
  try {
    RecoveringParser p(src, path, kShallowDepth);
    p.parseFile();
    return p.first();
  } catch (StackBudgetExceeded&) {
  } catch (std::exception&) {
    // Out of memory, or a fault of the model: the parser's own error stands.
    return std::nullopt;
  }
  DeepPass job{src, path, std::nullopt};
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return std::nullopt;
  bool ok = pthread_attr_setstacksize(&attr, kDeepStackBytes) == 0;
  pthread_t thread;
  ok = ok && pthread_create(&thread, &attr, runDeepPass, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!ok) return std::nullopt;
  pthread_join(thread, nullptr);
  return job.result;
}

namespace {

// Appends `text` with each control character written as an escape.
void appendEscaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b != 0x7f) {
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
}

}  // namespace

std::string syntaxErrorLine(std::string_view path, std::string_view src, const SyntaxErrorAt& error) {
  // A line starts after each newline, but for one at the very end of the file: the end of the
  // file then stays on the last line, one column past the newline, as the toolchain counts.
  const size_t at = std::min<size_t>(error.offset, src.size());
  size_t line = 1;
  size_t lineStart = 0;
  for (size_t i = src.find('\n'); i < at && i + 1 < src.size(); i = src.find('\n', i + 1)) {
    ++line;
    lineStart = i + 1;
  }
  std::string out(path);
  out += ':';
  out += std::to_string(line);
  out += ':';
  out += std::to_string(at - lineStart + 1);
  out += ": ";
  appendEscaped(out, error.message);
  return out;
}

std::string toolchainErrorLine(std::string_view path, std::string_view src, std::string_view message,
                               std::string parserLine) {
  if (message != msg::kNestingTooDeep) {
    if (const std::optional<SyntaxErrorAt> first = firstToolchainError(src, path)) {
      return syntaxErrorLine(path, src, *first);
    }
  }
  std::string out;
  appendEscaped(out, parserLine);
  return out;
}

}  // namespace tolvik::golang
