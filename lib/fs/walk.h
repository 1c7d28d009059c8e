#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

// A depth-first walk of a directory tree in lexical order that examines every entry with lstat and
// never follows a symbolic link. The one exception is the kernel's own: a root path ending in "/"
// names what a link there points to, so such a root is examined and listed through the link.
namespace tolvik::fs {

struct WalkEntry {
  std::string_view path;   // the root exactly as passed, below it join(parent path, name)
  std::string_view name;   // last element of `path`; for the root, of the root as passed
  bool isDir = false;      // from lstat: a link to a directory is not a directory
  bool isSymlink = false;
  // Set when the entry could not be examined (then isDir and isSymlink are false), or on the
  // second visit of a directory that could not be listed.
  const Error* failure = nullptr;
};

enum class WalkAction {
  Continue,
  SkipDir,  // on a directory: do not list it or visit anything below it
};

using WalkVisitor = std::function<WalkAction(const WalkEntry&)>;

// Visits `root` and, below it, every entry of every directory in byte order of names, a
// sub-directory's whole subtree before its parent's next entry. A directory is visited before it
// is listed; if the listing then fails, it is visited a second time with the failure and nothing
// below it is visited. A failure that is about the entry (fs.h: absent, not permitted, a loop) is
// handed to `visit` and the walk goes on; a machine fault (an I/O error, memory or descriptors
// running out) ends the walk with that error, since the walk could not see what it was asked to.
// The depth is held on the heap, not the call stack.
Result<void> walk(const std::string& root, const WalkVisitor& visit);

// The parts of a walk, for a caller that takes the directories in another order (several at a
// time) and puts the results back in the walk's order itself. A failure says whether it is a
// machine fault (fs.h), which ends a walk, or about the entry, which a walk passes over.
struct WalkFailure {
  Error error;
  bool machineFault;
};
// An entry as the listing gives it: its name, and its type when the file system tells it there.
struct ListedName {
  enum class Type : unsigned char { Unknown, Directory, Symlink, Other };
  std::string name;
  Type type = Type::Unknown;
};
// The names in `dir` (without "." and ".."), sorted in byte order.
std::expected<std::vector<ListedName>, WalkFailure> listNames(const std::string& dir);
// What lstat says of `path`: whether it is a directory or a symbolic link.
struct EntryKind {
  bool isDir = false;
  bool isSymlink = false;
  std::uint64_t size = 0;  // of the entry itself: for a link, of the link
};
std::expected<EntryKind, WalkFailure> lstatKind(const std::string& path);

// The last element of a path: trailing "/" ignored, "/" for a path of slashes, "." for "".
std::string_view lastElement(std::string_view path);

}  // namespace tolvik::fs
