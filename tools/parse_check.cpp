// Parses each Go file named on the command line and prints "accept PATH" or "reject PATH" for
// each, the first syntax error going to standard error. Used to compare the parser with the Go
// toolchain over whole source trees (tools/corpus_compare.sh). A file whose tree's calls, found by
// visiting every node, are not its parse's list of calls is rejected as well ("calls out of
// order" on standard error), so that the comparisons check that list too. So is a file that the
// parse which hands over its calls a declaration at a time (parseFileCalls, the scan's) takes
// otherwise: other calls, or other lines for them ("calls differ when handed over"), or another
// verdict or error (its own error is then the one printed, after "PATH: handed over: ").
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fs/fs.h"
#include "golang/ast.h"
#include "golang/parser.h"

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

}  // namespace

int main(int argc, char** argv) {
  // Line buffering keeps each verdict one write, so parallel runs into one pipe do not mix lines.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  bool quiet = false;
  for (int i = 1; i < argc; ++i) {
    const std::string path = argv[i];
    if (path == "-q") {
      quiet = true;
      continue;
    }
    auto content = tolvik::fs::readFile(path);
    if (!content) {
      std::fprintf(stderr, "%s\n", content.error().message().c_str());
      std::printf("reject %s\n", path.c_str());
      continue;
    }
    Recorder recorder;
    auto handedOver = tolvik::golang::parseFileCalls(path, *content, recorder);
    auto parsed = tolvik::golang::parseFile(path, std::move(*content));
    if (parsed) {
      std::vector<const CallExpr*> visited;
      tolvik::golang::forEachNode(*parsed, [&](const tolvik::golang::Node* n) {
        if (const auto* call = tolvik::golang::as<CallExpr>(n)) visited.push_back(call);
      });
      if (visited != parsed->callsInOrder()) {
        std::fprintf(stderr, "%s: calls out of order\n", path.c_str());
        std::printf("reject %s\n", path.c_str());
        continue;
      }
      std::vector<CallSeen> expected;
      for (const CallExpr* call : visited) expected.push_back(seen(parsed->lines(), *call));
      if (!handedOver || recorder.calls_ != expected) {
        std::fprintf(stderr, "%s: calls differ when handed over\n", path.c_str());
        std::printf("reject %s\n", path.c_str());
        continue;
      }
      std::printf("accept %s\n", path.c_str());
    } else {
      std::string message = parsed.error().message();
      if (handedOver || handedOver.error().message() != message) {
        message = path + ": handed over: " + (handedOver ? std::string("accepted") : handedOver.error().message());
      }
      if (!quiet) std::fprintf(stderr, "%s\n", message.c_str());
      std::printf("reject %s\n", path.c_str());
    }
  }
  return 0;
}
