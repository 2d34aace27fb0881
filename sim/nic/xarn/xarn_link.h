// The link of the simulated 10 GbE controllers ([nicN] xarn, every family): the MAC's link
// control and status, the 1 Gb/s PCS, the partner a cable leads to, the pin control register
// with the laser and the module's rate select, and the analog registers. Each port has its own.
//
//   0x042A0 AUTOC   kept, [nicN] autoc at power-on and device reset. Bits 15:13 the link mode:
//                   0x0000 1 Gb/s, 0x2000 10 Gb/s, 0x6000 10 Gb/s serial (forced modes), 0x4000
//                   1 Gb/s, 0x8000 and 0xC000 the speeds of the advertisement bits (16 or 31
//                   10 Gb/s, 30 1 Gb/s), 0xE000 those and 100 Mb/s (negotiating modes), 0xA000
//                   1 Gb/s and 100 Mb/s (forced). A write that sets bit 12 (restart), inverts
//                   bit 14 or changes the mode starts a link attempt; a negotiating mode brings
//                   no link until software has started one since power-on or the last reset.
//   0x042A8 AUTOC2  kept, [nicN] autoc2 at power-on and device reset
//   0x042A4 LINKS   (read-only) bit 30 link up, bits 29:28 its speed (3 10 Gb/s, 2 1 Gb/s, 1
//                   100 Mb/s; xvam: bit 29 alone at 10 Gb/s, none at 1 Gb/s), bit 31 the
//                   backplane negotiation completed (link up in modes 0x8000, 0xC000, 0xE000). The link comes up [nicN] autoneg_ms after the
//                   attempt began, at the best speed the mode, the partner ([nicN]
//                   partner_speeds: 0x80, 0x20, 0x08; 0 no cable) and, on a port with a module in
//                   its cage, the module allow. Such a port has no link while its laser is off;
//                   turning the laser on starts an attempt. A module with both 10 and 1 Gb/s
//                   codes (bytes 3 and 6) runs at 10 Gb/s while the rate select pin (ESDP bit 5)
//                   is set or both rate-select bytes of its diagnostics page (0x6E, 0x76) have
//                   bit 3, else at 1 Gb/s; a module with one kind of code runs at that speed; a
//                   cable without codes at 10 Gb/s.
//   0x042B0 ANLP1   (read-only) bits 19:16 the negotiation's progress: non-zero from 1 ms after a
//                   restart (never with fault_pipeline_stuck); bits 10 and 11 the partner's
//                   symmetric and asymmetric pause ([nicN] partner_pause: 1 symmetric, 2
//                   asymmetric, 3 both) once the backplane negotiation completed
//   0x04208 PCS1GLCTL, 0x04218 PCS1GANA   kept
//   0x0420C PCS1GLSTA  (read-only) bit 16 the 1 Gb/s negotiation completed: link up in mode 0x4000
//   0x0421C PCS1GANLP  (read-only) bits 7 and 8 the partner's pause, once that completed
//   0x04324 MMNGC   (read-only) bit 6 the partner negotiates: [nicN] partner_autoneg
//   0x042B8 MACC    the MAC control word, kept
//   0x00020 ESDP    pin control, kept: bit 3 laser off, bit 5 rate select. On device 0x1558
//                   ([nicN] device_id with xarn = xvbe) bit 0 requests the shared I2C bus and
//                   bit 1 (read-only) grants it kGrantNs after the request was set, for as long
//                   as it stays set (never with fault_i2c_grant_never, xarn_i2c.h's key)
//   0x00800 EICR    bit 20 the link went up or down since the last read (read clears it); the
//                   other causes are nobody's here
//   0x14F00 CORECTL (xvam: 0x04800) the analog registers (256 bytes, 0 at power-on): a write with bit 16 clear
//                   stores bits 7:0 in register bits 15:8; with bit 16 set it reads that
//                   register into bits 7:0
// A device reset (CTRL bit 26) drops the link and puts these registers back to power-on.
//
// Keys of [nicN]: autoc (0), autoc2 (0), partner_speeds (0xA8), fault_pipeline_stuck (0); the
// gigabit PHY's partner_pause and partner_autoneg and the 10 GbE PHY's autoneg_ms are read too.
// Counters: nicN.link.up (each time the link came up), nicN.analog.writes.
#pragma once

#include <cstdint>

namespace sim {

struct XarnLink {
  static constexpr uint32_t kAutoc = 0x042A0, kLinks = 0x042A4, kAutoc2 = 0x042A8, kAnlp1 = 0x042B0;
  static constexpr uint32_t kPcsControl = 0x04208, kPcsStatus = 0x0420C, kPcsAdvertisement = 0x04218,
                            kPcsPartner = 0x0421C, kMmngc = 0x04324, kMacControl = 0x042B8;
  static constexpr uint32_t kEsdp = 0x00020, kCorectl = 0x14F00, kAtlasctl = 0x04800, kEicr = 0x00800;
  static constexpr uint64_t kGrantNs = 1000000;
  static constexpr uint64_t kProgressNs = 1000000;
  static constexpr uint16_t kSharedBusDevice = 0x1558;
};

}  // namespace sim
