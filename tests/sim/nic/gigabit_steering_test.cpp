// The simulated server part's steering of received frames: the Toeplitz hash against published
// examples, receive-side scaling through the redirection table with the hash in the write-back,
// and the order of ethertype filters, five-tuple filters and the table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/nic/gigabit/gigabit_dma.h"
#include "sim/nic/gigabit/gigabit_steering.h"
#include "tests/sim/nic/nic_test_board.h"

namespace {

using sim::GigabitDma;
using sim::GigabitSteering;

// Loopback brings each sent frame back in as a received one, and unicast promiscuous lets it in
// without checking its destination address against the port's own.
constexpr uint32_t kRctl = 0x0100, kTctl = 0x0400, kEnable = 0x2, kUnicastPromiscuous = 0x8, kMacLoopback = 0x40;
constexpr uint32_t kEndOfPacket = 0x01000000, kReportStatus = 0x08000000;
// Written to every receive queue's SRRCTL so the write-back has the type (low nibble of word 0),
// the hash (word 1) and the length (low 16 bits of word 3) that the tests read.
constexpr uint32_t kAdvancedType = 1u << 25;
// Each queue's buffers take 2048 * 8 / 4096 = 4 pages, and each ring is 8 * 16 = 128 bytes.
constexpr uint32_t kQueues = 8, kDescriptors = 8, kBufferBytes = 2048;
constexpr uint32_t kRssOn = 0x330002;

// The key published with the hash's verification examples.
constexpr uint8_t kKey[40] = {0x6D, 0x5A, 0x56, 0xDA, 0x25, 0x5B, 0x0E, 0xC2, 0x41, 0x67, 0x25, 0x3D, 0x43, 0xA3,
                              0x8F, 0xB0, 0xD0, 0xCA, 0x2B, 0xCB, 0xAE, 0x7B, 0x30, 0xB4, 0x77, 0xCB, 0x2D, 0xA3,
                              0x80, 0x30, 0xF2, 0x0C, 0x6A, 0x42, 0xB7, 0x3B, 0xBE, 0xAC, 0x01, 0xFA};

// Addresses are kept as bytes in wire order. Ports are plain numbers that the helpers below split
// high byte first.
struct Flow {
  uint8_t source[4], destination[4];
  uint16_t source_port, destination_port;
};

TEST(GigabitSteeringModelTest, TheToeplitzHashGivesThePublishedExamples) {
  struct Case {
    Flow flow;
    uint32_t ipv4, tcp;
  } cases[] = {
      {{{66, 9, 149, 187}, {161, 142, 100, 80}, 2794, 1766}, 0x323E8FC2u, 0x51CCC178u},
      {{{199, 92, 111, 2}, {65, 69, 140, 83}, 14230, 4739}, 0xD718262Au, 0xC626B0EAu},
      {{{24, 19, 198, 95}, {12, 22, 207, 184}, 12898, 38024}, 0xD2D0A5DEu, 0x5C2B394Au},
  };
  // The hash input is the source address, the destination address, then both ports big-endian. For
  // example 2794 = 0x0AEA gives 0x0A, 0xEA. The first 8 bytes give the IPv4 hash and all 12 give
  // the TCP one.
  for (const Case &c : cases) {
    uint8_t input[12];
    std::memcpy(input, c.flow.source, 4);
    std::memcpy(input + 4, c.flow.destination, 4);
    input[8] = static_cast<uint8_t>(c.flow.source_port >> 8);
    input[9] = static_cast<uint8_t>(c.flow.source_port);
    input[10] = static_cast<uint8_t>(c.flow.destination_port >> 8);
    input[11] = static_cast<uint8_t>(c.flow.destination_port);
    EXPECT_EQ(sim::GigabitToeplitzHash(kKey, input, 8), c.ipv4);
    EXPECT_EQ(sim::GigabitToeplitzHash(kKey, input, 12), c.tcp);
  }
}

// Descriptors and base registers take the host pointer itself as the address the port reads and
// writes.
uint64_t Address(const void *p) { return reinterpret_cast<uintptr_t>(p); }

// An IPv4 frame to a unicast station with the flow's addresses and ports (protocol 6, 17 or
// another), `length` bytes in all; or a frame of another ethertype.
std::vector<uint8_t> Ipv4Frame(const Flow &flow, uint8_t protocol, size_t length = 80, uint8_t tcp_flags = 0x10) {
  std::vector<uint8_t> f(length, 0);
  const uint8_t header[14] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x02, 0x66, 0x77, 0x88, 0x99, 0xAA, 0x08, 0x00};
  std::memcpy(f.data(), header, sizeof(header));
  // Version 4 with a 20-byte header, so the protocol is at 23, the addresses at 26 and 30, and the
  // ports start at 34.
  f[14] = 0x45;
  f[23] = protocol;
  std::memcpy(&f[26], flow.source, 4);
  std::memcpy(&f[30], flow.destination, 4);
  f[34] = static_cast<uint8_t>(flow.source_port >> 8);
  f[35] = static_cast<uint8_t>(flow.source_port);
  f[36] = static_cast<uint8_t>(flow.destination_port >> 8);
  f[37] = static_cast<uint8_t>(flow.destination_port);
  // This is the TCP flags byte (TCP offset 13). It is written for every protocol, and with the
  // default ACK it matches no flag filter asking for SYN.
  f[34 + 13] = tcp_flags;
  return f;
}

// Only bytes 12 and 13 change: 0x0806 becomes 0x08, 0x06. The IPv4-looking body stays behind them.
std::vector<uint8_t> OtherFrame(uint16_t ethertype) {
  std::vector<uint8_t> f = Ipv4Frame({}, 6);
  f[12] = static_cast<uint8_t>(ethertype >> 8);
  f[13] = static_cast<uint8_t>(ethertype);
  return f;
}

// A server port that loops its frames back to itself, with all eight receive queues in the
// advanced format and transmit queue 0 set up in host memory.
class SteeringBoard : public nic_test::NicBoard {
 public:
  SteeringBoard() : NicBoard("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\ngigabit = server\n") {
    // A failed board keeps `ok` false and gets no rings, so each test stops at its ASSERT.
    if (!ok) return;
    tx_ = static_cast<uint32_t *>(board.firmware().pool().AllocatePages(1));
    tx_buffer_ = static_cast<uint8_t *>(board.firmware().pool().AllocatePages(1));
    std::memset(tx_, 0, 4096);
    Ring(GigabitDma::kTxBlock, tx_);
    for (uint32_t q = 0; q < kQueues; ++q) {
      rx_[q] = static_cast<uint32_t *>(board.firmware().pool().AllocatePages(1));
      buffers_[q] = static_cast<uint8_t *>(board.firmware().pool().AllocatePages(kBufferBytes * kDescriptors / 4096));
      std::memset(rx_[q], 0, 4096);
      for (uint32_t i = 0; i < kDescriptors; ++i) {
        // Words 0 and 1 hold the buffer's address, 2048 bytes apart. Word 2 stays zero, so its bit
        // 0, which LastQueue looks for, starts clear.
        rx_[q][4 * i] = static_cast<uint32_t>(Address(buffers_[q] + kBufferBytes * i));
        rx_[q][4 * i + 1] = static_cast<uint32_t>(Address(buffers_[q] + kBufferBytes * i) >> 32);
      }
      // Queues 0 to 3 sit in the low block by kBlockStride. Queues 4 to 7 are indexed from
      // kRxHighBlock by kHighStride times q itself, so queue 5 is at kRxHighBlock + 5 *
      // kHighStride.
      const uint32_t block = q < 4 ? GigabitDma::kRxBlock + GigabitDma::kBlockStride * q
                                   : GigabitDma::kRxHighBlock + GigabitDma::kHighStride * q;
      Ring(block, rx_[q]);
      Port().Write(block + GigabitDma::kSrrctl, kAdvancedType);
      // Tail 7 hands descriptors 0 to 6 to the port, so each queue can take seven frames per
      // board.
      Port().Write(block + GigabitDma::kTail, kDescriptors - 1);
    }
    Port().Write(kRctl, kEnable | kUnicastPromiscuous | kMacLoopback);
    Port().Write(kTctl, kEnable);
  }
  sim::NicRegisterFile &Port() { return Registers(1, 0, 0); }

  // RSS on with the published key and the table entry i naming queue i mod 8.
  void RssOn() {
    // Four key bytes go into each register, the lowest byte first, so the first register is
    // 0xDA565A6D. Byte 3 is widened to uint32_t before the 24-bit shift so a byte of 0x80 or more
    // does not shift into the sign of an int.
    for (uint32_t i = 0; i < GigabitSteering::kKeyRegisters; ++i)
      Port().Write(GigabitSteering::kHashKey + 4 * i, kKey[4 * i] | kKey[4 * i + 1] << 8 | kKey[4 * i + 2] << 16 |
                                                          static_cast<uint32_t>(kKey[4 * i + 3]) << 24);
    for (uint32_t i = 0; i < GigabitSteering::kTableRegisters; ++i) {
      uint32_t value = 0;
      // Each register holds four 8-bit entries, and entry 4i+j names queue (4i+j) mod 8. For
      // example register 1 is 0x07060504.
      for (uint32_t j = 0; j < 4; ++j) value |= ((4 * i + j) % kQueues) << (8 * j);
      Port().Write(GigabitSteering::kRedirectionTable + 4 * i, value);
    }
    // Written after the key and the table, so RSS starts with both in place.
    Port().Write(GigabitSteering::kMultipleQueueControl, kRssOn);
  }

  void Send(const std::vector<uint8_t> &frame) {
    // Every frame reuses the one transmit buffer. The tests read the receive rings right after
    // Send without advancing time.
    std::memcpy(tx_buffer_, frame.data(), frame.size());
    uint32_t *d = tx_ + 4 * next_;
    d[0] = static_cast<uint32_t>(Address(tx_buffer_));
    d[1] = static_cast<uint32_t>(Address(tx_buffer_) >> 32);
    // Length in the low bits with report-status and end-of-packet: an 80-byte frame gives
    // 0x09000050.
    d[2] = kReportStatus | kEndOfPacket | static_cast<uint32_t>(frame.size());
    d[3] = 0;
    next_ = (next_ + 1) % kDescriptors;
    // The tail is the index after the new descriptor, so the first Send fills descriptor 0 and
    // writes 1. The eighth Send wraps back to 0.
    Port().Write(GigabitDma::kTxBlock + GigabitDma::kTail, next_);
  }

  // The queue the last frame landed in (each queue's descriptors are counted as they fill), and
  // its write-back.
  int LastQueue(const uint32_t **descriptor) {
    // Queues are scanned in order from the first descriptor not yet reported. If two queues took
    // frames since the last call, the lower queue is returned first. If none took one, the result
    // is -1 and the descriptor is left unset.
    for (uint32_t q = 0; q < kQueues; ++q) {
      for (uint32_t i = taken_[q]; i < kDescriptors; ++i) {
        if (rx_[q][4 * i + 2] & 1) {
          // Moving past the found descriptor keeps each frame from being reported twice.
          taken_[q] = i + 1;
          *descriptor = rx_[q] + 4 * i;
          return static_cast<int>(q);
        }
      }
    }
    return -1;
  }

 private:
  void Ring(uint32_t block, uint32_t *ring) {
    Port().Write(block + GigabitDma::kBaseLow, static_cast<uint32_t>(Address(ring)));
    Port().Write(block + GigabitDma::kBaseHigh, static_cast<uint32_t>(Address(ring) >> 32));
    // The length is in bytes: eight 16-byte descriptors.
    Port().Write(block + GigabitDma::kLength, kDescriptors * 16);
    Port().Write(block + GigabitDma::kControl, GigabitDma::kQueueEnable);
  }
  uint32_t *tx_ = nullptr, *rx_[kQueues] = {};
  uint8_t *tx_buffer_ = nullptr, *buffers_[kQueues] = {};
  uint32_t next_ = 0, taken_[kQueues] = {};
};

TEST(GigabitSteeringModelTest, ReceiveSideScalingSpreadsFlowsByTheTableAndReportsTheHash) {
  SteeringBoard b;
  ASSERT_TRUE(b.ok) << b.error;
  const uint32_t *d = nullptr;
  // Off: everything to queue 0, no hash, nothing steered.
  const Flow first = {{66, 9, 149, 187}, {161, 142, 100, 80}, 2794, 1766};
  // With RSS off, the write-back type must be 0 and the steered counter must stay 0 even for TCP.
  b.Send(Ipv4Frame(first, 6));
  ASSERT_EQ(b.LastQueue(&d), 0);
  EXPECT_EQ(d[0] & 0xF, 0u);
  EXPECT_EQ(b.Counter("nic0.rx.steered"), 0u);

  b.RssOn();
  struct Case {
    const char *name;
    std::vector<uint8_t> frame;
    uint32_t type, hash;
  } cases[] = {
      {"TCP over IPv4", Ipv4Frame(first, 6), 1, 0x51CCC178u},
      {"another TCP flow", Ipv4Frame({{199, 92, 111, 2}, {65, 69, 140, 83}, 14230, 4739}, 6), 1, 0xC626B0EAu},
      {"UDP hashes the addresses", Ipv4Frame(first, 17), 2, 0x323E8FC2u},
  };
  uint64_t steered = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    b.Send(c.frame);
    // The hash's low 7 bits pick one of the 128 table entries, and entry i names queue i mod 8.
    // For 0x51CCC178, 0x78 = 120 gives queue 0. For 0xC626B0EA, 0x6A = 106 gives queue 2.
    ASSERT_EQ(b.LastQueue(&d), static_cast<int>((c.hash & 0x7F) % kQueues));
    // Type 1 is TCP over IPv4. UDP gets type 2 and the 8-byte address-only hash from the first
    // test.
    EXPECT_EQ(d[0] & 0xF, c.type);
    EXPECT_EQ(d[1], c.hash);
    EXPECT_EQ(d[3] & 0xFFFF, c.frame.size());
    // A frame that RSS places in queue 0 still counts as steered; the first case shows it.
    EXPECT_EQ(b.Counter("nic0.rx.steered"), ++steered);
  }
  // A frame that is not IPv4 is not hashed: queue 0.
  b.Send(OtherFrame(0x0806));
  ASSERT_EQ(b.LastQueue(&d), 0);
  EXPECT_EQ(d[0] & 0xF, 0u);
  EXPECT_EQ(b.Counter("nic0.rx.steered"), steered);
}

TEST(GigabitSteeringModelTest, FiltersComeBeforeTheTableAndMatchTheirFields) {
  // Protocol 6 is in the low byte, queue enable is bit 8 and the target queue is in the bits from
  // 16.
  constexpr uint32_t kTcpTo21 = 6 | 1u << 8 | 3u << 16;  // TCP, to queue 3
  // The port register holds 21 with its bytes swapped, 0x0015 as 0x1500. The cases for ports 22
  // and 80 show that only 21 matches.
  constexpr uint32_t kPort21 = 0x1500, kMatchAll = 0x81FFF;
  const Flow ftp = {{10, 0, 0, 1}, {10, 0, 0, 2}, 40000, 21};
  struct Case {
    const char *name;
    std::vector<uint8_t> frame;
    uint32_t control, port, extension, etqf;  // filter 0 of each kind
    bool rss;
    int queue;
  } cases[] = {
      {"a five-tuple match", Ipv4Frame(ftp, 6), kTcpTo21, kPort21, kMatchAll, 0, false, 3},
      {"another port", Ipv4Frame({{10, 0, 0, 1}, {10, 0, 0, 2}, 40000, 22}, 6), kTcpTo21, kPort21, kMatchAll, 0, false, 0},
      {"another protocol", Ipv4Frame(ftp, 17), kTcpTo21, kPort21, kMatchAll, 0, false, 0},
      {"protocol not compared", Ipv4Frame(ftp, 17), kTcpTo21 | 1u << 28, kPort21, kMatchAll, 0, false, 3},
      {"port not compared", Ipv4Frame({{10, 0, 0, 1}, {10, 0, 0, 2}, 40000, 80}, 6), kTcpTo21, 1u << 17, kMatchAll, 0,
       false, 3},
      {"without queue enable", Ipv4Frame(ftp, 6), kTcpTo21 & ~(1u << 8), kPort21, kMatchAll, 0, false, 0},
      {"larger than the size limit", Ipv4Frame(ftp, 6, 200), kTcpTo21, kPort21, 100 | 1u << 19, 0, false, 0},
      {"within the size limit", Ipv4Frame(ftp, 6, 80), kTcpTo21, kPort21, 100 | 1u << 19, 0, false, 3},
      {"a TCP flag asked for (SYN)", Ipv4Frame(ftp, 6, 80, 0x02), kTcpTo21, kPort21, 0x1000 | 1u << 14, 0, false, 3},
      {"no TCP flag asked for", Ipv4Frame(ftp, 6, 80, 0x10), kTcpTo21, kPort21, 0x1000 | 1u << 14, 0, false, 0},
      {"the ethertype filter first", Ipv4Frame(ftp, 6), kTcpTo21, kPort21, kMatchAll, 0xA4050800, false, 5},
      {"an ethertype filter that is off", Ipv4Frame(ftp, 6), kTcpTo21, kPort21, kMatchAll, 0xA0050800, false, 3},
      {"the five-tuple filter before the table", Ipv4Frame(ftp, 6), kTcpTo21, kPort21, kMatchAll, 0, true, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new board, so no filter or RSS setting carries over.
    SteeringBoard b;
    ASSERT_TRUE(b.ok) << b.error;
    if (c.rss) b.RssOn();
    b.Port().Write(GigabitSteering::kTupleControl, c.control);
    b.Port().Write(GigabitSteering::kTuplePort, c.port);
    b.Port().Write(GigabitSteering::kTupleExtension, c.extension);
    b.Port().Write(GigabitSteering::kEthertypeFilters, c.etqf);
    b.Send(c.frame);
    const uint32_t *d = nullptr;
    EXPECT_EQ(b.LastQueue(&d), c.queue);
    // Only a filter or RSS counts as steering. Every case that expects queue 0 is one where
    // nothing matched.
    EXPECT_EQ(b.Counter("nic0.rx.steered"), c.queue != 0 ? 1u : 0u);
  }
}

TEST(GigabitSteeringModelTest, TheHigherPriorityFilterWinsAndAQueueThePortLacksIsQueueZero) {
  const Flow ftp = {{10, 0, 0, 1}, {10, 0, 0, 2}, 40000, 21};
  SteeringBoard b;
  ASSERT_TRUE(b.ok) << b.error;
  // Filter 1 (priority 2, queue 6) beats filter 0 (priority 1, queue 3).
  for (uint32_t k : {0u, 1u}) b.Port().Write(GigabitSteering::kTupleExtension + 4 * k, 0x81FFF);
  // The priority is in the port register's bits from 29.
  b.Port().Write(GigabitSteering::kTupleControl, 6 | 1u << 8 | 3u << 16);
  b.Port().Write(GigabitSteering::kTuplePort, 0x1500 | 1u << 29);
  b.Port().Write(GigabitSteering::kTupleControl + 4, 6 | 1u << 8 | 6u << 16);
  b.Port().Write(GigabitSteering::kTuplePort + 4, 0x1500 | 2u << 29);
  const uint32_t *d = nullptr;
  b.Send(Ipv4Frame(ftp, 6));
  EXPECT_EQ(b.LastQueue(&d), 6);
  // A table entry naming queue 12 on an eight-queue port.
  b.Port().Write(GigabitSteering::kTupleControl, 0);
  b.Port().Write(GigabitSteering::kTupleControl + 4, 0);
  b.RssOn();
  for (uint32_t i = 0; i < GigabitSteering::kTableRegisters; ++i)
    b.Port().Write(GigabitSteering::kRedirectionTable + 4 * i, 0x0C0C0C0C);
  b.Send(Ipv4Frame(ftp, 6));
  EXPECT_EQ(b.LastQueue(&d), 0);
}

}  // namespace
