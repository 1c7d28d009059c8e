// Positions with line directives applied, as the Go toolchain's go/token gives them, and the
// reading of a directive's text. Each expectation was checked with Go 1.19 (token.File.Position
// after go/scanner has read the text).
#include "golang/mapped_positions.h"

#include <gtest/gtest.h>

#include <string>

#include "golang/line_directive.h"

namespace tolvik::golang {
namespace {

TEST(MappedPositionsTest, DirectivesRenameRenumberAndDropColumns) {
  const std::string src =
      "a\n"
      "//line x.go:10\n"
      "bc\n"
      "/*line y.go:5:7*/de\n"
      "f /*line :20:3*/g\n"
      "h\n"
      "//line :30\n"
      "i \"//line z.go:1\"\n"
      "/*line q/../r.go:40*/j\n";
  const struct {
    const char* path;
    const char* marker;  // the position is that of its first occurrence
    const char* file;
    size_t line, column;
  } cases[] = {
      {"dir/a.go", "a\n", "dir/a.go", 1, 1},
      // A relative name is in the file's directory; without a column, columns are unknown (0).
      {"dir/a.go", "bc", "dir/x.go", 10, 0},
      // With a column, the directive's line counts from it, and later lines from 1.
      {"dir/a.go", "de", "dir/y.go", 5, 7},
      {"dir/a.go", "f ", "dir/y.go", 6, 1},
      // An empty name with a column keeps the file so far.
      {"dir/a.go", "g\n", "dir/y.go", 20, 3},
      {"dir/a.go", "h\n", "dir/y.go", 21, 1},
      // An empty name without a column is an empty name; a directive in a string is none.
      {"dir/a.go", "i ", "", 30, 0},
      // The name is cleaned, and taken as it is when the file's own name has no directory.
      {"dir/a.go", "j", "dir/r.go", 40, 0},
      {"a.go", "j", "r.go", 40, 0},
      {"/abs/a.go", "j", "/abs/r.go", 40, 0},
  };
  for (const auto& c : cases) {
    const MappedPositions positions(src, c.path);
    const MappedPositions::Position p = positions.at(static_cast<uint32_t>(src.find(c.marker)));
    EXPECT_EQ(p.file, c.file) << c.path << " at " << c.marker;
    EXPECT_EQ(p.line, c.line) << c.path << " at " << c.marker;
    EXPECT_EQ(p.column, c.column) << c.path << " at " << c.marker;
  }
  EXPECT_FALSE(MappedPositions(src, "a.go").plain());
  EXPECT_TRUE(MappedPositions("a\n// line x.go:1\nb /*line y.go:2", "a.go").plain());
}

TEST(MappedPositionsTest, KeepsOnlyIncreasingDirectivesAndTheFirstAtTheEnd) {
  // A first directive that ends the file still counts (its position is the end of the file).
  const std::string last = "a\n//line :2";
  EXPECT_EQ(MappedPositions(last, "a.go").at(static_cast<uint32_t>(last.size())).file, "");
  // A later one at the very end does not.
  const std::string two = "a\n//line b.go:5\nb\n/*line c.go:9*/";
  EXPECT_EQ(MappedPositions(two, "a.go").at(static_cast<uint32_t>(two.size())).file, "b.go");
}

TEST(LineDirectiveTest, ReadsFormsAndFaults) {
  const struct {
    const char* text;
    LineDirective::Kind kind;
    const char* file;
    uint64_t line, column;
    const char* message;  // for a bad one
  } cases[] = {
      {"no colon", LineDirective::kNone, "", 0, 0, ""},
      {"a.go:10", LineDirective::kValid, "a.go", 10, 0, ""},
      {"a.go:10:3", LineDirective::kValid, "a.go", 10, 3, ""},
      {"C:\\a.go:10", LineDirective::kValid, "C:\\a.go", 10, 0, ""},
      {"a.go:x:5", LineDirective::kValid, "a.go:x", 5, 0, ""},
      {":7", LineDirective::kValid, "", 7, 0, ""},
      {"a.go:10:x", LineDirective::kBadLine, "", 0, 0, "invalid line number: x"},
      {"a.go:0", LineDirective::kBadLine, "", 0, 0, "invalid line number: 0"},
      {"a.go:0:5", LineDirective::kBadLine, "", 0, 0, "invalid line number: 0"},
      {"a.go:5:0", LineDirective::kBadColumn, "", 0, 0, "invalid column number: 0"},
      {"a.go:1073741825", LineDirective::kBadLine, "", 0, 0, "invalid line number: 1073741825"},
      {"a.go:+1", LineDirective::kBadLine, "", 0, 0, "invalid line number: +1"},
  };
  for (const auto& c : cases) {
    const LineDirective d = readLineDirective(c.text);
    EXPECT_EQ(d.kind, c.kind) << c.text;
    if (c.kind == LineDirective::kValid) {
      EXPECT_EQ(d.file, c.file) << c.text;
      EXPECT_EQ(d.line, c.line) << c.text;
      EXPECT_EQ(d.column, c.column) << c.text;
    } else if (c.kind != LineDirective::kNone) {
      EXPECT_EQ(d.message(c.text), c.message) << c.text;
    }
  }
}

}  // namespace
}  // namespace tolvik::golang
