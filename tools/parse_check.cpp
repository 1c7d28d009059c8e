// Parses each Go file named on the command line and prints, for each, "accept PATH" or
// "reject PATH<TAB>LINE:COL: MESSAGE" (the syntax error's line without its path; for a file that
// cannot be read, the reason): the form tools/goparse_oracle prints for go/parser, so that the
// comparisons over whole source trees (tools/corpus_compare.sh, tools/diff_fuzz.py) join the two
// line by line.
//
// It also checks what no single test can: the rule that ties the fast parser to the error pass.
// The parser rejects a file exactly when the error pass (firstToolchainError) finds an error in
// it; a file that breaks the rule is named on standard error and the exit status is 1.
//
// A file whose tree's calls, found by visiting every node, are not its parse's list of calls is
// rejected as well ("calls out of order"), so that the comparisons check that list too. So is a
// file that the parse which hands over its calls a declaration at a time (parseFileCalls, the
// scan's) takes otherwise: other calls, or other lines for them ("calls differ when handed
// over"), or another verdict or error ("handed over: " and its own result).
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fs/fs.h"
#include "golang/ast.h"
#include "golang/parser.h"
#include "golang/syntax_error.h"

namespace {

using tolvik::golang::CallExpr;
using tolvik::golang::LineTable;

// What the scan reads of a call, with the line of its callee.
struct CallSeen {
  std::uint32_t offset, funOffset, args;
  bool ellipsis;
  int line;
  bool operator==(const CallSeen&) const = default;
};

CallSeen seen(const LineTable& lines, const CallExpr& call) {
  return {call.offset, call.fun->offset, call.args.size(), call.hasEllipsis, lines.line(call.fun->offset)};
}

class Recorder final : public tolvik::golang::CallSink {
 public:
  void declaration(const LineTable& lines, const std::vector<const CallExpr*>& calls) override {
    for (const CallExpr* call : calls) calls_.push_back(seen(lines, *call));
  }
  void restart() override { calls_.clear(); }
  std::vector<CallSeen> calls_;
};

struct Verdict {
  bool parserRejects = false;         // parseFile's own verdict
  std::optional<std::string> reason;  // why the file is rejected: the error line without the path
};

Verdict check(const std::string& path, const std::string& content) {
  Recorder recorder;
  auto handedOver = tolvik::golang::parseFileCalls(path, content, recorder);
  auto parsed = tolvik::golang::parseFile(path, content);
  if (!parsed) {
    std::string message = parsed.error().message();
    if (handedOver || handedOver.error().message() != message) {
      return {true, "handed over: " + (handedOver ? std::string("accepted") : handedOver.error().message())};
    }
    const std::string prefix = path + ":";
    if (message.starts_with(prefix)) message.erase(0, prefix.size());
    return {true, message};
  }
  std::vector<const CallExpr*> visited;
  tolvik::golang::forEachNode(*parsed, [&](const tolvik::golang::Node* n) {
    if (const auto* call = tolvik::golang::as<CallExpr>(n)) visited.push_back(call);
  });
  if (visited != parsed->callsInOrder()) return {false, "calls out of order"};
  std::vector<CallSeen> expected;
  for (const CallExpr* call : visited) expected.push_back(seen(parsed->lines(), *call));
  if (!handedOver || recorder.calls_ != expected) return {false, "calls differ when handed over"};
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  // Line buffering keeps each verdict one write, so parallel runs into one pipe do not mix lines.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string path = argv[i];
    auto content = tolvik::fs::readFile(path);
    if (!content) {
      std::printf("reject %s\t%s\n", path.c_str(), content.error().message().c_str());
      continue;
    }
    const Verdict v = check(path, *content);
    const auto passError = tolvik::golang::firstToolchainError(*content, path);
    if (v.parserRejects && !passError) {
      std::fprintf(stderr, "%s: rule broken: the parser rejects the file, the error pass finds no error\n",
                   path.c_str());
      status = 1;
    } else if (!v.parserRejects && passError) {
      std::fprintf(stderr, "%s: rule broken: the parser accepts the file, the error pass finds %s\n", path.c_str(),
                   tolvik::golang::syntaxErrorLine("", *content, *passError).c_str() + 1);
      status = 1;
    }
    if (v.reason) {
      std::printf("reject %s\t%s\n", path.c_str(), v.reason->c_str());
    } else {
      std::printf("accept %s\n", path.c_str());
    }
  }
  return status;
}
