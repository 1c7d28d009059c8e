// Follows the design of Go's go/ast (Go 1.19, BSD-style licence; see THIRD_PARTY_NOTICES).

#include "golang/ast.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "base/thread_exit.h"

namespace tolvik::golang {

namespace {

// A thread keeps the region of its last tree, so that the files it parses one after another build
// their trees in the same pages, already mapped and most likely cached, rather than fault fresh
// memory for each. A region is sized for the tree that needs it (in whole MiB) and grown only when a
// tree needs more: the address space reserved follows the files a thread parses, not the number of
// threads or CPUs. A region that cannot be mapped is done without: the
// arena's blocks then come from the heap.
constexpr size_t kRegionStep = size_t{1} << 20;

struct Region {
  std::byte* at = nullptr;
  size_t bytes = 0;
};

Region mapRegion(size_t atLeast) {
  const size_t bytes = (atLeast + kRegionStep - 1) / kRegionStep * kRegionStep;
  void* at = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (at == MAP_FAILED) return {};
  return {static_cast<std::byte*>(at), bytes};
}

void unmapRegion(Region r) {
  if (r.at != nullptr) ::munmap(r.at, r.bytes);
}

// The thread's region while no arena has it, unmapped when the thread ends. An arena hands its
// region back to the thread it is released on, which may not be the one it was taken on; the
// thread then keeps the larger of the two.
// Trivially destructible, so that no thread_local destructor is registered (see ThreadExitRelease):
// a region that cannot be armed for release at thread exit is unmapped rather than kept.
struct RegionSlot {
  Region region;
  bool armed = false;
};
thread_local RegionSlot slot;

bool armSlot() {
  static const ThreadExitRelease release([](void* p) { unmapRegion(static_cast<RegionSlot*>(p)->region); });
  if (!slot.armed) slot.armed = release.arm(&slot);
  return slot.armed;
}

Region takeRegion(size_t atLeast) {
  Region r = std::exchange(slot.region, Region{});
  if (r.bytes >= atLeast) return r;
  if (r.at != nullptr) {
    // Grown where it can be, moved where it cannot: the pages the thread's trees have used so far
    // stay mapped, and need no fault again.
    const size_t bytes = (atLeast + kRegionStep - 1) / kRegionStep * kRegionStep;
    void* at = ::mremap(r.at, r.bytes, bytes, MREMAP_MAYMOVE);
    if (at != MAP_FAILED) return {static_cast<std::byte*>(at), bytes};
    unmapRegion(r);
  }
  return mapRegion(atLeast);
}

void giveBackRegion(Region region) {
  if (slot.region.bytes < region.bytes && armSlot()) std::swap(slot.region, region);
  unmapRegion(region);
}

}  // namespace

Arena::Arena(Arena&& other) noexcept
    : region_(std::exchange(other.region_, nullptr)), regionBytes_(std::exchange(other.regionBytes_, 0)), blocks_(std::move(other.blocks_)),
      blockStart_(std::exchange(other.blockStart_, nullptr)), next_(std::exchange(other.next_, nullptr)),
      limit_(std::exchange(other.limit_, nullptr)), used_(std::exchange(other.used_, 0)) {
  other.blocks_.clear();
}

Arena& Arena::operator=(Arena&& other) noexcept {
  if (this != &other) {
    release();
    region_ = std::exchange(other.region_, nullptr);
    regionBytes_ = std::exchange(other.regionBytes_, 0);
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
  if (region_ != nullptr) giveBackRegion(Region{std::exchange(region_, nullptr), std::exchange(regionBytes_, 0)});
  blocks_.clear();
  blockStart_ = next_ = limit_ = nullptr;
  used_ = 0;
}

void Arena::addBlock(size_t bytes) {
  used_ += static_cast<size_t>(next_ - blockStart_);
  if (blockStart_ == nullptr) {
    if (const Region r = takeRegion(bytes); r.at != nullptr) {
      region_ = blockStart_ = next_ = r.at;
      regionBytes_ = r.bytes;
      limit_ = region_ + regionBytes_;
      return;
    }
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
