#include "fs/walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "base/path.h"
#include "fs/fs.h"
#include "fs/retry.h"

namespace tolvik::fs {

namespace {

WalkFailure walkFailure(const char* operation, const std::string& path, int errnum) {
  return WalkFailure{Error::fromErrno(operation, path, errnum), isMachineFault(errnum)};
}

}  // namespace

// The names, and the types the listing itself gives: each entry is examined with lstat on its own
// path when its turn comes, so an entry that cannot be examined is reported as such rather than
// failing the whole listing.
std::expected<std::vector<ListedName>, WalkFailure> listNames(const std::string& dir) {
  std::unique_ptr<DIR, detail::DirCloser> d(detail::openDirectory(dir));
  if (!d) return std::unexpected(walkFailure("open", dir, errno));
  std::vector<ListedName> names;
  for (;;) {
    const dirent* e = detail::nextEntry(d.get());
    if (e == nullptr) {
      if (errno != 0) return std::unexpected(walkFailure("readdirent", dir, errno));
      break;
    }
    std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    using Type = ListedName::Type;
    const Type type = e->d_type == DT_DIR   ? Type::Directory
                      : e->d_type == DT_LNK ? Type::Symlink
                      : e->d_type == DT_UNKNOWN ? Type::Unknown
                                                : Type::Other;
    names.push_back(ListedName{std::string(name), type});
  }
  std::sort(names.begin(), names.end(), [](const ListedName& a, const ListedName& b) { return a.name < b.name; });
  return names;
}

std::expected<EntryKind, WalkFailure> lstatKind(const std::string& path) {
  struct stat st {};
  if (detail::retryInterrupted([&] { return ::lstat(path.c_str(), &st); }) != 0) {
    return std::unexpected(walkFailure("lstat", path, errno));
  }
  return EntryKind{S_ISDIR(st.st_mode), S_ISLNK(st.st_mode), st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0};
}

namespace {

struct Frame {
  std::string path;
  std::vector<ListedName> names;
  size_t next = 0;
};

// Examines `path`, visits it, and for a directory that the visitor does not skip returns its
// listing as a new frame (null when there is nothing to descend into). A machine fault is returned
// as the error that ends the walk.
Result<std::unique_ptr<Frame>> visitEntry(std::string path, std::string_view name, const WalkVisitor& visit) {
  auto kind = lstatKind(path);
  if (!kind) {
    if (kind.error().machineFault) return std::unexpected(std::move(kind.error().error));
    visit(WalkEntry{path, name, false, false, &kind.error().error});
    return nullptr;
  }
  WalkEntry entry{path, name, kind->isDir, kind->isSymlink, nullptr};
  const WalkAction action = visit(entry);
  if (!entry.isDir || action == WalkAction::SkipDir) return nullptr;
  auto names = listNames(path);
  if (!names) {
    if (names.error().machineFault) return std::unexpected(std::move(names.error().error));
    entry.failure = &names.error().error;
    visit(entry);
    return nullptr;
  }
  auto frame = std::make_unique<Frame>();
  frame->path = std::move(path);
  frame->names = std::move(*names);
  return frame;
}

}  // namespace

std::string_view lastElement(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return path;
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

Result<void> walk(const std::string& root, const WalkVisitor& visit) {
  std::vector<std::unique_ptr<Frame>> stack;
  Result<std::unique_ptr<Frame>> first = visitEntry(root, lastElement(root), visit);
  if (!first) return std::unexpected(std::move(first.error()));
  if (*first) stack.push_back(std::move(*first));
  while (!stack.empty()) {
    Frame& top = *stack.back();
    if (top.next == top.names.size()) {
      stack.pop_back();
      continue;
    }
    const std::string& name = top.names[top.next++].name;
    Result<std::unique_ptr<Frame>> frame = visitEntry(path::join(top.path, name), name, visit);
    if (!frame) return std::unexpected(std::move(frame.error()));
    if (*frame) stack.push_back(std::move(*frame));
  }
  return {};
}

}  // namespace tolvik::fs
