#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

struct stat;

// Thin, synchronous wrappers over the POSIX calls the tool needs. Error messages name the
// operation and the path the way Go's os package does: "open pkg/a.go: permission denied".
// Every call is repeated when a signal interrupts it, except close, which has released the
// descriptor whatever it returns.
namespace tolvik::fs {

// Whether a failed call's errno tells about the machine (an I/O error, memory or descriptors
// running out, anything unforeseen) rather than about the entry it named: absent, not permitted,
// not a directory, a link loop, a name too long. Only entry failures may be taken as "the entry
// is not there"; a machine fault must end the run, or the run would report on less than it was
// asked to check.
bool isMachineFault(int errnum);

// The working directory as an absolute path: $PWD when it begins with "/" and names the same
// directory as "." (same device and inode), so a directory entered through a link keeps its
// linked name; otherwise what getcwd reports.
Result<std::string> workingDirectory();

// Whether a status query on `path` succeeds, following symbolic links. An entry failure means
// absent; a machine fault is an error.
Result<bool> exists(const std::string& path);

struct DirEntry {
  std::string name;
  bool isDir = false;      // judged from the entry itself: a link to a directory is not one
  bool isSymlink = false;
};

// The entries of `dir` (without "." and ".."), sorted by name in byte order.
Result<std::vector<DirEntry>> listDirectory(const std::string& dir);

// What lstat says of an entry: of the entry itself, so for a link, of the link.
struct EntryKind {
  bool isDir = false;
  bool isSymlink = false;
  bool isRegular = false;
  std::uint64_t size = 0;
};
// The same, from a status already read.
EntryKind entryKind(const struct ::stat& st);

// What lstat says of `path`.
Result<EntryKind> lstatEntry(const std::string& path);

// The whole content of the regular file at `path`, read through symbolic links. Anything else
// (a FIFO, a device, a socket) fails as "read <path>: not a regular file" without being read or
// waited on; a directory fails as reading one does ("read <path>: is a directory").
//
// `known` is what lstat said of `path` just before, when the caller has it. If that was a regular
// file, its status is not read once more: the file is opened without following a link (one put in
// its place meanwhile fails the open) and read as a regular file of that size.
Result<std::string> readFile(const std::string& path, const EntryKind* known = nullptr);

}  // namespace tolvik::fs
