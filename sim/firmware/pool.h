// The firmware's memory: one host arena below 4 GB, so a block's host address is its physical
// address and device models can read and write descriptors and buffers in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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
  // A block is carved from the lowest free range it fits in. Every new block is filled with 0xAF
  // however its memory was used before (firmware memory is never handed out zeroed). Null when
  // the arena has no room for the size.
  void *AllocatePool(uint64_t size);
  void *AllocatePages(uint64_t pages);
  // False when the address is not a live block of the given kind (a double or stray free).
  bool FreePool(void *block);
  bool FreePages(void *block, uint64_t pages);

  uint64_t base() const { return base_; }
  uint64_t size() const { return size_; }
  bool Contains(const void *p) const;

  // Leak accounting.
  uint64_t LiveBlocks() const { return live_.Count(); }
  uint64_t LiveBytes() const { return live_bytes_; }
  uint64_t PeakBytes() const { return peak_bytes_; }
  uint64_t Allocations() const { return allocations_; }

 private:
  struct Block {
    uint64_t user = 0;  // the address handed out; 0 marks an empty slot of the table
    uint64_t chunk, chunk_size, size;
    bool pages;
  };
  // A free range of the arena.
  struct Extent {
    uint64_t start, length;
  };
  // The live blocks by the address handed out: open addressing in one array, so a block costs
  // the table no allocation of its own (the array grows by doubling, rarely).
  class LiveTable {
   public:
    uint64_t Count() const { return count_; }
    Block *Find(uint64_t user);
    void Insert(const Block &block);
    void Erase(Block *slot);

   private:
    size_t Home(uint64_t user) const;
    void Grow();
    std::vector<Block> slots_;
    uint64_t count_ = 0;
  };
  void *Allocate(uint64_t size, uint64_t alignment, uint64_t offset, bool pages);
  bool Release(void *block, bool pages, uint64_t size);

  Machine &machine_;
  uint64_t base_ = 0, size_ = 0, high_ = 0;
  std::vector<Extent> free_;  // by address, coalesced: no two touch
  LiveTable live_;
  uint64_t live_bytes_ = 0, peak_bytes_ = 0, allocations_ = 0;
};

}  // namespace sim
