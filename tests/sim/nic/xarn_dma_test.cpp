// The simulated 10 GbE controllers' DMA engine: rings in host memory driven through the register
// file as a driver's accesses reach it, frames looped back in the MAC or carried by a cable to a
// second controller, the receive filter and formats, the statistics, virtual time and the faults.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/core/machine.h"
#include "sim/nic/xarn/xarn_dma.h"
#include "tests/sim/nic/xarn_dma_board.h"

namespace {

using namespace xarn_dma_test;

TEST(XarnDmaModelTest, ALoopedBackFrameArrivesWholeWithItsWriteBacksHeadsAndCounts) {
  DmaBoard b("xarn = xvbe\n");
  ASSERT_TRUE(b.ok) << b.error;
  b.Write(0, kHlreg0, kLoopback);
  const std::vector<uint8_t> a = Frame(kStation, 1514, 1), c = Frame(kStation, 60, 2);
  // A 1514-byte frame spread over three descriptors fills slots 0 to 2; the second frame takes
  // slot 3, so the transmit head ends at 4.
  b.Send(0, a, kReportStatus, 3);  // gathered from three buffers
  b.Send(0, c, 0);                 // no report asked
  EXPECT_EQ(b.Read(0, XarnDma::kTxBlock + XarnDma::kHead), 4u);
  // Only the gathered frame's last descriptor, slot 2, gets the done bit.
  EXPECT_EQ(b.rings[0].tx[2].d[3] & 1, 1u);
  EXPECT_EQ(b.rings[0].tx[3].d[3] & 1, 0u) << "no report status";
  // The gathered frame arrives whole in one 2 KB receive buffer.
  EXPECT_EQ(b.Received(0, 0), a);
  EXPECT_EQ(b.rings[0].rx[0].d[3], 0x3u) << "done and end of packet";
  EXPECT_EQ(b.Received(0, 1), c);
  EXPECT_EQ(b.Read(0, XarnDma::kRxBlock + XarnDma::kHead), 2u);
  EXPECT_EQ(b.Counter("nic0.tx.packets"), 2u);
  EXPECT_EQ(b.Counter("nic0.tx.bytes"), 1514u + 60);
  EXPECT_EQ(b.Counter("nic0.rx.packets"), 2u);
  // Four transmit descriptors fetched plus two receive descriptors written.
  EXPECT_EQ(b.Counter("nic0.dma.descriptors"), 4u + 2);
  // Octet counters include 4 FCS bytes per frame: 1514 + 60 + 8 = 1582.
  struct Statistic {
    uint32_t offset, value;
  } statistics[] = {{kGoodSent, 2}, {kTotalSent, 2}, {kOctetsSent, 1514 + 60 + 8}, {kGoodReceived, 2},
                    {kTotalReceived, 2}, {kOctetsReceived, 1514 + 60 + 8}, {kCrcErrors, 0}};
  // Each statistic clears on read, so a second read must give 0.
  for (const Statistic &s : statistics) {
    EXPECT_EQ(b.Read(0, s.offset), s.value) << std::hex << s.offset;
    EXPECT_EQ(b.Read(0, s.offset), 0u) << "cleared by the read " << std::hex << s.offset;
  }
}

TEST(XarnDmaModelTest, TheEngineSendsOnlyWhatItIsAllowedTo) {
  struct Case {
    const char *name;
    std::string lines;
    bool dma_enable, queue_enable;
    uint32_t sent;
  } cases[] = {
      {"enabled", "xarn = xvbe\n", true, true, 1},
      {"DMA transmit off", "xarn = xvbe\n", false, true, 0},
      {"queue off", "xarn = xvbe\n", true, false, 0},
      {"first generation has no DMA switch", "xarn = xvam\nrevision_id = 1\n", false, true, 1},
      {"fault_tx_hang", "xarn = xvbe\nfault_tx_hang = 1\n", true, true, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DmaBoard b(c.lines, "", c.dma_enable);
    ASSERT_TRUE(b.ok) << b.error;
    // Clearing TXDCTL turns queue 0 off after the board has enabled it.
    if (!c.queue_enable) b.Write(0, kTxdctl, 0);
    b.Send(0, Frame(kStation, 60, 3));
    EXPECT_EQ(b.Counter("nic0.tx.packets"), c.sent);
    // Head 0 shows no descriptor was fetched; head 1 that one was.
    EXPECT_EQ(b.Read(0, XarnDma::kTxBlock + XarnDma::kHead), c.sent) << "the head stays without a fetch";
  }
}

TEST(XarnDmaModelTest, TheHeadWriteBackReplacesTheDoneBit) {
  DmaBoard b("xarn = xvbe\n");
  ASSERT_TRUE(b.ok) << b.error;
  uint32_t *word = static_cast<uint32_t *>(b.board.firmware().pool().AllocatePages(1));
  *word = 0xFFFFFFFF;
  // Bit 0 of the low address switches the head write-back on; the rest is the word's address.
  b.Write(0, XarnDma::kTxBlock + XarnDma::kWriteBackLow, static_cast<uint32_t>(Address(word)) | 1);
  b.Write(0, XarnDma::kTxBlock + XarnDma::kWriteBackHigh, static_cast<uint32_t>(Address(word) >> 32));
  b.Send(0, Frame(kStation, 60, 4), kReportStatus | kAdvancedData, 2);
  // The two descriptors of the frame move the head to 2, written over the 0xFFFFFFFF.
  EXPECT_EQ(*word, 2u);
  // With the head write-back on, the last descriptor's done bit is not written.
  EXPECT_EQ(b.rings[0].tx[1].d[3] & 1, 0u) << "no descriptor write-back";
}

TEST(XarnDmaModelTest, TheFilterAndTheAdvancedFormat) {
  const std::vector<uint8_t> broadcast(6, 0xFF), other = {0x02, 0x99, 0x99, 0x99, 0x99, 0x99};
  struct Case {
    const char *name;
    uint32_t fctrl;
    std::vector<uint8_t> destination;
    bool taken;
  } cases[] = {
      {"receive address 0", 0, kStation, true},
      {"another station", 0, other, false},
      {"another station, unicast promiscuous", kUnicastPromiscuous, other, true},
      {"broadcast refused", 0, broadcast, false},
      {"broadcast accepted", kBroadcastAccept, broadcast, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DmaBoard b("xarn = xvdo\n");
    ASSERT_TRUE(b.ok) << b.error;
    b.Write(0, kHlreg0, kLoopback);
    b.Write(0, kFctrl, c.fctrl);
    b.Write(0, XarnDma::kSrrctlLegacy, 1u << 25 | kBufferBytes / 1024);  // advanced, through the old address
    const std::vector<uint8_t> frame = Frame(c.destination, 100, 5);
    b.Send(0, frame);
    EXPECT_EQ(b.Counter("nic0.rx.packets"), c.taken ? 1u : 0u);
    if (!c.taken) continue;
    // In the advanced format dword 2 holds done and end of packet, and the length sits in dword 3,
    // which Received reads when asked for advanced.
    EXPECT_EQ(b.rings[0].rx[0].d[2], 0x3u) << "advanced: status in dword 2";
    EXPECT_EQ(b.Received(0, 0, true), frame);
  }
}

TEST(XarnDmaModelTest, AFrameWithoutAFreeDescriptorIsDropped) {
  DmaBoard b("xarn = xvbe\n");
  ASSERT_TRUE(b.ok) << b.error;
  b.Write(0, kHlreg0, kLoopback);
  // Tail 0 equals the head, so the frame finds no descriptor.
  b.Write(0, XarnDma::kRxBlock + XarnDma::kTail, 0);  // head = tail: nothing handed to the device
  b.Send(0, Frame(kStation, 60, 6));
  EXPECT_EQ(b.Counter("nic0.rx.dropped"), 1u);
  EXPECT_EQ(b.Counter("nic0.rx.packets"), 0u);
  EXPECT_EQ(b.Read(0, kMissed), 1u);
  // The dropped frame leaves slot 0 untouched.
  EXPECT_EQ(b.rings[0].rx[0].d[3], 0u);
}

TEST(XarnDmaModelTest, EverySecondFrameHasTheCrcErrorWithFaultRxCrc) {
  // fault_rx_crc = 2 marks the second and fourth of the four frames.
  DmaBoard b("xarn = xvbe\nfault_rx_crc = 2\n");
  ASSERT_TRUE(b.ok) << b.error;
  b.Write(0, kHlreg0, kLoopback);
  for (uint8_t n = 0; n < 4; ++n) b.Send(0, Frame(kStation, 60, n));
  EXPECT_EQ(b.rings[0].rx[0].d[3], 0x3u);
  EXPECT_EQ(b.rings[0].rx[1].d[3], 0x103u) << "error byte 0x01: CRC";
  EXPECT_EQ(b.Read(0, kCrcErrors), 2u);
  EXPECT_EQ(b.Read(0, kGoodReceived), 2u);
  // Frames with the CRC error still reach the ring: all four count as received, only two as good.
  EXPECT_EQ(b.Counter("nic0.rx.packets"), 4u);
}

TEST(XarnDmaModelTest, ACableCarriesFramesOnlyWhileBothLinksAreUp) {
  const std::string link = "xarn = xvbe\nautoc = 0x2000\npartner_speeds = 0x80\nautoneg_ms = 5\n";
  // nic1's link_peer = 0 cables it to nic0; both links autonegotiate for 5 ms.
  DmaBoard b(link, link + "link_peer = 0\n");
  ASSERT_TRUE(b.ok) << b.error;
  b.Send(0, Frame(kStation, 60, 7));
  EXPECT_EQ(b.Counter("nic0.tx.packets"), 1u);
  EXPECT_EQ(b.Counter("nic1.rx.packets"), 0u) << "the links are not up yet";
  // One virtual second is far past the 5 ms autonegotiation, so both links are up; the lost first
  // frame left nic1's slot 0 free.
  b.Advance(kSecondNs);
  const std::vector<uint8_t> there = Frame(kStation, 60, 8), back = Frame(kStation, 1514, 9);
  b.Send(0, there);
  b.Send(1, back);
  EXPECT_EQ(b.Received(1, 0), there);
  EXPECT_EQ(b.Received(0, 0), back);
  EXPECT_EQ(b.Counter("nic0.rx.packets") + b.Counter("nic1.rx.packets"), 2u);
}

TEST(XarnDmaModelTest, DescriptorsAndTheWireTakeVirtualTime) {
  DmaBoard b("xarn = xvbe\n");
  ASSERT_TRUE(b.ok) << b.error;
  b.Write(0, kHlreg0, kLoopback);
  // Each call sends into a fresh slot and measures the virtual time that Send advanced.
  auto took = [&](size_t length, uint32_t command) {
    const uint64_t start = b.Now();
    b.Send(0, Frame(kStation, length, 10), command);
    return b.Now() - start;
  };
  const uint64_t small = took(64, kReportStatus), large = took(1514, kReportStatus), quiet = took(64, 0);
  // (1514 - 64) * 4 / 5 = 1160 ns between the large and small frame.
  EXPECT_EQ(large - small, (1514u - 64u) * 4 / 5) << "0.8 ns a byte";
  // Without kReportStatus one descriptor write-back is saved.
  EXPECT_EQ(small - quiet, XarnDma::kDescriptorNs) << "the done bit's write-back";
  // Transmit fetch and write-back, the wire with the FCS, receive fetch and write-back.
  EXPECT_EQ(small, 4 * XarnDma::kDescriptorNs + (64u + 4) * 4 / 5);
}

TEST(XarnDmaModelTest, TheCableKeyIsChecked) {
  // Each value must be rejected with the key named; "0" would point nic0 at itself.
  for (const char *value : {"nic1", "0", "4"}) {
    SCOPED_TRACE(value);
    nic_test::NicBoard b(std::string("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\nxarn = xvbe\n") +
                         "link_peer = " + value + "\n");
    EXPECT_FALSE(b.ok);
    EXPECT_NE(b.error.find("link_peer"), std::string::npos) << b.error;
  }
}

}  // namespace
