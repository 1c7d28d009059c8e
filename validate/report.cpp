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
// them, to rank the files; each usage's place is then sorted on its rank, line and index, side by
// side in one array, and the usages are moved to their places in place, cycle by cycle.
void sortByFileAndLine(std::vector<KeyUsage>& usages) {
  std::vector<size_t> runs;  // where each run of usages of one file begins
  for (size_t i = 0; i < usages.size(); ++i) {
    if (i == 0 || usages[i].File != usages[i - 1].File) runs.push_back(i);
  }
  std::vector<size_t> byName(runs.size());
  for (size_t r = 0; r < runs.size(); ++r) byName[r] = r;
  std::sort(byName.begin(), byName.end(),
            [&](size_t x, size_t y) { return fileBefore(usages[runs[x]].File, usages[runs[y]].File); });
  struct Place {
    size_t rank;  // of the usage's file
    int line;
    size_t index;  // in the input
    bool operator<(const Place& o) const {
      if (rank != o.rank) return rank < o.rank;
      if (line != o.line) return line < o.line;
      return index < o.index;
    }
  };
  std::vector<Place> places(usages.size());
  size_t rank = 0;
  for (size_t n = 0; n < byName.size(); ++n) {
    const size_t r = byName[n];
    if (n > 0 && usages[runs[r]].File != usages[runs[byName[n - 1]]].File) ++rank;
    const size_t end = r + 1 < runs.size() ? runs[r + 1] : usages.size();
    for (size_t i = runs[r]; i < end; ++i) places[i] = Place{rank, usages[i].Line, i};
  }
  std::sort(places.begin(), places.end());
  // Position k takes the usage at places[k].index; a position is marked done by pointing at itself.
  for (size_t k = 0; k < places.size(); ++k) {
    if (places[k].index == k) continue;
    KeyUsage first = std::move(usages[k]);
    size_t at = k;
    while (places[at].index != k) {
      const size_t from = places[at].index;
      usages[at] = std::move(usages[from]);
      places[at].index = at;
      at = from;
    }
    usages[at] = std::move(first);
    places[at].index = at;
  }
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
