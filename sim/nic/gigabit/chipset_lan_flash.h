// The chipset LAN's flash window: memory BAR 1 of a [nicN] gigabit = chipset_lan function
// ([nicN] lan_flash_window, default 0xF7E40000, 4 KB; 0 leaves the function without one). It is
// the board's chipset SPI controller seen by its GbE master: the same chips, the same descriptor
// latch and region grants as the host's window (spi_host_view.h), its own latched status.
//
//   0x00 GLFPR   (32-bit, read-only) the GbE region as the chipset latched it: bits 0-12 base,
//                bits 16-28 limit, in 4 KB sectors (an absent region reads limit below base)
//   0x04 HSFSTS  (16-bit) 0 cycle done, 1 cycle error, 2 access error (each cleared by writing
//                1); 3-4 the part's erase block (0 256 B, 1 4 KB, 2 8 KB, 3 64 KB); 5 cycle in
//                progress; 14 descriptor valid
//   0x06 HSFCTL  (16-bit) 0 go (reads 0); 1-2 cycle (0 read, 2 write, 3 erase of the erase
//                block; 1 ends in a cycle error); 8-9 byte count - 1; the other bits kept
//   0x08 FADDR   bits 0-23 the flash byte address of the cycle
//   0x10 FDATA0  (32-bit) the first four bytes of the cycle, the first in bits 0-7
//   0x90 SWSTS   (8-bit) software sequencing: 0 cycle in progress, 2 done, 3 error (done and error
//                clear by writing 1; they are the GbE master's latch that HSFSTS shows too)
//   0x91 SWCTL   (24-bit, the register at 0x90 shifted right by 8) 1 go (reads 0), 4-6 the menu slot
//                whose opcode runs, 8-9 byte count - 1, 14 data phase; the prefix bits (2-3) kept
//   0x94 PREOP   (16-bit) kept; 0x96 OPTYPE (16-bit) and 0x98/0x9C OPMENU (8 opcodes): the
//                controller's opcode type and menu, the same the host's window shows
// A software cycle runs by its opcode: 0x9F, 0x90, 0xAB and 0x15 read the part's JEDEC bytes
// into FDATA0 (an identification cycle), 0x03 reads and 0x02 programs the byte count at FADDR,
// 0x20/0xD7 erase 4 KB and 0xD8/0x52 64 KB; any other opcode (write enable, status) touches no
// cell and sets done at once.
// Reads stay within 4 KB and writes within a 256-byte page, as the controller checks them; a byte
// the GbE master's grants do not open gives the access error. Cycles take the chips' busy time on
// the virtual clock, and a read of HSFSTS lets it pass (as the host window does). The [flash]
// fault keys and the spi.cycles.* counters cover these cycles like the host's.
#pragma once

#include <cstdint>

namespace sim {

struct ChipsetLanFlash {
  static constexpr uint32_t kRegion = 0x00, kStatus = 0x04, kControl = 0x06, kAddress = 0x08, kData = 0x10;
  static constexpr uint32_t kSwStatus = 0x90, kSwPrefix = 0x94, kSwMenu = 0x98;
  static constexpr uint32_t kDefaultWindow = 0xF7E40000;
};

}  // namespace sim
