#include "source_scan.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/path.h"
#include "base/work_pool.h"
#include "file_scan.h"
#include "fs/fs.h"
#include "fs/walk.h"

namespace tolvik {

namespace {

bool isSkippedDirName(std::string_view name) {
  return name == "vendor" || name == "testdata" || (name.starts_with('.') && name != ".");
}

// For a pattern ending in "...", the root its walk starts from ("." for an empty base).
std::optional<std::string> walkRoot(const std::string& pattern) {
  if (!pattern.ends_with("...")) return std::nullopt;
  std::string_view base(pattern);
  base.remove_suffix(3);
  if (base.ends_with('/')) base.remove_suffix(1);
  return base.empty() ? std::string(".") : std::string(base);
}

// A directory to scan, with the walk's listing of it when the walk found it.
struct GoDir {
  std::string path;
  fs::Listing listing;
};

// What one walk found: the directories that directly hold a .go file, each where its first .go
// file comes, and where it left a subtree to be walked on its own, the subtree's root; and the
// machine fault that ended it, if one did.
struct Walked {
  struct Step {
    GoDir dir;
    std::optional<std::string> subtree;
  };
  std::vector<Step> steps;
  std::optional<Error> fault;
};

// The subtrees at this depth below a walk's root are walked on their own, on every CPU: deep
// enough that a tree of many top-level directories (a monorepo, a tree of copies) falls into many
// subtrees, shallow enough that the passes above it are few.
constexpr size_t kSplitDepth = 2;

Walked walkGoDirs(const std::string& root, size_t splitDepth) {
  Walked out;
  std::unordered_map<std::string, size_t> stepOf;  // of each directory listed so far
  Result<void> walked = fs::walk(root, [&](const fs::WalkEntry& e) {
    if (e.failure != nullptr) return fs::WalkAction::Continue;
    if (e.isDir) {
      if (isSkippedDirName(e.name)) return fs::WalkAction::SkipDir;
      if (e.depth != splitDepth) return fs::WalkAction::Continue;
      out.steps.push_back({GoDir{}, std::string(e.path)});
      return fs::WalkAction::SkipDir;
    }
    if (!e.path.ends_with(".go")) return fs::WalkAction::Continue;
    // The walk took the entry's type from the listing. Whether the first .go file of a directory
    // can be examined decides whether, and so where, the directory is listed.
    std::string dir = path::parent(e.path);
    if (stepOf.contains(dir)) return fs::WalkAction::Continue;
    if (e.parent != nullptr) {
      auto kind = fs::lstatKind(std::string(e.path));
      if (!kind && kind.error().machineFault) {
        out.fault = std::move(kind.error().error);
        return fs::WalkAction::Stop;
      }
      if (!kind) return fs::WalkAction::Continue;
    }
    stepOf.emplace(dir, out.steps.size());
    out.steps.push_back({GoDir{std::move(dir), e.parent != nullptr ? *e.parent : nullptr}, std::nullopt});
    return fs::WalkAction::Continue;
  });
  if (!walked) out.fault = std::move(walked.error());
  return out;
}

// The walk's directories that directly hold a .go file, each where its first .go file comes. The
// walk of the root stops at its sub-directories; they are walked as the items of a pass, each down
// to its own sub-directories, and so on down to kSplitDepth, below which each subtree is one item;
// each walk's findings are put back where the walk above it left them. The first machine fault in
// the walk's order fails the expansion: what follows a walk's fault is dropped, and a fault in a
// subtree left before it comes first.
Result<std::vector<GoDir>> goDirs(const std::string& root) {
  Walked walked = walkGoDirs(root, 1);
  for (size_t depth = 1; depth <= kSplitDepth; ++depth) {
    std::vector<const std::string*> roots;
    for (const Walked::Step& step : walked.steps) {
      if (step.subtree) roots.push_back(&*step.subtree);
    }
    if (roots.empty()) break;
    std::vector<Walked> subtrees(roots.size());
    const size_t split = depth < kSplitDepth ? 1 : static_cast<size_t>(-1);
    std::optional<ItemFailure> failed = runOrdered(
        roots.size(),
        [&](size_t i) -> Result<void> {
          subtrees[i] = walkGoDirs(*roots[i], split);
          if (subtrees[i].fault) return std::unexpected(*subtrees[i].fault);
          return {};
        },
        [&](size_t i) { subtrees[i] = Walked(); });
    std::vector<Walked::Step> steps;
    size_t next = 0;
    for (Walked::Step& step : walked.steps) {
      if (!step.subtree) {
        steps.push_back(std::move(step));
        continue;
      }
      if (failed && next > failed->index) break;
      for (Walked::Step& inner : subtrees[next++].steps) steps.push_back(std::move(inner));
    }
    walked.steps = std::move(steps);
    if (failed) walked.fault = std::move(failed->error);
  }
  if (walked.fault) return std::unexpected(std::move(*walked.fault));
  std::vector<GoDir> dirs;
  for (Walked::Step& step : walked.steps) dirs.push_back(std::move(step.dir));
  return dirs;
}

// A candidate file of a directory: not a directory, its name ending in ".go". Its status is read,
// and unless it is a test file it is parsed.
struct FileItem {
  size_t dir;
  std::string name;
  bool test;
};

// The results of neighbouring files lie side by side and are filled by different threads at once:
// a cache line each keeps them apart.
struct alignas(64) FileResult {
  std::string package;
  std::vector<KeyUsage> usages;
};

// A whole scan in the one-thread order: the directories the patterns name (a directory named twice
// is there twice) and their candidate files, up to the first failure met while expanding the
// patterns and listing the directories; nothing after that failure is planned, since nothing it
// could find would matter. Then the files are scanned on every CPU, each into its own result.
struct Scan {
  std::vector<std::string> dirs;
  std::vector<size_t> firstFile;  // per directory, then one past the last file
  std::vector<FileItem> files;
  std::vector<FileResult> results;
  // The failure that ends the plan, and the directory it is about (none for a walk's fault).
  std::optional<Error> stop;
  std::optional<size_t> stopDir;

  // Adds `dir` and its candidate files: from the walk's listing when there is one and it gave every
  // entry's type, otherwise from a listing of its own. False when the listing fails.
  bool addDir(std::string dir, const fs::Listing& walked) {
    const size_t d = dirs.size();
    const bool typed = walked && std::none_of(walked->begin(), walked->end(), [](const fs::ListedName& n) {
      return n.type == fs::ListedName::Type::Unknown;
    });
    dirs.push_back(std::move(dir));
    firstFile.push_back(files.size());
    const auto add = [&](const std::string& name) {
      if (name.ends_with(".go")) files.push_back(FileItem{d, name, name.ends_with("_test.go")});
    };
    if (typed) {
      for (const fs::ListedName& n : *walked) {
        if (n.type != fs::ListedName::Type::Directory) add(n.name);
      }
      return true;
    }
    Result<std::vector<fs::DirEntry>> entries = fs::listDirectory(dirs.back());
    if (!entries) {
      stop = std::move(entries.error());
      stopDir = d;
      return false;
    }
    for (const fs::DirEntry& e : *entries) {
      if (!e.isDir) add(e.name);
    }
    return true;
  }

  void plan(const std::vector<std::string>& patterns) {
    for (const std::string& pattern : patterns) {
      std::optional<std::string> root = walkRoot(pattern);
      if (!root) {
        if (!addDir(pattern, nullptr)) return;
        continue;
      }
      Result<std::vector<GoDir>> found = goDirs(*root);
      if (!found) {
        stop = std::move(found.error());
        return;
      }
      for (GoDir& dir : *found) {
        if (!addDir(std::move(dir.path), dir.listing)) return;
      }
    }
  }

  // Reads, parses and scans file i; the text and the tree are gone when it returns.
  Result<void> scanItem(size_t i) {
    const FileItem& item = files[i];
    const std::string file = path::join(dirs[item.dir], item.name);
    Result<fs::EntryKind> status = fs::lstatEntry(file);
    if (!status) return std::unexpected(std::move(status.error()));
    if (item.test) return {};
    Result<std::string> source = fs::readFile(file, &*status);
    if (!source) return std::unexpected(std::move(source.error()));
    FileResult& out = results[i];
    Result<std::string> package = scanSource(file, std::move(*source), out.usages);
    if (!package) {
      // The parser's thread for a deeply nested file needs address space other threads may hold.
      if (package.error().message().ends_with(": cannot start a parser thread")) {
        return std::unexpected(Error::scarce(package.error().message()));
      }
      return std::unexpected(std::move(package.error()));
    }
    out.package = std::move(*package);
    return {};
  }

  // The first failure in the one-thread order, with the directory it is about, or nothing.
  std::optional<std::pair<std::optional<size_t>, Error>> run() {
    firstFile.push_back(files.size());
    results.resize(files.size());
    std::optional<ItemFailure> failed = runOrdered(
        files.size(), [this](size_t i) { return scanItem(i); }, [this](size_t i) { results[i] = FileResult(); });
    if (failed) return std::pair{std::optional<size_t>(files[failed->index].dir), std::move(failed->error)};
    if (stop) return std::pair{stopDir, std::move(*stop)};
    return std::nullopt;
  }

  // The usages, directory by directory: a run of each file that has any, grouped by package
  // clause, packages in the order first met, files in name order.
  std::vector<UsageSequence::Run> usages() const {
    std::vector<UsageSequence::Run> runs;
    for (size_t d = 0; d < dirs.size(); ++d) {
      std::vector<std::string_view> packages;
      for (size_t i = firstFile[d]; i < firstFile[d + 1]; ++i) {
        const std::string_view package = results[i].package;
        if (!files[i].test && std::find(packages.begin(), packages.end(), package) == packages.end()) {
          packages.push_back(package);
        }
      }
      for (std::string_view package : packages) {
        for (size_t i = firstFile[d]; i < firstFile[d + 1]; ++i) {
          if (!files[i].test && results[i].package == package) runs.emplace_back(results[i].usages);
        }
      }
    }
    return runs;
  }
};

// The usages stay where the scan put them: the sequence keeps the whole scan.
Result<UsageSequence> scanPlanned(const std::shared_ptr<Scan>& scan, bool wrap) {
  if (auto failure = scan->run()) {
    if (!wrap || !failure->first) return std::unexpected(std::move(failure->second));
    return std::unexpected(Error::wrap("scanning %s: %w", scan->dirs[*failure->first], std::move(failure->second)));
  }
  return UsageSequence(scan->usages(), scan);
}

}  // namespace

Result<UsageSequence> scanDirectory(const std::string& dir) {
  auto scan = std::make_shared<Scan>();
  scan->addDir(dir, nullptr);
  return scanPlanned(scan, false);
}

Result<std::vector<std::string>> findAllGoDirs(const std::string& root) {
  Result<std::vector<GoDir>> found = goDirs(root);
  if (!found) return std::unexpected(std::move(found.error()));
  std::vector<std::string> paths;
  for (GoDir& dir : *found) paths.push_back(std::move(dir.path));
  return paths;
}

Result<std::vector<std::string>> expandPattern(const std::string& pattern) {
  std::optional<std::string> root = walkRoot(pattern);
  // A pattern with no walk root is returned unchanged, without checking that such a directory
  // exists.
  if (!root) return std::vector<std::string>{pattern};
  return findAllGoDirs(*root);
}

// Pattern by pattern, its expansion, then each of its directories scanned in turn: the first
// failure in that order is the scan's. A directory that two patterns list is scanned twice, and
// yields its usages twice.
Result<UsageSequence> scanPackages(const std::vector<std::string>& patterns) {
  auto scan = std::make_shared<Scan>();
  scan->plan(patterns);
  return scanPlanned(scan, true);
}

}  // namespace tolvik
