// The protocol engine's steering tables, one set per PF, filled through the CQP (quarv_pe.h):
// address vectors, multicast groups and quad hash entries. Each command either changes its table
// or is refused whole (the CQE then carries the error bit with kMajorBadCommand).
//
// Commands (opcode: header bits 37:32):
//   28 / 29 / 30  create / modify / destroy address vector: its index header bits 15:0; create
//           needs a free index, modify and destroy a used one; the words 0 to 56 are kept
//   38 / 39 / 40  create / modify / destroy multicast group: the group number header bits 15:0
//           (at most 4096); create and modify read the 64-byte group context at word 16 (it must
//           be in memory): each word with bit 31 set is a member, QP id bits 17:0, key bits 47:32
//   37      quad hash entry: type header bits 44:42 (1 connection, 2 and 3 listeners, 4 group),
//           manage bits 62:61 (1 add: the entry must be new; 0 delete and 2 modify: it must
//           exist), IPv4 bit 60. The entry is named by its type, word 8 without the QP id and
//           the address words 32 to 56. Word 8 bits 49:32 is its QP id (type 4: the group
//           number); an added or modified entry of type 1 to 3 needs that QP, of type 4 that
//           group. Type 1: word 8 bits 31:16 the local port, 15:0 the remote port; IPv4 word 56
//           bits 63:32 the local address, word 40 bits 63:32 the remote one.
// A send follows the connection entries (RouteSend): an IPv4 type-1 entry of the sending QP whose
// remote address and port are this controller's own (a local MAC/IP entry's IPv4 address and an
// APBVT port) delivers to the QP of the entry with local and remote swapped, the same QP when
// both are equal.
// Counters: nicN.pe.qhash_entries, nicN.pe.address_vectors, nicN.pe.mcast_groups (live).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "sim/core/machine.h"
#include "sim/nic/quarv/quarv_pe_tables.h"

namespace sim {

class QuarvPeGroups {
 public:
  static constexpr uint32_t kCreateAv = 28, kModifyAv = 29, kDestroyAv = 30, kQhash = 37, kCreateGroup = 38,
                            kModifyGroup = 39, kDestroyGroup = 40;
  static constexpr uint32_t kMaxGroup = 4096, kGroupContextBytes = 64;

  struct Member {
    uint32_t qp_id = 0;
    uint16_t key = 0;
  };
  // A type-1 entry as the traffic between QPs reads it.
  struct Connection {
    uint32_t qp_id = 0;
    uint32_t local_addr = 0, remote_addr = 0;
    uint16_t local_port = 0, remote_port = 0;
  };

  static bool Handles(uint32_t opcode);
  // Runs one command; false refuses it. qp_exists answers whether a QP of the PF has that id.
  bool Execute(Machine &machine, uint32_t opcode, const uint64_t *wqe, const std::function<bool(uint32_t)> &qp_exists);

  // The live counts of every PF's tables into the NIC's counters.
  static void Count(Machine &machine, const std::string &prefix, const std::vector<const QuarvPeGroups *> &pfs);

  size_t qhash_entries() const { return qhash_.size(); }
  size_t address_vectors() const { return avs_.size(); }
  size_t groups() const { return groups_.size(); }
  const std::vector<Member> *Group(uint32_t number) const;
  // The IPv4 type-1 entries.
  std::vector<Connection> Connections() const;
  // Where a send on QP qp_id goes. Without a connection entry of its own the QP talks to itself
  // (kLoopback). With one, the entry's remote tuple must be this controller's own address and
  // port (own) and a connection entry with the tuples reversed names the receiving QP
  // (kDeliver, *to); else there is no way to it (kNoRoute).
  enum class Route { kLoopback, kDeliver, kNoRoute };
  Route RouteSend(uint32_t qp_id, const std::function<bool(uint32_t address, uint16_t port)> &own, uint32_t *to) const;

 private:
  using QhashKey = std::tuple<uint32_t, uint64_t, std::array<uint64_t, 4>>;
  struct QhashEntry {
    uint32_t qp_id = 0;
    bool ipv4 = false;
    uint64_t word8 = 0;
    std::array<uint64_t, 4> addresses{};
  };
  bool ManageQhash(const uint64_t *wqe, const std::function<bool(uint32_t)> &qp_exists);
  bool ReadGroup(Machine &machine, uint64_t address, std::vector<Member> *members);

  std::map<uint32_t, std::array<uint64_t, 8>> avs_;
  std::map<uint32_t, std::vector<Member>> groups_;
  std::map<QhashKey, QhashEntry> qhash_;
};

// Whether address and port are this controller's own: a local MAC/IP entry with that IPv4
// address, and the port in the APBVT.
bool QuarvPeOwnAddress(const QuarvPeTables &t, uint32_t address, uint16_t port);
// The host memory of a fragment of a QP in PD pd. STag field 0 names host memory directly (the
// privileged local STag); any other names a registered region of that PD whose tagged offsets
// (from 0, or from its VA when it was registered VA-based) must cover the fragment.
bool QuarvPeLocate(const QuarvPeTables &t, uint16_t pd, uint32_t stag_field, uint64_t tagged, uint64_t length,
                   uint64_t *address);

}  // namespace sim
