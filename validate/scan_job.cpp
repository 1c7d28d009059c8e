#include "scan_job.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "base/path.h"
#include "base/work_pool.h"
#include "fs/fs.h"
#include "fs/walk.h"
#include "golang/parser.h"
#include "source_scan.h"

namespace tolvik {

namespace {

bool isSkippedDirName(std::string_view name) {
  return name == "vendor" || name == "testdata" || (name.starts_with('.') && name != ".");
}

// Where a piece of work stands in the one-thread order of a whole scan: the pattern, then 0 for
// its expansion or 1 for the scanning of its directories, then for a walk the positions, from the
// walk's root down, of the entries that lead to the piece (each an index into a directory's
// `order`), and for a directory's scan 0 for its listing or 1 + the index of a file. Keys compare
// lexicographically; every key of a directory's subtree or scan extends that directory's key.
// A key is as long as the directory is deep, so it is only built when there is a failure to
// compare it with.
using OrderKey = std::vector<std::uint32_t>;

OrderKey extend(const OrderKey& key, size_t position) {
  OrderKey longer;
  longer.reserve(key.size() + 1);
  longer = key;
  longer.push_back(static_cast<std::uint32_t>(position));
  return longer;
}

// One candidate entry of a listed directory: not a directory, its name ending in ".go".
struct FileItem {
  const std::string* name;  // in the directory's listing
  bool test;                // its status is read, but a test file is not parsed
  // When the walk that found the directory has examined the entry already: what that gave.
  bool statusKnown = false;
  const Error* statusFailure = nullptr;
  std::uint64_t size = 0;  // as the walk saw it, if it did
};

// What parsing one file gave. The results of a directory's files lie side by side and are filled
// by different threads at once: a cache line each keeps them apart.
struct alignas(64) FileResult {
  enum class State : std::uint8_t { NotRun, Done, Failed };
  State state = State::NotRun;
  std::string package;
  std::vector<KeyUsage> usages;
  std::optional<Error> failure;
};

// Reads, parses and scans one file; the text and the tree are gone when it returns.
Result<void> scanItem(const std::string& dir, const FileItem& item, FileResult& out) {
  std::string file = path::join(dir, *item.name);
  if (!item.statusKnown) {
    if (Result<void> status = fs::lstatOk(file); !status) return status;
  } else if (item.statusFailure != nullptr) {
    return std::unexpected(*item.statusFailure);
  }
  if (item.test) return {};
  Result<std::string> source = fs::readFile(file);
  if (!source) return std::unexpected(std::move(source.error()));
  Result<std::string> package = scanSource(file, std::move(*source), out.usages);
  if (!package) return std::unexpected(std::move(package.error()));
  out.package = std::move(*package);
  return {};
}

// scanItem, with memory running out as the file's failure.
void runItem(const std::string& dir, const FileItem& item, FileResult& out) {
  try {
    Result<void> done = scanItem(dir, item, out);
    if (done) {
      out.state = FileResult::State::Done;
      return;
    }
    out.failure = std::move(done.error());
  } catch (const std::bad_alloc&) {
    out.package.clear();
    out.usages.clear();
    out.failure = Error("out of memory");
  }
  out.state = FileResult::State::Failed;
}

struct WalkNode;

// One directory as scanDirectory scans it: listed, then each candidate file read and parsed.
struct DirScan {
  std::string dir;
  std::uint32_t pattern = 0;
  const WalkNode* walked = nullptr;  // the walk's directory whose `self` this is
  bool listed = false;
  std::optional<Error> listingFailure;
  std::vector<fs::DirEntry> entries;
  std::vector<FileItem> items;  // in name order
  std::vector<FileResult> results;
};

// One directory below a walk's root, listed and its entries examined: what it contributes, in the
// order of its names.
struct WalkNode {
  static constexpr size_t kSelf = static_cast<size_t>(-1);
  static constexpr size_t kFault = static_cast<size_t>(-2);

  std::string path;
  // Its place in its pattern's expansion: the parent, and the position in the parent's `order`.
  const WalkNode* parent = nullptr;
  std::uint32_t position = 0;
  std::uint32_t pattern = 0;
  bool walked = false;
  // The listing, and for each entry that lstat failed on, the failure. `examined` when every entry
  // was looked at, no machine fault stopping the walk, and the listing gave every entry's type.
  std::vector<fs::ListedName> listing;
  std::vector<std::uint64_t> sizes;  // of each entry of the listing that lstat examined
  std::vector<std::pair<size_t, Error>> statusFailures;
  bool examined = false;
  std::vector<std::unique_ptr<WalkNode>> children;  // the sub-directories to walk, in name order
  std::string self;                                 // the parent of its first .go file, if it has one
  // Indices into children, kSelf where the first .go file is, and last kFault where a machine
  // fault or memory running out stopped the listing.
  std::vector<size_t> order;
  std::optional<Error> fault;
  std::unique_ptr<DirScan> scan;  // of `self`, once started
};

// Lists one directory and examines each entry, as the lexical walk would when it gets there.
// Whatever cannot be examined or listed is passed over: it contributes nothing. A machine fault
// ends the directory's part where the walk would have met it.
void walkDir(WalkNode& d) {
  d.walked = true;
  try {
    auto names = fs::listNames(d.path);
    if (!names) {
      if (names.error().machineFault) {
        d.fault = std::move(names.error().error);
        d.order.push_back(WalkNode::kFault);
      }
      return;
    }
    d.listing = std::move(*names);
    d.sizes.assign(d.listing.size(), 0);
    bool typed = true;
    for (size_t i = 0; i < d.listing.size(); ++i) {
      const std::string& name = d.listing[i].name;
      const fs::ListedName::Type type = d.listing[i].type;
      typed = typed && type != fs::ListedName::Type::Unknown;
      // An entry the listing shows is not a directory, and whose name does not end in ".go", adds
      // nothing to the walk or to the scan, whatever its status: it is not examined.
      if ((type == fs::ListedName::Type::Other || type == fs::ListedName::Type::Symlink) && !name.ends_with(".go")) {
        continue;
      }
      std::string child = path::join(d.path, name);
      auto kind = fs::lstatKind(child);
      if (!kind) {
        if (!kind.error().machineFault) {
          d.statusFailures.emplace_back(i, std::move(kind.error().error));
          continue;
        }
        d.fault = std::move(kind.error().error);
        d.order.push_back(WalkNode::kFault);
        return;
      }
      d.sizes[i] = kind->size;
      if (kind->isDir) {
        if (isSkippedDirName(name)) continue;
        auto sub = std::make_unique<WalkNode>();
        sub->path = std::move(child);
        sub->parent = &d;
        sub->position = static_cast<std::uint32_t>(d.order.size());
        sub->pattern = d.pattern;
        d.order.push_back(d.children.size());
        d.children.push_back(std::move(sub));
      } else if (d.self.empty() && child.ends_with(".go")) {
        d.self = path::parent(child);
        d.order.push_back(WalkNode::kSelf);
      }
    }
    d.examined = typed;
  } catch (const std::bad_alloc&) {
    d.examined = false;
    d.children.clear();
    d.self.clear();
    d.order.assign(1, WalkNode::kFault);
    d.fault = Error("out of memory");
  }
}

// The directory's listing as it would be read again: the walk's listing of the same directory,
// when that saw every entry and its type (a directory judged by the entry itself, as the scan's
// own listing judges it), with the walk's status of each entry; otherwise a listing of its own.
void listScan(DirScan& scan) {
  if (scan.walked != nullptr && scan.walked->examined) {
    const WalkNode& d = *scan.walked;
    try {
      auto failure = d.statusFailures.begin();
      for (size_t i = 0; i < d.listing.size(); ++i) {
        const fs::ListedName& entry = d.listing[i];
        const bool failed = failure != d.statusFailures.end() && failure->first == i;
        const Error* status = failed ? &(failure++)->second : nullptr;
        if (entry.type == fs::ListedName::Type::Directory || !entry.name.ends_with(".go")) continue;
        scan.items.push_back(FileItem{&entry.name, entry.name.ends_with("_test.go"), true, status, d.sizes[i]});
      }
      scan.results.resize(scan.items.size());
      scan.listed = true;
      return;
    } catch (const std::bad_alloc&) {
      scan.items.clear();
      scan.results.clear();
    }
  }
  try {
    Result<std::vector<fs::DirEntry>> entries = fs::listDirectory(scan.dir);
    if (!entries) {
      scan.listingFailure = std::move(entries.error());
    } else {
      scan.entries = std::move(*entries);
      for (const fs::DirEntry& entry : scan.entries) {
        if (entry.isDir || !entry.name.ends_with(".go")) continue;
        scan.items.push_back(FileItem{&entry.name, entry.name.ends_with("_test.go")});
      }
      scan.results.resize(scan.items.size());
    }
  } catch (const std::bad_alloc&) {
    scan.entries.clear();
    scan.items.clear();
    scan.results.clear();
    scan.listingFailure = Error("out of memory");
  }
  scan.listed = true;
}

// The usages of `scan` in the order it yields them (a run of each file that has any, grouped by
// package clause, packages in the order first met), or its failure: the listing's, or the first
// file's in name order. Whatever was not done ahead is done here.
Result<std::vector<UsageSequence::Run>> collect(DirScan& scan) {
  if (!scan.listed) listScan(scan);
  if (scan.listingFailure) return std::unexpected(*scan.listingFailure);
  for (size_t i = 0; i < scan.items.size(); ++i) {
    FileResult& result = scan.results[i];
    if (result.state == FileResult::State::NotRun) runItem(scan.dir, scan.items[i], result);
    if (result.state == FileResult::State::Failed) return std::unexpected(*result.failure);
  }
  std::vector<std::string_view> packages;
  for (size_t i = 0; i < scan.items.size(); ++i) {
    if (scan.items[i].test) continue;
    const std::string_view package = scan.results[i].package;
    if (std::find(packages.begin(), packages.end(), package) == packages.end()) packages.push_back(package);
  }
  std::vector<UsageSequence::Run> runs;
  for (std::string_view package : packages) {
    for (size_t i = 0; i < scan.items.size(); ++i) {
      const FileResult& result = scan.results[i];
      if (!scan.items[i].test && result.package == package && !result.usages.empty()) runs.emplace_back(result.usages);
    }
  }
  return runs;
}

// The key of a walked directory: of its place in its pattern's expansion.
OrderKey walkKey(const WalkNode& d) {
  OrderKey key;
  for (const WalkNode* n = &d; n->parent != nullptr; n = n->parent) key.push_back(n->position);
  key.push_back(0);
  key.push_back(d.pattern);
  std::reverse(key.begin(), key.end());
  return key;
}

// The key of a directory's scan: among its pattern's scans, for a walked directory at the place
// of its first .go file in the walk.
OrderKey scanKey(const DirScan& scan) {
  if (scan.walked == nullptr) return OrderKey{scan.pattern, 1};
  const WalkNode& d = *scan.walked;
  OrderKey key = walkKey(d);
  key[1] = 1;
  const auto self = std::find(d.order.begin(), d.order.end(), WalkNode::kSelf);
  key.push_back(static_cast<std::uint32_t>(self - d.order.begin()));
  return key;
}

// One pattern as the scan takes it: directories known at once (the pattern itself, or the parent
// of a walk's root that is a .go file), or a walk from its root.
struct PatternPlan {
  std::optional<Error> rootFault;  // the walk's root could not be examined
  std::vector<std::unique_ptr<DirScan>> fixed;
  std::unique_ptr<WalkNode> root;
};

// A whole scan: every walk and every directory's scan as tasks on every CPU, none waiting for
// another but the one it comes from (a directory is listed once its parent has been, its files
// are read once it has been listed). The outcome is put together afterwards in the one-thread
// order, which decides everything reported. Work that comes after a failure already met in that
// order is left undone, since nothing it could find matters; the ordered pass does whatever it
// reaches that was left undone itself, so what is reported never depends on which work ran.
class ScanJob {
 public:
  // Every pattern expanded, and its directories scanned.
  explicit ScanJob(const std::vector<std::string>& patterns) : scanning_(true) {
    plans_.resize(patterns.size());
    for (size_t p = 0; p < patterns.size(); ++p) plan(static_cast<std::uint32_t>(p), patterns[p]);
  }
  // One directory scanned (`walk` false), or one tree walked and nothing scanned.
  ScanJob(const std::string& path, bool walk) : scanning_(!walk) {
    plans_.resize(1);
    if (walk) {
      planWalk(0, path);
    } else {
      plans_[0].fixed.push_back(newScan(path, 0));
    }
  }

  // Runs every task there is, on every CPU.
  void run() {
    queue_.run([this](const TaskQueue::Task& task, TaskQueue& queue) { handle(task, queue); });
  }

  // The directories of plan `p` in the walk's order, or the fault that ends its walk.
  Result<std::vector<DirScan*>> directories(size_t p) {
    PatternPlan& plan = plans_[p];
    if (plan.rootFault) return std::unexpected(*plan.rootFault);
    std::vector<DirScan*> dirs;
    for (auto& scan : plan.fixed) dirs.push_back(scan.get());
    if (!plan.root) return dirs;
    std::unordered_set<std::string_view> seen;
    struct Step {
      WalkNode* dir;
      size_t next;
    };
    std::vector<Step> stack{{plan.root.get(), 0}};
    while (!stack.empty()) {
      Step& top = stack.back();
      WalkNode& d = *top.dir;
      if (!d.walked) walkDir(d);
      if (top.next == d.order.size()) {
        stack.pop_back();
        continue;
      }
      const size_t event = d.order[top.next++];
      if (event == WalkNode::kFault) return std::unexpected(*d.fault);
      if (event == WalkNode::kSelf) {
        if (!seen.insert(d.self).second) continue;
        if (!d.scan) d.scan = newScan(d.self, d.pattern, false, &d);
        dirs.push_back(d.scan.get());
      } else {
        stack.push_back({d.children[event].get(), 0});
      }
    }
    return dirs;
  }

 private:
  enum Priority : size_t { kWalk = 0, kList = 1, kFile = 2 };

  void plan(std::uint32_t p, const std::string& pattern) {
    if (std::optional<std::string> root = walkRoot(pattern)) {
      planWalk(p, *root);
    } else {
      plans_[p].fixed.push_back(newScan(pattern, p));
    }
  }

  void planWalk(std::uint32_t p, const std::string& root) {
    PatternPlan& plan = plans_[p];
    auto kind = fs::lstatKind(root);
    if (!kind) {
      if (kind.error().machineFault) plan.rootFault = std::move(kind.error().error);
      return;
    }
    if (!kind->isDir) {
      if (root.ends_with(".go")) plan.fixed.push_back(newScan(path::parent(root), p));
      return;
    }
    if (isSkippedDirName(fs::lastElement(root))) return;
    plan.root = std::make_unique<WalkNode>();
    plan.root->path = root;
    plan.root->pattern = p;
    queue_.push({kWalk, plan.root.get(), 0});
  }

  // A scan of `dir`, queued to be listed unless the ordered pass is to do it itself.
  std::unique_ptr<DirScan> newScan(std::string dir, std::uint32_t pattern, bool queued = true,
                                   const WalkNode* walked = nullptr) {
    auto scan = std::make_unique<DirScan>();
    scan->dir = std::move(dir);
    scan->pattern = pattern;
    scan->walked = walked;
    if (queued && scanning_) queue_.push({kList, scan.get(), 0});
    return scan;
  }

  void handle(const TaskQueue::Task& task, TaskQueue& queue) {
    try {
      switch (task.priority) {
        case kWalk:
          walkTask(*static_cast<WalkNode*>(task.target), queue);
          break;
        case kList:
          listTask(*static_cast<DirScan*>(task.target), queue);
          break;
        default:
          chunkTask(*static_cast<DirScan*>(task.target), task.index);
          break;
      }
    } catch (const std::bad_alloc&) {
      // What a task could not queue is left to the ordered pass.
    }
  }

  void walkTask(WalkNode& d, TaskQueue& queue) {
    if (comesAfterFailure([&] { return walkKey(d); })) return;
    walkDir(d);
    if (d.fault) noteFailure(extend(walkKey(d), d.order.size() - 1));
    // Last pushed is first taken, and the first sub-directory last pushed: the walk goes depth
    // first, so the files come in about the one-thread order and a failure is met early.
    for (auto child = d.children.rbegin(); child != d.children.rend(); ++child) {
      queue.push({kWalk, child->get(), 0, walksPushed_.fetch_add(1, std::memory_order_relaxed) + 1});
    }
    if (!scanning_ || d.self.empty()) return;
    auto scan = newScan(d.self, d.pattern, false, &d);
    if (comesAfterFailure([&] { return scanKey(*scan); })) return;
    d.scan = std::move(scan);
    if (!d.examined) {
      queue.push({kList, d.scan.get(), 0});
      return;
    }
    // The walk's listing serves: the files can be read at once.
    listed(*d.scan, queue);
  }

  void listTask(DirScan& scan, TaskQueue& queue) {
    if (comesAfterFailure([&] { return scanKey(scan); })) return;
    listed(scan, queue);
  }

  void listed(DirScan& scan, TaskQueue& queue) {
    listScan(scan);
    if (scan.listingFailure) {
      noteFailure(extend(scanKey(scan), 0));
      return;
    }
    for (size_t i = 0; i < scan.items.size();) {
      const FileItem& item = scan.items[i];
      const size_t end = chunkEnd(scan, i);
      // A test file whose status the walk has read already leaves nothing to do.
      if (end == i + 1 && item.test && item.statusKnown) {
        fileTask(scan, i);
      } else {
        queue.push({kFile, &scan, i, fileWeight(item)});
      }
      i = end;
    }
  }

  // The files of a chunk, from `first` on, in name order.
  void chunkTask(DirScan& scan, size_t first) {
    const size_t end = chunkEnd(scan, first);
    for (size_t i = first; i < end; ++i) fileTask(scan, i);
  }

  // Where the chunk of files that starts at `first` ends: small files whose sizes the walk saw are
  // read one after another by one task, up to kChunkBytes of text, so that a directory of many
  // small files takes the queue's lock a few times rather than twice a file. A test file whose
  // status the walk has read adds no work. Any other file is a chunk of its own.
  static size_t chunkEnd(const DirScan& scan, size_t first) {
    constexpr std::uint64_t kChunkBytes = 64 << 10;
    constexpr size_t kChunkFiles = 16;
    const auto work = [&](size_t i) -> std::optional<std::uint64_t> {
      const FileItem& item = scan.items[i];
      if (!item.statusKnown) return std::nullopt;
      return item.test ? 0 : item.size;
    };
    std::optional<std::uint64_t> bytes = work(first);
    if (!bytes || *bytes >= kChunkBytes) return first + 1;
    size_t end = first + 1;
    while (end < scan.items.size() && end - first < kChunkFiles) {
      const std::optional<std::uint64_t> more = work(end);
      if (!more || *bytes + *more > kChunkBytes) break;
      *bytes += *more;
      ++end;
    }
    return end;
  }

  void fileTask(DirScan& scan, size_t i) {
    if (comesAfterFailure([&] { return extend(scanKey(scan), i + 1); })) return;
    runItem(scan.dir, scan.items[i], scan.results[i]);
    if (scan.results[i].state == FileResult::State::Failed) noteFailure(extend(scanKey(scan), i + 1));
  }

  // Keeps the earliest failure met so far in the one-thread order.
  void noteFailure(OrderKey key) {
    std::lock_guard lock(failureMutex_);
    if (!failureSeen_.load(std::memory_order_relaxed) || key < firstFailure_) firstFailure_ = std::move(key);
    failureSeen_.store(true, std::memory_order_release);
  }

  // Whether everything at or below the key `makeKey` gives comes after a failure already met.
  template <typename MakeKey>
  bool comesAfterFailure(MakeKey&& makeKey) {
    if (!failureSeen_.load(std::memory_order_acquire)) return false;
    const OrderKey key = makeKey();
    std::lock_guard lock(failureMutex_);
    return firstFailure_ < key;
  }

  // Files are read in the order found, but for the few large ones, which are read first: one of
  // them taken last would keep its thread busy long after the others ran out of work.
  static std::uint64_t fileWeight(const FileItem& item) {
    constexpr std::uint64_t kLarge = 256 << 10;
    return item.size >= kLarge ? item.size : 0;
  }

  const bool scanning_;
  std::atomic<std::uint64_t> walksPushed_{0};
  std::vector<PatternPlan> plans_;
  TaskQueue queue_;
  std::mutex failureMutex_;
  std::atomic<bool> failureSeen_{false};
  OrderKey firstFailure_;
};

}  // namespace

std::optional<std::string> walkRoot(const std::string& pattern) {
  if (!pattern.ends_with("...")) return std::nullopt;
  std::string_view base(pattern);
  base.remove_suffix(3);
  if (base.ends_with('/')) base.remove_suffix(1);
  return base.empty() ? std::string(".") : std::string(base);
}

// The usages of a scan are left where its tasks put them: the sequence keeps the whole scan, which
// goes with the sequence rather than before it is handed on.
Result<UsageSequence> scanOneDirectory(const std::string& dir) {
  auto job = std::make_shared<ScanJob>(dir, false);
  job->run();
  Result<std::vector<UsageSequence::Run>> runs = collect(*job->directories(0)->front());
  if (!runs) return std::unexpected(std::move(runs.error()));
  return UsageSequence(*runs, std::move(job));
}

// The walk in lexical depth-first order, with every directory listed as soon as its parent has
// been, on every CPU, then put back in the walk's order: a directory is listed where its first
// .go file comes, a sub-directory's whole subtree before the next entry of its parent, and the
// first machine fault in that order fails the walk.
Result<std::vector<std::string>> walkForGoDirs(const std::string& root) {
  ScanJob job(root, true);
  job.run();
  Result<std::vector<DirScan*>> dirs = job.directories(0);
  if (!dirs) return std::unexpected(std::move(dirs.error()));
  std::vector<std::string> paths;
  for (DirScan* scan : *dirs) paths.push_back(scan->dir);
  return paths;
}

Result<UsageSequence> scanPatterns(const std::vector<std::string>& patterns) {
  // Pattern by pattern, its expansion, then each of its directories scanned in turn: the first
  // failure in that order is the scan's. A directory that two patterns list is scanned twice,
  // and yields its usages twice.
  auto job = std::make_shared<ScanJob>(patterns);
  job->run();
  std::vector<UsageSequence::Run> runs;
  for (size_t p = 0; p < patterns.size(); ++p) {
    Result<std::vector<DirScan*>> dirs = job->directories(p);
    if (!dirs) return std::unexpected(std::move(dirs.error()));
    for (DirScan* scan : *dirs) {
      Result<std::vector<UsageSequence::Run>> found = collect(*scan);
      if (!found) return std::unexpected(Error::wrap("scanning %s: %w", scan->dir, std::move(found.error())));
      runs.insert(runs.end(), found->begin(), found->end());
    }
  }
  return UsageSequence(runs, std::move(job));
}

}  // namespace tolvik
