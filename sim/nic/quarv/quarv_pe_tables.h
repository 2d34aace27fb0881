// The protocol engine's own tables, filled by control commands (quarv_pe.h for the CQP itself):
// one set per PF, gone with the CQP that made them.
//
// Address tables (quarv_pe_tables.cpp); opcode in header bits 37:32:
//   15  ARP cache: index header bits 15:0 (4096 entries; more answers kMajorBadCommand). Bit 42
//       writes the entry (the MAC address, a 48-bit big-endian word, from word 16), bit 44
//       queries it (a valid entry answers the MAC word's low 32 bits as the CQE's result, an
//       empty one an error), neither clears it; both bits at once is an error
//   35  APBVT: a bit per port; word 16 bits 15:0 the port, header bit 62 sets it, else clears it
//   20  local MAC/IP table (64 entries): takes the lowest free entry and answers its index as
//       the CQE's result; a full table answers kMajorTableFull
//   14  local MAC/IP entry header bits 5:0: bit 62 frees it; else writes it: word 32 the MAC
//       word, word 16 the IPv4 address with bit 42, words 0 and 8 the IPv6 address with bit 43
//   17  push page: header bits 9:0 the page, word 16 its value (kept)
//   36  no operation
//   41 / 42  suspend / resume QP: the id in header bits 17:0. A suspended QP takes no SQ WQEs;
//       resume runs what was posted meanwhile. An unknown QP, suspending a suspended one or
//       resuming a running one answers kMajorBadCommand
// STags (quarv_pe_stags.cpp); an STag's index is word 16 bits 31:8, its key bits 7:0:
//   9   allocate: with header bit 43 a memory region of word 8 bits 44:0 bytes, without it a
//       memory window; word 8 bits 62:48 the PD. An index in use answers kMajorBadCommand
//   10  register a memory region: word 8 its length and PD, word 32 the host memory it maps
//       (physical, contiguous), header bits 52:48 the access rights, bit 59 VA-based (word 0
//       the address its tagged offsets start at; else they start at 0). The index is new, or
//       allocated as a region of the same PD and not yet registered. A physical-buffer list
//       (header bits 45:44) and memory outside RAM answer kMajorBadCommand
//   12  register a shared region: word 16 bits 55:32 the registered region whose memory it
//       maps, word 0 (zero-based) the offset of its first byte in that memory
//   11  query: the result is the PD | 1 << 16 once registered | 1 << 17 for a window
//   13  deallocate: word 8 bits 62:48 the PD it was made in; an STag that a posted SQ or RQ
//       WQE of any QP names answers kMajorStagInUse and stays
//   SQ WQE opcode 9 (fast register, on a QP's own send ring): header bits 31:8 an STag
//       allocated as a region of the QP's PD (host context word 56 bits 62:48) and not yet
//       registered; bits 7:0 the key, 52:48 the rights, bit 53 VA-based (word 0 the VA);
//       word 16 bits 47:0 the host memory (no physical-buffer list, bits 45:44 clear). Else an
//       error CQE (kMajorBadWqe)
// A WQE fragment names its region by the STag index the host registered it under (its STag
// field, bits 23:0); its address is a tagged offset into the region.
// Counters: nicN.pe.arp_entries, .ip_entries, .apbvt_entries, .stags (live entries of each).
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

namespace sim {

struct QuarvPeStag {
  uint16_t pd = 0;
  uint8_t key = 0;
  uint8_t rights = 0;
  bool window = false, registered = false, va_based = false;
  // Host memory the region maps, its length and the VA its tagged offsets start at.
  uint64_t address = 0, length = 0, va = 0;
};

struct QuarvPeIpEntry {
  bool written = false, ipv4_valid = false, ipv6_valid = false;
  uint64_t mac = 0, ipv6[2] = {0, 0};
  uint32_t ipv4 = 0;
};

struct QuarvPeTables {
  static constexpr uint32_t kArpEntries = 4096, kIpEntries = 64, kPorts = 65536;
  std::map<uint32_t, uint64_t> arp;
  std::bitset<kPorts> apbvt;
  std::array<std::optional<QuarvPeIpEntry>, kIpEntries> ip;
  std::map<uint32_t, uint16_t> push_pages;
  std::set<uint32_t> suspended;
  std::map<uint32_t, QuarvPeStag> stags;
};

// The STag index a WQE fragment's STag field names.
inline uint32_t QuarvPeFragmentStagIndex(uint32_t stag_field) { return stag_field & 0xFFFFFF; }

}  // namespace sim
