// Descriptor rings in host memory for the DMA engine tests of the simulated controllers: one
// queue's transmit and receive rings of kDescriptors 16-byte descriptors with 2 KB buffers, frames
// put into the transmit ring gathered from one or more buffers, and the test frames they carry.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "sim/firmware/pool.h"

namespace nic_test {

inline constexpr uint32_t kDescriptors = 16, kBufferBytes = 2048;
inline constexpr uint32_t kEndOfPacket = 0x01000000, kReportStatus = 0x08000000;

struct Descriptor {
  uint32_t d[4];
};
static_assert(sizeof(Descriptor) == 16);

inline uint64_t Address(const void *p) { return reinterpret_cast<uintptr_t>(p); }

// `length` bytes to `destination`, the rest a pattern that differs with `seed`.
inline std::vector<uint8_t> Frame(const std::vector<uint8_t> &destination, size_t length, uint8_t seed) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(seed + 7 * i);
  std::memcpy(bytes.data(), destination.data(), destination.size());
  return bytes;
}

struct DmaRings {
  Descriptor *tx = nullptr, *rx = nullptr;
  uint8_t *buffers = nullptr;
  uint8_t *TxBuffer(uint32_t i) { return buffers + kBufferBytes * i; }
  uint8_t *RxBuffer(uint32_t i) { return buffers + kBufferBytes * (kDescriptors + i); }

  // Takes the rings from `pool`, cleared, every receive descriptor pointing at its buffer.
  void Allocate(sim::PoolArena &pool) {
    tx = static_cast<Descriptor *>(pool.AllocatePages(1));
    rx = static_cast<Descriptor *>(pool.AllocatePages(1));
    buffers = static_cast<uint8_t *>(pool.AllocatePages(kBufferBytes * 2 * kDescriptors / 4096));
    std::memset(tx, 0, 4096);
    std::memset(buffers, 0, kBufferBytes * 2 * kDescriptors);
    for (uint32_t i = 0; i < kDescriptors; ++i)
      rx[i] = {{static_cast<uint32_t>(Address(RxBuffer(i))), static_cast<uint32_t>(Address(RxBuffer(i)) >> 32), 0, 0}};
  }

  // Puts `frame` into the transmit descriptors from `*next` on, `pieces` of them, and moves
  // `*next` past them: dword 2 is `command` and the piece's length (with end of packet on the
  // last), dword 3 `options`.
  void Put(uint32_t *next, const std::vector<uint8_t> &frame, uint32_t command, uint32_t pieces, uint32_t options) {
    size_t offset = 0;
    for (uint32_t piece = 0; piece < pieces; ++piece) {
      const size_t length = piece + 1 == pieces ? frame.size() - offset : frame.size() / pieces;
      std::memcpy(TxBuffer(*next), frame.data() + offset, length);
      tx[*next] = {{static_cast<uint32_t>(Address(TxBuffer(*next))), static_cast<uint32_t>(Address(TxBuffer(*next)) >> 32),
                    command | static_cast<uint32_t>(length) | (piece + 1 == pieces ? kEndOfPacket : 0), options}};
      offset += length;
      *next = (*next + 1) % kDescriptors;
    }
  }
};

}  // namespace nic_test
