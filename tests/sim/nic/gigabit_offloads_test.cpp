// The offloads of the simulated gigabit DMA engine on one port that loops its frames back: the
// receive checksum checks and the status and error bits they leave in legacy and extended
// write-backs, tags kept or stripped, and segmentation that the context refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/nic/gigabit/gigabit_dma.h"
#include "sim/nic/gigabit/gigabit_offloads.h"
#include "tests/sim/nic/nic_test_board.h"

namespace {

using sim::GigabitDma;
using sim::GigabitOffloads;

// Register offsets the loop board programs directly; RFCTL's 0x8000 selects the extended receive
// write-back.
constexpr uint32_t kCtrl = 0x0000, kRctl = 0x0100, kTctl = 0x0400, kRfctl = 0x5008;
// kMacLoopback in RCTL sends transmitted frames back to receive, and kBroadcast accepts the
// all-ones destination that Udp() writes.
constexpr uint32_t kEnable = 0x2, kSetLinkUp = 0x40, kMacLoopback = 0x40, kBroadcast = 0x8000;
// Transmit dword 2 bits that Queue() ORs over a data descriptor's length.
constexpr uint32_t kEndOfPacket = 0x01000000, kReportStatus = 0x08000000;
// Extended descriptor kinds for dword 2, and the segmentation bit of an extended data descriptor.
constexpr uint32_t kExtendedContext = 0x20000000, kExtendedData = 0x20100000, kExtendedSegment = 0x04000000;
// 16 descriptors of 16 bytes fill one 4096-byte page per ring. Each descriptor has its own
// 2048-byte buffer, transmit buffers first, so all buffers take 16 pages.
constexpr uint32_t kDescriptors = 16, kBufferBytes = 2048;

// The value written into descriptors and ring base registers as a 64-bit bus address.
uint64_t Address(const void *p) { return reinterpret_cast<uintptr_t>(p); }

// Stores v big-endian at f[at], as network headers are laid out.
void Put16(std::vector<uint8_t> &f, size_t at, uint32_t v) {
  f[at] = static_cast<uint8_t>(v >> 8);
  f[at + 1] = static_cast<uint8_t>(v);
}
// Ones' complement sum of 16-bit big-endian words over [from, to), seeded with sum; an odd last
// byte is padded with zero. Carries are folded back until the sum fits 16 bits, and the result is
// inverted into field form.
uint16_t Checksum(const std::vector<uint8_t> &f, size_t from, size_t to, uint32_t sum = 0) {
  for (size_t i = from; i < to; i += 2) sum += static_cast<uint32_t>(f[i] << 8 | (i + 1 < to ? f[i + 1] : 0));
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

// A broadcast UDP datagram of 64 payload bytes over IPv4 or IPv6, its checksums right, behind
// an optional 802.1Q tag.
std::vector<uint8_t> Udp(bool ipv6, uint16_t tag = 0) {
  // The Ethernet header is 14 bytes, so UDP starts at 34 for IPv4 or 54 for IPv6. The IPv4 frame
  // is 34 + 8 + 64 = 106 bytes.
  const size_t ip_length = ipv6 ? 40 : 20, l4 = 14 + ip_length;
  std::vector<uint8_t> f(l4 + 8 + 64);
  // Only the destination is set, all ones; the source address stays zero.
  std::memset(f.data(), 0xFF, 6);
  Put16(f, 12, ipv6 ? 0x86DD : 0x0800);
  // Pseudo-header start: protocol 17 plus UDP length 72 (8 of header and 64 of payload); the
  // address sum is added below.
  uint32_t pseudo = 17 + 72;
  if (ipv6) {
    f[14] = 0x60;
    Put16(f, 18, 72);
    f[20] = 17;
    for (size_t i = 22; i < 54; ++i) f[i] = static_cast<uint8_t>(i);
    // Checksum() returns the inverted fold, so ^ 0xFFFF recovers the plain sum of the 32 address
    // bytes 22 to 54.
    pseudo = (Checksum(f, 22, 54) ^ 0xFFFF) + pseudo;
  } else {
    f[14] = 0x45;
    // Total length is 92, 20 of IP header plus 72 of UDP; TTL 64 is at byte 22 and protocol 17 at
    // byte 23.
    Put16(f, 16, 20 + 72);
    f[22] = 64;
    f[23] = 17;
    for (size_t i = 26; i < 34; ++i) f[i] = static_cast<uint8_t>(i);
    // Computed over bytes 14 to 34 while the checksum field at 24 is still zero.
    Put16(f, 24, Checksum(f, 14, 34));
    pseudo = (Checksum(f, 26, 34) ^ 0xFFFF) + pseudo;
  }
  Put16(f, l4, 1000);
  Put16(f, l4 + 2, 2000);
  Put16(f, l4 + 4, 72);
  for (size_t i = l4 + 8; i < f.size(); ++i) f[i] = static_cast<uint8_t>(i * 3);
  // Covers the UDP header and payload while the checksum field at l4 + 6 is zero, seeded with the
  // pseudo-header sum.
  Put16(f, l4 + 6, Checksum(f, l4, f.size(), pseudo));
  // The tag goes in after the checksums, which cover only IP and UDP bytes, so they stay right. A
  // tagged frame is 4 bytes longer and its IP header moves to 18.
  if (tag != 0) {
    const uint8_t bytes[4] = {0x81, 0x00, static_cast<uint8_t>(tag >> 8), static_cast<uint8_t>(tag)};
    f.insert(f.begin() + 12, bytes, bytes + 4);
  }
  return f;
}

// One pcie port with 16-descriptor rings looping its frames back to itself.
class LoopBoard : public nic_test::NicBoard {
 public:
  explicit LoopBoard(const std::string &lines = "")
      : NicBoard("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\nphy_id = 0x01410C50\n"
                 "link_partner = 0\ngigabit = pcie\n" + lines) {
    // On a failed board nothing is allocated, so every test checks ok before using the rings.
    if (!ok) return;
    tx_ = static_cast<uint32_t *>(board.firmware().pool().AllocatePages(1));
    rx_ = static_cast<uint32_t *>(board.firmware().pool().AllocatePages(1));
    buffers_ = static_cast<uint8_t *>(board.firmware().pool().AllocatePages(kBufferBytes * 2 * kDescriptors / 4096));
    std::memset(tx_, 0, 4096);
    std::memset(rx_, 0, 4096);
    // Each receive descriptor gets its buffer address in dwords 0 and 1; dwords 2 and 3 stay zero
    // for the device's write-back.
    for (uint32_t i = 0; i < kDescriptors; ++i) {
      rx_[4 * i] = static_cast<uint32_t>(Address(RxBuffer(i)));
      rx_[4 * i + 1] = static_cast<uint32_t>(Address(RxBuffer(i)) >> 32);
    }
    Program(GigabitDma::kTxBlock, tx_);
    Program(GigabitDma::kRxBlock, rx_);
    // The receive tail at 15 gives the device descriptors from head 0 up to 14.
    Write(GigabitDma::kRxBlock + GigabitDma::kTail, kDescriptors - 1);
    // The rings are programmed before the enables, and link is set up before receive and transmit
    // start.
    Write(kCtrl, kSetLinkUp);
    Write(kRctl, kEnable | kMacLoopback | kBroadcast);
    Write(kTctl, kEnable);
  }
  void Write(uint32_t offset, uint32_t value) { Registers(1, 0, 0).Write(offset, value); }
  uint32_t Read(uint32_t offset) { return Registers(1, 0, 0).Read(offset); }
  // Puts one descriptor (dwords 2 and 3 given; a data descriptor gets the frame's buffer and
  // length) into the transmit ring and moves the tail.
  void Queue(uint32_t d2, uint32_t d3, const std::vector<uint8_t> *frame = nullptr, uint32_t d0 = 0, uint32_t d1 = 0) {
    uint32_t *d = tx_ + 4 * next_;
    d[0] = d0;
    d[1] = d1;
    d[2] = d2;
    d[3] = d3;
    if (frame != nullptr) {
      std::memcpy(TxBuffer(next_), frame->data(), frame->size());
      d[0] = static_cast<uint32_t>(Address(TxBuffer(next_)));
      d[1] = static_cast<uint32_t>(Address(TxBuffer(next_)) >> 32);
      // Every data descriptor is one whole packet asking for status; the caller's bits in d2 stay
      // beside the length.
      d[2] |= static_cast<uint32_t>(frame->size()) | kEndOfPacket | kReportStatus;
    }
    // Wraps after descriptor 15, matching the ring length programmed in Program().
    next_ = (next_ + 1) % kDescriptors;
    Write(GigabitDma::kTxBlock + GigabitDma::kTail, next_);
  }
  // Receive descriptor i as written back: legacy puts the length in dword 2 and status in dword 3,
  // extended puts status and errors in dword 2.
  const uint32_t *Written(uint32_t i) const { return rx_ + 4 * i; }
  std::vector<uint8_t> Received(uint32_t i, uint32_t length) { return {RxBuffer(i), RxBuffer(i) + length}; }

 private:
  // The ring length register takes bytes: 16 descriptors of 16 bytes give 256.
  void Program(uint32_t block, const void *ring) {
    Write(block + GigabitDma::kBaseLow, static_cast<uint32_t>(Address(ring)));
    Write(block + GigabitDma::kBaseHigh, static_cast<uint32_t>(Address(ring) >> 32));
    Write(block + GigabitDma::kLength, kDescriptors * 16);
  }
  uint8_t *TxBuffer(uint32_t i) { return buffers_ + kBufferBytes * i; }
  uint8_t *RxBuffer(uint32_t i) { return buffers_ + kBufferBytes * (kDescriptors + i); }
  uint32_t *tx_ = nullptr, *rx_ = nullptr;
  uint8_t *buffers_ = nullptr;
  uint32_t next_ = 0;
};

// Every written-back frame shows 0x03. RXCSUM 0x100 adds 0x40 for the IPv4 check, 0x200 adds 0x20
// for the UDP check, and 0x400 adds 0x20 for UDP over IPv6. Legacy errors sit at 0x4000 (IP) and
// 0x2000 (UDP) of dword 3, and extended ones at 0x40000000 and 0x20000000 of dword 2.
TEST(GigabitOffloadsModelTest, ReceivedChecksumsAreCheckedAsTheControlAsksAndReportedInTheWriteBack) {
  struct Case {
    const char *name;
    std::vector<uint8_t> frame;
    uint32_t rxcsum;
    bool extended;
    uint32_t status_word;  // legacy dword 3 or extended dword 2 as written back
  } cases[] = {
      {"IPv4 UDP, both checks", Udp(false), 0x300, false, 0x63},
      {"IPv4 UDP, no checks", Udp(false), 0x000, false, 0x03},
      {"IPv6 UDP, IPv6 check", Udp(true), 0x400, false, 0x23},
      {"IPv6 UDP, IPv4 checks only", Udp(true), 0x300, false, 0x03},
      {"IPv4 UDP, extended write-back", Udp(false), 0x300, true, 0x63},
      {"tag kept, checked behind it", Udp(false, 7), 0x300, false, 0x63},
  };
  std::vector<uint8_t> bad_ip = Udp(false);
  // Flipping a bit of the stored IP checksum at byte 24 breaks only the IP check; flipping the
  // last payload byte breaks only UDP.
  bad_ip[24] ^= 0x01;
  std::vector<uint8_t> bad_udp = Udp(false);
  bad_udp.back() ^= 0x01;
  const Case errors[] = {
      {"IPv4 header checksum wrong", bad_ip, 0x300, false, 0x4063},
      {"UDP checksum wrong", bad_udp, 0x300, false, 0x2063},
      {"UDP checksum wrong, extended", bad_udp, 0x300, true, 0x20000063},
      {"IPv4 header checksum wrong, extended", bad_ip, 0x100, true, 0x40000043},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.insert(all.end(), std::begin(errors), std::end(errors));
  for (const Case &c : all) {
    SCOPED_TRACE(c.name);
    LoopBoard b;
    ASSERT_TRUE(b.ok) << b.error;
    b.Write(GigabitOffloads::kRxcsum, c.rxcsum);
    // The extended layout is chosen before the frame is sent, so the write-back puts status in
    // dword 2.
    if (c.extended) b.Write(kRfctl, 0x8000);
    b.Queue(0, 0, &c.frame);
    ASSERT_EQ(b.Counter("nic0.rx.frames"), 1u);
    EXPECT_EQ(b.Written(0)[c.extended ? 2 : 3], c.status_word);
    // The data arrives unchanged: the checks only report, and with VLAN mode off a tag stays in
    // the buffer.
    EXPECT_EQ(b.Received(0, static_cast<uint32_t>(c.frame.size())), c.frame);
  }
}

// RCTL's filter bit drops tagged frames whose ID is not set in the table. ID 100 is bit 4 (100 &
// 31) of table word 3 (100 >> 5). With CTRL's VLAN mode set, the tag is stripped from the data.
TEST(GigabitOffloadsModelTest, TagsAreFilteredByTheTableAndStrippedOnlyInVlanMode) {
  LoopBoard b;
  ASSERT_TRUE(b.ok) << b.error;
  b.Write(kRctl, b.Read(kRctl) | GigabitOffloads::kRctlVlanFilter);
  b.Write(GigabitOffloads::kVlanTable + 4 * (100 >> 5), 1u << (100 & 31));
  b.Write(kCtrl, b.Read(kCtrl) | GigabitOffloads::kCtrlVlanMode);
  // 0x2064 is priority 1 in bits 15:13 and ID 100 in bits 11:0, so it passes the table; ID 101 has
  // no bit set there.
  const std::vector<uint8_t> refused = Udp(false, 101), taken = Udp(false, 0x2064);
  b.Queue(0, 0, &refused);
  EXPECT_EQ(b.Counter("nic0.rx.vlan_dropped"), 1u);
  EXPECT_EQ(b.Counter("nic0.rx.frames"), 0u);
  b.Queue(0, 0, &taken);
  ASSERT_EQ(b.Counter("nic0.rx.frames"), 1u);
  // The stripped tag shows in the top half of dword 3 beside status 0x0B, and the length and bytes
  // are those of the untagged frame.
  EXPECT_EQ(b.Written(0)[3], 0x2064000Bu) << "priority 1, ID 100, the VLAN status bit";
  EXPECT_EQ(b.Written(0)[2], taken.size() - 4);
  EXPECT_EQ(b.Received(0, static_cast<uint32_t>(taken.size() - 4)), Udp(false));
}

// A context that asks for segments of 0 bytes, or headers as long as the packet, sends nothing.
TEST(GigabitOffloadsModelTest, SegmentationThatCannotCutThePacketSendsNothing) {
  struct Case {
    const char *name;
    uint32_t header, segment;
    uint64_t sent, errors;
  } cases[] = {{"segment size 0", 42, 0, 0, 1}, {"header the whole packet", 106, 64, 0, 1}, {"fits", 42, 32, 2, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LoopBoard b;
    ASSERT_TRUE(b.ok) << b.error;
    const std::vector<uint8_t> frame = Udp(false);  // 42 bytes of headers, 64 of payload
    // IP at 14 (checksum at 24, end 33), UDP from 34 (checksum at 40), IPv4, not TCP.
    b.Queue(kExtendedContext | 0x02000000, c.header << 8 | c.segment << 16, nullptr, 14 | 24 << 8 | 33 << 16,
            34 | 40 << 8);
    // Queue adds the frame's length, end of packet and report status to an extended data
    // descriptor asking for segmentation.
    b.Queue(kExtendedData | kExtendedSegment, 0x300, &frame);
    EXPECT_EQ(b.Counter("nic0.tx.frames"), c.sent);
    EXPECT_EQ(b.Counter("nic0.tx.segments"), c.sent);
    EXPECT_EQ(b.Counter("nic0.tx.segment_errors"), c.errors);
  }
}

}  // namespace
