// parse_check: parses each named Go file (or each path read from standard input, one a line,
// when the only argument is "-") and prints one line per file:
//   ok<TAB>path
//   error<TAB>path<TAB>message
// The differential fuzzer (tools/diff_fuzz.py) compares these verdicts with gofmt's.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "fs/fs.h"
#include "golang/parser.h"

namespace {

void check(const std::string& path) {
  tolvik::Result<std::string> src = tolvik::fs::readFile(path);
  std::string line;
  if (!src) {
    line = "error\t" + path + "\t" + src.error().message() + "\n";
  } else {
    tolvik::Result<tolvik::golang::ParsedFile> parsed = tolvik::golang::parseFile(path, std::move(*src));
    line = parsed ? "ok\t" + path + "\n" : "error\t" + path + "\t" + parsed.error().message() + "\n";
  }
  std::fwrite(line.data(), 1, line.size(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "-") {
    std::string path;
    while (std::getline(std::cin, path)) {
      if (!path.empty()) check(path);
    }
  } else {
    for (const std::string& path : args) check(path);
  }
  return 0;
}
