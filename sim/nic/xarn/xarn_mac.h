// The 10 GbE controller personality of the simulated network controllers: the MAC core that every
// 10 GbE family shares, chosen by [nicN] xarn (text; the PCI IDs stay what [nicN] says):
//   none (default)      no 10 GbE registers
//   xvam                first generation: 16 receive addresses, 32 transmit and 64 receive queues,
//                       the older statistics set, the MSI-X capability at 0x60
//   xvbe, xvdo, xveu    128 receive addresses with pool selects, 128 queues each way, the newer
//                       statistics set; xvdo and xveu add the register semaphore of SW_FW_SYNC
// Two functions of one controller are two ports: SWSM, SW_FW_SYNC, the EEPROM and the flash are
// the controller's, every other register here is the port's own. Not together with [nicN]
// gigabit or family: each claims register 0.
// The management interface with its PHY is xarn_phy.h; the module I2C bus with the SFP module and
// the temperature chip, and the pin control register, are xarn_i2c.h.
//
// BAR 0 decodes 128 KB, on xveu 256 KB (registers up to 0x3FFFF; what nobody declares reads 0);
// an xveu board's [nicN] msix_bar must then lie outside the functions' register ranges.
// Register map ("kept": read-write storage, 0 at power-on; offsets are bytes)
//   0x00000 CTRL        bit 2 master disable: STATUS bit 19 clears kMasterQuietNs after it is set;
//                       bit 3 link reset and bit 26 device reset are set by a written 1 and clear
//                       themselves kResetNs later; a device reset puts every register of the port
//                       below (not SWSM, SW_FW_SYNC, the host interface) back to its power-on
//                       value and loads receive address 0 from the EEPROM; the other bits kept
//   0x00008 STATUS      (read-only) bits 3:2 the port (the function number), bit 19 master
//                       requests pending: set while master disable is clear
//   0x00018 CTRL_EXT, 0x00200 LEDCTL, 0x03000 RXCTRL, 0x03020 RTRUP2TC, 0x04240 HLREG0, 0x04904
//   transmit queue select, 0x04984, 0x11050   kept (the link registers are xarn_link.h's)
//   flow control: 0x03220 (8) and 0x03260 (8) water marks, 0x03200 (4) pause timers, 0x032A0,
//                       0x04294, 0x03D00; filters: 0x05080, 0x05090, 0x05200 (128) multicast
//                       hash, 0x0A000 (128) VLAN table   kept
//   (not xvam) 0x0F400 (128) unicast hash, 0x0F100 (64) VLAN pool filter, 0x0F200 (128) its
//                       pool bits, 0x051B0, 0x08200 (8) anti-spoofing   kept
//   0x10148 FWSM        (read-only) bits 3:1 the firmware's mode: 2 (value 4) with [nicN]
//                       fw_keeps_link, else 0; bit 0 the PHY's thermal sensor is present:
//                       [nicN] thermal_present or over_temp; bit 15 the firmware is valid
//                       ([nicN] fw_valid)
//   STATUS bit 20       (read-only) over temperature: [nicN] over_temp
//   0x042D0 MNGCTL      (read-only) bit 0 the firmware blocks PHY resets: [nicN] phy_reset_blocked
//   0x05010             kept only with [nicN] eeprom_semaphore_bypass = 1 (software may pass the
//                       EEPROM semaphore by); otherwise nobody's: reads 0, drops writes
//   0x04330             (xvdo, xveu) MAC control: bit 0 force link up (loopback), bits 0x70001
//                       the LEDs' forced drive; kept
//   0x02400, 0x03300 (8), 0x15F20   (xveu) DMA coalescing control, its per-class receive
//                       thresholds, power-management control, kept
//   0x05820 MANC        kept; bit 17 set at power-on with fw_keeps_link
//   0x03C00, 0x0CC00, 0x04950 (8 each)   packet-buffer sizes and thresholds, kept
//   0x06028 + 64q, 0x0600C + 64q          transmit queue control and DMA control, kept
//   0x01028 + 64q (q < 64), 0x0D028 + 64(q - 64)   receive queue control, kept
//   0x0100C + 64q (q < 64), 0x0D00C + 64(q - 64)   receive DMA control, kept; 0x02200 + 4q shows
//                       those of queues 0-15 again
//   0x05400 + 8i        receive address i: low word, high word (bit 31 valid), kept; i < 16
//   0x0A200 + 8i        (not xvam) the receive addresses 0-127; entries 0-15 are those of 0x05400
//   0x0A600 + 8i, + 4   (not xvam) pool selects of receive address i, kept
//   xvam: 0x0A200-0x0A9FC the four VLAN pool tables (128 words each, eight 4-bit pools a word),
//                       0x07200 + 4q (q < 16) transmit DMA control, 0x11000, 0x110B0   kept;
//                       the water marks 0x03220 and 0x03260 are 8 bytes apart
//   0x08D00 SECRXCTRL   bit 1 receive security path disabled, the other bits kept
//   0x08D04 SECRXSTAT   (read-only) bit 0 ready: follows SECRXCTRL bit 1 kSecurityNs after the bit
//                       last changed
//   0x10150 FACTPS      (read-only) bit 30 the two LAN functions swapped: [nicN] lan_swap; bit 29
//                       the management clock gated: set unless fw_keeps_link
//   statistics          the counters below, cleared by reading; [nicN] stats_seed at power-on
//     all:              0x04000, 0x04004, 0x04008, 0x04010, 0x03FA0 (8), 0x04034, 0x04038,
//                       0x04040, 0x03F60, 0x03F68, 0x03F00 (8), 0x03F20 (8), 0x0405C (10),
//                       0x04088 (4), 0x040A4 (6), 0x0CF90, 0x040C0, 0x040C4, 0x040D0 (10);
//                       0x01030, 0x06030, 0x01034 + 64q (q < 16)
//     xvam:             0x0CF60, 0x0CF68, 0x0CF00 (8), 0x0CF20 (8), 0x03FC0 (8); 0x06034 + 64q
//     the others:       0x041A4, 0x041A8, 0x04140 (8), 0x04160 (8), 0x03240 (8); 0x01038 +
//                       64q, 0x08700 + 8q, 0x08704 + 8q, 0x01430 + 64q (q < 16)
//   0x10140 SWSM        (the controller's) bit 0 SMBI: a read that finds it clear sets it, so
//                       that reader owns it; bit 1 SWESMBI: a written 1 sticks unless the firmware
//                       holds it; a written 0 frees each bit
//   0x10160 SW_FW_SYNC  (the controller's) bits 4:0 and 10 the resources software holds (kept);
//                       bits 9:5 and 15 the firmware's, resource << 5: the firmware stand-in holds
//                       [nicN] fw_holds (a resource mask) for good and never takes what software
//                       holds; software writes leave them. xvdo, xveu: bit 31 the register
//                       semaphore, taken by the read that finds it clear, freed by writing 0
//   0x10010 EEC         (xvdo, xveu: the flash-backed NVM's, xarn_nvm.cpp)
//                       (the controller's) the serial EEPROM ([nicN] eeprom_words, nic_eeprom.h):
//                       bits 2:0 SK, CS, DI (kept; CS set at power-on) reach the part and bit 3
//                       shows its DO while software holds the grant; bit 6 request (kept), bit 7
//                       grant (read-only: follows the request at once); bit 8 a part is fitted,
//                       bit 10 it takes 16-bit addresses (512 words and more), bits 14:11
//                       log2(words) - 6 (read-only; 0 without a part)
//   0x10014 EERD, 0x10018 EEWR   the part's word registers (nic_eeprom.h): bit 0 start, bit 1
//                       done, bits 15:2 the word address, bits 31:16 the data; the gigabit offsets
//                       0x0010, 0x0014 and 0x102C are not decoded
//   0x15F00 HICR        bit 0 interface enabled ([nicN] mng; read-only); bit 1 command pending: a
//                       written 1 starts the command and clears bit 2; the firmware stand-in
//                       answers kCommandNs later, clearing bit 1 and setting bit 2 status valid
//                       (read-only)
//   0x15800-0x15EFF     the host interface's command and reply window (1792 bytes), kept. The
//                       stand-in answers the driver information command (bytes 0xDD, 5, 0, a
//                       checksum that makes bytes 0-8 sum to 0, port, sub, build, minor, major)
//                       with the header 0xDD, 0, 1, checksum and keeps the version in
//                       nicN.hic.driver_version (major << 24 | minor << 16 | build << 8 | sub);
//                       any other block it leaves as written, so its reply echoes it.
//
// PCI configuration space of each function (the PCI Express capability at 0xA0):
//   0x0AA device status: bit 5 transactions pending (never, but with the fault)
//   0x0AC link capabilities, 0x0B2 link status: speed [nicN] pcie_speed (1 2.5, 2 5, 3 8 GT/s) in
//         bits 3:0, width [nicN] pcie_width (1, 2, 4, 8 lanes) in bits 9:4
//   0x0C8 device control 2: bits 3:0 the completion time-out value, [nicN] completion_timeout at
//         power-on; bits 4:0 writable
//   0x072 MSI-X message control (xvam: 0x062, the capability at 0x60): table size [nicN]
//         msix_vectors (1 to 512) less one
//
// Keys of [nicN]: xarn, pcie_speed, pcie_width, completion_timeout, msix_vectors, lan_swap,
// stats_seed, fw_keeps_link (0), thermal_present (0), eeprom_semaphore_bypass (0), over_temp (0),
// and the faults (0 off, 1 on)
//   fault_master_pending         STATUS bit 19 never clears
//   fault_transactions_pending   configuration word 0xAA bit 5 stays set
//   fault_sec_rx_never_ready     SECRXSTAT bit 0 never sets
//   fault_link_reset_stuck       CTRL bit 3 (link reset) never clears
//   fault_smbi_stuck             SMBI reads set whatever happens
//   fault_swesmbi_held           the firmware holds SWESMBI: a written 1 does not stick
//   fault_fw_no_answer           host-interface commands are never answered (bit 1 stays set)
//   fault_eeprom_grant_never     an EEC request is never granted
// and fw_holds and mng as above, fw_valid and phy_reset_blocked (the keys shared with the gigabit
// personality are declared there);
// the EEPROM part's keys and faults (eeprom_words, eeprom_image, eeprom_kind, which must be spi,
// fault_eeprom_busy, fault_eeprom_never_done) and its counters are nic_eeprom.h's.
// Counters: nicN.mac.resets (device resets), nicN.link.resets (link resets), nicN.swfw.writes
// (software writes of SW_FW_SYNC), nicN.hic.commands (host-interface commands started),
// nicN.hic.driver_version.
#pragma once

#include <cstdint>
#include <functional>

namespace sim {

class NicRegisterFile;

// Blocks of a port that follow its device reset (CTRL bit 26) register here, by the port's
// register file; the callback runs after the MAC's registers are back at their power-on values.
// A block forgets its files before it goes.
void XarnOnDeviceReset(NicRegisterFile *file, std::function<void()> callback);
void XarnForgetDeviceReset(NicRegisterFile *file);

struct XarnMac {
  static constexpr uint64_t kResetNs = 2000;
  static constexpr uint64_t kMasterQuietNs = 50000;
  static constexpr uint64_t kSecurityNs = 1000000;
  static constexpr uint64_t kCommandNs = 1000000;
  static constexpr uint32_t kCtrl = 0x00000, kStatus = 0x00008, kCtrlExt = 0x00018, kLedctl = 0x00200;
  static constexpr uint32_t kRxctrl = 0x03000, kRtrup2tc = 0x03020, kHlreg0 = 0x04240;
  static constexpr uint32_t kFwsm = 0x10148, kManc = 0x05820, kLedOverride = 0x04330;
  static constexpr uint32_t kDmaCoalescing = 0x02400, kDmaThresholds = 0x03300, kPowerManagement = 0x15F20;
  static constexpr uint32_t kAutoc = 0x042A0;  // xarn_link.h's, named here for the reset tests
  static constexpr uint32_t kTxqSelect = 0x04904, kTxqSelected = 0x04984, kPcieControl = 0x11050;
  static constexpr uint32_t kRxPbSize = 0x03C00, kTxPbSize = 0x0CC00, kTxPbThreshold = 0x04950;
  static constexpr uint32_t kPacketBuffers = 8;
  static constexpr uint32_t kTxdctl = 0x06028, kDcaTxctrl = 0x0600C, kQueueStride = 64;
  static constexpr uint32_t kRxdctl = 0x01028, kRxdctlHigh = 0x0D028, kDcaRxctrl = 0x0100C,
                            kDcaRxctrlHigh = 0x0D00C, kDcaRxctrlLegacy = 0x02200;
  static constexpr uint32_t kVlanPoolTables = 0x0A200, kDcaTxctrlLegacy = 0x07200, kGcr = 0x11000,
                            kAnalogCleanup = 0x110B0;
  static constexpr uint32_t kLowQueues = 64, kLegacyQueues = 16;
  static constexpr uint32_t kReceiveAddressLegacy = 0x05400, kReceiveAddress = 0x0A200, kPoolSelect = 0x0A600;
  static constexpr uint32_t kLegacyAddresses = 16, kAddresses = 128;
  static constexpr uint32_t kSecRxCtrl = 0x08D00, kSecRxStat = 0x08D04, kFactps = 0x10150;
  static constexpr uint32_t kSwsm = 0x10140, kSwFwSync = 0x10160, kHicr = 0x15F00, kHostWindow = 0x15800;
  static constexpr uint32_t kHostWindowBytes = 0x700;
  static constexpr uint32_t kEec = 0x10010;
  // The EEPROM words that point at each port's LAN block; its words 1-3 are the station address.
  static constexpr uint32_t kLanBlockPointer[2] = {9, 10};
  // Configuration space.
  static constexpr uint16_t kDeviceStatus = 0xAA, kLinkCapabilities = 0xAC, kLinkStatus = 0xB2;
  static constexpr uint16_t kDeviceControl2 = 0xC8, kMsixCap = 0x70, kMsixCapXvam = 0x60;
  static constexpr uint32_t kMaxMsixVectors = 512;
  // xveu's register range (BAR 0); the other families decode NicFunction::kRegisterSize.
  static constexpr uint64_t kRegisterSpaceXveu = 0x40000;
};

}  // namespace sim
