#include "report.h"

#include <algorithm>
#include <cstdint>
#include <string>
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
// The usages of one file mostly come one after another, so the names are compared once per run of
// them, to rank the files; the usages are then sorted on the ranks.
void sortByFileAndLine(std::vector<KeyUsage>& usages) {
  std::vector<size_t> runs;  // where each run of usages of one file begins
  for (size_t i = 0; i < usages.size(); ++i) {
    if (i == 0 || usages[i].File != usages[i - 1].File) runs.push_back(i);
  }
  std::vector<size_t> byName(runs.size());
  for (size_t r = 0; r < runs.size(); ++r) byName[r] = r;
  std::sort(byName.begin(), byName.end(),
            [&](size_t x, size_t y) { return fileBefore(usages[runs[x]].File, usages[runs[y]].File); });
  std::vector<std::uint32_t> fileRank(usages.size());
  std::uint32_t rank = 0;
  for (size_t n = 0; n < byName.size(); ++n) {
    const size_t r = byName[n];
    if (n > 0 && usages[runs[r]].File != usages[runs[byName[n - 1]]].File) ++rank;
    const size_t end = r + 1 < runs.size() ? runs[r + 1] : usages.size();
    for (size_t i = runs[r]; i < end; ++i) fileRank[i] = rank;
  }
  std::vector<size_t> order(usages.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t x, size_t y) {
    if (fileRank[x] != fileRank[y]) return fileRank[x] < fileRank[y];
    if (usages[x].Line != usages[y].Line) return usages[x].Line < usages[y].Line;
    return x < y;
  });
  std::vector<KeyUsage> sorted;
  sorted.reserve(usages.size());
  for (size_t i : order) sorted.push_back(std::move(usages[i]));
  usages = std::move(sorted);
}

}  // namespace

void printReport(ValidationResult& result, fs::Output& out) {
  std::string text = "i18n Validation Report\n======================\n\n";
  const auto counter = [&text](std::string_view label, std::int64_t value) {
    text += label;
    text += std::to_string(value);
    text += '\n';
  };
  counter("Total keys scanned:  ", result.TotalKeys);
  counter("  Message keys (T):  ", result.MessageKeys);
  counter("  Intent keys (C):   ", result.IntentKeys);
  counter("Valid keys:          ", result.ValidKeys);
  counter("Missing keys:        ", static_cast<std::int64_t>(result.MissingKeys.size()));
  if (result.MissingKeys.empty()) {
    text += "\nAll keys are valid!\n";
    out.append(text);
    return;
  }
  text += "\nMissing Keys:\n-------------\n";
  out.append(text);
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
    out.append(line);
  }
  std::string advice = "\nAdd these keys to ";
  advice += kLocalesDir;
  advice += "/en_GB.json or use constants from pkg/i18n/keys.go\n";
  out.append(advice);
}

}  // namespace tolvik
