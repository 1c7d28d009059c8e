#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tolvik::fs {

// Buffered output to a file descriptor in which every write is checked. Writes are repeated on
// interruption and continued after a short write; a descriptor left non-blocking by whoever
// opened it is waited on. The first failure is kept, as "write <name>: <reason>", and nothing is
// written after it.
class Output {
 public:
  Output(int fd, std::string name) : fd_(fd), name_(std::move(name)) { buffer_.reserve(kBufferBytes); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void append(std::string_view text);
  // Writes what is buffered and gives the first failure, if any.
  Result<void> finish();

 private:
  static constexpr size_t kBufferBytes = 64 * 1024;

  void writeAll(std::string_view text);

  int fd_;
  std::string name_;
  std::string buffer_;
  std::optional<Error> failure_;
};

}  // namespace tolvik::fs
