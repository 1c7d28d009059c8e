// Writes each input as the one Go file of a temporary directory and scans the directory. The scan
// must give usages or an error, never crash; it must fail exactly when the parser rejects the file,
// with the parser's message; and every usage must be well formed and quote a key from the text.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "golang/parser.h"
#include "source_scan.h"

namespace {

std::string gDir;
std::string gFile;

void removeTempDir() {
  if (!gFile.empty()) ::unlink(gFile.c_str());
  if (!gDir.empty()) ::rmdir(gDir.c_str());
}

[[noreturn]] void failure(const char* what, std::string_view detail) {
  std::fprintf(stderr, "scan property violated: %s\n  %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/tolvik-scan-fuzz-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  // Resolved, so that the directory's name is already clean and the scan's file names are
  // exactly gDir + "/x.go".
  char* real = ::realpath(tmpl.c_str(), nullptr);
  gDir = real != nullptr ? real : tmpl;
  std::free(real);
  gFile = gDir + "/x.go";
  std::atexit(removeTempDir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string src(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream f(gFile, std::ios::binary | std::ios::trunc);
    f.write(src.data(), static_cast<std::streamsize>(src.size()));
    if (!f) failure("cannot write the input file", gFile);
  }
  tolvik::Result<tolvik::UsageSequence> usages = tolvik::scanDirectory(gDir);
  tolvik::Result<tolvik::golang::ParsedFile> parsed = tolvik::golang::parseFile(gFile, src);
  if (!usages) {
    if (parsed) failure("scan fails on a file the parser accepts", usages.error().message());
    if (usages.error().message() != parsed.error().message())
      failure("scan error is not the parser's", usages.error().message() + "\n  parser: " + parsed.error().message());
    return 0;
  }
  if (!parsed) failure("scan succeeds on a file the parser rejects", parsed.error().message());

  std::string withoutCr;
  for (char c : src) {
    if (c != '\r') withoutCr += c;
  }
  for (const tolvik::KeyUsage& u : *usages) {
    if (u.File != gFile) failure("usage names another file", u.File);
    if (u.Function != "T" && u.Function != "C") failure("usage of an unknown kind", u.Function);
    if (u.Line < 1) failure("usage line below 1", std::to_string(u.Line));
    if (u.Key.empty()) failure("usage with an empty key", "");
    if (src.find(u.Key) == std::string::npos && withoutCr.find(u.Key) == std::string::npos)
      failure("usage key is not in the text", u.Key);
  }
  return 0;
}
