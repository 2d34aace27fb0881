// VLAN tags and received checksums of the simulated 10 GbE controllers (xarn_vlan_checksum.h).
#include "sim/nic/xarn/xarn_vlan_checksum.h"

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/nic/nic_block.h"
#include "sim/nic/nic_checksums.h"
#include "sim/nic/nic_frame_headers.h"
#include "sim/nic/nic_registers.h"
#include "sim/nic/xarn/xarn_mac.h"

namespace sim {

namespace {

using V = XarnVlanChecksum;

constexpr NicField kKept{"value", 31, 0, NicAccess::kReadWrite};
constexpr size_t kMacAddresses = 12, kTagBytes = 4, kEthernetHeader = 14;
constexpr uint16_t kInsertedTagType = 0x8100, kVlanIdMask = 0xFFF;
// These bits of first[2] pick out an advanced data descriptor, whose tag then comes from the
// context descriptor.
constexpr uint32_t kKindMask = 0x20F00000u, kAdvancedData = 0x20300000u, kTagShift = 16;
constexpr uint32_t kLowPsrtypes = 16, kPools = 64;

// A row covers count registers, stride bytes apart; rows marked later_families_only are skipped on
// xvam, and a null name ends the table.
struct KeptRow {
  const char *name;
  uint32_t offset, count, stride;
  bool later_families_only;
};
// What the offload switch and the pool modes write that no other model acts on.
constexpr KeptRow kKeptRegisters[] = {
    {"RXCSUM", V::kRxcsum, 1, 4, false},
    {"OFFLOAD_0900", 0x00900, 1, 4, false},
    {"OFFLOAD_12000", 0x12000, 1, 4, false},
    {"RX_DMA_CONTROL", 0x02F00, 1, 4, false},
    {"POOL_CONTROL", 0x0581C, 1, 4, false},
    {"MRQC", 0x05818, 1, 4, false},
    {"VFRE0", 0x051E0, 1, 4, false},
    {"VFRE1", 0x051E4, 1, 4, false},
    {"PSRTYPE", 0x05480, kLowPsrtypes, 4, false},
    {"PSRTYPE_HIGH", 0x0EA00 + 4 * kLowPsrtypes, kPools - kLowPsrtypes, 4, true},
    {nullptr, 0, 0, 0, false},
};

// Each controller's checksum fault: every n-th checked frame reads wrong (0: never).
struct Fault {
  // The checked count is shared by all ports of the controller, so the every-n-th rule runs across
  // ports.
  uint64_t every = 0, checked = 0;
};
std::map<std::pair<Machine *, unsigned>, Fault> &Faults() {
  static std::map<std::pair<Machine *, unsigned>, Fault> faults;
  return faults;
}

// A frame is tagged when it is at least 18 bytes long and bytes 12-13 equal the ethertype field of
// VLNCTRL.
bool Tagged(const NicRegisterFile &file, const std::vector<uint8_t> &frame) {
  return frame.size() >= kEthernetHeader + kTagBytes &&
         NicBig16(frame, kMacAddresses) == (NicValue(file, V::kVlnctrl) & V::kEtherTypeMask);
}

std::string Section(unsigned number) { return "nic" + std::to_string(number); }

class VlanChecksumBlock : public NicBlock {
 public:
  VlanChecksumBlock(Machine &machine, unsigned number, uint64_t bad_every) : machine_(machine), number_(number) {
    Faults()[{&machine_, number_}].every = bad_every;
  }
  ~VlanChecksumBlock() override { Faults().erase({&machine_, number_}); }

 private:
  Machine &machine_;
  unsigned number_;
};

bool AddKept(NicRegisterFile &file, const KeptRow &row) {
  for (uint32_t i = 0; i < row.count; ++i) {
    // If any offset of the row already exists, the whole row is left to that block and none of its
    // registers are added.
    if (file.Find(row.offset + i * row.stride)) return true;  // another block keeps them
  }
  return file.Add({row.name, row.offset, 0, {kKept}, nullptr, nullptr, row.count, row.stride}) != nullptr;
}

std::unique_ptr<NicBlock> Make(NicBlockContext &c, std::string *error) {
  const std::string personality = c.board.Text(c.section, "xarn");
  if (personality != "xvam" && personality != "xvbe" && personality != "xvdo" && personality != "xveu") return nullptr;
  const bool xvam = personality == "xvam";
  for (NicRegisterFile *file : c.functions) {
    // VLNCTRL starts at the default ethertype unless another block already holds it.
    bool ok = file->Find(V::kVlnctrl) || file->Add({"VLNCTRL", V::kVlnctrl, V::kDefaultEtherType, {kKept}});
    for (const KeptRow *row = kKeptRegisters; ok && row->name != nullptr; ++row)
      if (!(xvam && row->later_families_only)) ok = AddKept(*file, *row);
    if (!ok) {
      *error = "[" + c.section + "] " + file->Conflict();
      return nullptr;
    }
  }
  // The block itself holds only the checksum fault; the registers live in the port files.
  return std::make_unique<VlanChecksumBlock>(c.machine, c.number, c.board.Number(c.section, "fault_rx_checksum_bad"));
}

NicBlockRegistration registration({
    "nic-xarn-vlan-checksum",
    60,
    {{"fault_rx_checksum_bad", BoardKeyKind::kNumber, "0",
      "xarn fault: n every n-th received frame whose checksums are checked reads with both wrong (0 never)"}},
    Make,
});

}  // namespace

bool XarnVlanFiltered(Machine &machine, unsigned number, const NicRegisterFile &file, const std::vector<uint8_t> &frame) {
  // A frame is dropped only when VLAN filtering is on, the frame is tagged, and the table bit for
  // its identifier is clear.
  if (!(NicValue(file, V::kVlnctrl) & V::kVlanFilter) || !Tagged(file, frame)) return false;
  const uint32_t id = NicBig16(frame, kMacAddresses + 2) & kVlanIdMask;
  // Example: identifier 100 reads the table word at offset + 12 (100 >> 5 = 3) and tests bit 4
  // (100 & 31).
  if (NicValue(file, V::kVlanTable + 4 * (id >> 5)) >> (id & 31) & 1) return false;
  machine.Count(Section(number) + ".rx.vlan_dropped");
  return true;
}

XarnReceiveMarks XarnReceiveOffloads(Machine &machine, unsigned number, const NicRegisterFile &file, bool xvam,
                                     uint32_t queue, std::vector<uint8_t> &frame) {
  XarnReceiveMarks marks;
  size_t ip = kEthernetHeader;
  if (Tagged(file, frame)) {
    // Queues below kLowQueues have their RXDCTL in the first block; higher queues use the second
    // block, indexed from zero.
    const uint32_t rxdctl = queue < XarnMac::kLowQueues ? XarnMac::kRxdctl + XarnMac::kQueueStride * queue
                                                         : XarnMac::kRxdctlHigh + XarnMac::kQueueStride * (queue - XarnMac::kLowQueues);
    // xvam strips according to a VLNCTRL bit for every queue; later families use a per-queue
    // RXDCTL bit.
    const bool strip = xvam ? (NicValue(file, V::kVlnctrl) & V::kVlanStripXvam) != 0 : (NicValue(file, rxdctl) & V::kRxdctlStrip) != 0;
    if (strip) {
      marks.tag = NicBig16(frame, kMacAddresses + 2);
      marks.status |= V::kStatusVlan;
      // Removing the four tag bytes keeps the IP header at byte 14; an unstripped tag moves it to
      // byte 18.
      frame.erase(frame.begin() + kMacAddresses, frame.begin() + kMacAddresses + kTagBytes);
    } else {
      ip += kTagBytes;
    }
  }
  // A frame too short to reach the IP header gets only the VLAN marks.
  if (frame.size() < ip) return marks;
  const uint32_t rxcsum = NicValue(file, V::kRxcsum);
  NicChecksumChecks checks;
  checks.ipv4_header = (rxcsum & V::kRxcsumIp) != 0;
  checks.l4_over_ipv4 = checks.l4_over_ipv6 = (rxcsum & V::kRxcsumL4) != 0;
  // The ethertype is read from the two bytes just before the IP header, which is the inner one
  // when a tag is kept.
  const NicChecksumCheck c = NicCheckReceivedChecksums(frame, ip, NicBig16(frame, ip - 2), checks);
  if (c.ip_checked) marks.status |= V::kStatusIpChecked;
  if (c.l4_checked) marks.status |= V::kStatusL4Checked;
  marks.ip_error = c.ip_error;
  marks.l4_error = c.l4_error;
  auto fault = Faults().find({&machine, number});
  // Only frames with at least one check count toward the fault. With every = 3, the 3rd, 6th and
  // later such frames report an error on each checked header and no error on an unchecked one.
  if ((c.ip_checked || c.l4_checked) && fault != Faults().end() && fault->second.every != 0 &&
      ++fault->second.checked % fault->second.every == 0) {
    marks.ip_error = c.ip_checked;
    marks.l4_error = c.l4_checked;
  }
  return marks;
}

void XarnMarkReceived(const XarnReceiveMarks &marks, bool advanced, uint32_t (&d)[4]) {
  if (advanced) {
    // Advanced descriptors take the status and errors in word 2, legacy ones in word 3; a stripped
    // tag always goes into bits 31:16 of word 3.
    d[2] |= marks.status | (marks.ip_error ? V::kAdvancedIpError : 0) | (marks.l4_error ? V::kAdvancedL4Error : 0);
  } else {
    d[3] |= marks.status | (marks.ip_error ? V::kLegacyIpError : 0) | (marks.l4_error ? V::kLegacyL4Error : 0);
  }
  if (marks.status & V::kStatusVlan) d[3] |= uint32_t{marks.tag} << kTagShift;
}

void XarnInsertTag(Machine &machine, unsigned number, const uint32_t *context, const uint32_t *first,
                   std::vector<uint8_t> &frame) {
  // Nothing is inserted unless the insert bit is set and the frame holds both MAC addresses.
  if (!(first[2] & V::kInsertTag) || frame.size() < kMacAddresses) return;
  // Advanced data descriptors take the tag from the high half of context word 0; others take it
  // from the high half of first word 3.
  const uint16_t tag = static_cast<uint16_t>(((first[2] & kKindMask) == kAdvancedData ? context[0] : first[3]) >> kTagShift);
  const uint8_t bytes[kTagBytes] = {kInsertedTagType >> 8, kInsertedTagType & 0xFF, static_cast<uint8_t>(tag >> 8),
                                    static_cast<uint8_t>(tag)};
  // The inserted tag always uses type 0x8100, whatever ethertype VLNCTRL holds.
  frame.insert(frame.begin() + kMacAddresses, bytes, bytes + kTagBytes);
  machine.Count(Section(number) + ".tx.vlan_inserted");
}

}  // namespace sim
