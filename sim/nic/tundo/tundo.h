// The first-generation 10 GbE controller family of the simulated network controllers, chosen by
// [nicN] family = tundo (the key is nic_family.cpp's; the PCI IDs stay what [nicN] says). Each
// function has the registers below in its own file; the optics behind the MDIO bus and the link
// are the controller's.
//
// Register map ("kept" means read-write storage; a global reset puts every one back to its
// power-on value, 0 unless given)
//   0x0000 control 0   bit 26 global reset: every register of the function back to its power-on
//                      value at once, receive address 0 loaded from EEPROM words 0-2 with its
//                      valid bit, the EEPROM's pins released; the bit reads set for
//                      kGlobalResetNs (for ever with fault_reset_stuck); nicN.mac.resets
//                      bit 3 link reset: the lanes align again; reads set for kLinkResetNs
//                      the other bits kept
//   0x0008 control 1   bit 13 loads receive address 0 from EEPROM words 0-2 again (self-clearing,
//                      done at once); the other bits kept
//   0x0010 status      bit 1 link: up while [nicN] optics_link is 1 and the optics are not in
//                      reset; bits 15:11 the bus from [nicN] pci_bus (gigabit_pci.h): bit 11
//                      66 MHz PCI, bit 12 a 64-bit bus, bit 13 PCI-X, bits 15:14 the PCI-X speed
//                      (0 66, 1 100, 2 133 MHz); read-only
//   0x0018 EEPROM/flash control  bits 2:0 the serial clock, chip select and data into the
//                      board's EEPROM (nic_eeprom.h; a 64-word Microwire part, [nicN]
//                      eeprom_words = 64 and eeprom_kind = microwire, or none), bit 3 its data
//                      out (read-only; 0 without a part)
//   0x0080 interrupt cause  bit 2 set at every change of the link; cleared by reading
//   0x0090 interrupt mask set: a written 1 sets the mask bit, a read shows the mask
//   0x0098 interrupt mask clear (write-only): a written 1 clears the mask bit
//   0x0108, 0x0110 flow-control low and high threshold, 0x0640 pause time: kept
//   0x0180 + 8n   receive address n, 16 entries of a low and a high register: kept
//   0x0200 + 4n   multicast table, 128 registers; 0x0400 + 4n VLAN filter table, 128: kept
//   0x0720 XPCSS  bit 12 lanes aligned: set with the link, outside a link reset; never with
//                 fault_lanes_never_align; read-only
//   0x0758 MDIO command  bits 15:0 register, 20:16 device, 25:21 port, 27:26 opcode (0 address,
//                 1 write, 2 read), kept; bit 30 written 1 sends the frame, reads set until the
//                 frame is done kMdioFrameNs later (for ever with fault_mdio_stuck, and the frame
//                 never reaches the bus); a 1 written while a frame is under way sends nothing
//   0x0760 MDIO data  bits 15:0 kept, what a write frame carries (taken when it is sent); bits
//                 31:16 what the last read frame brought back (read-only)
//   0x2000-0x21D8 statistics, the 60 registers 0x2000-0x2048 every 4, 0x2050-0x2080 every 8,
//                 0x2100-0x2148 every 4, 0x2150 and 0x2170-0x21D8 every 8: cleared by reading;
//                 0x2188 and 0x2190 (the link fault counters) grow by [nicN] link_fault_rate
//                 each millisecond; nothing else counts here
//   0x4050 MAC control, kept (bit 10 the MAC loopback)
// Nothing else is declared here; the gigabit word registers 0x14 and 0x102C are absent.
//
// The optics (clause 45, at port 0 of the MDIO bus; every other port reads 0xFFFF and drops
// writes): an address frame chooses the register a device's next read or write frame reaches.
// Device 1 register 0 bit 15 resets the optics: it reads set for kOpticsResetNs, the link is
// down meanwhile (nicN.optics.resets). Device 1 registers 0x803A-0x803E hold the characters of
// [nicN] xpak_vendor (at most five; spaces after a shorter name), one 16-bit code each, and drop
// writes. Every other register keeps what is written (0 at power-on). A global reset of the
// controller leaves the optics as they are.
//
// Keys of [nicN]: optics_link (1), xpak_vendor ("BRENZ"), link_fault_rate (0), and the faults
// (0 off, 1 on) fault_reset_stuck, fault_lanes_never_align, fault_mdio_stuck; the EEPROM's are
// nic_eeprom.h's (fault_eeprom_busy among them). Counters: nicN.mac.resets, nicN.optics.resets,
// nicN.mdio.reads and nicN.mdio.writes (frames sent, any port).
#pragma once

#include <cstdint>

namespace sim {

struct Tundo {
  static constexpr uint32_t kControl0 = 0x0000, kControl1 = 0x0008, kStatus = 0x0010, kEepromControl = 0x0018;
  static constexpr uint32_t kInterruptCause = 0x0080, kInterruptMaskSet = 0x0090, kInterruptMaskClear = 0x0098;
  static constexpr uint32_t kLowThreshold = 0x0108, kHighThreshold = 0x0110, kPauseTime = 0x0640;
  static constexpr uint32_t kReceiveAddresses = 0x0180, kReceiveAddressEntries = 16;
  static constexpr uint32_t kMulticastTable = 0x0200, kVlanTable = 0x0400, kTableRegisters = 128;
  static constexpr uint32_t kXpcss = 0x0720, kMdioCommand = 0x0758, kMdioData = 0x0760;
  static constexpr uint32_t kMacControl = 0x4050;
  static constexpr uint32_t kLinkFaultsB = 0x2188, kLinkFaultsA = 0x2190;
  static constexpr uint32_t kStatisticsRegisters = 60;

  static constexpr uint64_t kGlobalResetNs = 10000;
  static constexpr uint64_t kLinkResetNs = 50000;
  static constexpr uint64_t kMdioFrameNs = 20000;
  static constexpr uint64_t kOpticsResetNs = 1000000;

  static constexpr uint32_t kEepromWords = 64;
  static constexpr uint32_t kVendorRegisters = 5;
};

}  // namespace sim
