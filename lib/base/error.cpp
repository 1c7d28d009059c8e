#include "base/error.h"

#include <string.h>

#include <cerrno>
#include <cstring>

namespace tolvik {

Error Error::wrap(std::string_view format, std::string_view name, Error inner) {
  std::string message;
  message.reserve(format.size() + name.size() + inner.message().size());
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == 'w')) {
      message += format[i + 1] == 's' ? name : std::string_view(inner.message());
      ++i;
    } else {
      message += format[i];
    }
  }
  Error outer(std::move(message));
  outer.scarce_ = inner.scarce_;
  outer.cause_ = std::make_shared<const Error>(std::move(inner));
  return outer;
}

Error Error::fromErrno(std::string_view operation, int errnum) {
  Error e = fromErrno(operation, "", errnum);
  e.message_.erase(operation.size(), 1);  // no path: "getwd: ..." rather than "getwd : ..."
  return e;
}

Error Error::fromErrno(std::string_view operation, std::string_view path, int errnum) {
  std::string message(operation);
  message += ' ';
  message += path;
  message += ": ";
  const size_t first = message.size();
  // strerror_r, not strerror: errors are built on several threads at once. (The GNU form, which
  // returns the text, in the buffer or elsewhere.)
  char buffer[256];
  message += ::strerror_r(errnum, buffer, sizeof buffer);
  // strerror capitalises ("No such file or directory"); our messages are lower case throughout.
  if (first < message.size() && message[first] >= 'A' && message[first] <= 'Z') {
    message[first] = static_cast<char>(message[first] - 'A' + 'a');
  }
  Error e(std::move(message));
  e.scarce_ = errnum == EMFILE || errnum == ENFILE;
  return e;
}

Error Error::scarce(std::string message) {
  Error e(std::move(message));
  e.scarce_ = true;
  return e;
}

// Short enough to need no allocation of its own.
Error Error::outOfMemory() { return scarce("out of memory"); }

}  // namespace tolvik
