#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvik::golang {

// A syntax error at a byte offset of a file.
struct SyntaxErrorAt {
  uint32_t offset = 0;
  std::string message;
};

// The error the Go toolchain reports first for `src`, a file the parser has rejected: a second,
// slower pass on the error path that models the error recovery of the toolchain's parser in its
// default mode (go/parser's ParseFile without AllErrors, as plain gofmt and go vet parse): it goes
// on after each error, keeps every lexical error, drops a syntax error on the line of the error
// kept last, stops at the twelfth, and gives the least of those it kept by position, then by
// message. Empty when the pass finds no error, which it must never do for a rejected file, nor
// find one in a file the parser accepts (tools/parse_check checks both).
// `path` is the name the file is parsed under: a line directive's relative file name is taken in
// its directory, and the toolchain orders errors by file name first.
std::optional<SyntaxErrorAt> firstToolchainError(std::string_view src, std::string_view path = {});

// The message line of a syntax error: "path:line:column: message", the physical line and the
// 1-based byte column of `offset` in `src` (as the toolchain counts them, but for line
// directives, which do not apply). A control character in the message (a raw string literal
// echoed in it may hold a line break) is written as an escape, so the line stays one line.
std::string syntaxErrorLine(std::string_view path, std::string_view src, const SyntaxErrorAt& error);

// The message line of the first syntax error in `src`, which the parser rejected with the message
// `message`, whose line is `parserLine` ("path:line:column: message"): the line of the error the
// toolchain reports first (firstToolchainError), or the parser's own line, with any control
// character escaped, if that pass finds none. At the nesting limit the parser's line stands: the
// toolchain stops there too (or, nesting composite literals, which it does not count, exhausts
// its stack).
[[gnu::cold, gnu::noinline]] std::string toolchainErrorLine(std::string_view path, std::string_view src,
                                                           std::string_view message, std::string parserLine);

}  // namespace tolvik::golang
