#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

// Thin, synchronous wrappers over the POSIX calls the tool needs. Error messages name the
// operation and the path the way Go's os package does: "open pkg/a.go: permission denied".
namespace tolvik::fs {

// The working directory as an absolute path: $PWD when it begins with "/" and names the same
// directory as "." (same device and inode), so a directory entered through a link keeps its
// linked name; otherwise what getcwd reports.
Result<std::string> workingDirectory();

// Whether a status query on `path` succeeds, following symbolic links.
bool exists(const std::string& path);

struct DirEntry {
  std::string name;
  bool isDir = false;      // judged from the entry itself: a link to a directory is not one
  bool isSymlink = false;
};

// The entries of `dir` (without "." and ".."), sorted by name in byte order.
Result<std::vector<DirEntry>> listDirectory(const std::string& dir);

// lstat succeeds on `path`.
Result<void> lstatOk(const std::string& path);

// The whole content of the file at `path`, read through symbolic links.
Result<std::string> readFile(const std::string& path);

}  // namespace tolvik::fs
