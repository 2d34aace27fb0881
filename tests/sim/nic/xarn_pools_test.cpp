// Pools of the simulated 10 GbE DMA engine, the queues of the virtual functions: which queues may
// send, which queue a looped-back frame lands in and what each pool counts, driven through the
// register file as a driver's accesses reach it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/nic/xarn/xarn_dma.h"
#include "sim/nic/xarn/xarn_pools.h"
#include "tests/sim/nic/nic_test_board.h"

namespace {

using sim::XarnDma;
using sim::XarnPools;

// The registers these tests touch are given by raw offset; kLoopback is the HLREG0 bit that turns
// frames around in the MAC.
constexpr uint32_t kRxctrl = 0x3000, kHlreg0 = 0x4240, kLoopback = 1u << 15, kFctrl = 0x5080;
constexpr uint32_t kUnicastPromiscuous = 1u << 9, kMulticastPromiscuous = 1u << 8;
constexpr uint32_t kQueueEnable = 1u << 25, kReportStatus = 0x08000000u, kEndOfPacket = 0x01000000u;
// The test reads kMissed as the count of frames that were sent but landed in no receive queue.
constexpr uint32_t kMissed = 0x3FA0, kDescriptors = 8, kBufferBytes = 2048;
// Receive ring r of the board serves queue kRxQueues[r], so rx_[1] belongs to queue 8, the same
// number as the transmit queue.
constexpr uint32_t kTxQueue = 8, kRxQueues[] = {0, 8, 9};

// Receive address entry 3 is loaded with this station, and its pool select gives it pool 2.
const std::vector<uint8_t> kVfStation = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const std::vector<uint8_t> kOther = {0x02, 0x99, 0x99, 0x99, 0x99, 0x99};
const std::vector<uint8_t> kMulticast = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};

// Memory from the firmware pool is handed to the model by its host address, used as the DMA
// address.
uint64_t Address(const void *p) { return reinterpret_cast<uintptr_t>(p); }

// One xvbe port in MAC loopback, promiscuous: a transmit ring on queue 8, receive rings on queues
// 0, 8 and 9 (ring r of kRxQueues), receive address 3 = kVfStation with the pool select bit 2.
class PoolBoard : public nic_test::NicBoard {
 public:
  PoolBoard() : NicBoard("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\nxarn = xvbe\n") {
    // If the board failed to build, no memory is taken, and each test stops on its ok check.
    if (!ok) return;
    tx_ = static_cast<uint32_t *>(board.firmware().pool().AllocatePages(1));
    // 2048 * 4 * 8 / 4096 = 16 pages: four buffer sets of eight 2 KB buffers, set 0 for transmit
    // and sets 1 to 3 for the receive rings.
    buffers_ = static_cast<uint8_t *>(board.firmware().pool().AllocatePages(kBufferBytes * 4 * kDescriptors / 4096));
    std::memset(tx_, 0, 4096);
    Program(XarnDma::kTxBlock + XarnDma::kStride * kTxQueue, tx_);
    // Transmit queue control sits at 0x6028 and receive at 0x1028, each 64 bytes apart per queue;
    // bit 25 enables the queue.
    Write(0x6028 + 64 * kTxQueue, kQueueEnable);
    for (uint32_t r = 0; r < 3; ++r) {
      rx_[r] = static_cast<uint32_t *>(board.firmware().pool().AllocatePages(1));
      for (uint32_t i = 0; i < kDescriptors; ++i) {
        const uint64_t buffer = Address(Buffer(r + 1, i));
        uint32_t *d = rx_[r] + 4 * i;
        // In the read format, words 0-1 carry the buffer address and words 2-3 start at zero. The
        // model writes back into word 3, where Landed looks for bit 0.
        d[0] = static_cast<uint32_t>(buffer), d[1] = static_cast<uint32_t>(buffer >> 32), d[2] = d[3] = 0;
      }
      const uint32_t block = XarnDma::kRxBlock + XarnDma::kStride * kRxQueues[r];
      Program(block, rx_[r]);
      // The buffer size is given in 1 KB units, so this writes 2.
      Write(block + XarnDma::kSrrctl, kBufferBytes / 1024);
      // A tail one short of the ring size hands seven of the eight descriptors to the hardware.
      Write(block + XarnDma::kTail, kDescriptors - 1);
      Write(0x1028 + 64 * kRxQueues[r], kQueueEnable);
    }
    // Entry 3's low word holds bytes 0-3 of kVfStation low byte first (02 11 22 33), and its high
    // word holds bytes 4-5 with bit 31 set. Bit 2 at 0xA600 is its pool select.
    Write(0xA200 + 8 * 3, 0x33221102u);
    Write(0xA204 + 8 * 3, 0x80000000u | 0x5544);
    Write(0xA600 + 8 * 3, 1u << 2);
    Write(kFctrl, kUnicastPromiscuous | kMulticastPromiscuous);
    Write(kHlreg0, kLoopback);
    Write(kRxctrl, 1);
    Write(XarnDma::kDmaTxControl, 1);
  }
  uint32_t Read(uint32_t offset) { return Registers().Read(offset); }
  void Write(uint32_t offset, uint32_t value) { Registers().Write(offset, value); }
  // Sends a 64-byte frame to `destination` from transmit queue 8.
  void Send(const std::vector<uint8_t> &destination) {
    std::vector<uint8_t> frame(64, 0x5A);
    std::memcpy(frame.data(), destination.data(), destination.size());
    std::memcpy(Buffer(0, next_), frame.data(), frame.size());
    // The frame is 64 bytes without a check sequence, while the pool octet counts expect 68, four
    // more.
    uint32_t *d = tx_ + 4 * next_;
    d[0] = static_cast<uint32_t>(Address(Buffer(0, next_))), d[1] = static_cast<uint32_t>(Address(Buffer(0, next_)) >> 32);
    d[2] = kReportStatus | kEndOfPacket | static_cast<uint32_t>(frame.size()), d[3] = 0;
    next_ = (next_ + 1) % kDescriptors;
    // The tests read the counts right after Send with no Advance, so moving the tail is all the
    // model needs to take the frame.
    Write(XarnDma::kTxBlock + XarnDma::kStride * kTxQueue + XarnDma::kTail, next_);
  }
  // The receive queue (of kRxQueues) whose first descriptor is done, or -1.
  int Landed() {
    for (uint32_t r = 0; r < 3; ++r)
      if (rx_[r][3] & 1) return static_cast<int>(kRxQueues[r]);
    return -1;
  }

 private:
  void Program(uint32_t block, const void *ring) {
    Write(block + XarnDma::kBaseLow, static_cast<uint32_t>(Address(ring)));
    Write(block + XarnDma::kBaseHigh, static_cast<uint32_t>(Address(ring) >> 32));
    Write(block + XarnDma::kLength, kDescriptors * 16);
  }
  // Set 0 holds the transmit buffers; receive ring r uses set r + 1.
  uint8_t *Buffer(uint32_t ring, uint32_t i) { return buffers_ + kBufferBytes * (ring * kDescriptors + i); }

  uint32_t *tx_ = nullptr, *rx_[3] = {};
  uint8_t *buffers_ = nullptr;
  uint32_t next_ = 0;
};

TEST(XarnPoolsTest, PoolsGateQueuesLandFramesByThePoolSelectsAndCountThem) {
  struct Case {
    const char *name;
    uint32_t vt_control, mrqc, vfte, vfre;
    std::vector<uint8_t> destination;
    bool sent;
    // A value of -1 means the frame landed in no queue.
    int landed;               // receive queue, -1 none
    int pool;                 // whose counts move, -1 none
    bool multicast;
  } cases[] = {
      {"pools off: the first enabled queue", 0, 0xA, 0, 0, kVfStation, true, 0, -1, false},
      {"MRQC without pools", 1, 0x2, 0, 0, kVfStation, true, 0, -1, false},
      {"VF 2's address: its queue 8", 1, 0xA, 1u << 2, 1u << 2, kVfStation, true, 8, 2, false},
      {"VFTE bit 2 clear: nothing sent", 1, 0xA, 1u << 0, 0xFFFFFFFF, kVfStation, false, -1, -1, false},
      {"VFRE bit 2 clear: dropped", 1, 0xA, 1u << 2, 1u << 0, kVfStation, true, -1, 2, false},
      {"no entry names it: pool 0", 1, 0xA, 1u << 2, 1u << 0, kOther, true, 0, 2, false},
      {"multicast: pool 0 counts it", 1, 0xA, 1u << 2, 1u << 0, kMulticast, true, 0, 2, true},
      {"pools of two: queue 8 is pool 4", 1, 0xB, 1u << 4, 1u << 2, kVfStation, true, -1, 4, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PoolBoard b;
    ASSERT_TRUE(b.ok) << b.error;
    b.Write(XarnPools::kVtControl, c.vt_control);
    b.Write(XarnPools::kMrqc, c.mrqc);
    b.Write(XarnPools::kTransmitEnables, c.vfte);
    b.Write(XarnPools::kReceiveEnables, c.vfre);
    b.Send(c.destination);
    EXPECT_EQ(b.Counter("nic0.tx.packets"), c.sent ? 1u : 0u);
    // The head moving to 1 shows the transmit descriptor was taken; with VFTE bit 2 clear it stays
    // at 0.
    EXPECT_EQ(b.Read(XarnDma::kTxBlock + XarnDma::kStride * kTxQueue + XarnDma::kHead), c.sent ? 1u : 0u);
    EXPECT_EQ(b.Landed(), c.landed);
    // The missed count moves only for a frame that was sent and then landed in no queue.
    EXPECT_EQ(b.Read(kMissed), c.sent && c.landed < 0 ? 1u : 0u);
    // Pool counts: sent by the pool of queue 8, received by the frame's pool.
    for (uint32_t pool = 0; pool < 8; ++pool) {
      SCOPED_TRACE(pool);
      const bool sender = c.sent && static_cast<int>(pool) == c.pool;
      // The receiving pool is the queue divided by four, so queue 8 is pool 2 and queue 0 is pool
      // 0. No pool counts when no frame landed or when the case expects no pool counts.
      const int receiver = c.landed < 0 ? -1 : (c.pool < 0 ? -1 : c.landed / 4);
      const bool received = static_cast<int>(pool) == receiver;
      // Per pool, sent packets sit at 0x8300 with a stride of 4, and sent octets at 0x8400 as a
      // low and high word pair with a stride of 8. Received packets and octets sit at 0x101C and
      // 0x1020, and multicast at 0xD01C, each with a stride of 64.
      EXPECT_EQ(b.Read(0x8300 + 4 * pool), sender ? 1u : 0u);
      EXPECT_EQ(b.Read(0x8400 + 8 * pool), sender ? 68u : 0u) << "octets with the check sequence";
      EXPECT_EQ(b.Read(0x101C + 64 * pool), received ? 1u : 0u);
      EXPECT_EQ(b.Read(0x1020 + 64 * pool), received ? 68u : 0u);
      EXPECT_EQ(b.Read(0xD01C + 64 * pool), received && c.multicast ? 1u : 0u);
    }
  }
}

TEST(XarnPoolsTest, PoolCountsAreNotClearedByReadingAndWrapAt32Bits) {
  PoolBoard b;
  ASSERT_TRUE(b.ok) << b.error;
  b.Write(XarnPools::kVtControl, 1);
  b.Write(XarnPools::kMrqc, 0xA);
  b.Write(XarnPools::kTransmitEnables, 0xFFFFFFFF);
  b.Write(XarnPools::kReceiveEnables, 0xFFFFFFFF);
  // Pool 2's counters are loaded near their limit: received packets at the maximum, and the sent
  // octets' low word 16 short of 2^32.
  b.Write(0x101C + 64 * 2, 0xFFFFFFFF);
  b.Write(0x8400 + 8 * 2, 0xFFFFFFF0u);
  b.Send(kVfStation);
  EXPECT_EQ(b.Read(0x101C + 64 * 2), 0u) << "wrapped";
  EXPECT_EQ(b.Read(0x101C + 64 * 2), 0u);
  // 0xFFFFFFF0 + 68 = 0x1_00000034, so the low word reads 0x34 and the high word 1.
  EXPECT_EQ(b.Read(0x8400 + 8 * 2), 0x34u) << "the sent octets carry into the high word";
  EXPECT_EQ(b.Read(0x8404 + 8 * 2), 1u);
  EXPECT_EQ(b.Read(0x8300 + 4 * 2), 1u);
  EXPECT_EQ(b.Read(0x8300 + 4 * 2), 1u) << "not cleared by the read";
}

}  // namespace
