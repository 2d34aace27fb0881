/*
 * Keeps one PF's address vectors, multicast groups and quad hash entries as CQP commands create,
 * modify and destroy them, and uses the connection entries to route QP sends. Execute returns
 * whether the command succeeded, and Count sums the three tables over all PFs into counters.
 * Connections turns IPv4 connection entries into address and port pairs, and RouteSend pairs a
 * QP's connection with the one that mirrors it. The two free functions read the engine's tables:
 * one tests whether an address and port belong to the engine, the other maps a tagged offset into
 * a registered region.
 */
#include "sim/nic/quarv/quarv_pe_groups.h"

namespace sim {

namespace {

// Indices of 64-bit words in a WQE, so byte offset N is index N / 8 and the header (word 24) is
// index 3.
constexpr unsigned kWord8 = 1, kWord16 = 2, kHeader = 3, kWord32 = 4, kWord40 = 5, kWord48 = 6,
                   kWord56 = 7;
constexpr uint64_t kIndexMask = 0xFFFF, kQpIdMask = 0x3FFFF, kPortsMask = 0xFFFFFFFF, kLow32 = 0xFFFFFFFF;
constexpr unsigned kQpIdShift = 32, kTypeShift = 42, kManageShift = 61, kIpv4Bit = 60, kLocalPortShift = 16;
constexpr uint64_t kTypeMask = 0x7, kManageMask = 0x3;
constexpr uint32_t kConnection = 1, kGroupEntry = 4, kDelete = 0, kAdd = 1, kModify = 2;
constexpr unsigned kMemberValid = 31, kMemberKeyShift = 32;
constexpr uint64_t kMemberKeyMask = 0xFFFF;

}  // namespace

// Two contiguous opcode ranges: the address vector commands, and everything from the quad hash
// through group destroy.
bool QuarvPeGroups::Handles(uint32_t opcode) {
  return (opcode >= kCreateAv && opcode <= kDestroyAv) || (opcode >= kQhash && opcode <= kDestroyGroup);
}

bool QuarvPeGroups::Execute(Machine &machine, uint32_t opcode, const uint64_t *wqe,
                            const std::function<bool(uint32_t)> &qp_exists) {
  const uint64_t header = wqe[kHeader];
  // Header bits 15:0 hold the AV or group id; the quad hash reads its own fields instead.
  const uint32_t index = static_cast<uint32_t>(header & kIndexMask);
  switch (opcode) {
    case kCreateAv:
    case kModifyAv: {
      // Create needs an absent id and modify needs an existing one. Equal sides mean a create of
      // an existing AV or a modify of a missing one, and both are refused.
      if ((opcode == kCreateAv) == (avs_.count(index) != 0)) return false;
      std::array<uint64_t, 8> words{};
      // Stores the WQE's first 64 bytes, header included.
      std::copy(wqe, wqe + words.size(), words.begin());
      avs_[index] = words;
      return true;
    }
    case kDestroyAv:
      return avs_.erase(index) != 0;
    case kCreateGroup:
    case kModifyGroup: {
      if (index > kMaxGroup || (opcode == kCreateGroup) == (groups_.count(index) != 0)) return false;
      std::vector<Member> members;
      // The members are read into a local list first, so a context outside RAM leaves an existing
      // group unchanged.
      if (!ReadGroup(machine, wqe[kWord16], &members)) return false;
      groups_[index] = std::move(members);
      return true;
    }
    case kDestroyGroup:
      return groups_.erase(index) != 0;
    case kQhash:
      return ManageQhash(wqe, qp_exists);
    default:
      return false;
  }
}

// A word of the context counts as a member only when its bit 31 is set: the QP id comes from bits
// 17:0 and the key from bits 47:32. A context with no valid words gives an empty group.
bool QuarvPeGroups::ReadGroup(Machine &machine, uint64_t address, std::vector<Member> *members) {
  if (!machine.IsRam(address, kGroupContextBytes)) return false;
  std::array<uint64_t, kGroupContextBytes / 8> words{};
  machine.ReadPhysical(address, words.data(), kGroupContextBytes);
  for (uint64_t word : words) {
    if ((word >> kMemberValid & 1) == 0) continue;
    Member m;
    m.qp_id = static_cast<uint32_t>(word & kQpIdMask);
    m.key = static_cast<uint16_t>(word >> kMemberKeyShift & kMemberKeyMask);
    members->push_back(m);
  }
  return true;
}

bool QuarvPeGroups::ManageQhash(const uint64_t *wqe, const std::function<bool(uint32_t)> &qp_exists) {
  const uint64_t header = wqe[kHeader];
  const uint32_t type = static_cast<uint32_t>(header >> kTypeShift & kTypeMask);
  const uint32_t manage = static_cast<uint32_t>(header >> kManageShift & kManageMask);
  // Only types 1 to 4 (header bits 44:42) and manage codes 0 to 2 (bits 62:61) are accepted.
  if (type < kConnection || type > kGroupEntry || manage > kModify) return false;
  QhashEntry entry;
  entry.qp_id = static_cast<uint32_t>(wqe[kWord8] >> kQpIdShift & kQpIdMask);
  entry.ipv4 = (header >> kIpv4Bit & 1) != 0;
  entry.word8 = wqe[kWord8] & kPortsMask;
  entry.addresses = {wqe[kWord32], wqe[kWord40], wqe[kWord48], wqe[kWord56]};
  // The QP id and the IPv4 bit are not part of the key. An add whose type, ports and addresses
  // match an existing entry is refused, and a modify of it replaces its QP.
  const QhashKey key{type, entry.word8, entry.addresses};
  auto found = qhash_.find(key);
  if (manage == kDelete) {
    if (found == qhash_.end()) return false;
    qhash_.erase(found);
    return true;
  }
  if ((manage == kAdd) == (found != qhash_.end())) return false;
  // The entry steers traffic to its QP or group: that must exist.
  if (type == kGroupEntry ? groups_.count(entry.qp_id) == 0 : !qp_exists(entry.qp_id)) return false;
  qhash_[key] = entry;
  return true;
}

void QuarvPeGroups::Count(Machine &machine, const std::string &prefix, const std::vector<const QuarvPeGroups *> &pfs) {
  uint64_t qhash = 0, avs = 0, groups = 0;
  for (const QuarvPeGroups *p : pfs) {
    qhash += p->qhash_.size();
    avs += p->avs_.size();
    groups += p->groups_.size();
  }
  // These are plain assignments, so each call replaces the totals rather than adding to them.
  machine.counters()[prefix + ".pe.qhash_entries"] = qhash;
  machine.counters()[prefix + ".pe.address_vectors"] = avs;
  machine.counters()[prefix + ".pe.mcast_groups"] = groups;
}

const std::vector<QuarvPeGroups::Member> *QuarvPeGroups::Group(uint32_t number) const {
  auto found = groups_.find(number);
  return found != groups_.end() ? &found->second : nullptr;
}

std::vector<QuarvPeGroups::Connection> QuarvPeGroups::Connections() const {
  std::vector<Connection> out;
  for (const auto &[key, entry] : qhash_) {
    // Only IPv4 connection entries (type 1) can route a send.
    if (std::get<0>(key) != kConnection || !entry.ipv4) continue;
    Connection c;
    c.qp_id = entry.qp_id;
    // Word 8 0x12B71F90 gives local port 0x12B7 and remote port 0x1F90. The addresses are the
    // upper halves of words 56 and 40.
    c.local_port = static_cast<uint16_t>(entry.word8 >> kLocalPortShift);
    c.remote_port = static_cast<uint16_t>(entry.word8);
    c.local_addr = static_cast<uint32_t>(entry.addresses[3] >> 32 & kLow32);
    c.remote_addr = static_cast<uint32_t>(entry.addresses[1] >> 32 & kLow32);
    out.push_back(c);
  }
  return out;
}

bool QuarvPeOwnAddress(const QuarvPeTables &t, uint32_t address, uint16_t port) {
  // The port must be set in the APBVT bitset before any IP entry is matched.
  if (!t.apbvt.test(port)) return false;
  for (const std::optional<QuarvPeIpEntry> &entry : t.ip)
    if (entry && entry->written && entry->ipv4_valid && entry->ipv4 == address) return true;
  return false;
}

bool QuarvPeLocate(const QuarvPeTables &t, uint16_t pd, uint32_t stag_field, uint64_t tagged, uint64_t length,
                   uint64_t *address) {
  // A zero STag field means the tagged offset is already a physical address.
  if (stag_field == 0) {
    *address = tagged;
    return true;
  }
  auto found = t.stags.find(QuarvPeFragmentStagIndex(stag_field));
  if (found == t.stags.end()) return false;
  const QuarvPeStag &region = found->second;
  if (!region.registered || region.window || region.pd != pd) return false;
  // A VA-based region starts at its VA, any other region at 0. Example: VA 0x1000, length 0x100,
  // tagged 0x10F0 and length 0x20 give offset 0xF0. Since 0x20 > 0x100 - 0xF0, the access is
  // refused.
  const uint64_t start = region.va_based ? region.va : 0;
  if (tagged < start) return false;
  const uint64_t offset = tagged - start;
  // Both in 64 bits: an offset near the top must not wrap past the region's end.
  if (offset > region.length || length > region.length - offset) return false;
  *address = region.address + offset;
  return true;
}

QuarvPeGroups::Route QuarvPeGroups::RouteSend(uint32_t qp_id,
                                             const std::function<bool(uint32_t address, uint16_t port)> &own,
                                             uint32_t *to) const {
  const std::vector<Connection> connections = Connections();
  // Only the first connection found for the QP is used. If it leads to an address the engine
  // doesn't own, or no entry mirrors its ports and addresses, there is no route.
  for (const Connection &from : connections) {
    if (from.qp_id != qp_id) continue;
    if (!own(from.remote_addr, from.remote_port)) return Route::kNoRoute;
    for (const Connection &back : connections) {
      if (back.local_addr != from.remote_addr || back.local_port != from.remote_port ||
          back.remote_addr != from.local_addr || back.remote_port != from.local_port)
        continue;
      *to = back.qp_id;
      return Route::kDeliver;
    }
    return Route::kNoRoute;
  }
  // A QP with no IPv4 connection entry sends to itself.
  return Route::kLoopback;
}

}  // namespace sim
