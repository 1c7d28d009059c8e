// Parses each Go file named on the command line and prints "accept PATH" or "reject PATH" for
// each, the first syntax error going to standard error. Used to compare the parser with the Go
// toolchain over whole source trees (tools/corpus_compare.sh). A file whose tree's calls, found by
// visiting every node, are not its parse's list of calls is rejected as well ("calls out of
// order" on standard error), so that the comparisons check that list too.
#include <cstdio>
#include <string>
#include <vector>

#include "fs/fs.h"
#include "golang/ast.h"
#include "golang/parser.h"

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
    auto parsed = tolvik::golang::parseFile(path, std::move(*content));
    if (parsed) {
      std::vector<const tolvik::golang::CallExpr*> visited;
      tolvik::golang::forEachNode(*parsed, [&](const tolvik::golang::Node* n) {
        if (const auto* call = tolvik::golang::as<tolvik::golang::CallExpr>(n)) visited.push_back(call);
      });
      if (visited != parsed->callsInOrder()) {
        std::fprintf(stderr, "%s: calls out of order\n", path.c_str());
        std::printf("reject %s\n", path.c_str());
        continue;
      }
      std::printf("accept %s\n", path.c_str());
    } else {
      if (!quiet) std::fprintf(stderr, "%s\n", parsed.error().message().c_str());
      std::printf("reject %s\n", path.c_str());
    }
  }
  return 0;
}
