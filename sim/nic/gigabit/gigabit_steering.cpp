/*
 * Picks the receive queue for each received frame and computes its receive-side-scaling hash,
 * reading only the steering registers of the port's register file. GigabitSteerFrame parses the
 * frame once into an Ipv4View and hashes it first, so the hash is carried whichever step picks the
 * queue. It then tries the ethertype filters, then the five-tuple filters, then the redirection
 * table entry that the hash selects. Make declares the registers as plain kept storage on every
 * physical function's file, and the block it returns does nothing of its own.
 */
#include "sim/nic/gigabit/gigabit_steering.h"

#include <memory>
#include <string>

#include "sim/board/board.h"
#include "sim/nic/nic_block.h"
#include "sim/nic/nic_frame_headers.h"
#include "sim/nic/nic_registers.h"

namespace sim {

namespace {

using S = GigabitSteering;

// One read-write field over all 32 bits, so every steering register keeps exactly what software
// writes and the code below decodes the bits.
constexpr NicField kKept{"value", 31, 0, NicAccess::kReadWrite};

// Bit positions from the register map in the header. kQueueShift and kQueueMask serve both the
// ethertype filter and the five-tuple control, since both hold the queue in bits 18:16.
constexpr uint32_t kEthertypeMask = 0xFFFF, kQueueShift = 16, kQueueMask = 0x7;
constexpr uint32_t kEthertypeOn = 1u << 26, kEthertypeToQueue = 1u << 31;
constexpr uint32_t kProtocolMask = 0xFF, kTupleToQueue = 1u << 8, kProtocolBypass = 1u << 28;
constexpr uint32_t kPortMask = 0xFFFF, kPortBypass = 1u << 17, kPriorityShift = 29;
constexpr uint32_t kSizeMask = 0xFFF, kSizeBypass = 1u << 12, kFlagsShift = 13, kFlagsMask = 0x3F;
constexpr uint32_t kFlagsBypass = 1u << 19;
// Receive-side scaling is on only when bits 2:0 of MRQC equal 2 exactly; any other value there
// leaves it off.
constexpr uint32_t kRssField = 0x7, kRssOn = 0x2, kHashTcpIpv4On = 1u << 16, kHashIpv4On = 1u << 17;
// Seven index bits address 128 one-byte table entries, four per register over the 32 registers;
// only bits 3:0 of an entry are the queue.
constexpr uint32_t kTableIndexMask = 0x7F, kEntryQueueMask = 0xF;

constexpr size_t kIpv4MinimumHeader = 20;
constexpr uint8_t kSctp = 132;
// The TCP flags sit in byte 13 of the TCP header, so 14 bytes must be present to read them.
constexpr size_t kTcpFlagsOffset = 13, kTcpMinimumHeader = 14;
constexpr size_t kKeyBytes = 40;

// What the steering reads of an IPv4 frame.
struct Ipv4View {
  bool ipv4 = false;
  size_t ip = 0;        // offset of the IP header
  uint8_t protocol = 0;
  bool ports = false;   // TCP, UDP or SCTP with its ports in the frame
  size_t l4 = 0;        // offset of the ports
  uint8_t tcp_flags = 0;
};

// Leaves ipv4 false unless the parsed headers say IPv4, the version nibble is 4, the header is at
// least 20 bytes and the frame reaches the layer-4 offset. Ports are reported only for TCP, UDP
// and SCTP, only on a first or unfragmented piece, and only when 4 bytes of ports are present.
// tcp_flags stays 0 when the TCP header is shorter than 14 bytes.
Ipv4View Parse(const std::vector<uint8_t> &frame) {
  Ipv4View v;
  const NicFrameHeaders h = NicParseFrameHeaders(frame);
  if (!h.ipv4 || (frame[h.ip] >> 4) != 4 || h.ip_header < kIpv4MinimumHeader || frame.size() < h.l4) return v;
  v.ipv4 = true;
  v.ip = h.ip;
  v.protocol = h.protocol;
  v.l4 = h.l4;
  const bool has_ports = v.protocol == kNicTcp || v.protocol == kNicUdp || v.protocol == kSctp;
  v.ports = !h.later_fragment && has_ports && frame.size() >= v.l4 + 4;
  if (v.ports && v.protocol == kNicTcp && frame.size() >= v.l4 + kTcpMinimumHeader) v.tcp_flags = frame[v.l4 + kTcpFlagsOffset];
  return v;
}

// Scans the filters in index order and returns the first one that has both the enable bit and the
// to-queue bit and names the frame's ethertype; -1 means no filter chose.
int EthertypeQueue(NicRegisterFile &file, const std::vector<uint8_t> &frame) {
  const NicFrameHeaders h = NicParseFrameHeaders(frame);
  if (!h.ethernet) return -1;
  for (uint32_t f = 0; f < S::kFilters; ++f) {
    const uint32_t filter = NicValue(file, S::kEthertypeFilters + 4 * f);
    if ((filter & kEthertypeOn) && (filter & kEthertypeToQueue) && (filter & kEthertypeMask) == h.type)
      return static_cast<int>((filter >> kQueueShift) & kQueueMask);
  }
  return -1;
}

// Each field is compared only when its bypass bit is clear. A frame without ports fails any filter
// that compares the port. A non-TCP frame passes the flags test.
bool TupleMatches(NicRegisterFile &file, uint32_t k, const std::vector<uint8_t> &frame, const Ipv4View &v) {
  const uint32_t control = NicValue(file, S::kTupleControl + 4 * k);
  const uint32_t port = NicValue(file, S::kTuplePort + 4 * k);
  const uint32_t extension = NicValue(file, S::kTupleExtension + 4 * k);
  if (!(control & kProtocolBypass) && (control & kProtocolMask) != v.protocol) return false;
  if (!(port & kPortBypass)) {
    if (!v.ports) return false;
    // The destination port is bytes 2 and 3 of the layer-4 header, taken with the first byte low.
    // Port 80 arrives as 0x00 0x50, so the filter must hold 0x5000.
    const uint32_t carried = frame[v.l4 + 2] | frame[v.l4 + 3] << 8;
    if ((port & kPortMask) != carried) return false;
  }
  // The frame's whole length, without the FCS, must not exceed bits 11:0, so a limit of 0 rejects
  // every frame.
  if (!(extension & kSizeBypass) && frame.size() > (extension & kSizeMask)) return false;
  if (!(extension & kFlagsBypass) && v.protocol == kNicTcp &&
      !(v.tcp_flags & ((extension >> kFlagsShift) & kFlagsMask)))
    return false;
  return true;
}

// Every filter with the to-queue bit is checked. The winner is the highest priority from bits
// 31:29 of its port register.
int TupleQueue(NicRegisterFile &file, const std::vector<uint8_t> &frame, const Ipv4View &v) {
  if (!v.ipv4) return -1;
  int best = -1;
  uint32_t best_priority = 0;
  for (uint32_t k = 0; k < S::kFilters; ++k) {
    const uint32_t control = NicValue(file, S::kTupleControl + 4 * k);
    if (!(control & kTupleToQueue) || !TupleMatches(file, k, frame, v)) continue;
    const uint32_t priority = NicValue(file, S::kTuplePort + 4 * k) >> kPriorityShift;
    // The strict comparison keeps the earlier filter when priorities tie, so the lowest-numbered
    // match wins among equals. The best < 0 test admits the first match even at priority 0.
    if (best < 0 || priority > best_priority) {
      best = static_cast<int>((control >> kQueueShift) & kQueueMask);
      best_priority = priority;
    }
  }
  return best;
}

// The hash and its type, when receive-side scaling hashes this frame.
bool Hash(NicRegisterFile &file, const std::vector<uint8_t> &frame, const Ipv4View &v, GigabitSteer *steer) {
  const uint32_t control = NicValue(file, S::kMultipleQueueControl);
  // With RSS off or a non-IPv4 frame, steer is left untouched, so its hash type stays 0.
  if ((control & kRssField) != kRssOn || !v.ipv4) return false;
  uint8_t key[kKeyBytes];
  // Key byte 4i + b comes from byte b of register i, the low byte first.
  for (uint32_t i = 0; i < S::kKeyRegisters; ++i) {
    const uint32_t word = NicValue(file, S::kHashKey + 4 * i);
    for (uint32_t b = 0; b < 4; ++b) key[4 * i + b] = static_cast<uint8_t>(word >> (8 * b));
  }
  // Source and destination address, then source and destination port, as the frame has them.
  uint8_t input[12];
  // Bytes 12 to 19 of the IPv4 header are the source address followed by the destination address.
  for (size_t i = 0; i < 8; ++i) input[i] = frame[v.ip + 12 + i];
  // Bytes 0 to 3 of the TCP header are the source and destination ports. A TCP frame that fails
  // this test still gets the address-only hash, type 2, when bit 17 is set.
  if (v.protocol == kNicTcp && v.ports && (control & kHashTcpIpv4On)) {
    for (size_t i = 0; i < 4; ++i) input[8 + i] = frame[v.l4 + i];
    steer->hash = GigabitToeplitzHash(key, input, 12);
    steer->type = S::kHashTcpIpv4;
    return true;
  }
  if (!(control & kHashIpv4On)) return false;
  steer->hash = GigabitToeplitzHash(key, input, 8);
  steer->type = S::kHashIpv4;
  return true;
}

// Indexes the table with the low seven bits of the hash. A hash ending in 0x8D gives index 13, so
// register 3 (0x5C0C), byte 1 (bits 15:8), and its low four bits.
uint32_t TableQueue(NicRegisterFile &file, uint32_t hash) {
  const uint32_t index = hash & kTableIndexMask;
  return (NicValue(file, S::kRedirectionTable + 4 * (index / 4)) >> (8 * (index % 4))) & kEntryQueueMask;
}

// The steering's registers on each physical function's file.
std::unique_ptr<NicBlock> Make(NicBlockContext &c, std::string *error) {
  // Any personality other than server or flashless gets no block, and error is left untouched.
  const std::string personality = c.board.Text(c.section, "gigabit");
  if (personality != "server" && personality != "flashless") return nullptr;
  for (NicRegisterFile *file : c.functions) {
    for (const NicRegisterSpec &declared :
         {NicRegisterSpec{"ETQF", S::kEthertypeFilters, 0, {kKept}, nullptr, nullptr, S::kFilters, 4},
          NicRegisterSpec{"TUPLE_CONTROL", S::kTupleControl, 0, {kKept}, nullptr, nullptr, S::kFilters, 4},
          NicRegisterSpec{"TUPLE_PORT", S::kTuplePort, 0, {kKept}, nullptr, nullptr, S::kFilters, 4},
          NicRegisterSpec{"TUPLE_EXTENSION", S::kTupleExtension, 0, {kKept}, nullptr, nullptr, S::kFilters, 4},
          NicRegisterSpec{"RETA", S::kRedirectionTable, 0, {kKept}, nullptr, nullptr, S::kTableRegisters, 4},
          NicRegisterSpec{"RSSRK", S::kHashKey, 0, {kKept}, nullptr, nullptr, S::kKeyRegisters, 4},
          NicRegisterSpec{"MRQC", S::kMultipleQueueControl, 0, {kKept}}}) {
      // MRQC alone is skipped when a register already sits at its offset; a clash on any other
      // offset fails the block.
      if (declared.offset == S::kMultipleQueueControl && file->Find(declared.offset)) continue;
      if (!file->Add(declared)) {
        *error = "[" + c.section + "] " + file->Conflict();
        return nullptr;
      }
    }
  }
  return std::make_unique<NicBlock>();
}

NicBlockRegistration registration({"nic-gigabit-steering", 29, {}, Make});

}  // namespace

// The input is consumed from the most significant bit of each byte. Each set bit XORs into the
// result the 32 key bits aligned with it. Past the key's 320 bits, zeros are shifted in.
uint32_t GigabitToeplitzHash(const uint8_t key[40], const uint8_t *input, size_t length) {
  uint32_t result = 0;
  // The 32 key bits lined up with the input bit at hand; each input bit moves them on by one.
  uint32_t window = uint32_t{key[0]} << 24 | uint32_t{key[1]} << 16 | uint32_t{key[2]} << 8 | key[3];
  for (size_t byte = 0; byte < length; ++byte) {
    for (int bit = 7; bit >= 0; --bit) {
      if (input[byte] >> bit & 1) result ^= window;
      // The key bit that enters the window after input bit k (counted from 0) is bit 32 + k. The
      // very first step pulls in the top bit of key[4].
      const size_t next = 32 + byte * 8 + static_cast<size_t>(7 - bit);
      window = window << 1 | (next < kKeyBytes * 8 ? (key[next / 8] >> (7 - next % 8) & 1u) : 0u);
    }
  }
  return result;
}

// The default is queue 0, not steered, and hash type 0. A step returning -1 passes the decision
// on, and the table is consulted only when Hash produced a hash.
GigabitSteer GigabitSteerFrame(NicRegisterFile &port, const std::vector<uint8_t> &frame) {
  GigabitSteer steer;
  const Ipv4View v = Parse(frame);
  const bool hashed = Hash(port, frame, v, &steer);
  int queue = EthertypeQueue(port, frame);
  if (queue < 0) queue = TupleQueue(port, frame, v);
  if (queue < 0 && hashed) queue = static_cast<int>(TableQueue(port, steer.hash));
  if (queue >= 0) {
    steer.queue = static_cast<uint32_t>(queue);
    steer.steered = true;
  }
  return steer;
}

}  // namespace sim
