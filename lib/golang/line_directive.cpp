// Follows the design of Go's go/scanner (Go 1.19, BSD-style licence; see THIRD_PARTY_NOTICES).

#include "golang/line_directive.h"

#include <limits>
#include <optional>

namespace tolvik::golang {

namespace {

constexpr uint64_t kMaxLineOrColumn = uint64_t{1} << 30;

// A number in a line directive: ASCII digits only, no sign, no blanks, and a value that fits in
// 64 bits (the toolchain takes a longer digit string for part of the file name).
std::optional<uint64_t> number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<uint64_t>(c - '0');
    if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

}  // namespace

LineDirective readLineDirective(std::string_view text) {
  LineDirective d;
  const size_t last = text.rfind(':');
  if (last == std::string_view::npos) return d;
  const std::optional<uint64_t> n = number(text.substr(last + 1));
  if (!n) {
    d.kind = LineDirective::kBadLine;
    d.badAt = last + 1;
    return d;
  }
  d.line = *n;
  size_t lineAt = last + 1;
  d.file = text.substr(0, last);
  const size_t prev = last == 0 ? std::string_view::npos : text.rfind(':', last - 1);
  if (prev != std::string_view::npos) {
    if (const std::optional<uint64_t> m = number(text.substr(prev + 1, last - prev - 1))) {
      if (*n == 0 || *n > kMaxLineOrColumn) {
        d.kind = LineDirective::kBadColumn;
        d.badAt = last + 1;
        return d;
      }
      d.column = *n;
      d.line = *m;
      lineAt = prev + 1;
      d.file = text.substr(0, prev);
    }
  }
  if (d.line == 0 || d.line > kMaxLineOrColumn) {
    d.kind = LineDirective::kBadLine;
    d.badAt = lineAt;
    return d;
  }
  d.kind = LineDirective::kValid;
  return d;
}

std::string LineDirective::message(std::string_view text) const {
  // The bad number runs to the next ':' (a line number before a column) or the end.
  std::string_view bad = text.substr(badAt);
  bad = bad.substr(0, bad.find(':'));
  return std::string(kind == kBadColumn ? "invalid column number: " : "invalid line number: ") + std::string(bad);
}

}  // namespace tolvik::golang
