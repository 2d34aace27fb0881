// The management interface of the simulated 10 GbE controllers ([nicN] xarn, every family) and
// the PHY on it: each port has its own interface, bus and PHY.
//
//   0x0425C MSCA   bits 15:0 register address, 20:16 device (MMD), 25:21 PHY address, 27:26
//                  operation (0 address, 1 write, 2 read with the address moved on after it, 3
//                  read), bits 29:28 kept; bit 30 busy: a written 1 puts one IEEE 802.3 clause
//                  45 frame on the bus and reads 1 until the frame is done, kCycleNs later
//                  (never with fault_mdio_busy: the frame is then not carried). A write while
//                  busy is dropped.
//   0x04260 MSRWD  bits 15:0 the data a write frame carries (kept); bits 31:16 the data of the
//                  last read frame (read-only)
// An address frame sets the device's address register in the PHY; a write or read frame reaches
// the register that address register names. Frames to an address where no PHY answers read
// 0xFFFF and are dropped.
//
// The PHY answers at [nicN] phy_addr with [nicN] phy_id (0: no PHY). Its registers (device.
// register; every register not named keeps what is written, 0 at power-on):
//   1.2, 1.3       identifier high and low half, the revision in bits 3:0 (read-only)
//   1.4            speed abilities [nicN] phy_abilities: bit 0 10 Gb/s, bit 4 1 Gb/s, bit 5
//                  100 Mb/s (read-only)
//   1.11           extended abilities: it is a BASE-T PHY, so bit 2 (10GBASE-T) with the 10 Gb/s
//                  ability, bit 5 (1000BASE-T) with the 1 Gb/s one and bit 7 (100BASE-TX) with
//                  the 100 Mb/s one (read-only)
//   1.0x9005       alarms: bit 3 over temperature, [nicN] phy_overtemp (read-only)
//   3.0            PCS control, kept
//   4.0            PHY XS control: a written bit 15 resets the PHY (every register back to its
//                  power-on value, auto-negotiation restarts); bit 15 reads 1 for kResetNs
//                  (for good with fault_phy_reset_stuck)
//   7.0            auto-negotiation control: bit 9 restarts auto-negotiation (reads 0), the
//                  other bits kept
//   7.1            auto-negotiation status (read-only): bit 3 able, bit 5 complete:
//                  [nicN] autoneg_ms after the last restart, reset or power-on; bit 2 link, while
//                  30.1 shows link
//   7.0x10         advertisement, kept; power-on 0x0001 (selector) with bits 7 and 8 when the
//                  PHY has the 100 Mb/s ability
//   7.0x13         the partner's base page (read-only): once auto-negotiation is complete, the
//                  selector 0x0001 with the partner's pause, [nicN] partner_pause (bit 0 symmetric,
//                  bit 1 asymmetric), in bits 10 and 11; 0 before
//   7.0x17, 7.0xC400, 7.0x20   1 Gb/s (bit 14, bit 15) and 10 Gb/s (bit 12) advertisement,
//                  kept; power-on with the bits of the PHY's abilities
//   30.1           link status (read-only): once auto-negotiation is complete, against a
//                  partner that has every speed, bit 3 link at the best speed both advertise,
//                  bit 4 that speed is 1 Gb/s; no common speed, no link
//   30.0xB, 30.0x20   firmware version [nicN] phy_fw_version (read-only)
//   1.0xE400       vendor control, kept: bit 15 external loopback
//   7.0xC810       (read-only) the PHY's state in bits 13:9: 4 while 1.0xE400 bit 15 is set
//                  (external loopback), 2 (auto-negotiation) otherwise
//   30.0xC820, 30.0xC421, 30.0xC423   (read-only) temperature [nicN] phy_temp, caution threshold
//                  phy_temp_caution, maximum operating threshold phy_temp_max, each in bits 15:8
// The PHY of identifier 0x03429050 (first generation, xvam) also has, on device 1:
//   1.0xC79F       link (read-only): bit 0 once auto-negotiation is complete and the port's SFP
//                  cage holds a module (xarn_i2c.h)
//   1.0xC00C       bit 0 (read-only) link fault: the cage is empty
//   1.0xC30A       module EEPROM command: (device address << 8) + byte offset, 0x100 read; a
//                  write starts it, kModuleReadNs long
//   1.0xC30C       (read-only) its status, bits 1:0: 3 running, 1 passed, 2 failed (empty cage,
//                  or not a read), 0 none yet
//   1.0xC30B       (read-only) the byte read, in bits 15:8
//
// Keys of [nicN]: phy_addr, phy_id, partner_pause and fault_phy_reset_stuck (0) (declared by the
// gigabit PHY), phy_abilities (0x31), phy_overtemp (0), autoneg_ms (300), phy_fw_version (0),
// phy_temp, phy_temp_caution and phy_temp_max (0), fault_mdio_busy (0).
// Counters: nicN.mdio.reads, nicN.mdio.writes (read and write frames carried), nicN.phy.resets.
#pragma once

#include <cstdint>

namespace sim {

struct XarnPhy {
  static constexpr uint32_t kMsca = 0x0425C, kMsrwd = 0x04260;
  static constexpr uint64_t kCycleNs = 2000;
  static constexpr uint64_t kResetNs = 10000000;
  static constexpr uint64_t kModuleReadNs = 1000000;
};

}  // namespace sim
