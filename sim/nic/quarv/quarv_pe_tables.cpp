// The engine's address tables, push pages, no-operation and QP suspend/resume commands
// (quarv_pe_tables.h).
#include <string>

#include "sim/nic/quarv/quarv_pe.h"

namespace sim {

namespace {

// Word indices as in quarv_pe_stags.cpp: the WQE is read as 64-bit words, and kHeader is the
// fourth.
constexpr unsigned kWord0 = 0, kWord8 = 1, kWord16 = 2, kHeader = 3, kWord32 = 4;
constexpr uint32_t kOpMacIp = 14, kOpArp = 15, kOpPushPage = 17, kOpAllocMacIp = 20, kOpApbvt = 35, kOpNop = 36,
                   kOpSuspend = 41, kOpResume = 42;
// Bit positions within the header. kDelete and kApbvtAdd share bit 62, and kArpAdd and kIpv4Valid
// share bit 42; each is read only by its own opcode.
constexpr unsigned kArpAdd = 42, kArpQuery = 44, kIpv4Valid = 42, kIpv6Valid = 43, kDelete = 62, kApbvtAdd = 62;
constexpr uint64_t kArpIndexMask = 0xFFFF, kMacMask = 0xFFFFFFFFFFFF, kIpIndexMask = 0x3F, kPortMask = 0xFFFF,
                   kPushPageMask = 0x3FF, kQpIdMask = 0x3FFFF, kLow32 = 0xFFFFFFFF, kPushValueMask = 0xFFFF;

bool Bit(uint64_t word, unsigned position) { return (word >> position & 1) != 0; }

}  // namespace

bool QuarvPe::IsTableOpcode(uint32_t opcode) {
  switch (opcode) {
    case kOpMacIp:
    case kOpArp:
    case kOpPushPage:
    case kOpAllocMacIp:
    case kOpApbvt:
    case kOpNop:
    case kOpSuspend:
    case kOpResume:
      return true;
    default:
      return false;
  }
}

// Adds delta to the counter named by the NIC's prefix plus suffix, such as ".pe.stags". The signed
// cast lets a negative delta decrement it.
void QuarvPe::AdjustCounter(const char *suffix, int64_t delta) {
  uint64_t &counter = machine_.counters()[config_.counter_prefix + suffix];
  counter = static_cast<uint64_t>(static_cast<int64_t>(counter) + delta);
}

// The CQP that made the tables is gone: so are they, and the counters forget them.
void QuarvPe::DropTables(QuarvPeTables &t) {
  // The live sizes are subtracted before the tables are replaced, because after the reset there is
  // nothing left to count. Push pages and suspended QPs have no counters and simply vanish.
  AdjustCounter(".pe.arp_entries", -static_cast<int64_t>(t.arp.size()));
  AdjustCounter(".pe.apbvt_entries", -static_cast<int64_t>(t.apbvt.count()));
  int64_t ip = 0;
  for (const auto &entry : t.ip) ip += entry.has_value() ? 1 : 0;
  AdjustCounter(".pe.ip_entries", -ip);
  AdjustCounter(".pe.stags", -static_cast<int64_t>(t.stags.size()));
  t = QuarvPeTables{};
}

// Each case either changes the tables and returns an empty completion, or returns an error without
// touching them.
QuarvPe::Completion QuarvPe::TableCommand(QuarvPeTables &t, uint32_t opcode, const uint64_t *wqe,
                                          const QpAccess &qps) {
  Completion bad;
  bad.error = true;
  bad.major = kMajorBadCommand;
  const uint64_t header = wqe[kHeader];
  switch (opcode) {
    case kOpArp: {
      const uint32_t index = static_cast<uint32_t>(header & kArpIndexMask);
      // A query and an add at once are refused. With neither bit set the entry is cleared, and
      // clearing an absent entry succeeds and does nothing.
      if (index >= QuarvPeTables::kArpEntries || (Bit(header, kArpAdd) && Bit(header, kArpQuery))) return bad;
      auto entry = t.arp.find(index);
      if (Bit(header, kArpQuery)) {
        if (entry == t.arp.end()) return bad;
        Completion c;
        c.result = static_cast<uint32_t>(entry->second & kLow32);
        return c;
      }
      if (Bit(header, kArpAdd)) {
        // Overwriting an existing entry does not count it twice.
        if (entry == t.arp.end()) AdjustCounter(".pe.arp_entries", 1);
        t.arp[index] = wqe[kWord16] & kMacMask;
      } else if (entry != t.arp.end()) {
        t.arp.erase(entry);
        AdjustCounter(".pe.arp_entries", -1);
      }
      return {};
    }
    case kOpApbvt: {
      const size_t port = static_cast<size_t>(wqe[kWord16] & kPortMask);
      const bool add = Bit(header, kApbvtAdd);
      // The counter moves only when the bit flips, so adding a port already set or clearing one
      // already clear leaves it unchanged.
      if (t.apbvt.test(port) != add) AdjustCounter(".pe.apbvt_entries", add ? 1 : -1);
      t.apbvt.set(port, add);
      return {};
    }
    case kOpAllocMacIp:
      // The scan starts at index 0, so after entry 3 of entries 0 to 5 is freed, the next
      // allocation answers 3. The new entry stays empty (written false) until an opcode-14 write
      // fills it.
      for (uint32_t index = 0; index < QuarvPeTables::kIpEntries; ++index) {
        if (t.ip[index]) continue;
        t.ip[index] = QuarvPeIpEntry{};
        AdjustCounter(".pe.ip_entries", 1);
        Completion c;
        c.result = index;
        return c;
      }
      {
        Completion full;
        full.error = true;
        full.major = kMajorTableFull;
        return full;
      }
    case kOpMacIp: {
      // The 6-bit mask keeps the index within the 64 entries.
      std::optional<QuarvPeIpEntry> &entry = t.ip[header & kIpIndexMask];
      if (Bit(header, kDelete)) {
        if (entry) AdjustCounter(".pe.ip_entries", -1);
        entry.reset();
        return {};
      }
      if (!entry) AdjustCounter(".pe.ip_entries", 1);
      // A write replaces the whole entry. An address whose valid bit is clear is left zero, even
      // if an earlier write had set it.
      QuarvPeIpEntry written;
      written.written = true;
      written.mac = wqe[kWord32] & kMacMask;
      written.ipv4_valid = Bit(header, kIpv4Valid);
      written.ipv6_valid = Bit(header, kIpv6Valid);
      if (written.ipv4_valid) written.ipv4 = static_cast<uint32_t>(wqe[kWord16] & kLow32);
      if (written.ipv6_valid) {
        written.ipv6[0] = wqe[kWord0];
        written.ipv6[1] = wqe[kWord8];
      }
      entry = written;
      return {};
    }
    case kOpPushPage:
      // Overwrites any earlier value of the page; no counter tracks push pages.
      t.push_pages[static_cast<uint32_t>(header & kPushPageMask)] = static_cast<uint16_t>(wqe[kWord16] & kPushValueMask);
      return {};
    case kOpNop:
      return {};
    case kOpSuspend:
    case kOpResume: {
      const uint32_t id = static_cast<uint32_t>(header & kQpIdMask);
      const bool suspended = t.suspended.count(id) != 0;
      // Suspend needs a running QP and resume a suspended one, so membership in the set must
      // differ from whether the opcode is resume.
      if (!qps.exists(id) || suspended != (opcode == kOpResume)) return bad;
      if (opcode == kOpSuspend) {
        t.suspended.insert(id);
      } else {
        // The id leaves the set before resume is called, so t.suspended no longer holds the QP
        // while the work posted meanwhile is run.
        t.suspended.erase(id);
        qps.resume(id);
      }
      return {};
    }
    default:
      return bad;
  }
}

}  // namespace sim
