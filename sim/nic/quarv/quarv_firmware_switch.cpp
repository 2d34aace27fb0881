// The firmware stand-in's switch: the elements of each PF (its MAC, the PF and its one VSI), the
// VSI's parameters, the MAC/VLAN filters kept per VSI, and the alternate RAM
// (quarv_controller.h lists the commands).
#include <algorithm>
#include <set>

#include "sim/nic/quarv/quarv_firmware.h"

namespace sim {

namespace {

using Q = QuarvController;

// Type codes for the three switch elements; only their low byte is written, into each record's
// one-byte type field.
constexpr uint16_t kMacElement = 1, kPfElement = 2, kVsiElement = 19;
// A switch configuration reply is a 16-byte header, holding the reported count at byte 0 and the
// total count at byte 2, followed by one 16-byte record per element.
constexpr unsigned kReportedAt = 0, kTotalAt = 2, kHeaderBytes = 16, kElementBytes = 16;
constexpr unsigned kTypeAt = 0, kSeidAt = 2, kUplinkAt = 4, kDownlinkAt = 6;
constexpr unsigned kElementCount = 3;
// Descriptor byte offsets of command parameters; kSeidParamAt and kCountAt both name byte 16, each
// read by a different command.
constexpr unsigned kSeidParamAt = 16, kVsiNumberAt = 18, kCountAt = 16, kFilterSeidAt = 18;
// Filter commands carry the VSI SEID with bit 15 set as a validity flag; the low 15 bits are the
// SEID itself.
constexpr uint16_t kSeidValid = 0x8000, kSeidMask = 0x7FFF;
constexpr unsigned kFilterBytes = 16, kVlanAt = 6, kMacBytes = 6;
// In the filter handlers, only these add opcodes add; any other opcode that reaches them removes.
constexpr uint16_t kAddMacVlan = 0x0250, kAddVlan = 0x0252;
// Any opcode reaching AlternateRam other than the two single-dword ones takes the block path,
// where kAltRamWriteBlock writes and every other opcode reads.
constexpr uint16_t kAltRamWrite = 0x0900, kAltRamWriteBlock = 0x0901, kAltRamRead = 0x0902;
// The single-dword commands carry up to two address/value pairs; the block commands reuse kValueAt
// as the dword count.
constexpr unsigned kAddressAt = 16, kValueAt = 20, kSecondAddressAt = 24, kSecondValueAt = 28;
constexpr uint32_t kNoAddress = 0xFFFFFFFF;
constexpr uint32_t kDwordBytes = 4;

// Little-endian helpers with no bounds checks, so each handler checks the buffer length before it
// calls them.
void Put16(std::vector<uint8_t> &out, size_t at, uint16_t value) {
  out[at] = static_cast<uint8_t>(value);
  out[at + 1] = static_cast<uint8_t>(value >> 8);
}
uint16_t Get16(const std::vector<uint8_t> &in, size_t at) { return static_cast<uint16_t>(in[at] | in[at + 1] << 8); }
uint32_t Get32(const std::vector<uint8_t> &in, size_t at) {
  return Get16(in, at) | static_cast<uint32_t>(Get16(in, at + 2)) << 16;
}

// The sum is taken in 64 bits, so a 32-bit address plus a count cannot wrap round to a small value
// and pass.
bool InRam(uint64_t address, uint64_t count) { return address + count <= Q::kAlternateRamDwords; }

}  // namespace

// SEIDs kVsiSeidBase through kVsiSeidBase + functions - 1 each map to one PF, e.g. kVsiSeidBase +
// 2 gives PF 2; any other SEID returns false and leaves *pf untouched.
bool QuarvFirmware::VsiOwner(uint16_t seid, unsigned *pf) const {
  if (seid < Q::kVsiSeidBase || seid >= Q::kVsiSeidBase + config_.functions) return false;
  *pf = seid - Q::kVsiSeidBase;
  return true;
}

// The reply is the fixed tree for PF owner: the MAC's downlink is the PF, the PF records the VSI
// as uplink and the MAC as downlink, and the VSI's uplink is the PF, with 0 for no neighbour. The
// buffer needs 16 + 3 * 16 = 64 bytes; a shorter one gets kRetvalNoMemory and no reply.
void QuarvFirmware::SwitchConfiguration(QuarvCommand &c, unsigned owner) {
  const size_t needed = kHeaderBytes + kElementCount * kElementBytes;
  if (c.buffer.size() < needed) {
    c.desc.Set16(QuarvDescriptor::kRetval, Q::kRetvalNoMemory);
    return;
  }
  const uint16_t pf_seid = static_cast<uint16_t>(Q::kPfSeidBase + owner);
  const uint16_t vsi_seid = static_cast<uint16_t>(Q::kVsiSeidBase + owner);
  struct Element {
    uint16_t type, seid, uplink, downlink;
  } elements[kElementCount] = {
      {kMacElement, Q::kMacSeid, 0, pf_seid},
      {kPfElement, pf_seid, vsi_seid, Q::kMacSeid},
      {kVsiElement, vsi_seid, pf_seid, 0},
  };
  // Zeroing first leaves every unwritten field of the header and records at 0.
  std::fill(c.buffer.begin(), c.buffer.begin() + static_cast<std::ptrdiff_t>(needed), 0);
  // A non-negative switch_count overrides both header counts while the same three records are
  // still written; a negative one reports the real 3.
  const uint16_t claimed =
      config_.switch_count >= 0 ? static_cast<uint16_t>(config_.switch_count) : static_cast<uint16_t>(kElementCount);
  Put16(c.buffer, kReportedAt, claimed);
  Put16(c.buffer, kTotalAt, claimed);
  for (unsigned i = 0; i < kElementCount; ++i) {
    const size_t at = kHeaderBytes + i * kElementBytes;
    c.buffer[at + kTypeAt] = static_cast<uint8_t>(elements[i].type);
    Put16(c.buffer, at + kSeidAt, elements[i].seid);
    Put16(c.buffer, at + kUplinkAt, elements[i].uplink);
    Put16(c.buffer, at + kDownlinkAt, elements[i].downlink);
  }
  c.reply = true;
}

// The SEID is checked before the buffer size, so an unknown VSI reports a bad argument even with a
// short buffer. On success the VSI number echoed back equals the PF index.
void QuarvFirmware::VsiParameters(QuarvCommand &c) {
  const uint16_t seid = c.desc.Get16(kSeidParamAt);
  unsigned pf = 0;
  if (!VsiOwner(seid, &pf)) {
    c.desc.Set16(QuarvDescriptor::kRetval, Q::kRetvalBadArgument);
    return;
  }
  if (c.buffer.size() < Q::kVsiBlockBytes) {
    c.desc.Set16(QuarvDescriptor::kRetval, Q::kRetvalNoMemory);
    return;
  }
  std::fill(c.buffer.begin(), c.buffer.begin() + Q::kVsiBlockBytes, 0);
  Put16(c.buffer, Q::kQueueSetHandleAt, static_cast<uint16_t>(Q::kQueueSetBase + pf));
  c.desc.Set16(kSeidParamAt, seid);
  c.desc.Set16(kVsiNumberAt, static_cast<uint16_t>(pf));
  c.reply = true;
}

// Both paths first parse count 16-byte entries, and neither sets a reply. An add merges into a
// copy, dropping duplicates both against the held list and within the request. It commits only if
// the result fits in kMaxFilters, so a failed add leaves the list unchanged. A count of 0 passes
// with an empty buffer and changes nothing.
void QuarvFirmware::MacVlanFilters(QuarvCommand &c) {
  const uint16_t count = c.desc.Get16(kCountAt);
  const uint16_t seid = c.desc.Get16(kFilterSeidAt);
  unsigned pf = 0;
  if ((seid & kSeidValid) == 0 || !VsiOwner(seid & kSeidMask, &pf) || c.buffer.size() < size_t{count} * kFilterBytes) {
    c.desc.Set16(QuarvDescriptor::kRetval, Q::kRetvalBadArgument);
    return;
  }
  std::vector<QuarvFilter> asked;
  for (unsigned i = 0; i < count; ++i) {
    QuarvFilter f;
    // The six bytes are folded most-significant first, so bytes 00 11 22 33 44 55 give the address
    // 0x001122334455.
    for (unsigned b = 0; b < kMacBytes; ++b) f.address = f.address << 8 | c.buffer[i * kFilterBytes + b];
    f.vlan = Get16(c.buffer, i * kFilterBytes + kVlanAt);
    asked.push_back(f);
  }
  // operator[] creates an empty list the first time a VSI is named, even if the add then fails.
  std::vector<QuarvFilter> &held = filters_[seid & kSeidMask];
  if (c.desc.opcode() == kAddMacVlan) {
    std::vector<QuarvFilter> added = held;
    for (const QuarvFilter &f : asked)
      if (std::find(added.begin(), added.end(), f) == added.end()) added.push_back(f);
    if (added.size() > Q::kMaxFilters) {
      c.desc.Set16(QuarvDescriptor::kRetval, Q::kRetvalNoSpace);
      return;
    }
    held = added;
    return;
  }
  // std::remove drops every equal entry; filters that are not held are ignored.
  for (const QuarvFilter &f : asked) held.erase(std::remove(held.begin(), held.end(), f), held.end());
}

void QuarvFirmware::AlternateRam(QuarvCommand &c) {
  const uint16_t opcode = c.desc.opcode();
  const uint32_t address = c.desc.Get32(kAddressAt);
  if (opcode == kAltRamWrite || opcode == kAltRamRead) {
    const uint32_t second = c.desc.Get32(kSecondAddressAt);
    // Both addresses are checked before anything is touched, so a bad second address also leaves
    // the first untouched.
    if (!InRam(address, 1) || (second != kNoAddress && !InRam(second, 1))) {
      c.desc.Set16(QuarvDescriptor::kRetval, Q::kRetvalBadArgument);
      return;
    }
    if (opcode == kAltRamWrite) {
      alternate_ram_[address] = c.desc.Get32(kValueAt);
      if (second != kNoAddress) alternate_ram_[second] = c.desc.Get32(kSecondValueAt);
    } else {
      c.desc.Set32(kValueAt, alternate_ram_[address]);
      if (second != kNoAddress) c.desc.Set32(kSecondValueAt, alternate_ram_[second]);
    }
    return;
  }
  const uint32_t count = c.desc.Get32(kValueAt);
  // The 64-bit product keeps a count such as 0x40000000 from wrapping to 0 bytes. A count of 0
  // passes with any buffer and moves nothing.
  if (!InRam(address, count) || c.buffer.size() < uint64_t{count} * kDwordBytes) {
    c.desc.Set16(QuarvDescriptor::kRetval, Q::kRetvalBadArgument);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (opcode == kAltRamWriteBlock) {
      alternate_ram_[address + i] = Get32(c.buffer, i * kDwordBytes);
    } else {
      // Each dword goes out low byte first, matching the Get32 used for block writes.
      for (uint32_t b = 0; b < kDwordBytes; ++b)
        c.buffer[i * kDwordBytes + b] = static_cast<uint8_t>(alternate_ram_[address + i] >> (8 * b));
    }
  }
  // Only block reads carry data back in the buffer; single reads return their values in the
  // descriptor.
  c.reply = opcode != kAltRamWriteBlock;
}

// Copies only the filter lists and the alternate RAM; VLAN memberships and promiscuous flags are
// not part of the snapshot.
void QuarvFirmware::Snapshot(QuarvState *state) const {
  state->filters = filters_;
  state->alternate_ram = alternate_ram_;
}

// Entries are 8 bytes, and only the low 12 bits of each entry's first word are kept as the VLAN
// ID. Because the memberships are a set, adding a member twice or removing a non-member has no
// effect.
void QuarvFirmware::VlanFilters(QuarvCommand &c) {
  constexpr unsigned kVlanEntryBytes = 8;
  constexpr uint16_t kVlanIdMask = 0x0FFF;
  const uint16_t count = c.desc.Get16(kCountAt);
  const uint16_t seid = c.desc.Get16(kFilterSeidAt);
  unsigned pf = 0;
  if ((seid & kSeidValid) == 0 || !VsiOwner(seid & kSeidMask, &pf) || c.buffer.size() < size_t{count} * kVlanEntryBytes) {
    c.desc.Set16(QuarvDescriptor::kRetval, Q::kRetvalBadArgument);
    return;
  }
  std::set<uint16_t> &members = vlans_[seid & kSeidMask];
  for (unsigned i = 0; i < count; ++i) {
    const uint16_t vlan = Get16(c.buffer, i * kVlanEntryBytes) & kVlanIdMask;
    // VLAN 0 is the untagged traffic every VSI takes: no membership to add or remove.
    if (vlan == 0) continue;
    if (c.desc.opcode() == kAddVlan) members.insert(vlan);
    else members.erase(vlan);
  }
}

// Any PF's VSI may be named, not only the caller's. The valid mask picks which flag bits change:
// old 0b01, valid 0b10 and new 0b11 give 0b11.
void QuarvFirmware::Promiscuous(QuarvCommand &c, unsigned owner) {
  constexpr unsigned kFlagsAt = 16, kValidAt = 18, kSeidAt2 = 20;
  uint16_t seid = c.desc.Get16(kSeidAt2);
  // SEID 0 names the caller's own VSI.
  if (seid == 0) seid = static_cast<uint16_t>(Q::kVsiSeidBase + owner);
  unsigned pf = 0;
  if (!VsiOwner(seid, &pf)) {
    c.desc.Set16(QuarvDescriptor::kRetval, Q::kRetvalBadArgument);
    return;
  }
  const uint16_t valid = c.desc.Get16(kValidAt);
  // operator[] starts a VSI's flags at 0 on first use.
  uint16_t &flags = promiscuous_[seid];
  flags = static_cast<uint16_t>((flags & ~valid) | (c.desc.Get16(kFlagsAt) & valid));
}

// Removing the last member empties the set, which again means every VLAN is accepted.
bool QuarvFirmware::AcceptsVlan(unsigned pf, uint16_t vlan) const {
  auto members = vlans_.find(static_cast<uint16_t>(Q::kVsiSeidBase + pf));
  // A VSI without VLAN filters takes every VLAN.
  if (members == vlans_.end() || members->second.empty()) return true;
  return members->second.count(vlan) != 0;
}

// With unicast promiscuous set, every address is accepted. Otherwise the address must equal a held
// filter's 48-bit value, whatever the filter's VLAN; a VSI with no list accepts nothing.
bool QuarvFirmware::Accepts(unsigned pf, uint64_t address) const {
  auto promiscuous = promiscuous_.find(static_cast<uint16_t>(Q::kVsiSeidBase + pf));
  if (promiscuous != promiscuous_.end() && (promiscuous->second & Q::kUnicastPromiscuous) != 0) return true;
  auto held = filters_.find(static_cast<uint16_t>(QuarvController::kVsiSeidBase + pf));
  if (held == filters_.end()) return false;
  for (const QuarvFilter &f : held->second)
    if (f.address == address) return true;
  return false;
}

}  // namespace sim
