// Follows the design of Go's go/token and go/scanner (Go 1.19, BSD-style licence; see
// THIRD_PARTY_NOTICES).

#include "golang/mapped_positions.h"

#include <algorithm>

#include "base/path.h"
#include "golang/line_directive.h"

namespace tolvik::golang {

MappedPositions::MappedPositions(std::string_view src, std::string_view path) : src_(src), path_(path) {
  const size_t slash = path_.rfind('/');
  if (slash != std::string::npos) dir_ = path_.substr(0, slash + 1);
  starts_.push_back(0);
  for (size_t i = src.find('\n'); i != std::string_view::npos && i + 1 < src.size(); i = src.find('\n', i + 1)) {
    starts_.push_back(static_cast<uint32_t>(i + 1));
  }
  // The comments, found as the toolchain's scanner delimits them: past string, rune and raw
  // string literals (an interpreted one ends at its quote or the line's end, a raw one at its
  // quote or the end of the file).
  const size_t n = src.size();
  size_t i = 0;
  while (i < n) {
    const char c = src[i];
    if (c == '"' || c == '\'') {
      size_t j = i + 1;
      while (j < n && src[j] != c && src[j] != '\n') j += src[j] == '\\' && j + 1 < n && src[j + 1] != '\n' ? 2 : 1;
      i = j < n && src[j] == c ? j + 1 : j;
    } else if (c == '`') {
      const size_t close = src.find('`', i + 1);
      i = close == std::string_view::npos ? n : close + 1;
    } else if (c == '/' && i + 1 < n && src[i + 1] == '/') {
      size_t end = src.find('\n', i);
      if (end == std::string_view::npos) end = n;
      const auto next = static_cast<uint32_t>(end < n ? end + 1 : n);
      std::string_view lit = src.substr(i, end - i);
      if (lit.size() > 2 && lit.back() == '\r') lit.remove_suffix(1);  // CRLF line ends
      // A //line directive counts only at the start of a line.
      if ((i == 0 || src[i - 1] == '\n') && lit.substr(2).starts_with("line ")) {
        directive(lit.substr(7), static_cast<uint32_t>(i), next, false);
      }
      i = end;
    } else if (c == '/' && i + 1 < n && src[i + 1] == '*') {
      const size_t close = src.find("*/", i + 2);
      if (close == std::string_view::npos) break;  // runs to the end: no directive
      const std::string_view lit = src.substr(i, close + 2 - i);
      if (lit.substr(2).starts_with("line ")) {
        directive(lit.substr(7, lit.size() - 9), static_cast<uint32_t>(i), static_cast<uint32_t>(close + 2), true);
      }
      i = close + 2;
    } else {
      ++i;
    }
  }
}

// `text` is the directive after "line " (readLineDirective).
void MappedPositions::directive(std::string_view text, uint32_t commentAt, uint32_t next, bool block) {
  const LineDirective d = readLineDirective(text);
  if (d.kind != LineDirective::kValid) return;  // the scanner's error, or an ordinary comment
  std::string file;
  if (d.file.empty() && d.column != 0) {
    file = std::string(at(commentAt + 7).file);  // the file so far
  } else if (!d.file.empty()) {
    file = d.file.front() == '/' ? path::clean(d.file) : path::join(dir_, d.file);
  }
  // As the toolchain's file keeps them: in increasing order, and none at the very end but for
  // the first.
  if (!infos_.empty() && (infos_.back().offset >= next || next >= src_.size())) return;
  infos_.push_back(Info{next, physicalLine(next), std::move(file), static_cast<size_t>(d.line), static_cast<size_t>(d.column), block});
}

size_t MappedPositions::physicalLine(uint32_t offset) const {
  return static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin());
}

MappedPositions::Position MappedPositions::at(uint32_t offset) const {
  const auto it = std::upper_bound(infos_.begin(), infos_.end(), offset,
                                   [](uint32_t o, const Info& info) { return o < info.offset; });
  return mapped(offset, static_cast<size_t>(it - infos_.begin()));
}

// The scanner reads the byte after a block comment's "*/" while it scans the comment, before it
// looks at the comment's text; the byte after a //line comment's newline it reads later.
MappedPositions::Position MappedPositions::whenRead(uint32_t offset) const {
  const auto it = std::upper_bound(infos_.begin(), infos_.end(), offset,
                                   [](uint32_t o, const Info& info) { return o < info.offset; });
  size_t n = static_cast<size_t>(it - infos_.begin());
  if (n > 0 && infos_[n - 1].offset == offset && infos_[n - 1].block) --n;
  return mapped(offset, n);
}

MappedPositions::Position MappedPositions::mapped(uint32_t offset, size_t infos) const {
  const size_t line = physicalLine(offset);
  Position p{path_, line, offset - starts_[line - 1] + 1};
  if (infos == 0) return p;
  const Info& info = infos_[infos - 1];
  const size_t distance = line - info.physicalLine;
  p.file = info.file;
  p.line = info.line + distance;
  if (info.column == 0) {
    p.column = 0;
  } else if (distance == 0) {
    p.column = info.column + (offset - info.offset);
  }
  return p;
}

}  // namespace tolvik::golang
