#include "sim/firmware/pool.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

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
  free_[base_] = size_;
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

void *PoolArena::Allocate(uint64_t size, uint64_t alignment, uint64_t offset, bool pages) {
  if (size == 0) size = 1;
  for (auto it = free_.begin(); it != free_.end(); ++it) {
    uint64_t start = it->first, end = it->first + it->second;
    uint64_t user = AlignUp(start + kGuard, alignment) + offset;
    uint64_t chunk_end = AlignUp(user + size + kGuard, 16);
    if (chunk_end > end) continue;
    free_.erase(it);
    if (chunk_end < end) free_[chunk_end] = end - chunk_end;
    live_[user] = Block{start, chunk_end - start, size, pages};
    if (chunk_end > high_) high_ = chunk_end;
    live_bytes_ += size;
    if (live_bytes_ > peak_bytes_) peak_bytes_ = live_bytes_;
    ++allocations_;
    KIV_POISON(reinterpret_cast<void *>(start), chunk_end - start);
    KIV_UNPOISON(reinterpret_cast<void *>(user), size);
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
  auto it = live_.find(reinterpret_cast<uint64_t>(block));
  if (it == live_.end() || it->second.pages != pages) return false;
  if (pages && it->second.size != size) return false;
  Block b = it->second;
  live_.erase(it);
  live_bytes_ -= b.size;
  KIV_POISON(reinterpret_cast<void *>(b.chunk), b.chunk_size);
  uint64_t start = b.chunk, length = b.chunk_size;
  auto next = free_.lower_bound(start);
  if (next != free_.end() && next->first == start + length) {
    length += next->second;
    next = free_.erase(next);
  }
  if (next != free_.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second == start) {
      prev->second += length;
      return true;
    }
  }
  free_[start] = length;
  return true;
}

bool PoolArena::FreePool(void *block) { return Release(block, false, 0); }

bool PoolArena::FreePages(void *block, uint64_t pages) { return Release(block, true, pages * kPage); }

}  // namespace sim
