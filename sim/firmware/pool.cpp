#include "sim/firmware/pool.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "sim/core/machine.h"

// GCC says AddressSanitizer is on with __SANITIZE_ADDRESS__, clang (before version 16) only
// through __has_feature: without both, a clang build would never poison the guards.
#if defined(__SANITIZE_ADDRESS__)
#define KIV_POOL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIV_POOL_SANITIZED 1
#endif
#endif

#if defined(KIV_POOL_SANITIZED)
#include <sanitizer/asan_interface.h>
#define KIV_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define KIV_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define KIV_POISON(p, n) ((void)(p), (void)(n))
#define KIV_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace sim {

namespace {
// Unused bytes around every block: with AddressSanitizer an overrun into them, or any use of a
// freed block, is reported at the faulting access.
constexpr uint64_t kGuard = 32;
constexpr uint64_t kPage = 4096;

uint64_t AlignUp(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }
}  // namespace

// Poisoning the whole arena up front would cost every test that builds a machine a large shadow
// write; the guards and freed blocks are poisoned as they appear instead.
PoolArena::PoolArena(Machine &machine, uint64_t size) : machine_(machine), size_(size) {
  void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT | MAP_NORESERVE,
                 -1, 0);
  if (p == MAP_FAILED) {
    std::fprintf(stderr, "sim: cannot map the %llu-byte pool arena below 4 GB\n", static_cast<unsigned long long>(size));
    std::abort();
  }
  base_ = reinterpret_cast<uint64_t>(p);
  high_ = base_;
  free_.push_back({base_, size_});
  machine_.AddRam(base_, size_);
}

PoolArena::~PoolArena() {
  machine_.RemoveRam(base_);
  // The shadow must be clean before the range can be mapped again by a later arena. Blocks are
  // carved from the bottom, so only the part below the high-water mark was ever poisoned.
  KIV_UNPOISON(reinterpret_cast<void *>(base_), high_ - base_);
  munmap(reinterpret_cast<void *>(base_), size_);
}

bool PoolArena::Contains(const void *p) const {
  uint64_t a = reinterpret_cast<uint64_t>(p);
  return a >= base_ && a - base_ < size_;
}

// Handed-out addresses are 8 bytes past a 16-byte boundary or page aligned: the bits above those
// tell blocks apart.
size_t PoolArena::LiveTable::Home(uint64_t user) const {
  return static_cast<size_t>(((user >> 3) * 0x9E3779B97F4A7C15ull) >> 32) & (slots_.size() - 1);
}

PoolArena::Block *PoolArena::LiveTable::Find(uint64_t user) {
  if (slots_.empty()) return nullptr;
  for (size_t i = Home(user);; i = (i + 1) & (slots_.size() - 1)) {
    if (slots_[i].user == user) return &slots_[i];
    if (slots_[i].user == 0) return nullptr;
  }
}

void PoolArena::LiveTable::Insert(const Block &block) {
  // At most half full, so a search soon meets an empty slot.
  if (2 * (count_ + 1) > slots_.size()) Grow();
  size_t i = Home(block.user);
  while (slots_[i].user != 0) i = (i + 1) & (slots_.size() - 1);
  slots_[i] = block;
  ++count_;
}

// The blocks after the freed slot that could not sit at their home move back, so every search
// still meets its block before an empty slot (no markers of freed slots pile up).
void PoolArena::LiveTable::Erase(Block *slot) {
  const size_t mask = slots_.size() - 1;
  size_t hole = static_cast<size_t>(slot - slots_.data());
  for (size_t i = (hole + 1) & mask; slots_[i].user != 0; i = (i + 1) & mask) {
    const size_t home = Home(slots_[i].user);
    // The block at i may fill the hole when its home is not inside (hole, i], cyclically.
    if (((i - home) & mask) >= ((i - hole) & mask)) {
      slots_[hole] = slots_[i];
      hole = i;
    }
  }
  slots_[hole] = Block{};
  --count_;
}

void PoolArena::LiveTable::Grow() {
  std::vector<Block> old(slots_.empty() ? 64 : 2 * slots_.size());
  old.swap(slots_);
  count_ = 0;
  for (const Block &b : old)
    if (b.user != 0) Insert(b);
}

void *PoolArena::Allocate(uint64_t size, uint64_t alignment, uint64_t offset, bool pages) {
  if (size == 0) size = 1;
  // A size the whole arena cannot hold would wrap the block's end around.
  if (size > size_) return nullptr;
  for (size_t i = 0; i < free_.size(); ++i) {
    uint64_t start = free_[i].start, end = free_[i].start + free_[i].length;
    uint64_t user = AlignUp(start + kGuard, alignment) + offset;
    uint64_t chunk_end = AlignUp(user + size + kGuard, 16);
    if (chunk_end > end) continue;
    if (chunk_end < end)
      free_[i] = {chunk_end, end - chunk_end};
    else
      free_.erase(free_.begin() + static_cast<std::ptrdiff_t>(i));
    live_.Insert(Block{user, start, chunk_end - start, size, pages});
    if (chunk_end > high_) high_ = chunk_end;
    live_bytes_ += size;
    if (live_bytes_ > peak_bytes_) peak_bytes_ = live_bytes_;
    ++allocations_;
    KIV_POISON(reinterpret_cast<void *>(start), chunk_end - start);
    KIV_UNPOISON(reinterpret_cast<void *>(user), size);
    // Filled here rather than when the block before it was freed: what a device or a stray write
    // put into freed memory since is covered too.
    std::memset(reinterpret_cast<void *>(user), 0xAF, size);
    return reinterpret_cast<void *>(user);
  }
  return nullptr;
}

void *PoolArena::AllocatePool(uint64_t size) { return Allocate(size, 16, 8, false); }

void *PoolArena::AllocatePages(uint64_t pages) {
  if (pages == 0 || pages > size_ / kPage) return nullptr;
  return Allocate(pages * kPage, kPage, 0, true);
}

bool PoolArena::Release(void *block, bool pages, uint64_t size) {
  Block *live = live_.Find(reinterpret_cast<uint64_t>(block));
  if (live == nullptr || live->pages != pages) return false;
  if (pages && live->size != size) return false;
  const Block b = *live;
  live_.Erase(live);
  live_bytes_ -= b.size;
  KIV_POISON(reinterpret_cast<void *>(b.chunk), b.chunk_size);
  // The chunk joins the free ranges that touch it, or goes in between them.
  const uint64_t start = b.chunk, end = b.chunk + b.chunk_size;
  auto next = std::lower_bound(free_.begin(), free_.end(), start,
                               [](const Extent &e, uint64_t at) { return e.start < at; });
  const bool joins_previous = next != free_.begin() && std::prev(next)->start + std::prev(next)->length == start;
  const bool joins_next = next != free_.end() && next->start == end;
  if (joins_previous && joins_next) {
    std::prev(next)->length += b.chunk_size + next->length;
    free_.erase(next);
  } else if (joins_previous) {
    std::prev(next)->length += b.chunk_size;
  } else if (joins_next) {
    *next = {start, next->length + b.chunk_size};
  } else {
    free_.insert(next, {start, b.chunk_size});
  }
  return true;
}

bool PoolArena::FreePool(void *block) { return Release(block, false, 0); }

bool PoolArena::FreePages(void *block, uint64_t pages) { return Release(block, true, pages * kPage); }

}  // namespace sim
