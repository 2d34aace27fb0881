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
//                      out (read-only; 0 without a part); bits 5:4 the flash's write enable,
//                      kept: only while they hold 10 (0x20 written) do writes reach the parallel
//                      flash of the flash BAR (parallel_flash.h; dropped ones count
//                      nicN.flash.refused_writes); 01 (0x10) and 00 (power-on) keep it read-only
//   0x0020             kept (software writes it at start; it changes nothing here)
//   0x0080 interrupt cause  bit 2 set at every change of the link; cleared by reading
//   0x0090 interrupt mask set: a written 1 sets the mask bit, a read shows the mask
//   0x0098 interrupt mask clear (write-only): a written 1 clears the mask bit
//   0x0100 receive control  bit 1 receiver enable; the other bits kept
//   0x0108, 0x0110 flow-control low and high threshold, 0x0640 pause time: kept
//   0x0118/0x011C receive ring base (low, high), 0x0120 its length in bytes (16 per descriptor),
//                 0x0128 head, 0x0130 tail: kept; the controller moves the head
//   0x0600 transmit control  bit 1 transmitter enable; the other bits kept
//   0x0608/0x060C, 0x0610, 0x0618, 0x0620 the transmit ring's base, length, head and tail: the same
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
//                 each millisecond; 0x2000/0x2004 count the frames received, 0x2100/0x2104
//                 the frames sent (a 64-bit count, low word first); nothing else counts here
//   0x4050 MAC control, kept (bit 10 the MAC loopback)
//   0x4058 / 0x4060 packet-buffer page of the receive / transmit window: kept; bits 17:12 / 14:12
//                 choose the 4 KB page of the receive / transmit region the window shows
//   0x5000-0x5FFF receive window, 0x6000-0x6FFF transmit window: the chosen page, read-write
// Nothing else is declared here; the gigabit word registers 0x14 and 0x102C are absent.
//
// Configuration dword 0x39 (0xE4): bits 23:16 (the byte at 0xE6) keep what software writes; they
// start as [nicN] pcix_command at power-on (slot power too). A global reset leaves configuration
// space alone.
//
// The rings (16-byte descriptors in host memory, reached by bus mastering: nothing moves while the
// command register's bus-master bit is clear):
// - Transmit: while transmit control bit 1 is set, every write of the tail or of transmit control
//   fetches the descriptors from head to tail: bytes 0-7 the buffer's address, bytes 8-11 the
//   command (bits 19:0 length, 23:20 type, 1 data and 0 a descriptor without data, bit 24 end of
//   packet, bit 27 report status), bytes 12-15 the status. A data descriptor adds its buffer to
//   the frame being assembled; at end of packet the frame is sent (nicN.tx.frames). Report status
//   writes status bit 0 (done) back. The head moves past each descriptor. A frame longer than
//   kMaxFrame is dropped. fault_tx_stuck: the transmit unit fetches nothing.
// - Receive: a frame arrives in MAC loopback (control 0 bit 5 with MAC control bit 10) or, with
//   [nicN] loopback_plug = 1, at every frame sent. While receive control bit 1 is set it fills the
//   descriptor at head (buffer from bytes 0-7; bytes 8-11 the length, bytes 12-15 status 0x3,
//   done and end of packet) and the head moves (nicN.rx.frames); a head that has reached the tail
//   leaves no descriptor: the frame is missed (nicN.rx.missed). With the receiver off nothing is
//   taken.
// - The packet buffer (kPacketBuffer bytes): received frames from byte 0 (region of
//   kReceiveRegion bytes), sent frames from kReceiveRegion on; each frame from the next 16-byte
//   boundary of its region, wrapping inside it; a reset starts both regions again at 0 (the bytes
//   stay).
//
// The optics (clause 45, at port 0 of the MDIO bus; every other port reads 0xFFFF and drops
// writes): an address frame chooses the register a device's next read or write frame reaches.
// Device 1 register 0 bit 15 resets the optics: it reads set for kOpticsResetNs, the link is
// down meanwhile (nicN.optics.resets). Device 1 registers 0x803A-0x803E hold the characters of
// [nicN] xpak_vendor (at most five; spaces after a shorter name), one 16-bit code each, and drop
// writes. Every other register keeps what is written (0 at power-on). A global reset of the
// controller leaves the optics as they are.
//
// Keys of [nicN]: optics_link (1), xpak_vendor ("BRENZ"), link_fault_rate (0), loopback_plug (0),
// pcix_command (0), and the faults (0 off, 1 on) fault_reset_stuck, fault_lanes_never_align,
// fault_mdio_stuck, fault_tx_stuck; the EEPROM's are nic_eeprom.h's (fault_eeprom_busy among
// them), the flash's parallel_flash.cpp's (flash_bar, parallel_flash_id, parallel_flash_size,
// flash_image; with msix_bar = 0 the flash BAR is the function's second memory BAR). Counters:
// nicN.mac.resets, nicN.optics.resets, nicN.mdio.reads and nicN.mdio.writes (frames sent, any
// port), nicN.tx.frames, nicN.rx.frames, nicN.rx.missed.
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
  static constexpr uint32_t kRegister0020 = 0x0020, kReceiveControl = 0x0100, kTransmitControl = 0x0600;
  static constexpr uint32_t kRxBaseLow = 0x0118, kRxBaseHigh = 0x011C, kRxLength = 0x0120, kRxHead = 0x0128,
                            kRxTail = 0x0130;
  static constexpr uint32_t kTxBaseLow = 0x0608, kTxBaseHigh = 0x060C, kTxLength = 0x0610, kTxHead = 0x0618,
                            kTxTail = 0x0620;
  static constexpr uint32_t kFramesReceived = 0x2000, kFramesSent = 0x2100;
  static constexpr uint32_t kReceivePage = 0x4058, kTransmitPage = 0x4060;
  static constexpr uint32_t kReceiveWindow = 0x5000, kTransmitWindow = 0x6000, kWindowSize = 0x1000;
  static constexpr uint32_t kPacketBuffer = 0x48000, kReceiveRegion = 0x40000;
  static constexpr uint32_t kMaxFrame = 16384;
  static constexpr uint16_t kPcixCommand = 0xE6;  // bits 23:16 of configuration dword 0x39

  static constexpr uint64_t kGlobalResetNs = 10000;
  static constexpr uint64_t kLinkResetNs = 50000;
  static constexpr uint64_t kMdioFrameNs = 20000;
  static constexpr uint64_t kOpticsResetNs = 1000000;

  static constexpr uint32_t kEepromWords = 64;
  static constexpr uint32_t kVendorRegisters = 5;
};

}  // namespace sim
