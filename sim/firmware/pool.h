// The firmware's memory: one host arena below 4 GB, so a block's host address is its physical
// address and device models can read and write descriptors and buffers in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

namespace sim {

class Machine;

class PoolArena {
 public:
  static constexpr uint64_t kDefaultSize = 256ull << 20;

  // Maps the arena and registers it as RAM of the machine.
  explicit PoolArena(Machine &machine, uint64_t size = kDefaultSize);
  ~PoolArena();
  PoolArena(const PoolArena &) = delete;
  PoolArena &operator=(const PoolArena &) = delete;

  // Pool blocks sit 8 bytes past a 16-byte boundary, as a real firmware's do, so code that
  // assumes more alignment than the pool promises fails here too. Page blocks are 4 KB aligned.
  // New blocks are filled with 0xAF (firmware memory is never handed out zeroed). Null when the
  // arena is exhausted.
  void *AllocatePool(uint64_t size);
  void *AllocatePages(uint64_t pages);
  // False when the address is not a live block of the given kind (a double or stray free).
  bool FreePool(void *block);
  bool FreePages(void *block, uint64_t pages);

  uint64_t base() const { return base_; }
  uint64_t size() const { return size_; }
  bool Contains(const void *p) const;

  // Leak accounting.
  uint64_t LiveBlocks() const { return live_.size(); }
  uint64_t LiveBytes() const { return live_bytes_; }
  uint64_t PeakBytes() const { return peak_bytes_; }
  uint64_t Allocations() const { return allocations_; }

 private:
  struct Block {
    uint64_t chunk, chunk_size, size;
    bool pages;
  };
  void *Allocate(uint64_t size, uint64_t alignment, uint64_t offset, bool pages);
  bool Release(void *block, bool pages, uint64_t size);

  Machine &machine_;
  uint64_t base_ = 0, size_ = 0, high_ = 0;
  std::map<uint64_t, uint64_t> free_;  // start -> length, coalesced
  std::map<uint64_t, Block> live_;     // handed-out address -> block
  uint64_t live_bytes_ = 0, peak_bytes_ = 0, allocations_ = 0;
};

}  // namespace sim
