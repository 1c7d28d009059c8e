#include "fs/walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "base/path.h"

namespace tolvik::fs {

namespace {

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

// Only the names: each entry is examined with lstat on its own path when its turn comes, so an
// entry that cannot be examined is reported as such rather than failing the whole listing.
Result<std::vector<std::string>> listNames(const std::string& dir) {
  std::unique_ptr<DIR, DirCloser> d(::opendir(dir.c_str()));
  if (!d) return std::unexpected(Error::fromErrno("open", dir, errno));
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(d.get());
    if (e == nullptr) {
      if (errno != 0) return std::unexpected(Error::fromErrno("readdirent", dir, errno));
      break;
    }
    std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

Result<EntryKind> lstatKind(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(Error::fromErrno("lstat", path, errno));
  return EntryKind{S_ISDIR(st.st_mode), S_ISLNK(st.st_mode)};
}

namespace {

struct Frame {
  std::string path;
  std::vector<std::string> names;
  size_t next = 0;
};

// Examines `path`, visits it, and for a directory that the visitor does not skip returns its
// listing as a new frame.
std::unique_ptr<Frame> visitEntry(std::string path, std::string_view name, const WalkVisitor& visit) {
  Result<EntryKind> kind = lstatKind(path);
  if (!kind) {
    visit(WalkEntry{path, name, false, false, &kind.error()});
    return nullptr;
  }
  WalkEntry entry{path, name, kind->isDir, kind->isSymlink, nullptr};
  const WalkAction action = visit(entry);
  if (!entry.isDir || action == WalkAction::SkipDir) return nullptr;
  Result<std::vector<std::string>> names = listNames(path);
  if (!names) {
    entry.failure = &names.error();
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

void walk(const std::string& root, const WalkVisitor& visit) {
  std::vector<std::unique_ptr<Frame>> stack;
  if (auto frame = visitEntry(root, lastElement(root), visit)) stack.push_back(std::move(frame));
  while (!stack.empty()) {
    Frame& top = *stack.back();
    if (top.next == top.names.size()) {
      stack.pop_back();
      continue;
    }
    const std::string& name = top.names[top.next++];
    std::string child = path::join(top.path, name);
    if (auto frame = visitEntry(std::move(child), name, visit)) stack.push_back(std::move(frame));
  }
}

}  // namespace tolvik::fs
