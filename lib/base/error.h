#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace tolvik {

// A failure travelling up to the driver. Its message reads from the outermost context to the
// innermost cause ("scanning pkg: open pkg/a.go: permission denied"); the cause is kept so a caller
// can still look at what went wrong underneath.
class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}

  const std::string& message() const { return message_; }
  const Error* cause() const { return cause_.get(); }

  // Whether the failure may be for want of what the process holds elsewhere: memory, address
  // space or descriptors running out, or a thread that could not be started. Another thread's
  // holdings may be the cause, so work that failed so is done again with fewer threads (runOrdered).
  // Wrapping keeps it.
  bool scarce() const { return scarce_; }
  static Error outOfMemory();
  // The same message, marked scarce.
  static Error scarce(std::string message);

  // Builds an error from a context format. Each "%s" takes `name`, "%w" takes the inner error's
  // message and makes that error the cause: wrap("reading %s: %w", "en.json", inner).
  static Error wrap(std::string_view format, std::string_view name, Error inner);

  // Builds an error for a failed system call on a path: "open pkg/a.go: permission denied".
  static Error fromErrno(std::string_view operation, std::string_view path, int errnum);
  // The same for a call that names no path: "getwd: no such file or directory".
  static Error fromErrno(std::string_view operation, int errnum);

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
  bool scarce_ = false;
};

template <typename T>
using Result = std::expected<T, Error>;

}  // namespace tolvik
