// The on-chip packet buffer, the descriptor caches and the identification fuses of the simulated
// 10 GbE controllers ([nicN] xarn, every family), as diagnostics reach them. Each port (PCI
// function) has its own.
//
// Packet buffer: a receive memory (xvam and xvbe 512 KB, xvdo and xveu 384 KB) and a transmit
// memory (xvam 320 KB, the others 160 KB), 0 at power-on, each behind a window of a command
// register and a row of data registers (offsets are bytes):
//   0x03600 receive command   bits 19:4 the byte address of a 16-byte line (bits 3:0 read 0);
//                             bit 30 loads the row holding the line into the data registers,
//                             bit 31 stores the data registers written since the command
//                             register's previous write into that row (both self-clearing; a
//                             command without either only names the line). A row is 16 bytes
//                             on xvam, 32 bytes (the line rounded down to 32) on the others.
//   0x03610 + 4 i             the row's dwords, i < 4 (xvam) or 8, kept
//   0x0C600 transmit command  the same on 16-byte rows; on xvbe bits 19:4 hold twice the byte
//                             address (the window counts half lines there)
//   0x0C610 + 4 i             the row's dwords, i < 4, kept
// An address past the memory loads zeros and stores nothing. The engine writes each frame the
// receive filter takes at the start of the receive memory, and each frame it sends at the start
// of the transmit memory, so the last frame's bytes can be read back.
//
// Descriptor caches: the engine copies each descriptor it fetches (as host memory holds it) into
// its direction's cache, a line of four dwords a descriptor:
//   xvam: receive queue q, slot i at line 64 q + (i mod 64) (4096 lines); transmit queue q,
//     slot i at line 64 q + (i mod 64) (2048 lines). Windows:
//     0x02F08 receive page: bits 22:11 the line, bit 23 busy; the other bits kept. A write with
//       bit 23 set loads the line into 0x02F10-0x02F1C and bit 23 clears kLoadNs later.
//     0x07F08 transmit page: bits 21:11 the line, bit 23 busy, the same way into 0x07F10-0x07F1C.
//     0x02F00 (bit 5 the multi-queue receive switch) and 0x0581C (pool control), kept
//   the others: receive queue q < 16, slot i at line 8 q + (i mod 8) (135 lines); transmit queue
//     q, slot i at line 40 q + (i mod 40) (5120 lines). Windows:
//     0x02F30 receive command: bits 8:0 the line, bits 10:9 the dword of it, the other bits
//       kept; a write puts that dword into 0x02F34 (read-only) at once.
//     0x082CC transmit line: bits 12:0 the line; a write loads it into 0x082B0-0x082BC and bit
//       31 (ready, read-only) sets kLoadNs later.
// Identification fuses (read-only): [nicN] fuse_value, low dword at 0x16004 and high dword at
// 0x16008 on xvam, at 0x1603C and 0x16040 on the others.
//
// Keys of [nicN]: fuse_value (0), fault_descriptor_cache_busy (1: a cache load never ends: the
// busy bit stays set, the ready bit never sets, the data registers keep what they held).
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

class Machine;

struct XarnPacketBuffer {
  static constexpr uint32_t kRxCommand = 0x03600, kRxData = 0x03610, kTxCommand = 0x0C600, kTxData = 0x0C610;
  static constexpr uint32_t kLineMask = 0xFFFF0, kRead = 0x40000000u, kWrite = 0x80000000u;
  static constexpr uint32_t kRowXvam = 16, kRow = 32, kTxRow = 16;
  static constexpr uint32_t kRxBytesXvam = 0x80000, kRxBytesXvdo = 0x60000, kTxBytesXvam = 0x50000, kTxBytes = 0x28000;
  static constexpr uint32_t kRxPageXvam = 0x02F08, kRxPageDataXvam = 0x02F10, kTxPageXvam = 0x07F08,
                            kTxPageDataXvam = 0x07F10, kRxDmaControlXvam = 0x02F00, kPoolControlXvam = 0x0581C;
  static constexpr uint32_t kRxCacheCommand = 0x02F30, kRxCacheData = 0x02F34, kTxCacheLine = 0x082CC,
                            kTxCacheData = 0x082B0;
  static constexpr uint32_t kBusy = 1u << 23, kReady = 1u << 31;
  static constexpr uint32_t kSlotsXvam = 64, kRxSlots = 8, kTxSlots = 40;
  static constexpr uint32_t kRxLinesXvam = 4096, kTxLinesXvam = 2048, kRxLines = 135, kTxLines = 5120;
  static constexpr uint32_t kFusesXvam = 0x16004, kFuses = 0x1603C;
  static constexpr uint64_t kLoadNs = 2000;
};

// The receive filter took `frame` on port `function` of controller `number`.
void XarnPacketBufferReceived(Machine &machine, unsigned number, unsigned function, const std::vector<uint8_t> &frame);
// The engine sent `frame` from port `function`.
void XarnPacketBufferSent(Machine &machine, unsigned number, unsigned function, const std::vector<uint8_t> &frame);
// The engine fetched descriptor `slot` of a queue (16 bytes at `descriptor`, as host memory held them).
void XarnDescriptorFetched(Machine &machine, unsigned number, unsigned function, bool transmit, uint32_t queue,
                           uint32_t slot, const uint32_t *descriptor);

}  // namespace sim
