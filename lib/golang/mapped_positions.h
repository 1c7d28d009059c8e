// Follows the design of Go's go/token and go/scanner (Go 1.19, BSD-style licence; see
// THIRD_PARTY_NOTICES): positions with a file's line directives applied, file names included.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvik::golang {

// The positions by which the Go toolchain's parser orders a file's syntax errors and tells which
// share a line: the file name, line and column that the file's line directives give an offset.
// A directive "//line name:N" (at the start of a line) or "/*line name:N*/" renumbers from the
// position after it; a relative name is taken in the directory of `path`, the name the file is
// parsed under; without a column ("name:N" rather than "name:N:C") every later column is 0, as
// the toolchain has it. The error pass uses them only to choose its error; the position it
// prints stays the physical one.
class MappedPositions {
 public:
  MappedPositions(std::string_view src, std::string_view path);

  struct Position {
    std::string_view file;
    size_t line = 0;
    size_t column = 0;
    auto operator<=>(const Position&) const = default;
  };
  Position at(uint32_t offset) const;
  // The position of the byte at `offset` as the toolchain's scanner has it when it reads that
  // byte: the byte just after a /*line*/ directive is read before the directive takes effect.
  Position whenRead(uint32_t offset) const;
  // Whether no line directive applies: every position is the physical one.
  bool plain() const { return infos_.empty(); }

 private:
  struct Info {
    uint32_t offset;     // where the directive's numbering begins
    size_t physicalLine; // of `offset`
    std::string file;
    size_t line;
    size_t column;       // 0: none
    bool block;          // from a /*line*/ directive
  };
  Position mapped(uint32_t offset, size_t infos) const;  // with infos_[0, infos) only
  size_t physicalLine(uint32_t offset) const;  // 1-based
  void directive(std::string_view text, uint32_t commentAt, uint32_t next, bool block);

  std::string_view src_;
  std::string path_;
  std::string dir_;                 // of path_, with its final '/'
  std::vector<uint32_t> starts_;    // of every line, the first at 0
  std::vector<Info> infos_;         // by offset
};

}  // namespace tolvik::golang
