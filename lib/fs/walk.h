#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "fs/fs.h"

// A depth-first walk of a directory tree in lexical order that never follows a symbolic link. An
// entry is examined with lstat where the directory listing does not tell its type (the root always
// is); where it does, that type is what lstat would say, and a directory that could not be examined
// cannot be listed either. The one exception to not following links is the kernel's own: a root
// path ending in "/" names what a link there points to, so such a root is examined and listed
// through the link.
namespace tolvik::fs {

// A directory's entry as its listing gives it: its name, and its type (the listing's, or lstat's
// where the listing gives none; Unknown when lstat failed on it).
struct ListedName {
  enum class Type : unsigned char { Unknown, Directory, Symlink, Other };
  std::string name;
  Type type = Type::Unknown;
};
// A directory's entries, without "." and "..", sorted by name in byte order.
using Listing = std::shared_ptr<const std::vector<ListedName>>;

struct WalkEntry {
  std::string_view path;   // the root exactly as passed, below it join(parent path, name)
  std::string_view name;   // last element of `path`; for the root, of the root as passed
  bool isDir = false;      // a link to a directory is not a directory
  bool isSymlink = false;
  // Set when the entry could not be examined (then isDir and isSymlink are false), or on the
  // second visit of a directory that could not be listed.
  const Error* failure = nullptr;
  // The listing the entry was found in, its parent directory's (null for the root), and the
  // entry's place in it.
  const Listing* parent = nullptr;
  size_t index = 0;
  size_t depth = 0;  // 0 for the root, 1 for its entries, ...
};

enum class WalkAction {
  Continue,
  SkipDir,  // on a directory: do not list it or visit anything below it
  Stop,     // visit nothing more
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

// What lstat says of `path`, or why it could not say: a machine fault (fs.h), which ends a walk,
// or a failure about the entry, which a walk passes over.
struct WalkFailure {
  Error error;
  bool machineFault;
};
std::expected<EntryKind, WalkFailure> lstatKind(const std::string& path);

// The last element of a path: trailing "/" ignored, "/" for a path of slashes, "." for "".
std::string_view lastElement(std::string_view path);

}  // namespace tolvik::fs
