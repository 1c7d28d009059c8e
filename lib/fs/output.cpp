/*
 * Gathers small pieces in memory and writes them in the order appended; destruction writes
 * nothing, so without finish() the buffered tail is lost.
 */
#include "fs/output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace tolvik::fs {

void Output::append(std::string_view text) {
  if (failure_) return;
  if (buffer_.size() + text.size() > kBufferBytes) {
    writeAll(buffer_);
    buffer_.clear();
    // A piece larger than the buffer goes out as it is rather than through it.
    if (text.size() > kBufferBytes) {
      writeAll(text);
      return;
    }
  }
  buffer_ += text;
}

Result<void> Output::finish() {
  writeAll(buffer_);
  buffer_.clear();
  if (failure_) return std::unexpected(*failure_);
  return {};
}

void Output::writeAll(std::string_view text) {
  while (!text.empty() && !failure_) {
    const ssize_t n = ::write(fd_, text.data(), text.size());
    if (n >= 0) {
      text.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd ready{fd_, POLLOUT, 0};
      // No timeout: this sleeps until the descriptor takes more or is in an error state, and the
      // repeated write then tells which.
      if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
    }
    failure_ = Error::fromErrno("write", name_, errno);
  }
}

}  // namespace tolvik::fs
