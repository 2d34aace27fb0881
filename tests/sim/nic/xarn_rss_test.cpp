// Receive-side scaling of the simulated 10 GbE controllers: the hash against the published
// verification examples, frames spread over receive queues by the redirection table in MAC
// loopback, and the scaling, throttle and traffic-class registers kept and cleared by a reset.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sim/nic/xarn/xarn_dma.h"
#include "sim/nic/xarn/xarn_rss.h"
#include "tests/sim/nic/nic_test_board.h"

namespace {

using sim::XarnDma;
using sim::XarnRss;

// The verification key published with the receive-side scaling hash.
constexpr uint8_t kKey[40] = {0x6D, 0x5A, 0x56, 0xDA, 0x25, 0x5B, 0x0E, 0xC2, 0x41, 0x67, 0x25, 0x3D, 0x43, 0xA3,
                              0x8F, 0xB0, 0xD0, 0xCA, 0x2B, 0xCB, 0xAE, 0x7B, 0x30, 0xB4, 0x77, 0xCB, 0x2D, 0xA3,
                              0x80, 0x30, 0xF2, 0x0C, 0x6A, 0x42, 0xB7, 0x3B, 0xBE, 0xAC, 0x01, 0xFA};

// One IPv4 flow with its two expected hashes, one over the addresses alone and one over addresses
// and ports.
struct Flow {
  uint8_t source[4], destination[4];
  uint16_t source_port, destination_port;
  uint32_t address_hash, tcp_hash;
};
// The published IPv4 examples: the hash of the addresses, and of addresses and TCP ports.
constexpr Flow kFlows[] = {
    {{66, 9, 149, 187}, {161, 142, 100, 80}, 2794, 1766, 0x323E8FC2, 0x51CCC178},
    {{199, 92, 111, 2}, {65, 69, 140, 83}, 14230, 4739, 0xD718262A, 0xC626B0EA},
    {{24, 19, 198, 95}, {12, 22, 207, 184}, 12898, 38024, 0xD2D0A5DE, 0x5C2B394A},
    {{38, 27, 205, 30}, {209, 142, 163, 6}, 48228, 2217, 0x82989176, 0xAFC7327F},
    {{153, 39, 163, 191}, {202, 188, 127, 2}, 44251, 1303, 0x5D1809C5, 0x10E828A2},
};

// The hash input is the source address, then the destination address, then, when ports are wanted,
// the source and destination ports high byte first: 8 or 12 bytes.
std::vector<uint8_t> Input(const Flow &f, bool ports) {
  std::vector<uint8_t> input(f.source, f.source + 4);
  input.insert(input.end(), f.destination, f.destination + 4);
  if (ports) {
    for (uint16_t port : {f.source_port, f.destination_port}) {
      input.push_back(static_cast<uint8_t>(port >> 8));
      input.push_back(static_cast<uint8_t>(port));
    }
  }
  return input;
}

TEST(XarnRssModelTest, TheHashMatchesThePublishedExamples) {
  for (const Flow &f : kFlows) {
    SCOPED_TRACE(f.tcp_hash);
    const std::vector<uint8_t> addresses = Input(f, false), all = Input(f, true);
    // Hash is called directly with the 40-byte key, the input and its length, with no board
    // involved.
    EXPECT_EQ(XarnRss::Hash(kKey, addresses.data(), addresses.size()), f.address_hash);
    EXPECT_EQ(XarnRss::Hash(kKey, all.data(), all.size()), f.tcp_hash);
  }
}

constexpr uint32_t kRxctrl = 0x3000, kHlreg0 = 0x4240, kFctrl = 0x5080, kTxdctl = 0x6028, kRxdctl = 0x1028;
constexpr uint32_t kQueueEnable = 1u << 25, kLoopback = 1u << 15, kUnicastPromiscuous = 1u << 9;
constexpr uint32_t kEndOfPacket = 0x01000000, kMissed = 0x3FA0;
// kMrqcRss turns on receive-side scaling; each of the other bits chooses a kind of header to hash.
constexpr uint32_t kMrqcRss = 0x1, kTcpIpv4 = 1u << 16, kIpv4 = 1u << 17, kIpv6 = 1u << 20, kTcpIpv6 = 1u << 21;
// There are 16 receive queues; ring and buffer index kQueues is used by the transmit queue.
constexpr uint32_t kDescriptors = 8, kBufferBytes = 2048, kQueues = 16;
constexpr uint8_t kTcp = 6, kUdp = 17;

uint64_t Address(const void *p) { return reinterpret_cast<uintptr_t>(p); }

// A port looping frames back in its MAC with unicast promiscuous on, transmit queue 0 and the
// receive queues the test enables, each with kDescriptors 2 KB buffers; the key is the published
// one and the redirection table names queue 0 everywhere until the test says otherwise.
class RssBoard : public nic_test::NicBoard {
 public:
  explicit RssBoard(const std::string &personality)
      : NicBoard("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\nxarn = " + personality + "\n" +
                 (personality == "xveu" ? "msix_bar = 0xF7F00000\n" : "") +
                 (personality == "xvam" ? "revision_id = 2\n" : "")) {
    if (!ok) return;
    // One allocation takes 17 ring pages plus 17 * 8 * 2048 / 4096 = 68 buffer pages, rings first
    // and buffers right after them.
    auto *pages = static_cast<uint8_t *>(board.firmware().pool().AllocatePages((kQueues + 1) * 4096 / 4096 +
                                                                                (kQueues + 1) * kDescriptors * kBufferBytes / 4096));
    rings_ = reinterpret_cast<uint32_t *>(pages);
    buffers_ = pages + (kQueues + 1) * 4096;
    // Zeroing every ring clears descriptor words 2-3 before any queue is enabled;
    // EnableReceiveQueue sets only words 0-1.
    std::memset(rings_, 0, (kQueues + 1) * 4096);
    // The transmit ring is Ring(kQueues), and queue 0's transmit block is kTxBlock itself.
    Program(XarnDma::kTxBlock, Ring(kQueues));
    Write(kTxdctl, kQueueEnable);
    Write(XarnDma::kDmaTxControl, 1);
    Write(kHlreg0, kLoopback);
    Write(kFctrl, kUnicastPromiscuous);
    Write(kRxctrl, 1);
    for (uint32_t k = 0; k < 10; ++k)
      Write(XarnRss::kKey + 4 * k, kKey[4 * k] | kKey[4 * k + 1] << 8 | kKey[4 * k + 2] << 16 | uint32_t{kKey[4 * k + 3]} << 24);
  }
  sim::NicRegisterFile &Port() { return Registers(); }
  uint32_t Read(uint32_t offset) { return Port().Read(offset); }
  void Write(uint32_t offset, uint32_t value) { Port().Write(offset, value); }

  void EnableReceiveQueue(uint32_t q) {
    uint32_t *ring = Ring(q);
    for (uint32_t i = 0; i < kDescriptors; ++i) {
      const uint64_t buffer = Address(Buffer(q, i));
      ring[4 * i] = static_cast<uint32_t>(buffer);
      ring[4 * i + 1] = static_cast<uint32_t>(buffer >> 32);
    }
    const uint32_t block = XarnDma::kRxBlock + XarnDma::kStride * q;
    Program(block, ring);
    Write(block + XarnDma::kSrrctl, kBufferBytes / 1024);
    Write(block + XarnDma::kTail, kDescriptors - 1);
    // Receive queue control sits at kRxdctl, kStride apart per queue.
    Write(kRxdctl + XarnDma::kStride * q, kQueueEnable);
  }
  // Redirection entry `entry` names `queue`.
  void SetEntry(uint32_t entry, uint32_t queue) {
    // Each register holds four 8-bit entries: registers 0-31 (entries 0-127) are in kReta, later
    // ones in kEreta. Entry 0x78 is kReta + 120 at shift 0, and entry 0x178 (376) is index 94, so
    // kEreta + 248 at shift 0.
    const uint32_t index = entry / 4;
    const uint32_t offset = index < 32 ? XarnRss::kReta + 4 * index : XarnRss::kEreta + 4 * (index - 32);
    const uint32_t shift = 8 * (entry % 4);
    // The read-modify-write keeps the register's other three entries.
    Write(offset, (Read(offset) & ~(0xFFu << shift)) | queue << shift);
  }
  void Send(const std::vector<uint8_t> &frame) {
    // sent_ counts every frame sent, and taking it modulo kDescriptors wraps the transmit ring.
    uint8_t *buffer = Buffer(kQueues, sent_ % kDescriptors);
    std::memcpy(buffer, frame.data(), frame.size());
    uint32_t *d = Ring(kQueues) + 4 * (sent_ % kDescriptors);
    d[0] = static_cast<uint32_t>(Address(buffer));
    d[1] = static_cast<uint32_t>(Address(buffer) >> 32);
    d[2] = kEndOfPacket | static_cast<uint32_t>(frame.size());
    d[3] = 0;
    ++sent_;
    Write(XarnDma::kTxBlock + XarnDma::kTail, sent_ % kDescriptors);
  }
  // The frames receive queue q holds (its head counts them).
  uint32_t Held(uint32_t q) { return Read(XarnDma::kRxBlock + XarnDma::kStride * q + XarnDma::kHead); }

 private:
  // Each ring gets its own 4 KB page of 1024 words, of which eight 16-byte descriptors are used.
  uint32_t *Ring(uint32_t q) { return rings_ + q * 1024; }
  uint8_t *Buffer(uint32_t q, uint32_t i) { return buffers_ + (q * kDescriptors + i) * kBufferBytes; }
  void Program(uint32_t block, const uint32_t *ring) {
    Write(block + XarnDma::kBaseLow, static_cast<uint32_t>(Address(ring)));
    Write(block + XarnDma::kBaseHigh, static_cast<uint32_t>(Address(ring) >> 32));
    Write(block + XarnDma::kLength, kDescriptors * 16);
  }
  uint32_t *rings_ = nullptr;
  uint8_t *buffers_ = nullptr;
  uint32_t sent_ = 0;
};

// An IPv4 frame of the flow with the protocol's ports; a VLAN tag when asked.
std::vector<uint8_t> Ipv4Frame(const Flow &f, uint8_t protocol, bool tagged = false, uint16_t fragment = 0) {
  std::vector<uint8_t> frame = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
  // The 802.1Q tag carries VLAN ID 5 and shifts the IP header 4 bytes further into the frame.
  if (tagged) frame.insert(frame.end(), {0x81, 0x00, 0x00, 0x05});
  // EtherType 0x0800, then a 20-byte IPv4 header with total length 0x28 (40) and identification 1.
  frame.insert(frame.end(), {0x08, 0x00, 0x45, 0x00, 0x00, 0x28, 0x00, 0x01});
  // These two bytes are the flags and fragment offset; the test passes 0x2000 for the
  // more-fragments bit, which it expects to be hashed by addresses only.
  frame.push_back(static_cast<uint8_t>(fragment >> 8));
  frame.push_back(static_cast<uint8_t>(fragment));
  // TTL 64, the protocol, and a checksum left at zero.
  frame.insert(frame.end(), {0x40, protocol, 0x00, 0x00});
  frame.insert(frame.end(), f.source, f.source + 4);
  frame.insert(frame.end(), f.destination, f.destination + 4);
  for (uint16_t port : {f.source_port, f.destination_port}) {
    frame.push_back(static_cast<uint8_t>(port >> 8));
    frame.push_back(static_cast<uint8_t>(port));
  }
  // 40 zero bytes pad the frame past the ports.
  frame.resize(frame.size() + 40, 0);
  return frame;
}

TEST(XarnRssModelTest, FramesGoToTheQueueTheirHashNames) {
  const Flow &f = kFlows[0];  // TCP hash index 0x78, address hash index 0x42
  std::vector<uint8_t> arp = Ipv4Frame(f, kTcp);
  // The EtherType becomes 0x0806, so the frame is not IP and goes to entry 0's queue.
  arp[12] = 0x08;
  arp[13] = 0x06;
  struct Case {
    const char *name;
    std::string personality;
    uint32_t mrqc;
    std::vector<uint8_t> frame;
    uint32_t queue;
  } cases[] = {
      {"TCP over IPv4 by addresses and ports", "xvbe", kMrqcRss | kTcpIpv4 | kIpv4, Ipv4Frame(f, kTcp), 5},
      {"behind a VLAN tag", "xvbe", kMrqcRss | kTcpIpv4 | kIpv4, Ipv4Frame(f, kTcp, true), 5},
      {"UDP without its bit by addresses", "xvbe", kMrqcRss | kTcpIpv4 | kIpv4, Ipv4Frame(f, kUdp), 3},
      {"a fragment by addresses", "xvbe", kMrqcRss | kTcpIpv4 | kIpv4, Ipv4Frame(f, kTcp, false, 0x2000), 3},
      {"not IP", "xvbe", kMrqcRss | kTcpIpv4 | kIpv4, arp, 0},
      {"RSS not selected", "xvbe", kTcpIpv4 | kIpv4, Ipv4Frame(f, kTcp), 0},
      {"TCP with only the address bit", "xvam", kMrqcRss | kIpv4, Ipv4Frame(f, kTcp), 3},
      {"no selected field", "xvdo", kMrqcRss | kIpv6 | kTcpIpv6, Ipv4Frame(f, kTcp), 0},
      {"nine index bits on the newest family", "xveu", kMrqcRss | kTcpIpv4 | kIpv4, Ipv4Frame(f, kTcp), 9},
  };
  // Cases of one family in a row share a board (one at a time: each maps its own memory), its
  // queues enabled and the table set once; each case counts what its frame added to the heads.
  std::unique_ptr<RssBoard> b;
  std::string family;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A board is built again only when the family changes, so cases of one family must stay next
    // to each other in the table.
    if (c.personality != family) {
      family = c.personality;
      // The old board is destroyed before the new one is built, so two boards never map their
      // memory at once.
      b.reset();
      b = std::make_unique<RssBoard>(c.personality);
      ASSERT_TRUE(b->ok) << b->error;
      for (uint32_t q : {0u, 3u, 5u, 9u}) b->EnableReceiveQueue(q);
      b->SetEntry(0x78, 5);
      b->SetEntry(0x42, 3);
      // On xveu the index takes nine hash bits, so this flow uses entry 0x178, and entry 0x78's
      // queue 5 goes unused.
      if (c.personality == "xveu") b->SetEntry(0x178, 9);  // 0x51CCC178 & 0x1FF
    }
    // Only entries 0, 3, 5 and 9 of the array are filled and read.
    uint32_t before[16];
    for (uint32_t q : {0u, 3u, 5u, 9u}) before[q] = b->Held(q);
    // Each case writes its own MRQC, while the table and the enabled queues carry over from
    // earlier cases.
    b->Write(XarnRss::kMrqc, c.mrqc);
    b->Send(c.frame);
    for (uint32_t q : {0u, 3u, 5u, 9u}) EXPECT_EQ(b->Held(q) - before[q], q == c.queue ? 1u : 0u) << "queue " << q;
  }
}

TEST(XarnRssModelTest, AFrameWhoseQueueIsOffIsDroppedNotSentElsewhere) {
  // Only queue 0 is enabled, while entry 0x78, which this flow hashes to, names queue 5.
  RssBoard b("xvbe");
  ASSERT_TRUE(b.ok) << b.error;
  b.EnableReceiveQueue(0);
  b.SetEntry(0x78, 5);
  b.Write(XarnRss::kMrqc, kMrqcRss | kTcpIpv4 | kIpv4);
  b.Send(Ipv4Frame(kFlows[0], kTcp));
  EXPECT_EQ(b.Held(0), 0u);
  EXPECT_EQ(b.Counter("nic0.rx.dropped"), 1u);
  EXPECT_EQ(b.Read(kMissed), 1u);
}

TEST(XarnRssModelTest, SpreadingRegistersAreKeptUntilADeviceReset) {
  struct Register {
    uint32_t offset;
    bool xveu_only;
  } registers[] = {{XarnRss::kReta, false},          {XarnRss::kReta + 0x7C, false},     {XarnRss::kKey + 0x24, false},
                   {XarnRss::kEreta, true},          {0xEFFC, true},                     {XarnRss::kMrqc, false},
                   {XarnRss::kRxcsum, false},        {0x0820, false},                    {0x087C, false},
                   {0x12300, false},                 {0x1249C, false},                   {0x2430, false},
                   {0xC800, false},                  {0x8120, false}};
  for (const char *personality : {"xvam", "xvbe", "xveu"}) {
    SCOPED_TRACE(personality);
    RssBoard b(personality);
    ASSERT_TRUE(b.ok) << b.error;
    const bool xveu = std::string(personality) == "xveu", xvam = std::string(personality) == "xvam";
    for (const Register &r : registers) {
      // On xvam these two offsets are left out of the check.
      if (xvam && (r.offset == 0x2430 || r.offset == 0xC800)) continue;
      b.Write(r.offset, 0xA5A5A5A5);
      // A register marked xveu_only reads 0 after the write on every other family.
      EXPECT_EQ(b.Read(r.offset), (!r.xveu_only || xveu) ? 0xA5A5A5A5u : 0u) << std::hex << r.offset;
    }
    if (xvam) {
      // Only xvam is checked to keep bit 31 written to 0x50A0.
      b.Write(0x50A0, 0x80000000u);
      EXPECT_EQ(b.Read(0x50A0), 0x80000000u);
    }
    // Bit 26 of register 0 starts the device reset, and the reads below follow it with no Advance.
    b.Write(0x0000, 1u << 26);  // device reset
    // Each of these offsets reads 0 after the reset; kEreta reads 0 on the non-xveu families
    // whether or not the reset touches it.
    for (uint32_t offset : {XarnRss::kReta, XarnRss::kKey + 0x24, XarnRss::kEreta, 0x0820u, 0x1249Cu})
      EXPECT_EQ(b.Read(offset), 0u) << std::hex << offset;
  }
}

}  // namespace
