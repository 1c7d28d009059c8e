// Follows the design of Go's go/scanner (Go 1.19, BSD-style licence; see THIRD_PARTY_NOTICES).

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tolvik::golang {

// What the text of a line directive says: the text after "//line " or "/*line ", up to the end
// of the line (without a final carriage return) or the "*/". Its form is "file:line" or
// "file:line:col". Found by trying the toolchain on sample files:
//  - no ':' at all: an ordinary comment;
//  - the part after the last ':' must be a number (ASCII digits, no sign, no blanks, below
//    2^64), else "invalid line number: <part>", even when an earlier ':' could make it a column;
//  - if the part between the last two ':' is such a number too, the form is file:line:col,
//    otherwise file:line with any ':' left in the file name ("C:\a.go:10"; "a.go:x:5" is file
//    "a.go:x", line 5; "a.go:10:x" is an invalid line number "x");
//  - a line or column of 0 or above 2^30 is invalid; the column is checked first, as the
//    toolchain does; each message points just after the ':' that precedes the bad number.
// The toolchain lets numbers from 2^63 to 2^64-1 through (they wrap to negative lines) and
// rejects 2^30 itself; we take every number above 2^30 as invalid and 2^30 as valid.
struct LineDirective {
  enum Kind : uint8_t { kNone, kValid, kBadLine, kBadColumn } kind = kNone;
  std::string_view file;  // kValid: as written, maybe empty
  uint64_t line = 0;      // kValid
  uint64_t column = 0;    // kValid: 0 when there is none
  size_t badAt = 0;       // kBadLine, kBadColumn: where the bad number starts in the text

  // The error of a bad one, its number as written in it: "invalid line number: 0".
  std::string message(std::string_view text) const;
};
LineDirective readLineDirective(std::string_view text);

}  // namespace tolvik::golang
