#include "source_scan.h"

#include <algorithm>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "base/path.h"
#include "base/work_pool.h"
#include "fs/fs.h"
#include "fs/walk.h"
#include "golang/ast.h"
#include "golang/parser.h"

namespace tolvik {

namespace {

// The callee table: the Function recorded for a callee text, or "" when it is not a translation
// function. I is an intent lookup just like C, so it is recorded as "C".
std::string_view translationKind(std::string_view callee) {
  if (callee == "T" || callee == "_" || callee == "i18n.T" || callee == "i18n._") return "T";
  if (callee == "C" || callee == "I" || callee == "i18n.C" || callee == "i18n.I") return "C";
  return "";
}

bool isSkippedDirName(std::string_view name) {
  return name == "vendor" || name == "testdata" || (name.starts_with('.') && name != ".");
}

}  // namespace

std::string getFuncName(const golang::CallExpr& call) {
  if (const auto* id = golang::as<golang::Ident>(call.fun)) return std::string(id->name);
  if (const auto* sel = golang::as<golang::SelectorExpr>(call.fun)) {
    if (const auto* x = golang::as<golang::Ident>(sel->x)) {
      std::string name;
      name.reserve(x->name.size() + 1 + sel->sel->name.size());
      name += x->name;
      name += '.';
      name += sel->sel->name;
      return name;
    }
  }
  return "";
}

std::string extractStringArg(const golang::CallExpr& call, size_t index) {
  if (call.args.size() < index + 1) return "";
  const auto* lit = golang::as<golang::BasicLit>(call.args[static_cast<uint32_t>(index)]);
  if (lit == nullptr || lit->tok != golang::Tok::String) return "";
  const std::string_view text = lit->text;
  if (text.size() < 2) return "";
  const std::string_view inner = text.substr(1, text.size() - 2);
  if (text.front() != '`') return std::string(inner);
  // A raw literal keeps its line breaks but, as Go itself reads it, not their carriage returns.
  std::string key;
  key.reserve(inner.size());
  for (char c : inner) {
    if (c != '\r') key += c;
  }
  return key;
}

std::vector<KeyUsage> scanFile(const golang::LineTable& positions, const std::string& filename,
                               const golang::File& tree) {
  std::vector<KeyUsage> usages;
  golang::forEachNode(&tree, [&](const golang::Node* n) {
    const auto* call = golang::as<golang::CallExpr>(n);
    if (call == nullptr) return;
    const std::string callee = getFuncName(*call);
    if (callee.empty()) return;
    const std::string_view kind = translationKind(callee);
    if (kind.empty()) return;
    std::string key = extractStringArg(*call, 0);
    if (key.empty()) return;
    usages.push_back(KeyUsage{std::move(key), filename, positions.line(call->fun->offset),
                              std::string(kind)});
  });
  return usages;
}

namespace {

// One candidate entry of a listed directory: not a directory, its name ending in ".go".
struct FileItem {
  size_t dir;
  const std::string* name;  // in the directory's listing
  bool test;                // its status is read, but a test file is not parsed
};

// What parsing one file gave.
struct FileResult {
  std::string package;
  std::vector<KeyUsage> usages;
};

// Reads, parses and scans one file; the text and the tree are gone when it returns.
Result<void> scanItem(const std::string& dir, const FileItem& item, FileResult& out) {
  std::string file = path::join(dir, *item.name);
  if (Result<void> status = fs::lstatOk(file); !status) return status;
  if (item.test) return {};
  Result<std::string> source = fs::readFile(file);
  if (!source) return std::unexpected(std::move(source.error()));
  Result<golang::ParsedFile> parsed = golang::parseFile(file, std::move(*source));
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  out.package = parsed->packageName();
  out.usages = scanFile(parsed->lines(), file, *parsed->file());
  return {};
}

struct DirFailure {
  size_t dir;
  Error error;
};

// Scans each of `dirs` in turn as if one after another, on every CPU there is: the listings
// first, then every file of every directory as a work item of its own, in directory order and
// name order within one. The usages and the failure (the directory's own error, not yet wrapped
// with its path) are those of the one-thread order, whatever the timing.
std::expected<std::vector<KeyUsage>, DirFailure> scanDirectories(const std::vector<std::string>& dirs) {
  std::vector<Result<std::vector<fs::DirEntry>>> listings(dirs.size());
  std::optional<ItemFailure> listingFailure = runOrdered(dirs.size(), [&](size_t i) -> Result<void> {
    listings[i] = fs::listDirectory(dirs[i]);
    if (!listings[i]) return std::unexpected(std::move(listings[i].error()));
    return {};
  });
  // Nothing after a directory that cannot be listed is looked at.
  const size_t listed = listingFailure ? listingFailure->index : dirs.size();

  std::vector<FileItem> items;
  for (size_t d = 0; d < listed; ++d) {
    for (const fs::DirEntry& entry : *listings[d]) {
      if (entry.isDir || !entry.name.ends_with(".go")) continue;
      items.push_back(FileItem{d, &entry.name, entry.name.ends_with("_test.go")});
    }
  }
  std::vector<FileResult> results(items.size());
  std::optional<ItemFailure> fileFailure = runOrdered(items.size(), [&](size_t i) {
    return scanItem(dirs[items[i].dir], items[i], results[i]);
  });
  if (fileFailure) return std::unexpected(DirFailure{items[fileFailure->index].dir, std::move(fileFailure->error)});
  if (listingFailure) return std::unexpected(DirFailure{listed, std::move(listingFailure->error)});

  // Per directory, the usages grouped by package clause, packages in the order first met.
  std::vector<KeyUsage> usages;
  for (size_t begin = 0; begin < items.size();) {
    size_t end = begin;
    while (end < items.size() && items[end].dir == items[begin].dir) ++end;
    std::vector<std::string_view> packages;
    for (size_t i = begin; i < end; ++i) {
      if (items[i].test) continue;
      const std::string_view package = results[i].package;
      if (std::find(packages.begin(), packages.end(), package) == packages.end()) packages.push_back(package);
    }
    for (std::string_view package : packages) {
      for (size_t i = begin; i < end; ++i) {
        if (items[i].test || results[i].package != package) continue;
        usages.insert(usages.end(), std::make_move_iterator(results[i].usages.begin()),
                      std::make_move_iterator(results[i].usages.end()));
      }
    }
    begin = end;
  }
  return usages;
}

}  // namespace

Result<std::vector<KeyUsage>> scanDirectory(const std::string& dir) {
  auto found = scanDirectories({dir});
  if (!found) return std::unexpected(std::move(found.error().error));
  return std::move(*found);
}

namespace {

// One directory below a walk's root, listed and its entries examined: what it contributes, in the
// order of its names.
struct WalkedDir {
  static constexpr size_t kSelf = static_cast<size_t>(-1);
  static constexpr size_t kFault = static_cast<size_t>(-2);

  std::string path;
  std::vector<std::string> subdirs;  // to walk, in name order
  std::string self;                  // the parent of its first .go file, if it has one
  // Indices into subdirs, kSelf where the first .go file is, and last kFault where a machine
  // fault stopped the listing.
  std::vector<size_t> order;
  std::optional<Error> fault;
  size_t firstChild = 0;  // where its sub-directories are in the list of all directories
};

// Lists one directory and examines each entry, as the lexical walk would when it gets there.
// Whatever cannot be examined or listed is passed over: it contributes nothing. A machine fault
// ends the directory's part where the walk would have met it.
void walkDir(WalkedDir& d) {
  auto names = fs::listNames(d.path);
  if (!names) {
    if (names.error().machineFault) {
      d.fault = std::move(names.error().error);
      d.order.push_back(WalkedDir::kFault);
    }
    return;
  }
  for (const std::string& name : *names) {
    std::string child = path::join(d.path, name);
    auto kind = fs::lstatKind(child);
    if (!kind) {
      if (!kind.error().machineFault) continue;
      d.fault = std::move(kind.error().error);
      d.order.push_back(WalkedDir::kFault);
      return;
    }
    if (kind->isDir) {
      if (isSkippedDirName(name)) continue;
      d.order.push_back(d.subdirs.size());
      d.subdirs.push_back(std::move(child));
    } else if (d.self.empty() && child.ends_with(".go")) {
      d.self = path::parent(child);
      d.order.push_back(WalkedDir::kSelf);
    }
  }
}

}  // namespace

// The walk in lexical depth-first order, done a level at a time with every directory of a level
// listed concurrently, then put back in the walk's order: a directory is listed where its first
// .go file comes, a sub-directory's whole subtree before the next entry of its parent, and the
// first machine fault in that order fails the walk.
Result<std::vector<std::string>> findAllGoDirs(const std::string& root) {
  auto kind = fs::lstatKind(root);
  if (!kind) {
    if (kind.error().machineFault) return std::unexpected(std::move(kind.error().error));
    return std::vector<std::string>{};
  }
  if (!kind->isDir) {
    if (root.ends_with(".go")) return std::vector<std::string>{path::parent(root)};
    return std::vector<std::string>{};
  }
  if (isSkippedDirName(fs::lastElement(root))) return std::vector<std::string>{};

  std::vector<std::unique_ptr<WalkedDir>> all;
  all.push_back(std::make_unique<WalkedDir>());
  all[0]->path = root;
  for (size_t begin = 0, end = 1; begin < end; begin = end, end = all.size()) {
    std::optional<ItemFailure> failure = runOrdered(end - begin, [&](size_t i) -> Result<void> {
      walkDir(*all[begin + i]);
      return {};
    });
    // walkDir keeps its faults for the ordered pass below; an item fails only by running out of memory.
    if (failure) return std::unexpected(std::move(failure->error));
    for (size_t d = begin; d < end; ++d) {
      all[d]->firstChild = all.size();
      for (std::string& sub : all[d]->subdirs) {
        all.push_back(std::make_unique<WalkedDir>());
        all.back()->path = std::move(sub);
      }
    }
  }

  std::vector<std::string> dirs;
  std::unordered_set<std::string> seen;
  struct Step {
    WalkedDir* dir;
    size_t next;
  };
  std::vector<Step> stack{{all[0].get(), 0}};
  while (!stack.empty()) {
    Step& top = stack.back();
    if (top.next == top.dir->order.size()) {
      stack.pop_back();
      continue;
    }
    const size_t event = top.dir->order[top.next++];
    if (event == WalkedDir::kFault) return std::unexpected(std::move(*top.dir->fault));
    if (event == WalkedDir::kSelf) {
      if (seen.insert(top.dir->self).second) dirs.push_back(top.dir->self);
    } else {
      stack.push_back({all[top.dir->firstChild + event].get(), 0});
    }
  }
  return dirs;
}

Result<std::vector<std::string>> expandPattern(const std::string& pattern) {
  if (!pattern.ends_with("...")) return std::vector<std::string>{pattern};
  std::string_view base(pattern);
  base.remove_suffix(3);
  if (base.ends_with('/')) base.remove_suffix(1);
  return findAllGoDirs(base.empty() ? std::string(".") : std::string(base));
}

Result<std::vector<KeyUsage>> scanPackages(const std::vector<std::string>& patterns) {
  // A directory that two patterns list is scanned twice, and yields its usages twice. A pattern
  // whose expansion fails comes after every directory of the patterns before it: those are
  // scanned, and their failure, if any, is the one that counts.
  std::vector<std::string> dirs;
  std::optional<Error> expansionFailure;
  for (const std::string& pattern : patterns) {
    Result<std::vector<std::string>> found = expandPattern(pattern);
    if (!found) {
      expansionFailure = std::move(found.error());
      break;
    }
    for (std::string& dir : *found) dirs.push_back(std::move(dir));
  }
  auto found = scanDirectories(dirs);
  if (!found) return std::unexpected(Error::wrap("scanning %s: %w", dirs[found.error().dir], std::move(found.error().error)));
  if (expansionFailure) return std::unexpected(std::move(*expansionFailure));
  return std::move(*found);
}

}  // namespace tolvik
