/*
 * Applies the transmit and receive offloads of the gigabit DMA engine to whole frames. Make adds
 * an RXCSUM register to each function's register file unless another block already declared it,
 * and creates an OffloadBlock that, for as long as it lives, records the fault_tx_checksum_skip
 * flag in a process-wide map keyed by machine and controller number. GigabitOffloadTransmit is
 * given only the machine and number, so it reads the flag from that map. On transmit, FromContext
 * decodes the header layout, Segment optionally cuts the packet, checksums are inserted into each
 * resulting frame, and then a VLAN tag may be added. On receive, a tag is filtered and possibly
 * stripped before CheckReceived verifies the checksums.
 */
#include "sim/nic/gigabit/gigabit_offloads.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/nic/gigabit/gigabit_mac.h"
#include "sim/nic/nic_block.h"
#include "sim/nic/nic_checksums.h"
#include "sim/nic/nic_function.h"

namespace sim {

namespace {

// One read-write field over all 32 bits, so every RXCSUM bit that software writes is kept.
constexpr NicField kKept{"value", 31, 0, NicAccess::kReadWrite};
// Selects dword 2 bit 29 and bits 23:20, which tell the descriptor kinds apart; an extended
// context, for example, masks to 0x20000000.
constexpr uint32_t kKindMask = 0x20F00000u;
constexpr uint32_t kExtendedContext = 0x20000000u, kAdvancedContext = 0x20200000u;
constexpr uint32_t kExtendedData = 0x20100000u, kAdvancedData = 0x20300000u;
// Tag insertion is dword 2 bit 30 for every kind; the segmentation bit is bit 26 for extended data
// and bit 31 for advanced data.
constexpr uint32_t kInsertTag = 1u << 30, kExtendedSegment = 1u << 26, kAdvancedSegment = 1u << 31;
constexpr uint32_t kOptionIp = 1u << 8, kOptionL4 = 1u << 9;
// The destination and source addresses take 12 bytes before the type or tag; 14 is the length of
// an untagged Ethernet header.
constexpr size_t kMacAddresses = 12, kTagBytes = 4, kEthernetHeader = 14;
constexpr uint16_t kTagType = 0x8100;
constexpr uint8_t kTcp = 6, kUdp = 17;
constexpr uint8_t kTcpFin = 0x01, kTcpPush = 0x08;

// Function-local static map: true means checksum insertion is skipped. An entry exists only while
// the matching OffloadBlock lives.
std::map<std::pair<Machine *, unsigned>, bool> &ChecksumSkip() {
  static std::map<std::pair<Machine *, unsigned>, bool> skip;
  return skip;
}

// Big-endian reads and writes that index the vector without bounds checks.
uint16_t Get16(const std::vector<uint8_t> &f, size_t at) { return static_cast<uint16_t>(f[at] << 8 | f[at + 1]); }
uint32_t Get32(const std::vector<uint8_t> &f, size_t at) {
  return static_cast<uint32_t>(f[at]) << 24 | f[at + 1] << 16 | f[at + 2] << 8 | f[at + 3];
}
// Only the low 16 bits of v are stored, so the additions that callers make wrap modulo 65536.
void Put16(std::vector<uint8_t> &f, size_t at, uint32_t v) {
  f[at] = static_cast<uint8_t>(v >> 8);
  f[at + 1] = static_cast<uint8_t>(v);
}
void Put32(std::vector<uint8_t> &f, size_t at, uint32_t v) {
  Put16(f, at, v >> 16);
  Put16(f, at + 2, v);
}

// Where a packet's headers are, from the context descriptor.
struct Layout {
  size_t ip_start = 0, ip_offset = 0, ip_end = 0;  // ip_end inclusive
  size_t l4_start = 0, l4_offset = 0, l4_end = 0;  // l4_end 0: the frame's end
  bool tcp = false, ipv4 = false, sctp = false;
  size_t header = 0;
  uint32_t segment = 0;
};

// The extended format gives offsets directly; the advanced format derives them from header
// lengths. Example: MAC length 14, IP length 20, TCP, L4 header length 20 gives ip_start 14,
// ip_offset 24, ip_end 33, l4_start 34, l4_offset 50 and header 54.
Layout FromContext(const uint32_t *c) {
  Layout l;
  if ((c[2] & kKindMask) == kExtendedContext) {
    l.ip_start = c[0] & 0xFF;
    l.ip_offset = c[0] >> 8 & 0xFF;
    l.ip_end = c[0] >> 16;
    l.l4_start = c[1] & 0xFF;
    l.l4_offset = c[1] >> 8 & 0xFF;
    l.l4_end = c[1] >> 16;
    l.tcp = (c[2] >> 24 & 1) != 0;
    l.ipv4 = (c[2] >> 25 & 1) != 0;
    l.header = c[3] >> 8 & 0xFF;
  } else {
    const size_t ip_length = c[0] & 0x1FF, mac = c[0] >> 9 & 0x7F;
    const uint32_t l4_type = c[2] >> 11 & 3;
    l.ip_start = mac;
    l.ip_offset = mac + 10;
    l.ip_end = mac + ip_length - 1;
    l.l4_start = mac + ip_length;
    l.tcp = l4_type == 1;
    l.sctp = l4_type == 2;  // its CRC is not modelled
    // The checksum field is 16 bytes into a TCP header and 6 into a UDP header; SCTP also gets 6,
    // but the transmit path never inserts a checksum for SCTP.
    l.l4_offset = l.l4_start + (l.tcp ? 16 : 6);
    l.ipv4 = (c[2] >> 10 & 1) != 0;
    l.header = mac + ip_length + (c[3] >> 8 & 0xFF);
  }
  // The segment size is dword 3 bits 31:16 in both formats.
  l.segment = c[3] >> 16;
  return l;
}

// An out-of-frame range silently inserts nothing. The field is zeroed first so that the sum covers
// the header with a checksum of 0; the complement of the folded sum is then stored.
void InsertIpChecksum(std::vector<uint8_t> &f, const Layout &l) {
  if (l.ip_end < l.ip_start || l.ip_end >= f.size() || l.ip_offset + 2 > f.size()) return;
  Put16(f, l.ip_offset, 0);
  Put16(f, l.ip_offset, static_cast<uint16_t>(~NicChecksumFold(NicChecksumSum(f, l.ip_start, l.ip_end + 1))));
}

void InsertL4Checksum(std::vector<uint8_t> &f, const Layout &l) {
  const size_t end = l.l4_end != 0 ? l.l4_end + 1 : f.size();
  // The pseudo-header is read from the IP header at ip_start, so at least 20 bytes of it must lie
  // within the frame.
  if (end > f.size() || l.l4_start >= end || l.l4_offset + 2 > f.size() || l.ip_start + 20 > f.size()) return;
  Put16(f, l.l4_offset, 0);
  const uint8_t protocol = l.tcp ? kTcp : kUdp;
  // The pseudo-header length is the L4 byte count end - l4_start, whatever software left in the
  // fields.
  const uint32_t pseudo = NicPseudoHeaderSum(f, l.ip_start, protocol, end - l.l4_start);
  uint16_t sum = static_cast<uint16_t>(~NicChecksumFold(NicChecksumSum(f, l.l4_start, end, pseudo)));
  if (sum == 0 && !l.tcp) sum = 0xFFFF;  // a UDP checksum of 0 would mean "none"
  Put16(f, l.l4_offset, sum);
}

// The packet cut into segments of the context's size, each with the headers.
bool Segment(const std::vector<uint8_t> &packet, const Layout &l, std::vector<std::vector<uint8_t>> *out) {
  if (l.segment == 0 || l.header == 0 || l.header >= packet.size() || l.l4_start + (l.tcp ? 20u : 8u) > l.header)
    return false;
  const size_t payload = packet.size() - l.header;
  const size_t count = (payload + l.segment - 1) / l.segment;
  for (size_t i = 0; i < count; ++i) {
    const size_t from = l.header + i * l.segment;
    const size_t bytes = std::min<size_t>(l.segment, packet.size() - from);
    std::vector<uint8_t> s(packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(l.header));
    s.insert(s.end(), packet.begin() + static_cast<std::ptrdiff_t>(from),
             packet.begin() + static_cast<std::ptrdiff_t>(from + bytes));
    if (l.ipv4) {
      // The IPv4 total length covers the segment from ip_start onward; the identification grows by
      // the segment index, so 0x1234 becomes 0x1236 in the third segment.
      Put16(s, l.ip_start + 2, static_cast<uint32_t>(s.size() - l.ip_start));
      Put16(s, l.ip_start + 4, Get16(s, l.ip_start + 4) + static_cast<uint32_t>(i));
    }
    if (l.tcp) {
      // The sequence number advances by the bytes sent before this segment (2896 for the third
      // segment of size 1448) and wraps modulo 2^32. FIN and PSH are cleared on every segment but
      // the last.
      Put32(s, l.l4_start + 4, Get32(s, l.l4_start + 4) + static_cast<uint32_t>(i * l.segment));
      if (i + 1 < count) s[l.l4_start + 13] &= static_cast<uint8_t>(~(kTcpFin | kTcpPush));
    } else {
      // For any segment that is not TCP, the UDP length field becomes this segment's L4 length.
      Put16(s, l.l4_start + 4, static_cast<uint32_t>(s.size() - l.l4_start));
    }
    out->push_back(std::move(s));
  }
  return true;
}

// The received IPv4 or IPv6 packet at `ip`: its checksums as RXCSUM asks.
void CheckReceived(const std::vector<uint8_t> &f, size_t ip, uint16_t type, uint32_t rxcsum, GigabitReceiveOffload *r) {
  // Maps the RXCSUM bits onto the checks to run.
  NicChecksumChecks checks;
  checks.ipv4_header = (rxcsum & GigabitOffloads::kRxcsumIp) != 0;
  checks.l4_over_ipv4 = (rxcsum & GigabitOffloads::kRxcsumL4) != 0;
  checks.l4_over_ipv6 = (rxcsum & GigabitOffloads::kRxcsumIpv6L4) != 0;
  const NicChecksumCheck c = NicCheckReceivedChecksums(f, ip, type, checks);
  if (c.ip_checked) r->status |= GigabitOffloads::kStatusIpChecked;
  if (c.l4_checked) r->status |= GigabitOffloads::kStatusL4Checked;
  // The error flags are copied whether or not the check ran.
  r->ip_error = c.ip_error;
  r->l4_error = c.l4_error;
}

class OffloadBlock : public NicBlock {
 public:
  // The skip flag is registered under this machine and number; the destructor removes it, so after
  // that, transmit finds no entry and inserts checksums.
  OffloadBlock(Machine &machine, unsigned number, bool skip) : machine_(machine), number_(number) {
    ChecksumSkip()[{&machine_, number_}] = skip;
  }
  ~OffloadBlock() override { ChecksumSkip().erase({&machine_, number_}); }

 private:
  Machine &machine_;
  unsigned number_;
};

std::unique_ptr<NicBlock> Make(NicBlockContext &c, std::string *error) {
  const std::string personality = c.board.Text(c.section, "gigabit");
  // These two personalities get no block and no RXCSUM register.
  if (personality == "none" || personality == "first_gen") return nullptr;
  for (NicRegisterFile *file : c.functions) {
    // A register already declared by another block is left alone. A failed Add reports the file's
    // conflict and stops the block from being made.
    if (file->Find(GigabitOffloads::kRxcsum)) continue;
    if (!file->Add({"RXCSUM", GigabitOffloads::kRxcsum, 0, {kKept}})) {
      *error = "[" + c.section + "] " + file->Conflict();
      return nullptr;
    }
  }
  return std::make_unique<OffloadBlock>(c.machine, c.number, c.board.Number(c.section, "fault_tx_checksum_skip") != 0);
}

NicBlockRegistration registration({
    "nic-gigabit-offloads",
    55,
    {{"fault_tx_checksum_skip", BoardKeyKind::kNumber, "0",
      "gigabit fault: 1 the DMA engine inserts no checksums (segments keep what software left)"}},
    Make,
});

}  // namespace

GigabitReceiveOffload GigabitOffloadReceive(NicRegisterFile &file, std::vector<uint8_t> &frame) {
  GigabitReceiveOffload r;
  size_t ip = kEthernetHeader;
  // A tag is recognised only with 0x8100 at offset 12 and at least 18 bytes in the frame.
  if (frame.size() >= kEthernetHeader + kTagBytes && Get16(frame, kMacAddresses) == kTagType) {
    const uint16_t tci = Get16(frame, kMacAddresses + 2), id = tci & 0xFFF;
    // id >> 5 picks the table word and id & 31 the bit: id 100 reads bit 4 of 0x560C. A refused
    // frame returns before any checksum check.
    if ((NicValue(file, GigabitMac::kRctl) & GigabitOffloads::kRctlVlanFilter) &&
        !(NicValue(file, GigabitOffloads::kVlanTable + 4 * (id >> 5)) >> (id & 31) & 1)) {
      r.drop = true;
      return r;
    }
    // With VLAN mode the tag is stripped in place and the IP header starts at 14; without it the
    // tag stays and the IP header starts at 18.
    if (NicValue(file, GigabitMac::kCtrl) & GigabitOffloads::kCtrlVlanMode) {
      frame.erase(frame.begin() + kMacAddresses, frame.begin() + kMacAddresses + kTagBytes);
      r.status |= GigabitOffloads::kStatusVlan;
      r.tag = tci;
    } else {
      ip += kTagBytes;
    }
  }
  // The type is the two bytes just before the IP header. A frame shorter than ip gets no checks.
  if (frame.size() >= ip) CheckReceived(frame, ip, Get16(frame, ip - 2), NicValue(file, GigabitOffloads::kRxcsum), &r);
  return r;
}

std::vector<std::vector<uint8_t>> GigabitOffloadTransmit(Machine &machine, unsigned number, NicRegisterFile &file,
                                                         const uint32_t *context, const uint32_t *data,
                                                         std::vector<uint8_t> frame) {
  std::vector<std::vector<uint8_t>> out;
  // Offloads apply only when the data and context kinds pair up. A legacy or all-zero context
  // leaves the frame as it is, apart from the tag.
  const uint32_t kind = data[2] & kKindMask, context_kind = context[2] & kKindMask;
  const bool offloads = (kind == kExtendedData && context_kind == kExtendedContext) ||
                        (kind == kAdvancedData && context_kind == kAdvancedContext);
  const std::string section = "nic" + std::to_string(number);
  const auto skip = ChecksumSkip().find({&machine, number});
  // Insertion stays on when no block registered a flag for this controller.
  const bool insert = skip == ChecksumSkip().end() || !skip->second;
  if (offloads) {
    const Layout l = FromContext(context);
    const bool segmenting = (data[2] & (kind == kExtendedData ? kExtendedSegment : kAdvancedSegment)) != 0;
    if (segmenting) {
      // A segmentation error sends nothing: it is counted and an empty list is returned.
      if (!Segment(frame, l, &out)) {
        machine.Count(section + ".tx.segment_errors");
        return {};
      }
      machine.Count(section + ".tx.segments", out.size());
    } else {
      out.push_back(std::move(frame));
    }
    // Checksums are inserted after segmentation, so each segment's sum covers its rewritten
    // lengths and sequence number.
    for (std::vector<uint8_t> &f : out) {
      if (insert && (data[3] & kOptionIp) && l.ipv4) InsertIpChecksum(f, l);
      if (insert && (data[3] & kOptionL4) && !l.sctp) InsertL4Checksum(f, l);
    }
  } else {
    out.push_back(std::move(frame));
  }
  // Insertion needs both the descriptor bit and VLAN mode in CTRL. It happens after the checksums,
  // so the layout offsets refer to the frame without the tag. It applies to every frame, segments
  // included; frames shorter than 12 bytes are skipped.
  if ((data[2] & kInsertTag) && (NicValue(file, GigabitMac::kCtrl) & GigabitOffloads::kCtrlVlanMode)) {
    const uint16_t tag = static_cast<uint16_t>(data[3] >> 16);
    for (std::vector<uint8_t> &f : out) {
      if (f.size() < kMacAddresses) continue;
      const uint8_t bytes[kTagBytes] = {kTagType >> 8, kTagType & 0xFF, static_cast<uint8_t>(tag >> 8),
                                        static_cast<uint8_t>(tag)};
      f.insert(f.begin() + kMacAddresses, bytes, bytes + kTagBytes);
    }
  }
  return out;
}

}  // namespace sim
