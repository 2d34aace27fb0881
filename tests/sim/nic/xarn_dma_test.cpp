// The simulated 10 GbE controllers' DMA engine: rings in host memory driven through the register
// file as a driver's accesses reach it, frames looped back in the MAC or carried by a cable to a
// second controller, the receive filter and formats, the statistics, virtual time and the faults.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/core/machine.h"
#include "sim/nic/xarn/xarn_dma.h"
#include "tests/sim/nic/nic_test_board.h"

namespace {

using sim::XarnDma;

constexpr uint32_t kRxctrl = 0x3000, kHlreg0 = 0x4240, kFctrl = 0x5080, kTxdctl = 0x6028, kRxdctl = 0x1028;
constexpr uint32_t kRal0 = 0xA200, kRah0 = 0xA204, kAddressValid = 0x80000000u, kQueueEnable = 1u << 25;
constexpr uint32_t kLoopback = 1u << 15, kBroadcastAccept = 1u << 10, kUnicastPromiscuous = 1u << 9;
constexpr uint32_t kEndOfPacket = 0x01000000, kReportStatus = 0x08000000, kAdvancedData = 0x20300000;
constexpr uint32_t kCrcErrors = 0x4000, kMissed = 0x3FA0, kGoodReceived = 0x4074, kGoodSent = 0x4080;
constexpr uint32_t kOctetsReceived = 0x4088, kOctetsSent = 0x4090, kTotalReceived = 0x40D0, kTotalSent = 0x40D4;
constexpr uint32_t kDescriptors = 16, kBufferBytes = 2048;
constexpr uint64_t kSecondNs = 1000000000;

struct Descriptor {
  uint32_t d[4];
};

const std::vector<uint8_t> kStation = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

std::vector<uint8_t> Frame(const std::vector<uint8_t> &destination, size_t length, uint8_t seed) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(seed + 7 * i);
  std::memcpy(bytes.data(), destination.data(), destination.size());
  return bytes;
}

uint64_t Address(const void *p) { return reinterpret_cast<uintptr_t>(p); }

// nic0 and, with lines for it, nic1 (device 1): each port's queue 0 rings of kDescriptors with
// 2 KB buffers in host memory, both units on, receive address 0 = kStation; the engine's DMA
// transmit enable is on unless the test says otherwise.
class DmaBoard : public nic_test::NicBoard {
 public:
  explicit DmaBoard(const std::string &nic0_lines, const std::string &nic1_lines = "", bool dma_enable = true)
      : NicBoard("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\n" + nic0_lines +
                 (nic1_lines.empty() ? "" : "[nic1]\npresent = 1\ndevice = 1\nregister_bar = 0xF7C00000\n" + nic1_lines)) {
    if (!ok) return;
    for (uint32_t port = 0; port < (nic1_lines.empty() ? 1u : 2u); ++port) {
      Rings &r = rings[port];
      r.tx = static_cast<Descriptor *>(board.firmware().pool().AllocatePages(1));
      r.rx = static_cast<Descriptor *>(board.firmware().pool().AllocatePages(1));
      r.buffers = static_cast<uint8_t *>(board.firmware().pool().AllocatePages(kBufferBytes * 2 * kDescriptors / 4096));
      std::memset(r.tx, 0, 4096);
      for (uint32_t i = 0; i < kDescriptors; ++i)
        r.rx[i] = {{static_cast<uint32_t>(Address(r.RxBuffer(i))), static_cast<uint32_t>(Address(r.RxBuffer(i)) >> 32), 0, 0}};
      Program(port, XarnDma::kTxBlock, Address(r.tx));
      Program(port, XarnDma::kRxBlock, Address(r.rx));
      Write(port, XarnDma::kRxBlock + XarnDma::kSrrctl, kBufferBytes / 1024);
      Write(port, XarnDma::kRxBlock + XarnDma::kTail, kDescriptors - 1);
      Write(port, kRal0, 0x33221102u);
      Write(port, kRah0, kAddressValid | 0x5544);
      Write(port, kTxdctl, kQueueEnable);
      Write(port, kRxdctl, kQueueEnable);
      Write(port, kRxctrl, 1);
      if (dma_enable) Write(port, XarnDma::kDmaTxControl, 1);
    }
  }
  struct Rings {
    Descriptor *tx = nullptr, *rx = nullptr;
    uint8_t *buffers = nullptr;
    uint8_t *TxBuffer(uint32_t i) { return buffers + kBufferBytes * i; }
    uint8_t *RxBuffer(uint32_t i) { return buffers + kBufferBytes * (kDescriptors + i); }
  };
  sim::NicRegisterFile &Port(uint32_t port) { return Registers(1, static_cast<uint8_t>(port), 0); }
  uint32_t Read(uint32_t port, uint32_t offset) { return Port(port).Read(offset); }
  void Write(uint32_t port, uint32_t offset, uint32_t value) { Port(port).Write(offset, value); }
  void Program(uint32_t port, uint32_t block, uint64_t ring) {
    Write(port, block + XarnDma::kBaseLow, static_cast<uint32_t>(ring));
    Write(port, block + XarnDma::kBaseHigh, static_cast<uint32_t>(ring >> 32));
    Write(port, block + XarnDma::kLength, kDescriptors * 16);
  }
  // Puts the frame into the next transmit descriptors, `pieces` of them, and moves the tail.
  void Send(uint32_t port, const std::vector<uint8_t> &frame, uint32_t command = kReportStatus, uint32_t pieces = 1) {
    Rings &r = rings[port];
    size_t offset = 0;
    for (uint32_t piece = 0; piece < pieces; ++piece) {
      const size_t length = piece + 1 == pieces ? frame.size() - offset : frame.size() / pieces;
      std::memcpy(r.TxBuffer(next_[port]), frame.data() + offset, length);
      r.tx[next_[port]] = {{static_cast<uint32_t>(Address(r.TxBuffer(next_[port]))),
                            static_cast<uint32_t>(Address(r.TxBuffer(next_[port])) >> 32),
                            command | static_cast<uint32_t>(length) | (piece + 1 == pieces ? kEndOfPacket : 0), 0}};
      offset += length;
      next_[port] = (next_[port] + 1) % kDescriptors;
    }
    Write(port, XarnDma::kTxBlock + XarnDma::kTail, next_[port]);
  }
  std::vector<uint8_t> Received(uint32_t port, uint32_t i, bool advanced = false) {
    const uint32_t length = (advanced ? rings[port].rx[i].d[3] : rings[port].rx[i].d[2]) & 0xFFFF;
    return std::vector<uint8_t>(rings[port].RxBuffer(i), rings[port].RxBuffer(i) + length);
  }
  uint64_t Now() { return board.machine().clock().NowNs(); }

  Rings rings[2];

 private:
  uint32_t next_[2] = {};
};

TEST(XarnDmaModelTest, ALoopedBackFrameArrivesWholeWithItsWriteBacksHeadsAndCounts) {
  DmaBoard b("xarn = xvbe\n");
  ASSERT_TRUE(b.ok) << b.error;
  b.Write(0, kHlreg0, kLoopback);
  const std::vector<uint8_t> a = Frame(kStation, 1514, 1), c = Frame(kStation, 60, 2);
  b.Send(0, a, kReportStatus, 3);  // gathered from three buffers
  b.Send(0, c, 0);                 // no report asked
  EXPECT_EQ(b.Read(0, XarnDma::kTxBlock + XarnDma::kHead), 4u);
  EXPECT_EQ(b.rings[0].tx[2].d[3] & 1, 1u);
  EXPECT_EQ(b.rings[0].tx[3].d[3] & 1, 0u) << "no report status";
  EXPECT_EQ(b.Received(0, 0), a);
  EXPECT_EQ(b.rings[0].rx[0].d[3], 0x3u) << "done and end of packet";
  EXPECT_EQ(b.Received(0, 1), c);
  EXPECT_EQ(b.Read(0, XarnDma::kRxBlock + XarnDma::kHead), 2u);
  EXPECT_EQ(b.Counter("nic0.tx.packets"), 2u);
  EXPECT_EQ(b.Counter("nic0.tx.bytes"), 1514u + 60);
  EXPECT_EQ(b.Counter("nic0.rx.packets"), 2u);
  EXPECT_EQ(b.Counter("nic0.dma.descriptors"), 4u + 2);
  struct Statistic {
    uint32_t offset, value;
  } statistics[] = {{kGoodSent, 2}, {kTotalSent, 2}, {kOctetsSent, 1514 + 60 + 8}, {kGoodReceived, 2},
                    {kTotalReceived, 2}, {kOctetsReceived, 1514 + 60 + 8}, {kCrcErrors, 0}};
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
    if (!c.queue_enable) b.Write(0, kTxdctl, 0);
    b.Send(0, Frame(kStation, 60, 3));
    EXPECT_EQ(b.Counter("nic0.tx.packets"), c.sent);
    EXPECT_EQ(b.Read(0, XarnDma::kTxBlock + XarnDma::kHead), c.sent) << "the head stays without a fetch";
  }
}

TEST(XarnDmaModelTest, TheHeadWriteBackReplacesTheDoneBit) {
  DmaBoard b("xarn = xvbe\n");
  ASSERT_TRUE(b.ok) << b.error;
  uint32_t *word = static_cast<uint32_t *>(b.board.firmware().pool().AllocatePages(1));
  *word = 0xFFFFFFFF;
  b.Write(0, XarnDma::kTxBlock + XarnDma::kWriteBackLow, static_cast<uint32_t>(Address(word)) | 1);
  b.Write(0, XarnDma::kTxBlock + XarnDma::kWriteBackHigh, static_cast<uint32_t>(Address(word) >> 32));
  b.Send(0, Frame(kStation, 60, 4), kReportStatus | kAdvancedData, 2);
  EXPECT_EQ(*word, 2u);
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
    EXPECT_EQ(b.rings[0].rx[0].d[2], 0x3u) << "advanced: status in dword 2";
    EXPECT_EQ(b.Received(0, 0, true), frame);
  }
}

TEST(XarnDmaModelTest, AFrameWithoutAFreeDescriptorIsDropped) {
  DmaBoard b("xarn = xvbe\n");
  ASSERT_TRUE(b.ok) << b.error;
  b.Write(0, kHlreg0, kLoopback);
  b.Write(0, XarnDma::kRxBlock + XarnDma::kTail, 0);  // head = tail: nothing handed to the device
  b.Send(0, Frame(kStation, 60, 6));
  EXPECT_EQ(b.Counter("nic0.rx.dropped"), 1u);
  EXPECT_EQ(b.Counter("nic0.rx.packets"), 0u);
  EXPECT_EQ(b.Read(0, kMissed), 1u);
  EXPECT_EQ(b.rings[0].rx[0].d[3], 0u);
}

TEST(XarnDmaModelTest, EverySecondFrameHasTheCrcErrorWithFaultRxCrc) {
  DmaBoard b("xarn = xvbe\nfault_rx_crc = 2\n");
  ASSERT_TRUE(b.ok) << b.error;
  b.Write(0, kHlreg0, kLoopback);
  for (uint8_t n = 0; n < 4; ++n) b.Send(0, Frame(kStation, 60, n));
  EXPECT_EQ(b.rings[0].rx[0].d[3], 0x3u);
  EXPECT_EQ(b.rings[0].rx[1].d[3], 0x103u) << "error byte 0x01: CRC";
  EXPECT_EQ(b.Read(0, kCrcErrors), 2u);
  EXPECT_EQ(b.Read(0, kGoodReceived), 2u);
  EXPECT_EQ(b.Counter("nic0.rx.packets"), 4u);
}

TEST(XarnDmaModelTest, ACableCarriesFramesOnlyWhileBothLinksAreUp) {
  const std::string link = "xarn = xvbe\nautoc = 0x2000\npartner_speeds = 0x80\nautoneg_ms = 5\n";
  DmaBoard b(link, link + "link_peer = 0\n");
  ASSERT_TRUE(b.ok) << b.error;
  b.Send(0, Frame(kStation, 60, 7));
  EXPECT_EQ(b.Counter("nic0.tx.packets"), 1u);
  EXPECT_EQ(b.Counter("nic1.rx.packets"), 0u) << "the links are not up yet";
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
  auto took = [&](size_t length, uint32_t command) {
    const uint64_t start = b.Now();
    b.Send(0, Frame(kStation, length, 10), command);
    return b.Now() - start;
  };
  const uint64_t small = took(64, kReportStatus), large = took(1514, kReportStatus), quiet = took(64, 0);
  EXPECT_EQ(large - small, (1514u - 64u) * 4 / 5) << "0.8 ns a byte";
  EXPECT_EQ(small - quiet, XarnDma::kDescriptorNs) << "the done bit's write-back";
  // Transmit fetch and write-back, the wire with the FCS, receive fetch and write-back.
  EXPECT_EQ(small, 4 * XarnDma::kDescriptorNs + (64u + 4) * 4 / 5);
}

TEST(XarnDmaModelTest, TheCableKeyIsChecked) {
  for (const char *value : {"nic1", "0", "4"}) {
    SCOPED_TRACE(value);
    nic_test::NicBoard b(std::string("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\nxarn = xvbe\n") +
                         "link_peer = " + value + "\n");
    EXPECT_FALSE(b.ok);
    EXPECT_NE(b.error.find("link_peer"), std::string::npos) << b.error;
  }
}

}  // namespace
