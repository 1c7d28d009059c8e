#include "report.h"

#include <algorithm>
#include <cinttypes>
#include <string_view>

#include "catalogue.h"
#include "text/quote.h"

namespace tolvik {

namespace {

// Byte order with every byte taken as unsigned, whatever the signedness of char.
bool fileBefore(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

// A stable sort by file, then line: ties keep their input order through the index tie-break.
// (std::stable_sort would do, but libstdc++ 12 builds it on a facility clang deprecates in C++23.)
void sortByFileAndLine(std::vector<KeyUsage>& usages) {
  std::vector<size_t> order(usages.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t x, size_t y) {
    const KeyUsage& a = usages[x];
    const KeyUsage& b = usages[y];
    if (a.File != b.File) return fileBefore(a.File, b.File);
    if (a.Line != b.Line) return a.Line < b.Line;
    return x < y;
  });
  std::vector<KeyUsage> sorted;
  sorted.reserve(usages.size());
  for (size_t i : order) sorted.push_back(std::move(usages[i]));
  usages = std::move(sorted);
}

}  // namespace

void printReport(ValidationResult& result, std::FILE* out) {
  std::fputs("i18n Validation Report\n======================\n\n", out);
  std::fprintf(out, "Total keys scanned:  %" PRId64 "\n", result.TotalKeys);
  std::fprintf(out, "  Message keys (T):  %" PRId64 "\n", result.MessageKeys);
  std::fprintf(out, "  Intent keys (C):   %" PRId64 "\n", result.IntentKeys);
  std::fprintf(out, "Valid keys:          %" PRId64 "\n", result.ValidKeys);
  std::fprintf(out, "Missing keys:        %zu\n", result.MissingKeys.size());
  if (result.MissingKeys.empty()) {
    std::fputs("\nAll keys are valid!\n", out);
    return;
  }
  std::fputs("\nMissing Keys:\n-------------\n", out);
  sortByFileAndLine(result.MissingKeys);
  std::string line;
  for (const KeyUsage& u : result.MissingKeys) {
    line.assign("  ");
    line += u.File;
    line += ':';
    line += std::to_string(u.Line);
    line += ": ";
    line += u.Function;
    line += '(';
    line += text::quote(u.Key);
    line += ")\n";
    std::fwrite(line.data(), 1, line.size(), out);
  }
  std::string advice = "\nAdd these keys to ";
  advice += kLocalesDir;
  advice += "/en_GB.json or use constants from pkg/i18n/keys.go\n";
  std::fputs(advice.c_str(), out);
}

}  // namespace tolvik
