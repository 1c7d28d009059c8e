// Follows the design of Go's go/ast (Go 1.19, BSD-style licence; see THIRD_PARTY_NOTICES).

#include "golang/ast.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>
#include <utility>

namespace tolvik::golang {

namespace {

// The region: 64 MiB of address space, which holds the tree of any file up to some 15 MB of
// source. Only the pages a tree touches take memory, and they stay with the thread for its next
// trees. Its first 2 MiB, which hold the tree of a file up to some 450 KB, are ordinary pages;
// after them each 2 MiB, aligned to an x86-64 or arm64 huge page, can be one. A thread then
// faults the tree of a large file in a few steps instead of a page at a time, and only a tree
// that passes a huge page's start can leave part of one unused: every worker has a region, and a
// huge page for every tree would add about a megabyte each to the peak (doc/performance.md).
constexpr size_t kRegionBytes = size_t{64} << 20;
constexpr size_t kSmallPagesBytes = size_t{2} << 20;
constexpr size_t kHugePageBytes = size_t{2} << 20;

// Regions are mapped sixteen at a time, in one mapping, and never unmapped: changing the address
// space stalls every thread's page faults, and the workers would otherwise each map their own
// region just as they all start on their first trees, and unmap it, pages and all, as they stop
// at exit. A region no thread keeps waits in the supply for the next thread that needs one.
constexpr size_t kRegionsPerMapping = 16;

struct RegionSupply {
  std::mutex lock;
  std::byte* next = nullptr;  // the rest of the last mapping
  size_t left = 0;
  std::array<std::byte*, 256> spare{};  // handed back; past that many they are unmapped
  size_t spares = 0;
};
constinit RegionSupply supply;
static_assert(std::is_trivially_destructible_v<RegionSupply>);

std::byte* mapRegions() {
  constexpr size_t kMapped = kRegionsPerMapping * kRegionBytes + kHugePageBytes;
  void* at = ::mmap(nullptr, kMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (at == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(at);
  auto* first = reinterpret_cast<std::byte*>((start + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes);
#ifdef MADV_HUGEPAGE
  // Advice only: without huge pages the regions work the same, a page at a time.
  ::madvise(first, kRegionsPerMapping * kRegionBytes, MADV_HUGEPAGE);
  for (size_t i = 0; i < kRegionsPerMapping; ++i) {
    ::madvise(first + i * kRegionBytes, kSmallPagesBytes, MADV_NOHUGEPAGE);
  }
#endif
  return first;
}

std::byte* supplyRegion() {
  const std::lock_guard<std::mutex> hold(supply.lock);
  if (supply.spares != 0) return supply.spare[--supply.spares];
  if (supply.left == 0) {
    supply.next = mapRegions();
    if (supply.next == nullptr) return nullptr;
    supply.left = kRegionsPerMapping;
  }
  --supply.left;
  return std::exchange(supply.next, supply.next + kRegionBytes);
}

void returnRegion(std::byte* region) {
  {
    const std::lock_guard<std::mutex> hold(supply.lock);
    if (supply.spares < supply.spare.size()) {
      supply.spare[supply.spares++] = region;
      return;
    }
  }
  ::munmap(region, kRegionBytes);
}

// The thread's region while no arena has it. An arena hands its region back to the thread it is
// released on, which may not be the one it was taken on; a thread that already has one, or that
// ends, returns it to the supply.
struct RegionSlot {
  std::byte* region = nullptr;
  ~RegionSlot() {
    if (region != nullptr) returnRegion(region);
  }
};
thread_local RegionSlot slot;

std::byte* takeRegion() {
  if (slot.region != nullptr) return std::exchange(slot.region, nullptr);
  return supplyRegion();
}

void giveBackRegion(std::byte* region) {
  if (slot.region == nullptr) {
    slot.region = region;
  } else {
    returnRegion(region);
  }
}

}  // namespace

Arena::Arena(Arena&& other) noexcept
    : region_(std::exchange(other.region_, nullptr)), blocks_(std::move(other.blocks_)),
      blockStart_(std::exchange(other.blockStart_, nullptr)), next_(std::exchange(other.next_, nullptr)),
      limit_(std::exchange(other.limit_, nullptr)), used_(std::exchange(other.used_, 0)) {
  other.blocks_.clear();
}

Arena& Arena::operator=(Arena&& other) noexcept {
  if (this != &other) {
    release();
    region_ = std::exchange(other.region_, nullptr);
    blocks_ = std::move(other.blocks_);
    other.blocks_.clear();
    blockStart_ = std::exchange(other.blockStart_, nullptr);
    next_ = std::exchange(other.next_, nullptr);
    limit_ = std::exchange(other.limit_, nullptr);
    used_ = std::exchange(other.used_, 0);
  }
  return *this;
}

void Arena::release() {
  if (region_ != nullptr) giveBackRegion(std::exchange(region_, nullptr));
  blocks_.clear();
  blockStart_ = next_ = limit_ = nullptr;
  used_ = 0;
}

void Arena::addBlock(size_t bytes) {
  used_ += static_cast<size_t>(next_ - blockStart_);
  if (blockStart_ == nullptr && bytes <= kRegionBytes && (region_ = takeRegion()) != nullptr) {
    blockStart_ = next_ = region_;
    limit_ = region_ + kRegionBytes;
    return;
  }
  blocks_.push_back({std::make_unique_for_overwrite<std::byte[]>(bytes), bytes});
  blockStart_ = next_ = blocks_.back().bytes.get();
  limit_ = blockStart_ + bytes;
}

void Arena::rewind(const Mark& m) {
  if (m.blockStart == nullptr) {
    release();
    return;
  }
  blocks_.resize(m.blocks);
  blockStart_ = m.blockStart;
  next_ = m.next;
  limit_ = m.limit;
  used_ = m.used;
}

void Arena::reserve(size_t bytes) {
  if (blockStart_ == nullptr) addBlock(std::max<size_t>(bytes, 4096));
}

void* Arena::allocateSlow(size_t size, size_t align) {
  // Heap blocks grow with the file so that a large file needs few of them; a small file's first
  // block stays small.
  auto padFor = [&](const std::byte* at) { return (align - reinterpret_cast<uintptr_t>(at) % align) % align; };
  size_t pad = padFor(next_);
  if (size + pad > static_cast<size_t>(limit_ - next_)) {
    addBlock(std::max<size_t>(size + align, blockStart_ == nullptr ? 4096 : std::min<size_t>(bytesUsed(), 1u << 24)));
    pad = padFor(next_);
  }
  void* p = next_ + pad;
  next_ += std::min(static_cast<size_t>(limit_ - next_), pad + (size + 7) / 8 * 8);
  return p;
}

namespace {

struct Appender {
  std::vector<const Node*>& out;

  void operator()(const Node* n) const {
    if (n != nullptr) out.push_back(n);
  }
  template <typename T>
  void operator()(const List<T>& l) const {
    for (const T* n : l) out.push_back(n);
  }
};

}  // namespace

void appendChildren(const Node* n, std::vector<const Node*>& out) {
  Appender add{out};
  switch (n->kind) {
    case NodeKind::Ident:
    case NodeKind::BasicLit:
    case NodeKind::EmptyStmt:
      return;
    case NodeKind::Ellipsis: return add(static_cast<const Ellipsis*>(n)->elt);
    case NodeKind::FuncLit: {
      auto* x = static_cast<const FuncLit*>(n);
      add(x->type);
      return add(x->body);
    }
    case NodeKind::CompositeLit: {
      auto* x = static_cast<const CompositeLit*>(n);
      add(x->type);
      return add(x->elts);
    }
    case NodeKind::ParenExpr: return add(static_cast<const ParenExpr*>(n)->x);
    case NodeKind::SelectorExpr: {
      auto* x = static_cast<const SelectorExpr*>(n);
      add(x->x);
      return add(x->sel);
    }
    case NodeKind::IndexExpr: {
      auto* x = static_cast<const IndexExpr*>(n);
      add(x->x);
      return add(x->index);
    }
    case NodeKind::IndexListExpr: {
      auto* x = static_cast<const IndexListExpr*>(n);
      add(x->x);
      return add(x->indices);
    }
    case NodeKind::SliceExpr: {
      auto* x = static_cast<const SliceExpr*>(n);
      add(x->x);
      add(x->low);
      add(x->high);
      return add(x->max);
    }
    case NodeKind::TypeAssertExpr: {
      auto* x = static_cast<const TypeAssertExpr*>(n);
      add(x->x);
      return add(x->type);
    }
    case NodeKind::CallExpr: {
      auto* x = static_cast<const CallExpr*>(n);
      add(x->fun);
      return add(x->args);
    }
    case NodeKind::StarExpr: return add(static_cast<const StarExpr*>(n)->x);
    case NodeKind::UnaryExpr: return add(static_cast<const UnaryExpr*>(n)->x);
    case NodeKind::BinaryExpr: {
      auto* x = static_cast<const BinaryExpr*>(n);
      add(x->x);
      return add(x->y);
    }
    case NodeKind::KeyValueExpr: {
      auto* x = static_cast<const KeyValueExpr*>(n);
      add(x->key);
      return add(x->value);
    }
    case NodeKind::ArrayType: {
      auto* x = static_cast<const ArrayType*>(n);
      add(x->len);
      return add(x->elt);
    }
    case NodeKind::StructType: return add(static_cast<const StructType*>(n)->fields);
    case NodeKind::FuncType: {
      auto* x = static_cast<const FuncType*>(n);
      add(x->typeParams);
      add(x->params);
      return add(x->results);
    }
    case NodeKind::InterfaceType: return add(static_cast<const InterfaceType*>(n)->methods);
    case NodeKind::MapType: {
      auto* x = static_cast<const MapType*>(n);
      add(x->key);
      return add(x->value);
    }
    case NodeKind::ChanType: return add(static_cast<const ChanType*>(n)->value);
    case NodeKind::Field: {
      auto* x = static_cast<const Field*>(n);
      add(x->names);
      add(x->type);
      return add(x->tag);
    }
    case NodeKind::FieldList: return add(static_cast<const FieldList*>(n)->list);
    case NodeKind::DeclStmt: return add(static_cast<const DeclStmt*>(n)->decl);
    case NodeKind::LabeledStmt: {
      auto* x = static_cast<const LabeledStmt*>(n);
      add(x->label);
      return add(x->stmt);
    }
    case NodeKind::ExprStmt: return add(static_cast<const ExprStmt*>(n)->x);
    case NodeKind::SendStmt: {
      auto* x = static_cast<const SendStmt*>(n);
      add(x->chan);
      return add(x->value);
    }
    case NodeKind::IncDecStmt: return add(static_cast<const IncDecStmt*>(n)->x);
    case NodeKind::AssignStmt: {
      auto* x = static_cast<const AssignStmt*>(n);
      add(x->lhs);
      return add(x->rhs);
    }
    case NodeKind::GoStmt: return add(static_cast<const GoStmt*>(n)->call);
    case NodeKind::DeferStmt: return add(static_cast<const DeferStmt*>(n)->call);
    case NodeKind::ReturnStmt: return add(static_cast<const ReturnStmt*>(n)->results);
    case NodeKind::BranchStmt: return add(static_cast<const BranchStmt*>(n)->label);
    case NodeKind::BlockStmt: return add(static_cast<const BlockStmt*>(n)->list);
    case NodeKind::IfStmt: {
      auto* x = static_cast<const IfStmt*>(n);
      add(x->init);
      add(x->cond);
      add(x->body);
      return add(x->elseBranch);
    }
    case NodeKind::CaseClause: {
      auto* x = static_cast<const CaseClause*>(n);
      add(x->list);
      return add(x->body);
    }
    case NodeKind::SwitchStmt: {
      auto* x = static_cast<const SwitchStmt*>(n);
      add(x->init);
      add(x->tag);
      return add(x->body);
    }
    case NodeKind::TypeSwitchStmt: {
      auto* x = static_cast<const TypeSwitchStmt*>(n);
      add(x->init);
      add(x->assign);
      return add(x->body);
    }
    case NodeKind::CommClause: {
      auto* x = static_cast<const CommClause*>(n);
      add(x->comm);
      return add(x->body);
    }
    case NodeKind::SelectStmt: return add(static_cast<const SelectStmt*>(n)->body);
    case NodeKind::ForStmt: {
      auto* x = static_cast<const ForStmt*>(n);
      add(x->init);
      add(x->cond);
      add(x->post);
      return add(x->body);
    }
    case NodeKind::RangeStmt: {
      auto* x = static_cast<const RangeStmt*>(n);
      add(x->key);
      add(x->value);
      add(x->x);
      return add(x->body);
    }
    case NodeKind::ImportSpec: {
      auto* x = static_cast<const ImportSpec*>(n);
      add(x->name);
      return add(x->path);
    }
    case NodeKind::ValueSpec: {
      auto* x = static_cast<const ValueSpec*>(n);
      add(x->names);
      add(x->type);
      return add(x->values);
    }
    case NodeKind::TypeSpec: {
      auto* x = static_cast<const TypeSpec*>(n);
      add(x->name);
      add(x->typeParams);
      return add(x->type);
    }
    case NodeKind::GenDecl: return add(static_cast<const GenDecl*>(n)->specs);
    case NodeKind::FuncDecl: {
      auto* x = static_cast<const FuncDecl*>(n);
      add(x->recv);
      add(x->name);
      add(x->type);
      return add(x->body);
    }
    case NodeKind::File: {
      auto* x = static_cast<const File*>(n);
      add(x->packageName);
      return add(x->decls);
    }
  }
}

void callsInTreeOrder(const CallExpr* last, std::vector<const CallExpr*>& out,
                      std::vector<std::pair<std::uint64_t, const CallExpr*>>& scratch) {
  // The tree's calls, their spans nested or apart and every node's children in source order, come
  // depth first in the order of their first characters; two that begin at one character are one
  // inside the other's callee, which the parser makes first, and depth first the outer one comes
  // first. So: by position, and at one position the one made later first.
  scratch.clear();
  std::uint64_t madeLater = 0;  // 0 for the last made
  for (const CallExpr* call = last; call != nullptr; call = call->madeBefore) {
    scratch.emplace_back((std::uint64_t{call->offset} << 32) | madeLater++, call);
  }
  std::sort(scratch.begin(), scratch.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  out.clear();
  out.reserve(scratch.size());
  for (const auto& entry : scratch) out.push_back(entry.second);
}

std::vector<const CallExpr*> ParsedFile::callsInOrder() const {
  std::vector<const CallExpr*> calls;
  if (!callsAreTheTrees_) {
    forEachNode(this->file(), [&](const Node* n) {
      if (const auto* call = as<CallExpr>(n)) calls.push_back(call);
    });
    return calls;
  }
  std::vector<std::pair<std::uint64_t, const CallExpr*>> scratch;
  callsInTreeOrder(lastCall_, calls, scratch);
  return calls;
}

}  // namespace tolvik::golang
