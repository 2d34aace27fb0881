// The simulated gigabit controllers' DMA engine: rings in host memory driven through the register
// file as a driver's accesses reach it, frames between two wired controllers or looped back, the
// station filter, the engine's statistics and its faults.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/nic/gigabit/gigabit_dma.h"
#include "tests/sim/nic/nic_dma_rings.h"
#include "tests/sim/nic/nic_test_board.h"

namespace {

using nic_test::Address;
using nic_test::Descriptor;
using nic_test::Frame;
using nic_test::kDescriptors;
using nic_test::kEndOfPacket;
using nic_test::kReportStatus;
using Rings = nic_test::DmaRings;
using sim::GigabitDma;

constexpr uint32_t kCtrl = 0x0000, kRctl = 0x0100, kTctl = 0x0400, kRfctl = 0x5008;
constexpr uint32_t kRal0 = 0x5400, kRah0 = 0x5404, kAddressValid = 0x80000000u;
constexpr uint32_t kSetLinkUp = 0x40, kEnable = 0x2, kMacLoopback = 0x40;
constexpr uint32_t kUnicastPromiscuous = 0x8, kMulticastPromiscuous = 0x10, kBroadcast = 0x8000;
constexpr uint32_t kAdvancedData = 0x20300000;
// Statistics registers. The wired test shows that reading one clears it, since kGoodSent reads 2
// and then 0. It also shows that kOctetsSent is 64 bits wide, with its high dword at offset +4.
constexpr uint32_t kCrcErrors = 0x4000, kMissed = 0x4010, kGoodReceived = 0x4074, kGoodSent = 0x4080;
constexpr uint32_t kOctetsReceived = 0x4088, kOctetsSent = 0x4090, kTotalReceived = 0x40D0, kTotalSent = 0x40D4;
// One second in the nanosecond units that Advance takes.
constexpr uint64_t kSecondNs = 1000000000;

// nic0's station address, the bytes the constructor writes for port 0. Loopback tests send to it
// so that nic0's own filter takes the frame.
const std::vector<uint8_t> kStation = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

// nic0 and, on a wired board, nic1 (device 1), each with its rings set up, its units on, its
// station address in receive address 0 and its link up.
class DmaBoard : public nic_test::NicBoard {
 public:
  // Builds a single ini for both ports. The nic1 section, with device = 1, is added only when
  // nic1_lines is non-empty, and both ports get the same gigabit personality.
  explicit DmaBoard(const std::string &nic0_lines, const std::string &nic1_lines = "",
                    const std::string &personality = "pcie")
      : NicBoard("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\nphy_id = 0x01410C50\ngigabit = " + personality +
                 "\n" + nic0_lines +
                 (nic1_lines.empty() ? "" : "[nic1]\npresent = 1\ndevice = 1\nphy_id = 0x01410C50\ngigabit = " + personality + "\n" + nic1_lines)) {
    // When the ini is refused, nothing is programmed; every test asserts ok first.
    if (!ok) return;
    ports_ = nic1_lines.empty() ? 1 : 2;
    for (uint32_t port = 0; port < ports_; ++port) {
      Rings &r = rings[port];
      // The rings come from the firmware pool, and Address() of that memory is what the engine is
      // programmed with.
      r.Allocate(board.firmware().pool());
      Program(port, GigabitDma::kTxBlock, Address(r.tx));
      Program(port, GigabitDma::kRxBlock, Address(r.rx));
      // Gives the engine receive descriptors from head 0 up to kDescriptors - 1. The missed-frame
      // test lowers this tail to 1, so only one frame fits.
      Write(port, GigabitDma::kRxBlock + GigabitDma::kTail, kDescriptors - 1);
      // Port 1 therefore owns 03:11:22:33:44:55, the destination the wired tests use as station1
      // and own1.
      Write(port, kRal0, 0x33221102u + port);  // 02:11:22:33 (+ port), 44:55
      Write(port, kRah0, kAddressValid | 0x5544);
      Write(port, kCtrl, kSetLinkUp);
      Write(port, kRctl, kEnable);
      Write(port, kTctl, kEnable);
    }
    // Lets three simulated seconds pass after these writes, before any test starts sending.
    Advance(3 * kSecondNs);
  }
  // The port number is also the device number, which matches device = 1 in nic1's section.
  sim::NicRegisterFile &Port(uint32_t port) { return Registers(1, static_cast<uint8_t>(port), 0); }
  uint32_t Read(uint32_t port, uint32_t offset) { return Port(port).Read(offset); }
  void Write(uint32_t port, uint32_t offset, uint32_t value) { Port(port).Write(offset, value); }
  // Writes base low and high, the length in bytes, and head and tail both zero, so the ring starts
  // with nothing queued. The order follows the block's registers; tests then move only the tail.
  void Program(uint32_t port, uint32_t block, uint64_t ring) {
    Write(port, block + GigabitDma::kBaseLow, static_cast<uint32_t>(ring));
    Write(port, block + GigabitDma::kBaseHigh, static_cast<uint32_t>(ring >> 32));
    Write(port, block + GigabitDma::kLength, kDescriptors * 16);
    Write(port, block + GigabitDma::kHead, 0);
    Write(port, block + GigabitDma::kTail, 0);
  }
  // Puts the frame into the next transmit descriptors, `pieces` of them, and moves the tail.
  void Send(uint32_t port, const std::vector<uint8_t> &frame, uint32_t command = kReportStatus,
            uint32_t pieces = 1) {
    // Put advances next_[port] past every descriptor it fills. A 3-piece frame followed by a
    // 1-piece frame leaves next_ at 4, and writing that tail is what makes the engine transmit.
    rings[port].Put(&next_[port], frame, command, pieces, 0);
    Write(port, GigabitDma::kTxBlock + GigabitDma::kTail, next_[port]);
  }
  std::vector<uint8_t> Received(uint32_t port, uint32_t i) {
    // Takes the length from the low 16 bits of dword 2, which is where the legacy receive layout
    // puts it.
    return std::vector<uint8_t>(rings[port].RxBuffer(i), rings[port].RxBuffer(i) + (rings[port].rx[i].d[2] & 0xFFFF));
  }

  // Public so that tests can read back descriptors and buffers directly.
  Rings rings[2];

 private:
  uint32_t ports_ = 0;
  // The software copy of each transmit tail, which Send advances.
  uint32_t next_[2] = {};
};

TEST(GigabitDmaModelTest, AWiredFrameArrivesWholeWithItsDoneBitsHeadsAndCounts) {
  DmaBoard b("wire = nic1\n", "link_partner = 0x2F\n");
  ASSERT_TRUE(b.ok) << b.error;
  const std::vector<uint8_t> station1 = {0x03, 0x11, 0x22, 0x33, 0x44, 0x55};
  const std::vector<uint8_t> a = Frame(station1, 1514, 1), c = Frame(station1, 60, 2);
  // Frame a takes tx[0] to tx[2] and c takes tx[3], so the head ends at 4.
  b.Send(0, a, kReportStatus, 3);  // gathered from three buffers
  b.Send(0, c, 0);                 // no report asked
  EXPECT_EQ(b.Read(0, GigabitDma::kTxBlock + GigabitDma::kHead), 4u);
  // The done bit is written to tx[0] because frame a asked for a status report; tx[3] had no
  // kReportStatus and stays clear.
  EXPECT_EQ(b.rings[0].tx[0].d[3] & 1, 1u);
  EXPECT_EQ(b.rings[0].tx[3].d[3] & 1, 0u) << "no report status";
  EXPECT_EQ(b.Counter("nic0.tx.frames"), 2u);
  EXPECT_EQ(b.Counter("nic1.rx.frames"), 2u);
  // Each frame is counted once by the sender's DMA and once by the receiver's: 2 × (1514 + 60) =
  // 3148.
  EXPECT_EQ(b.Counter("nic0.dma.bytes") + b.Counter("nic1.dma.bytes"), 2u * (1514 + 60));

  EXPECT_EQ(b.Received(1, 0), a);
  // Each frame fits in one default-size buffer, so each descriptor has both done (bit 0) and end
  // of packet (bit 1) set, and the receive head moves one per frame.
  EXPECT_EQ(b.rings[1].rx[0].d[3], 0x3u) << "done and end of packet";
  EXPECT_EQ(b.Received(1, 1), c);
  EXPECT_EQ(b.Read(1, GigabitDma::kRxBlock + GigabitDma::kHead), 2u);

  EXPECT_EQ(b.Read(0, kGoodSent), 2u);
  EXPECT_EQ(b.Read(0, kTotalSent), 2u);
  // Each frame adds 4 FCS bytes: 1514 + 60 + 2 × 4 = 1582.
  EXPECT_EQ(b.Read(0, kOctetsSent), 1514u + 60 + 8) << "with the FCS";
  EXPECT_EQ(b.Read(0, kOctetsSent + 4), 0u);
  EXPECT_EQ(b.Read(0, kGoodSent), 0u) << "cleared by reading";
  EXPECT_EQ(b.Read(1, kGoodReceived), 2u);
  EXPECT_EQ(b.Read(1, kTotalReceived), 2u);
  EXPECT_EQ(b.Read(1, kOctetsReceived), 1514u + 60 + 8);
}

TEST(GigabitDmaModelTest, TheStationFilterTakesWhatTheReceiveControlAsksFor) {
  const std::vector<uint8_t> broadcast(6, 0xFF), multicast = {0x01, 0, 0x5E, 0, 0, 1}, other = {0x02, 9, 9, 9, 9, 9},
                             own = {0x03, 0x11, 0x22, 0x33, 0x44, 0x55};
  // Each case builds a fresh wired board, so the counters start at zero. Only nic1's RCTL changes,
  // and kEnable is always kept set.
  struct Case {
    const char *name;
    std::vector<uint8_t> destination;
    uint32_t rctl_bits;
    bool taken;
  } cases[] = {{"own address", own, 0, true},
               {"other unicast", other, 0, false},
               {"unicast promiscuous", other, kUnicastPromiscuous, true},
               {"broadcast refused", broadcast, 0, false},
               {"broadcast accepted", broadcast, kBroadcast, true},
               {"multicast", multicast, 0, false},
               {"multicast promiscuous", multicast, kMulticastPromiscuous, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DmaBoard b("wire = nic1\n", "link_partner = 0x2F\n");
    ASSERT_TRUE(b.ok) << b.error;
    // Overwrites the whole RCTL, so any bit not in rctl_bits is off for that case.
    b.Write(1, kRctl, kEnable | c.rctl_bits);
    b.Send(0, Frame(c.destination, 64, 5));
    EXPECT_EQ(b.Counter("nic0.tx.frames"), 1u);
    EXPECT_EQ(b.Counter("nic1.rx.frames"), c.taken ? 1u : 0u);
  }
}

// In each block, the send is counted on nic0 whether or not a receiver takes the frame.
TEST(GigabitDmaModelTest, FramesGoNowhereWithoutALinkOrAWireAndAStoppedReceiverTakesNone) {
  const std::vector<uint8_t> own1 = {0x03, 0x11, 0x22, 0x33, 0x44, 0x55};
  {
    DmaBoard b("", "link_partner = 0x2F\n");  // not wired
    ASSERT_TRUE(b.ok) << b.error;
    b.Send(0, Frame(own1, 64, 1));
    EXPECT_EQ(b.Counter("nic0.tx.frames"), 1u);
    EXPECT_EQ(b.Counter("nic1.rx.frames"), 0u);
  }
  {
    // With link_partner = 0 on both ends, there is no link, so the wire carries nothing.
    DmaBoard b("wire = nic1\nlink_partner = 0\n", "link_partner = 0\n");  // no link
    ASSERT_TRUE(b.ok) << b.error;
    b.Send(0, Frame(own1, 64, 1));
    EXPECT_EQ(b.Counter("nic1.rx.frames"), 0u);
  }
  {
    DmaBoard b("", "wire = nic0\n");  // the wire named from the other end
    ASSERT_TRUE(b.ok) << b.error;
    // A disabled receiver drops the frame. Turning kEnable back on makes the next frame arrive, so
    // nothing is queued from the dropped one.
    b.Write(1, kRctl, 0);
    b.Send(0, Frame(own1, 64, 1));
    EXPECT_EQ(b.Counter("nic1.rx.frames"), 0u);
    b.Write(1, kRctl, kEnable);
    b.Send(0, Frame(own1, 64, 1));
    EXPECT_EQ(b.Counter("nic1.rx.frames"), 1u);
  }
}

TEST(GigabitDmaModelTest, MacLoopbackReturnsTheFrameAndSmallBuffersSpanDescriptors) {
  DmaBoard b("link_partner = 0\n");
  ASSERT_TRUE(b.ok) << b.error;
  // The test's buffer-size bits 0x00030000 give 256-byte buffers. A 600-byte frame then spans 256
  // + 256 + 88 bytes in rx[0] to rx[2].
  b.Write(0, kRctl, kEnable | kMacLoopback | 0x00030000);  // 256-byte buffers
  const std::vector<uint8_t> frame = Frame(kStation, 600, 9);
  b.Send(0, frame);
  ASSERT_EQ(b.Counter("nic0.rx.frames"), 1u);
  EXPECT_EQ(b.rings[0].rx[0].d[2], 256u);
  // Middle pieces carry done without end of packet, 0x1, and only the last piece carries 0x3.
  EXPECT_EQ(b.rings[0].rx[0].d[3], 0x1u) << "done, not the end";
  EXPECT_EQ(b.rings[0].rx[2].d[2], 88u);
  EXPECT_EQ(b.rings[0].rx[2].d[3], 0x3u);
  std::vector<uint8_t> joined;
  for (uint32_t i = 0; i < 3; ++i) {
    std::vector<uint8_t> part = b.Received(0, i);
    joined.insert(joined.end(), part.begin(), part.end());
  }
  EXPECT_EQ(joined, frame);
  // Bytes 256 to 259 of the first buffer must still be zero, which shows the engine stops at the
  // buffer size.
  EXPECT_EQ(std::vector<uint8_t>(b.rings[0].RxBuffer(0) + 256, b.rings[0].RxBuffer(0) + 260),
            std::vector<uint8_t>(4, 0))
      << "never past the buffer size";
}

TEST(GigabitDmaModelTest, AFrameWithoutDescriptorsIsDroppedAndCountedAsMissed) {
  DmaBoard b("link_partner = 0\n");
  ASSERT_TRUE(b.ok) << b.error;
  b.Write(0, kRctl, kEnable | kMacLoopback);
  // With tail 1, only rx[0] is available. The second frame finds no descriptor, is dropped and
  // counted as missed, yet kTotalReceived still counts both frames.
  b.Write(0, GigabitDma::kRxBlock + GigabitDma::kTail, 1);  // one descriptor given
  b.Send(0, Frame(kStation, 64, 1));
  b.Send(0, Frame(kStation, 64, 2));
  EXPECT_EQ(b.Counter("nic0.rx.frames"), 1u);
  EXPECT_EQ(b.Counter("nic0.rx.dropped"), 1u);
  EXPECT_EQ(b.Read(0, kMissed), 1u);
  EXPECT_EQ(b.Read(0, kTotalReceived), 2u);
}

TEST(GigabitDmaModelTest, ExtendedReceiveDescriptorsCarryStatusInDwordTwoAndLengthInDwordThree) {
  // fault_rx_crc_every = 2 marks every second received frame with a CRC error. Frames 2 and 4 are
  // hit, and kGoodReceived counts only frame 1.
  DmaBoard b("link_partner = 0\nfault_rx_crc_every = 2\n");
  ASSERT_TRUE(b.ok) << b.error;
  b.Write(0, kRctl, kEnable | kMacLoopback);
  // RFCTL bit 0x8000 selects the extended receive layout: status in d[2], length in d[3].
  b.Write(0, kRfctl, 0x8000);
  b.Send(0, Frame(kStation, 100, 1), kReportStatus | kAdvancedData);
  b.Send(0, Frame(kStation, 80, 2), kReportStatus | kAdvancedData);
  EXPECT_EQ(b.rings[0].rx[0].d[2], 0x3u);
  EXPECT_EQ(b.rings[0].rx[0].d[3], 100u);
  // Bit 24 of the extended status word carries the CRC error on top of done and end of packet.
  EXPECT_EQ(b.rings[0].rx[1].d[2], 0x01000003u) << "the second frame has the CRC error";
  EXPECT_EQ(b.Read(0, kCrcErrors), 1u);
  EXPECT_EQ(b.Read(0, kGoodReceived), 1u);
  b.Write(0, kRfctl, 0);
  b.Send(0, Frame(kStation, 70, 3));
  b.Send(0, Frame(kStation, 70, 4));
  // After RFCTL returns to 0, frames 3 and 4 land in rx[2] and rx[3] in the legacy layout. Frame 4
  // is faulted, so its error byte 0x01 sits above status 0x03.
  EXPECT_EQ(b.rings[0].rx[3].d[3], 0x0103u) << "legacy error byte";
}

TEST(GigabitDmaModelTest, AStalledEngineLeavesTheHeadAndAStoppedTransmitterSendsNothing) {
  {
    // With the stall fault, the engine takes nothing: the head stays 0, no done bit is written
    // back, and no frame is counted.
    DmaBoard b("fault_tx_stall = 1\nlink_partner = 0\n");
    ASSERT_TRUE(b.ok) << b.error;
    b.Send(0, Frame(kStation, 64, 1));
    EXPECT_EQ(b.Read(0, GigabitDma::kTxBlock + GigabitDma::kHead), 0u);
    EXPECT_EQ(b.rings[0].tx[0].d[3], 0u);
    EXPECT_EQ(b.Counter("nic0.tx.frames"), 0u);
  }
  {
    DmaBoard b("link_partner = 0\n");
    ASSERT_TRUE(b.ok) << b.error;
    // With the transmitter disabled, the tail write leaves the head untouched.
    b.Write(0, kTctl, 0);
    b.Send(0, Frame(kStation, 64, 1));
    EXPECT_EQ(b.Read(0, GigabitDma::kTxBlock + GigabitDma::kHead), 0u);
  }
}

TEST(GigabitDmaModelTest, ServerQueuesWorkOnlyWhenEnabledAndWriteTheirHeadBack) {
  DmaBoard b("link_partner = 0\n", "", "server");
  ASSERT_TRUE(b.ok) << b.error;
  b.Send(0, Frame(kStation, 64, 1));
  // The server personality ignores the tail until kQueueEnable is set in the queue's control
  // register.
  EXPECT_EQ(b.Read(0, GigabitDma::kTxBlock + GigabitDma::kHead), 0u) << "queue not enabled";
  auto *word = static_cast<uint32_t *>(b.board.firmware().pool().AllocatePages(1));
  *word = 0xFFFF;
  b.Write(0, GigabitDma::kTxBlock + GigabitDma::kControl, GigabitDma::kQueueEnable);
  // The page-aligned address of the write-back word is written with bit 0 set. The word starts at
  // 0xFFFF so that the head written back to it can be seen.
  b.Write(0, GigabitDma::kTxBlock + GigabitDma::kWriteBackLow, static_cast<uint32_t>(Address(word)) | 1);
  b.Write(0, GigabitDma::kTxBlock + GigabitDma::kWriteBackHigh, static_cast<uint32_t>(Address(word) >> 32));
  b.Send(0, Frame(kStation, 64, 2));
  // Head 2 means the frame queued before the enable is sent as well as the second one, and the
  // same head value lands in host memory.
  EXPECT_EQ(b.Read(0, GigabitDma::kTxBlock + GigabitDma::kHead), 2u);
  EXPECT_EQ(*word, 2u);
}

TEST(GigabitDmaModelTest, FirstGenerationQueuesSitAtTheirOwnOffsets) {
  DmaBoard b("link_partner = 0\n", "", "first_gen");
  ASSERT_TRUE(b.ok) << b.error;
  // The fixture programmed the current offsets, which first_gen does not decode: set them again.
  Descriptor *tx = b.rings[0].tx;
  const uint64_t ring = Address(tx);
  b.Write(0, GigabitDma::kFirstGenTxBlock + GigabitDma::kBaseLow, static_cast<uint32_t>(ring));
  b.Write(0, GigabitDma::kFirstGenTxBlock + GigabitDma::kBaseHigh, static_cast<uint32_t>(ring >> 32));
  b.Write(0, GigabitDma::kFirstGenTxBlock + GigabitDma::kLength, kDescriptors * 16);
  std::memcpy(b.rings[0].TxBuffer(0), Frame(kStation, 64, 1).data(), 64);
  tx[0] = {{static_cast<uint32_t>(Address(b.rings[0].TxBuffer(0))),
            static_cast<uint32_t>(Address(b.rings[0].TxBuffer(0)) >> 32), kReportStatus | kEndOfPacket | 64, 0}};
  b.Write(0, GigabitDma::kFirstGenTxBlock + GigabitDma::kTail, 1);
  // The register at 0x0430 reads 1 once the single descriptor has been consumed, and the done bit
  // is written back to tx[0].
  EXPECT_EQ(b.Read(0, 0x0430), 1u);
  EXPECT_EQ(tx[0].d[3] & 1, 1u);
}

}  // namespace
