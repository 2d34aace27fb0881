// The on-chip packet buffer and descriptor caches of the simulated gigabit controllers, as
// diagnostics reach them (every personality but none).
//
// Packet buffer, per port:
//   older personalities (first_gen, early, pci, pcie, chipset_lan): memory of the PBA total (the
//   two halves of 0x1000 in KB, at most 64 KB), reached directly at 0x10000 + byte (read-write),
//   but for bytes 0x2000-0x2FFF: that page (0x12000-0x12FFF) holds the flash and NVM registers.
//   server, flashless: five banks of kBankBytes, one per region 0-4. The indexed window:
//     0x3100 command  bits 17:0 the byte address of a 16-byte line (bits 3:0 ignored), bits 29:19
//                     the region (bank; others read 0, drop writes), bit 30 loads the line into
//                     the data registers, bit 31 stores the data registers into the line (both
//                     self-clearing; kept otherwise)
//     0x3110-0x311C   the line's four dwords (kept)
//   and the direct window 0x10000-0x10FFF onto bank 0 at the 4 KB page in 0x3400 (kept).
//   0x2404 RXPBSIZE, 0x3404 TXPBSIZE, 0x3004 (the third part's size): kept, power-on [nicN]
//   rx_pb_size (0x20), tx_pb_size (0x10), third_pb_size (0); how a family codes them is the
//   driver's business, the banks do not move with them.
// A frame the receive filter takes is written at the start of the receive region (byte 0; bank
// 0) before its DMA, so the last frame's bytes can be read back.
//
// Descriptor caches (server, flashless): receive 0x6000-0x6FFF with page select 0x25FC bits 1:0,
// transmit 0x7000-0x7FFF with 0x35FC bits 1:0; 1024 dwords a page, four pages (read-only
// windows, page selects kept). The engine copies each descriptor it fetches: receive queue q's
// slot i of port f at dword 768 f + 64 q + 4 (i mod 16) of the controller's receive cache,
// transmit queue q's slot i at dword 96 q + 4 (i mod 24) of the port's transmit cache.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

class Machine;

struct GigabitPacketBuffer {
  static constexpr uint32_t kDirect = 0x10000, kDirectMax = 0x10000, kPageBytes = 0x1000, kPageSelect = 0x3400;
  static constexpr uint32_t kHoleStart = 0x2000, kHoleEnd = 0x3000;
  static constexpr uint32_t kCommand = 0x3100, kData = 0x3110, kLineBytes = 16, kLineMask = 0x3FFF0;
  static constexpr uint32_t kRegionShift = 19, kRegionMask = 0x7FF, kRegions = 5;
  static constexpr uint32_t kRead = 0x40000000u, kWrite = 0x80000000u;
  static constexpr uint32_t kBankBytes = 0x40000;
  static constexpr uint32_t kRxSize = 0x2404, kTxSize = 0x3404, kThirdSize = 0x3004;
  static constexpr uint32_t kRxCache = 0x6000, kTxCache = 0x7000, kRxCachePage = 0x25FC, kTxCachePage = 0x35FC;
  static constexpr uint32_t kCachePageDwords = 1024, kCachePages = 4, kCachePageMask = 0x3;
  static constexpr uint32_t kRxPortDwords = 768, kRxQueueDwords = 64, kTxQueueDwords = 96;
};

// The receive filter took `frame` on port `function` of controller `number`.
void GigabitPacketBufferReceived(Machine &machine, unsigned number, unsigned function, const std::vector<uint8_t> &frame);
// The engine fetched descriptor `slot` of a queue (16 bytes at `descriptor`).
void GigabitDescriptorFetched(Machine &machine, unsigned number, unsigned function, bool transmit, uint32_t queue,
                              uint32_t slot, const uint32_t *descriptor);

}  // namespace sim
