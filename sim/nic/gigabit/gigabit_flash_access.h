// The flash side of the simulated gigabit controllers (early, pci, pcie, server): the flash
// access register that drives the controller's serial part ([nicN] spi_flash_jedec_id and the
// other keys of serial_flash_port.cpp) pin by pin, the optional memory window onto that part, the
// I/O window, and the registers the firmware fills in about the part.
//
//   0x001C FLA     bit 0 clock, 1 chip select (1 deselected, the reset value), 2 data out to the
//                  part: the part's pins follow every write (they are wires: software that drives
//                  them without the grant collides with the firmware); 3 data in from the part
//                  (read-only, 1 while the part does not drive it); 4 request, kept; 5 grant
//                  (read-only): follows the request, never with [nicN] fault_fla_grant_never; 6
//                  kept. server, pcie: 31 written 1 erases the whole part (self-clearing) and 30
//                  reads busy for kWholeEraseNs after it (for ever with [nicN]
//                  fault_flash_erase_busy).
//                  Frames reaching the part count nicN.spi.frames.
//   0x103C FLOP    kept (the erase opcodes the controller uses)
//   0x5BBC, 0x5BFC (server) bits 8-10 read set while a serial part is fitted, read-only
// [nicN] flash_window = <address> (pcie, server; 0 none, the default): BAR 0 becomes a 32-bit
// register BAR and BAR 1 a window of the part's size at that address, so the flash is the second
// memory BAR and the MSI-X BAR the third. A read gives the part's bytes; a byte written programs
// it (bits only clear) while EECD bits 5:4 of function 0 read 10b, any other write is dropped and
// counts nicN.flash.refused_writes. A window needs a fitted part.
// The I/O BAR (every function of these personalities with a part fitted): the address port
// written with 0x80000 + n selects flash byte n for the data port, which then shows the dword of
// the part holding it (writes program as the window does).
#pragma once

#include <cstdint>

namespace sim {

struct GigabitFlashAccess {
  static constexpr uint32_t kFla = 0x001C, kFlop = 0x103C, kFlashPresentGvti = 0x5BBC, kFlashPresent = 0x5BFC;
  static constexpr uint64_t kWholeEraseNs = 400000000;  // 400 ms
};

}  // namespace sim
