// Registers a [nicN] gigabit = chipset_lan controller has beside the gigabit MAC core
// (gigabit_mac.h), on every function:
//   0x000C SMBus settings, 0x003C, 0x00F0-0x00F8 latency tolerance and buffer-flush timers,
//          0x0F08 LCD configuration length, 0x0F10 PHY control, 0x100C the packet buffer's ECC
//          control, 0x2008 the early receive threshold, 0x5F40 the flow control refresh time,
//          0x5F50-0x5F8C the receive-address CRCs: kept (0x0028, the PHY-configuration permission here, is the MAC core's kept
//          FCAL; the packet buffer 0x1000 is the MAC core's, gigabit_mac.h)
//   0x0018 CTRL_EXT   bit 2 (LANPHYPC cycle done) read-only: clears when a LANPHYPC pulse starts
//                     and sets kPhyPowerUpNs after it ends; bit 11 forces the MAC-PHY management
//                     path onto SMBus: while it is set MDIC frames do not reach the PHY (they end
//                     with the error bit); bit 13 reloads the settings (gigabit_mac.h); the other
//                     bits kept
//   0x5B54 FWSM       (read-only) bit 15 firmware valid from [nicN] fw_valid, bit 6 "PHY reset
//                     allowed" clear when [nicN] phy_reset_blocked = 1, bits 7-9 the firmware's
//                     receive-address lock from [nicN] shra_lock
//
// LANPHYPC, the LAN PHY's power control pin, on device control (0x0000) bits 16 (override) and
// 17 (value): while software overrides it low the PHY is unpowered; when the pin goes high again
// (override released, or value 1) the PHY powers up from its power-on state, off the management
// bus for kPhyPowerUpNs, and CTRL_EXT bit 2 sets. Each pulse counts nicN.lanphypc.toggles.
//
// [nicN] phy_smbus = 1: the PHY starts on SMBus and leaves it only through a LANPHYPC power
// cycle; until then MDIC frames end with the error bit. A board reset puts it back on SMBus.
//
// Shared receive addresses: the firmware's lock (FWSM bits 7-9) makes entries it covers ignore
// software writes (the low and high word keep their value). Lock 0 covers none, 1 every shared
// entry, any other value the entries above it. [nicN] shared_addresses says where the shared
// entries are: "ra" (default) receive-address entries 1-11 (0x5408-0x545C); "shra" the four
// SHRA entries 1-4 at 0x5430 + 8i (low) and 0x5434 + 8i (high).
//
// Configuration space: the 16-bit read-only words 0xA8 [nicN] ltr_max_snoop and 0xAA [nicN]
// ltr_max_nosnoop (default 0x1003 each), the largest latency the platform lets the LAN report
// (latency tolerance format); the PCI Express capability sits at 0xC0 on these functions.
//
// Indirect register access (chipset_lan_indirect.cpp): 0x5B64 the offset of a register of the
// port and 0x5B6C the data to write (kept); 0x5B60 bits 1:0 the command (1 read, 3 write; a
// written command clears bit 2), bit 2 done (read-only): kIndirectNs after the command the
// access is made (as software would make it) and bit 2 sets; 0x5B68 (read-only) the data a
// read brought. The window's own registers read 0 and ignore writes this way.
//
// Faults of [nicN]: fault_indirect_never_done (0x5B60 bit 2 never sets, nothing is accessed),
// fault_lanphypc_never_done (CTRL_EXT bit 2 never sets, the PHY powers up all
// the same), fault_phy_smbus_stuck (a LANPHYPC power cycle leaves the PHY on SMBus).
#pragma once

#include <cstdint>

namespace sim {

class Machine;

struct ChipsetLanRegisters {
  static constexpr uint32_t kCtrlExt = 0x0018, kFwsm = 0x5B54;
  static constexpr uint32_t kCtrlExtLanPhyPcDone = 1u << 2, kCtrlExtForceSmbus = 1u << 11;
  static constexpr uint32_t kCtrlLanPhyPcOverride = 1u << 16, kCtrlLanPhyPcValue = 1u << 17;
  static constexpr uint64_t kPhyPowerUpNs = 20000000;
  static constexpr uint16_t kLtrMaxSnoop = 0xA8, kLtrMaxNoSnoop = 0xAA, kExpressCap = 0xC0;
  static constexpr uint16_t kDefaultLtrMax = 0x1003;
  static constexpr uint32_t kIndirectCommand = 0x5B60, kIndirectOffset = 0x5B64, kIndirectReadData = 0x5B68,
                            kIndirectWriteData = 0x5B6C;
  static constexpr uint64_t kIndirectNs = 10000;
};

// True when port `function` of chipset LAN controller `number` reaches its PHY over MDIO now:
// powered, off SMBus, not forced onto SMBus by CTRL_EXT bit 11. True on other controllers.
bool ChipsetLanPhyOnMdio(Machine &machine, unsigned number, unsigned function);

}  // namespace sim
