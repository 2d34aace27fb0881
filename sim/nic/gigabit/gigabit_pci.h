// What the PCI-era gigabit personalities have beyond the MAC core of gigabit_mac.h.
//
// pci and early:
//   0x0018 CTRL_EXT  kept, with the settings reload of bit 13 (gigabit_mac.h). early: bit 8 (the PHY reset pin is an output) set with bit 4 (its
//                    value) low holds the PHY in reset; each such hold counts nicN.phy.resets
// pci only:
//   0x0004           device control's second door: a write is a write of CTRL (a device reset
//                    written here counts in nicN.mac.resets like one written at 0x0000 or
//                    through the I/O pair); a read reads CTRL
//   0x3410 TDFH, 0x3418 TDFT, 0x3420 TDFHS, 0x3428 TDFTS   transmit FIFO pointers, kept
//   0x3810 TDH, 0x3818 TDT, 0x3828 TXDCTL                   transmit queue 0, kept
//   configuration 0xE4: the PCI-X capability (ID 7): command at 0xE6 with bits 3:2 the maximum
//                    memory read byte count (read-write), status at 0xE8 with bits 22:21 (0xEA
//                    bits 6:5) the designed maximum read byte count, [nicN] pcix_designed
//   STATUS (gigabit_mac.h) bits 15:11 the bus, from [nicN] pci_bus: pci33, pci66 (bit 11),
//                    pcix66, pcix100, pcix133 (bit 13 with bits 15:14 0, 1, 2), bit 12 a 64-bit
//                    bus on every PCI-X bus
// first_gen: configuration command bit 4 (memory write and invalidate) keeps what is written.
//
// Fault of [nicN]: fault_tx_fifo_busy (the transmit queue's tail reads one past its head, as
// while a packet is still queued).
#pragma once

#include <cstdint>
#include <string>

namespace sim {

class Board;

// The bus [nicN] pci_bus names, as STATUS bits 15:11 show it (the first-generation 10 GbE family
// shows its bus in the same bits, sim/nic/tundo/tundo.h); false, with an error naming the key,
// for any other name.
bool GigabitPciBusBits(const Board &board, const std::string &section, uint32_t *bits, std::string *error);

struct GigabitPci {
  static constexpr uint32_t kCtrlAlias = 0x0004, kCtrlExt = 0x0018;
  static constexpr uint32_t kTdfh = 0x3410, kTdft = 0x3418, kTdfhs = 0x3420, kTdfts = 0x3428;
  static constexpr uint32_t kTdh = 0x3810, kTdt = 0x3818, kTxdctl = 0x3828;
  static constexpr uint16_t kPcixCap = 0xE4, kPcixCommand = 0xE6, kPcixStatus = 0xE8;
};

}  // namespace sim
