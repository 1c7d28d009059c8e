// tolvik: checks the translation keys used in Go source against the project's locale catalogue.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <string>
#include <vector>

#include "base/path.h"
#include "catalogue.h"
#include "fs/fs.h"
#include "report.h"
#include "source_scan.h"
#include "validation.h"

namespace tolvik {
namespace {

// The nearest directory, from the working directory upward, that holds an entry named go.mod.
Result<std::string> findProjectRoot() {
  Result<std::string> cwd = fs::workingDirectory();
  if (!cwd) return cwd;
  std::string dir = *cwd;
  for (;;) {
    if (fs::exists(path::join(dir, "go.mod"))) return dir;
    std::string up = path::parent(dir);
    if (up == dir) break;
    dir = std::move(up);
  }
  return std::unexpected(Error("could not find go.mod in any parent directory"));
}

// Ends the run for a failed stage: one line on standard error, status 2, no report.
[[noreturn]] void fail(std::string_view prefix, const Error& error) {
  std::string line(prefix);
  line += error.message();
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::exit(2);
}

int run(int argc, char** argv) {
  // A reader that goes away ends us by SIGPIPE, whatever disposition our parent left us.
  std::signal(SIGPIPE, SIG_DFL);
  if (argc < 2) {
    std::fputs("Usage: tolvik <packages...>\nExample: tolvik ./...\n", stderr);
    return 2;
  }
  Result<std::string> root = findProjectRoot();
  if (!root) fail("Error finding project root: ", root.error());

  Result<KeySet> validKeys = loadValidKeys(path::join(*root, std::string(kLocalesDir)));
  if (!validKeys) fail("Error loading locale files: ", validKeys.error());

  const KeySet validIntents = loadValidIntents();

  const std::vector<std::string> patterns(argv + 1, argv + argc);
  Result<std::vector<KeyUsage>> usages = scanPackages(patterns);
  if (!usages) fail("Error scanning packages: ", usages.error());

  ValidationResult result = validate(*usages, *validKeys, validIntents);
  printReport(result, stdout);
  std::fflush(stdout);
  // Exit here rather than return: tearing down a catalogue of a million keys costs more than the
  // rest of a small run, and the process is ending anyway.
  std::exit(result.MissingKeys.empty() ? 0 : 1);
}

}  // namespace
}  // namespace tolvik

int main(int argc, char** argv) { return tolvik::run(argc, argv); }
