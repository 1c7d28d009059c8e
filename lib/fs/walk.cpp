/*
 * Walks a directory tree depth first with a stack of heap-allocated frames, one for each directory
 * being worked through. The loop takes the next name from the top frame, hands it to the visitor,
 * and pushes a new frame when the entry is a directory to enter; a frame whose names are used up
 * is popped. Failures take two ways: a machine fault becomes the walk's own error, while a failure
 * about one entry goes to the visitor and the walk continues.
 */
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

std::expected<EntryKind, WalkFailure> lstatKind(const std::string& path) {
  struct stat st {};
  if (detail::retryInterrupted([&] { return ::lstat(path.c_str(), &st); }) != 0) {
    return std::unexpected(walkFailure("lstat", path, errno));
  }
  return entryKind(st);
}

namespace {

using Type = ListedName::Type;

// A directory whose entries are being visited. `next` is the index of the entry to visit next.
// `failures` is in ascending index order and `nextFailure` moves along it in step with `next`, so
// one comparison tells whether an entry failed.
struct Frame {
  std::string path;
  Listing names;
  std::vector<std::pair<size_t, WalkFailure>> failures;  // of the entries lstat failed on, by index
  size_t depth = 0;  // of the directory
  size_t next = 0;
  size_t nextFailure = 0;
};

// The names and the types the listing itself gives, the others' from lstat: an entry that cannot be
// examined is reported as such when its turn comes rather than failing the whole listing.
std::expected<std::unique_ptr<Frame>, WalkFailure> listFrame(std::string dir) {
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
    const Type type = e->d_type == DT_DIR       ? Type::Directory
                      : e->d_type == DT_LNK     ? Type::Symlink
                      : e->d_type == DT_UNKNOWN ? Type::Unknown
                                                : Type::Other;
    names.push_back(ListedName{std::string(name), type});
  }
  // Closed before the lstat calls and before any entry is visited, so the directories on the stack
  // hold no descriptors, however deep the walk goes.
  d.reset();
  std::sort(names.begin(), names.end(), [](const ListedName& a, const ListedName& b) { return a.name < b.name; });
  auto frame = std::make_unique<Frame>();
  // This must follow the sort, since failures are recorded by final index. If the entries at 2 and
  // 5 fail, `failures` holds 2 and then 5, the order in which the walk meets them.
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i].type != Type::Unknown) continue;
    auto kind = lstatKind(path::join(dir, names[i].name));
    if (!kind) {
      frame->failures.emplace_back(i, std::move(kind.error()));
      continue;
    }
    names[i].type = kind->isDir ? Type::Directory : kind->isSymlink ? Type::Symlink : Type::Other;
  }
  // Moved only now because the loop above still joins names to `dir`.
  frame->path = std::move(dir);
  frame->names = std::make_shared<const std::vector<ListedName>>(std::move(names));
  return frame;
}

// Visits an entry and, for a directory that the visitor does not skip, returns its listing as a new
// frame (null when there is nothing to descend into). A machine fault is returned as the error that
// ends the walk.
Result<std::unique_ptr<Frame>> visitEntry(WalkEntry entry, const WalkVisitor& visit, bool& stop) {
  const WalkAction action = visit(entry);
  stop = action == WalkAction::Stop;
  // On anything but a directory, SkipDir therefore acts as Continue.
  if (!entry.isDir || action != WalkAction::Continue) return nullptr;
  auto frame = listFrame(std::string(entry.path));
  if (!frame) {
    if (frame.error().machineFault) return std::unexpected(std::move(frame.error().error));
    // The pointer leads into the local `frame`, so the error lives only as long as this second
    // visit. isDir stays true, which tells this failure from one where the entry could not be
    // examined.
    entry.failure = &frame.error().error;
    stop = visit(entry) == WalkAction::Stop;
    return nullptr;
  }
  (*frame)->depth = entry.depth;
  return std::move(*frame);
}

}  // namespace

// The result is a view into `path`, or a literal for an empty one, so it lasts only as long as the
// caller's characters. "a//b//" is cut to "a//b" and gives "b"; "//" is cut to "/" and returned as
// it is.
std::string_view lastElement(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return path;
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

Result<void> walk(const std::string& root, const WalkVisitor& visit) {
  std::vector<std::unique_ptr<Frame>> stack;
  auto kind = lstatKind(root);
  if (!kind) {
    if (kind.error().machineFault) return std::unexpected(std::move(kind.error().error));
    // The visitor's answer is not needed, as there is nothing left to visit.
    visit(WalkEntry{root, lastElement(root), false, false, &kind.error().error, nullptr});
    return {};
  }
  bool stop = false;
  Result<std::unique_ptr<Frame>> first =
      visitEntry(WalkEntry{root, lastElement(root), kind->isDir, kind->isSymlink}, visit, stop);
  if (!first) return std::unexpected(std::move(first.error()));
  if (*first) stack.push_back(std::move(*first));
  while (!stack.empty() && !stop) {
    // The reference is to the heap frame, not to the stack's slot, so it stays valid when a push
    // makes the vector grow. It dies with the pop below.
    Frame& top = *stack.back();
    if (top.next == top.names->size()) {
      stack.pop_back();
      continue;
    }
    // Advanced before the visit, so that once a sub-directory's frame is popped its parent resumes
    // at the following entry.
    const size_t i = top.next++;
    const ListedName& entry = (*top.names)[i];
    // Both this string and the listing are only borrowed by the entry, so a visitor that keeps a
    // path must copy it.
    const std::string child = path::join(top.path, entry.name);
    if (top.nextFailure < top.failures.size() && top.failures[top.nextFailure].first == i) {
      WalkFailure& failure = top.failures[top.nextFailure++].second;
      // A machine fault met while listing ends the walk only here, after the entries sorted before
      // it have been visited.
      if (failure.machineFault) return std::unexpected(std::move(failure.error));
      stop = visit(WalkEntry{child, entry.name, false, false, &failure.error, &top.names, i, top.depth + 1}) ==
             WalkAction::Stop;
      continue;
    }
    Result<std::unique_ptr<Frame>> frame = visitEntry(
        WalkEntry{child, entry.name, entry.type == Type::Directory, entry.type == Type::Symlink, nullptr, &top.names, i,
                  top.depth + 1},
        visit, stop);
    if (!frame) return std::unexpected(std::move(frame.error()));
    if (*frame) stack.push_back(std::move(*frame));
  }
  return {};
}

}  // namespace tolvik::fs
