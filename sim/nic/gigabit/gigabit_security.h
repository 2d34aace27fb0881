// The inline security engines of the simulated gigabit controllers: link encryption (Maclok) on
// [nicN] gigabit = chipset_lan and server, and the IPsec security-association tables on server.
// Frames are not encrypted: the model keeps what software programs and shows the tables' rules.
//
// Register map (per port; "kept": read-write storage)
//   0xB004-0xB3FC    the link-encryption registers (transmit control 0xB004, SCI 0xB008/0xB00C,
//                    SA 0xB010, packet numbers 0xB018/0xB01C, key 0xB020-0xB02C; receive control
//                    0xB304, SA 0xB310, 0xB314, 0xB330, key 0xB350-0xB35C, SCI 0xB3D0/0xB3E0):
//                    kept. The transmit side is on while 0xB004 bits 1:0 are not 0.
// server only:
//   0xB400 IPSRXIDX  bits 7:0 the receive entry index (kept); bit 31 written 1 reads the entry
//                    into the staged fields and sets IPSRXCMD bit 30 (the entry is in use), then
//                    clears itself; an index at or past the entries in use stages zeros
//   0xB404 IPSRXSALT, 0xB40C IPSRXSPI, 0xB410-0xB41C IPSRXKEY, 0xB420-0xB42C IPSRXIPADDR   the
//                    staged entry, kept
//   0xB408 IPSRXCMD  bits 4:2 the staged entry's flags (kept); bits 16:8 the entries in use
//                    (read-only); bit 30: a write with it 1 stores the staged entry after the
//                    ones in use, a write with it 0 removes the entry last read (the later ones
//                    move down one); bit 31 busy (read-only) for kBusyNs after each store or
//                    removal; a store into a full table (256) is dropped
//   0xB430 IPSCTRL   bits 1:0 transmit and receive enable (kept); bit 2 written 1 empties both
//                    tables and clears itself
//   0xB450 IPSTXIDX  bits 7:0 the transmit association (kept)
//   0xB454 IPSTXSALT, 0xB460-0xB46C IPSTXKEY   the salt and key of the selected transmit
//                    association of 256, read and written through these registers
// A device reset empties both tables.
// Keys of [nicN]: fault_ipsec_busy_stuck (1: IPSRXCMD bit 31 never clears).
// Counters: nicN.ipsec.rx_entries (receive entries in use on every port when the board saves),
// nicN.tx.secured (frames sent while the Maclok transmit side or IPsec transmit is on).
#pragma once

#include <cstdint>

namespace sim {

class Machine;

struct GigabitSecurity {
  static constexpr uint32_t kMaclokFirst = 0xB004, kMaclokLast = 0xB3FC, kTxControl = 0xB004;
  static constexpr uint32_t kRxIndex = 0xB400, kRxSalt = 0xB404, kRxCommand = 0xB408, kRxSpi = 0xB40C;
  static constexpr uint32_t kRxKey = 0xB410, kRxAddress = 0xB420, kControl = 0xB430;
  static constexpr uint32_t kTxIndex = 0xB450, kTxSalt = 0xB454, kTxKey = 0xB460;
  static constexpr uint32_t kAssociations = 256, kKeyWords = 4, kAddressWords = 4;
  static constexpr uint32_t kReadCommand = 1u << 31, kValid = 1u << 30, kBusy = 1u << 31;
  static constexpr uint32_t kCountShift = 8;
  static constexpr uint32_t kTransmitEnable = 1u << 0, kClearTables = 1u << 2;
  static constexpr uint64_t kBusyNs = 5000;
};

// Port `function` of controller `number` sends a frame: counted when its engine is on.
void GigabitSecurityFrameSent(Machine &machine, unsigned number, unsigned function);

}  // namespace sim
