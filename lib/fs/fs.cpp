#include "fs/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "fs/retry.h"

namespace tolvik::fs {

using detail::retryInterrupted;

namespace {

// A descriptor opened only for reading: close releases it whatever it returns (on EINTR too, so
// it is never repeated), and as nothing was written nothing can be lost, so its result is not
// looked at.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

int statPath(const std::string& path, struct stat* st) {
  return retryInterrupted([&] { return ::stat(path.c_str(), st); });
}

Error notRegular(const std::string& path) { return Error("read " + path + ": not a regular file"); }

}  // namespace

bool isMachineFault(int errnum) {
  switch (errnum) {
    case ENOENT:
    case ENOTDIR:
    case EACCES:
    case EPERM:
    case ELOOP:
    case ENAMETOOLONG:
      return false;
    default:
      return true;
  }
}

Result<std::string> workingDirectory() {
  struct stat dot {};
  if (statPath(".", &dot) != 0) return std::unexpected(Error::fromErrno("stat", ".", errno));
  if (const char* pwd = std::getenv("PWD"); pwd != nullptr && pwd[0] == '/') {
    struct stat named {};
    if (statPath(pwd, &named) == 0) {
      if (named.st_dev == dot.st_dev && named.st_ino == dot.st_ino) return std::string(pwd);
    } else if (isMachineFault(errno)) {
      return std::unexpected(Error::fromErrno("stat", pwd, errno));
    }
  }
  std::string buf(4096, '\0');
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno == EINTR) continue;
    if (errno != ERANGE) return std::unexpected(Error::fromErrno("getwd", errno));
    buf.resize(buf.size() * 2);
  }
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  return buf;
}

Result<bool> exists(const std::string& path) {
  struct stat st {};
  if (statPath(path, &st) == 0) return true;
  if (isMachineFault(errno)) return std::unexpected(Error::fromErrno("stat", path, errno));
  return false;
}

Result<std::vector<DirEntry>> listDirectory(const std::string& dir) {
  std::unique_ptr<DIR, detail::DirCloser> d(detail::openDirectory(dir));
  if (!d) return std::unexpected(Error::fromErrno("open", dir, errno));
  std::vector<DirEntry> entries;
  const int dfd = ::dirfd(d.get());
  for (;;) {
    const dirent* e = detail::nextEntry(d.get());
    if (e == nullptr) {
      if (errno != 0) return std::unexpected(Error::fromErrno("readdirent", dir, errno));
      break;
    }
    std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    DirEntry entry{std::string(name), false, false};
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (retryInterrupted([&] { return ::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW); }) != 0) {
        if (errno == ENOENT) continue;  // gone since it was listed
        return std::unexpected(Error::fromErrno("lstat", dir + "/" + entry.name, errno));
      }
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
    }
    entry.isDir = type == DT_DIR;
    entry.isSymlink = type == DT_LNK;
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

EntryKind entryKind(const struct ::stat& st) {
  return EntryKind{S_ISDIR(st.st_mode), S_ISLNK(st.st_mode), S_ISREG(st.st_mode),
                   st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0};
}

Result<EntryKind> lstatEntry(const std::string& path) {
  struct stat st {};
  if (retryInterrupted([&] { return ::lstat(path.c_str(), &st); }) != 0) {
    return std::unexpected(Error::fromErrno("lstat", path, errno));
  }
  return entryKind(st);
}

Result<std::string> readFile(const std::string& path, const EntryKind* known) {
  const bool regular = known != nullptr && known->isRegular;
  // Non-blocking, so that a FIFO cannot hold the open; then only a regular file is read.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (regular ? O_NOFOLLOW : 0);
  FdCloser f{retryInterrupted([&] { return ::open(path.c_str(), flags); })};
  struct stat st {};
  if (f.fd < 0) {
    // A socket cannot be opened at all (ENXIO), nor can a device without its driver: say what
    // the entry is rather than why the open failed. An entry failure needs no second look.
    const int openError = errno;
    if (isMachineFault(openError) && statPath(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
      return std::unexpected(notRegular(path));
    }
    return std::unexpected(Error::fromErrno("open", path, openError));
  }
  std::uint64_t size = 0;
  if (regular) {
    size = known->size;
  } else {
    if (retryInterrupted([&] { return ::fstat(f.fd, &st); }) != 0) {
      return std::unexpected(Error::fromErrno("stat", path, errno));
    }
    if (S_ISDIR(st.st_mode)) return std::unexpected(Error::fromErrno("read", path, EISDIR));
    if (!S_ISREG(st.st_mode)) return std::unexpected(notRegular(path));
    size = entryKind(st).size;
  }
  // One byte more than the size, so that a file read whole comes in one short read.
  const size_t capacity = size > 0 ? static_cast<size_t>(size) + 1 : 64 * 1024;
  // The buffer is left as it is rather than zeroed first: read() fills what is kept.
  const auto unfilled = [](char*, size_t size) { return size; };
  std::string content;
  content.resize_and_overwrite(capacity, unfilled);
  size_t used = 0;
  bool blocking = false;
  for (;;) {
    if (used == content.size()) content.resize_and_overwrite(content.size() * 2, unfilled);
    const ssize_t n = ::read(f.fd, content.data() + used, content.size() - used);
    if (n < 0) {
      const int readError = errno;
      if (readError == EINTR) continue;
      // Regular files ignore O_NONBLOCK, but a file system may not; then wait as a plain read does.
      if (readError == EAGAIN && !blocking) {
        const int flags = retryInterrupted([&] { return ::fcntl(f.fd, F_GETFL); });
        if (flags != -1 && ::fcntl(f.fd, F_SETFL, flags & ~O_NONBLOCK) != -1) {
          blocking = true;
          continue;
        }
      }
      return std::unexpected(Error::fromErrno("read", path, readError));
    }
    if (n == 0) break;
    const bool shortRead = static_cast<size_t>(n) < content.size() - used;
    used += static_cast<size_t>(n);
    // A regular file that gave less than was asked, having given as much as it holds, is at its
    // end: that read has told as much as a last, empty one would.
    if (shortRead && used == size) break;
  }
  content.resize(used);
  return content;
}

}  // namespace tolvik::fs
