// The inline security block of the simulated 10 GbE controllers ([nicN] xarn = xvbe, xvdo or xveu),
// one per port: the Maclok registers, kept, and the IPsec security-association tables, reached
// through staging registers and index commands.
//
// Register map (per port; "kept": read-write storage, 0 at power-on and device reset)
//   0x08800, 0x08808   security block transmit control and buffer threshold, kept (0x08D00, the
//                      receive control, is xarn_mac.h's)
//   0x08A04-0x08A28, 0x08F04-0x08F2C   the Maclok transmit and receive registers, kept
//   0x08900 IPSTXIDX   bit 0 transmit IPsec enable, bits 12:3 the SA index (kept); bit 31 store,
//                      bit 30 load: a written 1 copies the staging registers into transmit SA
//                      [index] (store) or the entry into them (load) and reads 1 for kBusyNs
//   0x08904, 0x08908-0x08914   transmit staging: salt, key words 0-3
//   0x08E00 IPSRXIDX   bit 0 receive IPsec enable, bits 2:1 the table (1 the IP table, 2 SPI, 3
//                      key: the values 2, 4 and 6 of the word), bits 12:3 the index (kept); bits
//                      31 and 30 store and load as above. An IP-table index from 128 up, or a
//                      table field of 0, moves nothing
//   0x08E04-0x08E10    receive staging of an IP entry: the address words (stored as written)
//   0x08E14, 0x08E18   of an SPI entry: the SPI and the IP index it refers to
//   0x08E1C-0x08E28, 0x08E2C, 0x08E30   of a key entry: key words 0-3, salt, mode
// Tables: transmit SAs 1024 (key, salt), receive IP 128, SPI 1024, key 1024. They live only in
// memory: no key, salt or SPI goes into a board file, a counter or a trace.
// Keys of [nicN]: fault_ipsec_busy (1: an index command never finishes: its bit stays 1 and no
// entry moves).
// Counters (the tables' state after each command): nicN.ipsec.tx_sa (transmit SAs whose key is
// not all zero), nicN.ipsec.rx_sa (SPI entries in use: SPI not 0), nicN.ipsec.ip_entries (IP
// entries whose address is not all zero).
#pragma once

#include <cstdint>

namespace sim {

struct XarnIpsec {
  static constexpr uint64_t kBusyNs = 1000;
  static constexpr uint32_t kSecurityTxControl = 0x08800, kSecurityTxBuffer = 0x08808;
  static constexpr uint32_t kMaclokTx = 0x08A04, kMaclokTxWords = 10, kMaclokRx = 0x08F04, kMaclokRxWords = 11;
  static constexpr uint32_t kTxIndex = 0x08900, kTxSalt = 0x08904, kTxKey = 0x08908;
  static constexpr uint32_t kRxIndex = 0x08E00, kRxAddress = 0x08E04, kRxSpi = 0x08E14, kRxIpIndex = 0x08E18;
  static constexpr uint32_t kRxKey = 0x08E1C, kRxSalt = 0x08E2C, kRxMode = 0x08E30;
  static constexpr uint32_t kStore = 1u << 31, kLoad = 1u << 30;
  static constexpr uint32_t kTableIp = 1, kTableSpi = 2, kTableKey = 3;
  static constexpr uint32_t kSaEntries = 1024, kIpEntries = 128;
};

}  // namespace sim
