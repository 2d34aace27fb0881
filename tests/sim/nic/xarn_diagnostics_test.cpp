// What the simulated 10 GbE controllers show diagnostics and statistics: the counters the DMA
// engine fills per frame and per queue (with the first family's way of counting), the first
// family's revision 0 taking its descriptors complemented, the packet-buffer windows, the
// descriptor caches that hold the descriptors last fetched, and the identification fuses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/core/machine.h"
#include "sim/nic/xarn/xarn_dma.h"
#include "sim/nic/xarn/xarn_packet_buffer.h"
#include "sim/nic/xarn/xarn_traffic_counters.h"
#include "tests/sim/nic/nic_test_board.h"

namespace {

using sim::XarnDma;
using P = sim::XarnPacketBuffer;
using C = sim::XarnTrafficCounters;

// Register offsets and bits the constructor writes to start the receiver, accept every frame
// through the filter and loop the MAC back onto itself; kLoopback is the bit written to kHlreg0.
constexpr uint32_t kRxctrl = 0x3000, kHlreg0 = 0x4240, kFctrl = 0x5080, kLoopback = 1u << 15;
constexpr uint32_t kPromiscuous = 0x700, kQueueEnable = 1u << 25;
// Command bits for transmit descriptor dword 2, OR'ed above the frame length in its low 16 bits.
constexpr uint32_t kEndOfPacket = 0x01000000, kReportStatus = 0x08000000;
// Each ring takes kDescriptors * 16 = 128 bytes, so one page holds it; the buffers take 2 * 8 *
// 2048 = 32768 bytes, eight pages.
constexpr uint32_t kDescriptors = 8, kBufferBytes = 2048;

// Descriptor dword 0 keeps only the low 32 bits of this value, while Program writes both halves of
// a ring's base.
uint64_t Address(const void *p) { return reinterpret_cast<uintptr_t>(p); }

// Fills byte i with 0x20 + 3 * i truncated to 8 bits (i = 100 gives 0x4C), then overwrites the six
// destination bytes with `first`: 0xFF makes a broadcast, 0x01 a multicast, 0x02 a unicast; length
// must be at least 6.
std::vector<uint8_t> Frame(uint8_t first, size_t length) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(0x20 + 3 * i);
  std::fill(bytes.begin(), bytes.begin() + 6, first);
  return bytes;
}

// One controller in MAC loopback taking every frame, with transmit and receive queue `queue`
// programmed on rings of kDescriptors in host memory (written complemented when the board says
// the first revision is there).
class RingBoard : public nic_test::NicBoard {
 public:
  RingBoard(const std::string &lines, uint32_t queue = 0, bool complemented = false)
      : NicBoard("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\n" + lines),
        queue_(queue), complemented_(complemented) {
    // A board that failed to parse leaves tx, rx and buffers null and programs no registers.
    if (!ok) return;
    tx = static_cast<uint32_t *>(board.firmware().pool().AllocatePages(1));
    rx = static_cast<uint32_t *>(board.firmware().pool().AllocatePages(1));
    // Transmit buffers take the first eight 2 KB slots and receive buffers the next eight, as
    // TxBuffer and RxBuffer index them.
    buffers = static_cast<uint8_t *>(board.firmware().pool().AllocatePages(2 * kDescriptors * kBufferBytes / 4096));
    std::memset(tx, 0, 4096);
    for (uint32_t i = 0; i < kDescriptors; ++i) {
      // Each receive descriptor starts with only its buffer address; Put complements it when the
      // board asks for that.
      uint32_t d[4] = {static_cast<uint32_t>(Address(RxBuffer(i))), 0, 0, 0};
      Put(rx, i, d);
    }
    // Queue n's register block sits n strides past queue 0's, the same for both directions.
    const uint32_t txb = XarnDma::kTxBlock + XarnDma::kStride * queue;
    const uint32_t rxb = XarnDma::kRxBlock + XarnDma::kStride * queue;
    Program(txb, Address(tx));
    Program(rxb, Address(rx));
    // Buffer size in KB: 2048 / 1024 = 2.
    Write(rxb + XarnDma::kSrrctl, kBufferBytes / 1024);
    // Tail 7 with head 0 hands slots 0 to 6 to the device, leaving one slot so head never catches
    // tail.
    Write(rxb + XarnDma::kTail, kDescriptors - 1);
    Write(txb + XarnDma::kControl, kQueueEnable);
    Write(rxb + XarnDma::kControl, kQueueEnable);
    Write(kRxctrl, 1);
    Write(kFctrl, kPromiscuous);
    Write(kHlreg0, kLoopback);
    Write(XarnDma::kDmaTxControl, 1);
  }
  uint32_t Read(uint32_t offset) { return Registers().Read(offset); }
  void Write(uint32_t offset, uint32_t value) { Registers().Write(offset, value); }
  uint8_t *TxBuffer(uint32_t i) { return buffers + kBufferBytes * i; }
  uint8_t *RxBuffer(uint32_t i) { return buffers + kBufferBytes * (kDescriptors + i); }
  // Descriptor i of a ring as host memory holds it.
  const uint32_t *Raw(const uint32_t *ring, uint32_t i) { return ring + 4 * i; }
  // Copies the frame into the buffer of slot next_, writes its descriptor, then moves next_ on
  // modulo 8 and writes it as the tail, which is where the engine picks the frame up; after the
  // first Send the tail is 1. The frame must fit in 2048 bytes.
  void Send(const std::vector<uint8_t> &frame) {
    std::memcpy(TxBuffer(next_), frame.data(), frame.size());
    uint32_t d[4] = {static_cast<uint32_t>(Address(TxBuffer(next_))), 0,
                     kReportStatus | kEndOfPacket | static_cast<uint32_t>(frame.size()), 0};
    Put(tx, next_, d);
    next_ = (next_ + 1) % kDescriptors;
    Write(XarnDma::kTxBlock + XarnDma::kStride * queue_ + XarnDma::kTail, next_);
  }

  // Raw host-memory views of the rings and buffers, so tests can read write-backs as the device
  // left them.
  uint32_t *tx = nullptr, *rx = nullptr;
  uint8_t *buffers = nullptr;

 private:
  void Put(uint32_t *ring, uint32_t i, const uint32_t (&d)[4]) {
    // With complemented_ every dword is stored as its bitwise complement, which a revision 0
    // controller reads back as the true value.
    for (uint32_t w = 0; w < 4; ++w) ring[4 * i + w] = complemented_ ? ~d[w] : d[w];
  }
  void Program(uint32_t block, uint64_t ring) {
    Write(block + XarnDma::kBaseLow, static_cast<uint32_t>(ring));
    Write(block + XarnDma::kBaseHigh, static_cast<uint32_t>(ring >> 32));
    // The length register takes bytes, not descriptors: 8 * 16 = 128.
    Write(block + XarnDma::kLength, kDescriptors * 16);
  }
  uint32_t queue_;
  bool complemented_;
  // Next transmit slot, wrapping at kDescriptors; Send uses it both for the descriptor and as the
  // new tail.
  uint32_t next_ = 0;
};

TEST(XarnDiagnosticsModelTest, TrafficFillsTheCountersByKindSizeAndQueue) {
  // Queue 3, so the per-queue counters for queue 3 move and those for queue 0 stay at 0.
  RingBoard b("xarn = xvbe\n", 3);
  ASSERT_TRUE(b.ok) << b.error;
  b.Send(Frame(0x02, 60));    // unicast, 64 octets with the FCS
  b.Send(Frame(0xFF, 200));   // broadcast, 204
  b.Send(Frame(0x01, 1514));  // multicast, 1518
  // Each frame counts 4 more octets than its bytes for the FCS: 64 + 204 + 1518 = 1786.
  const uint32_t octets = 64 + 204 + 1518;
  // The size bins sit 4 bytes apart, so kSentBins + 8 is the third bin and + 20 the sixth; queue
  // 3's packet counters sit 3 * 64 bytes past queue 0's, its octets-sent counter only 3 * 8.
  struct Expected {
    const char *name;
    uint32_t offset, value;
  } expected[] = {
      {"total sent", C::kTotalSent, 3},           {"good sent", C::kGoodSent, 3},
      {"octets sent", C::kOctetsSent, octets},    {"multicast sent", C::kMulticastSent, 1},
      {"broadcast sent", C::kBroadcastSent, 1},   {"sent, 64", C::kSentBins, 1},
      {"sent, 128-255", C::kSentBins + 8, 1},     {"sent, 1024 and up", C::kSentBins + 20, 1},
      {"total received", C::kTotalReceived, 3},   {"total octets", C::kTotalOctetsReceived, octets},
      {"good received", C::kGoodReceived, 3},     {"good octets", C::kOctetsReceived, octets},
      {"broadcast", C::kBroadcastReceived, 1},    {"multicast", C::kMulticastReceived, 1},
      {"received, 64", C::kReceivedBins, 1},      {"received, 65-127", C::kReceivedBins + 4, 0},
      {"queue 3 sent", C::kQueueSent + 3 * 64, 3},
      {"queue 3 octets sent", C::kQueueOctetsSent + 3 * 8, octets},
      {"queue 3 received", C::kQueueReceived + 3 * 64, 3},
      {"queue 3 octets received", C::kQueueOctetsReceived + 3 * 64, octets},
      {"queue 0 received", C::kQueueReceived, 0},
  };
  // Every counter clears on read, so the first read checks the value and the second, straight
  // after, must find 0.
  for (const Expected &e : expected) {
    EXPECT_EQ(b.Read(e.offset), e.value) << e.name;
    EXPECT_EQ(b.Read(e.offset), 0u) << e.name << ": read to clear";
  }
}

TEST(XarnDiagnosticsModelTest, TheFirstFamilyCountsDropsAsGoodAndBroadcastsAsMulticast) {
  struct Case {
    const char *personality;
    uint32_t good, multicast;
  } cases[] = {{"xvbe", 1, 0}, {"xvam\nrevision_id = 1", 2, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.personality);
    RingBoard b(std::string("xarn = ") + c.personality + "\n");
    ASSERT_TRUE(b.ok) << b.error;
    b.Send(Frame(0xFF, 60));
    // Setting the tail to the current head leaves no descriptor free, so the next frame is missed.
    b.Write(XarnDma::kRxBlock + XarnDma::kTail, b.Read(XarnDma::kRxBlock + XarnDma::kHead));  // no room left
    b.Send(Frame(0x02, 60));
    // Both families count the miss; only xvam still counts the dropped unicast as good and the
    // broadcast also as multicast, giving good 2 and multicast 1.
    EXPECT_EQ(b.Read(C::kMissed), 1u);
    EXPECT_EQ(b.Read(C::kGoodReceived), c.good);
    EXPECT_EQ(b.Read(C::kBroadcastReceived), 1u);
    EXPECT_EQ(b.Read(C::kMulticastReceived), c.multicast);
  }
}

TEST(XarnDiagnosticsModelTest, TheFirstRevisionReadsAndWritesDescriptorsComplemented) {
  // Rings written complemented, matching what revision 0 expects.
  RingBoard b("xarn = xvam\n", 0, true);  // revision_id 0 by default
  ASSERT_TRUE(b.ok) << b.error;
  const std::vector<uint8_t> frame = Frame(0x02, 100);
  b.Send(frame);
  EXPECT_EQ(b.Counter("nic0.tx.packets"), 1u);
  EXPECT_EQ(~b.Raw(b.tx, 0)[3] & 1, 1u) << "the done bit, written complemented";
  // Receive dword 2's low 16 bits give the frame's 100 bytes, without the FCS.
  EXPECT_EQ(~b.Raw(b.rx, 0)[2] & 0xFFFF, 100u) << "legacy length, complemented";
  EXPECT_EQ(~b.Raw(b.rx, 0)[3] & 0x3, 0x3u) << "done and end of packet, complemented";
  EXPECT_EQ(std::memcmp(b.RxBuffer(0), frame.data(), frame.size()), 0);

  // Same complemented rings, but revision 1 reads them as they stand.
  RingBoard plain("xarn = xvam\nrevision_id = 1\n", 0, true);
  ASSERT_TRUE(plain.ok) << plain.error;
  plain.Send(frame);
  EXPECT_EQ(plain.Counter("nic0.tx.packets"), 0u) << "a later revision takes the complemented address as it stands";
}

// A dword through a packet-buffer window: a write names the line, fills its data register and
// stores; a read loads the row and reads the data register.
struct Window {
  // `command` names the line and carries kRead or kWrite, `data` is the base of the data
  // registers, `row` the bytes one line holds.
  uint32_t command, data, row;
};
// byte % row picks the data register inside the line: with a 16-byte row, byte 0x7FFFC lands at
// data + 12.
void Store(RingBoard &b, const Window &w, uint32_t line, uint32_t byte, uint32_t value) {
  b.Write(w.command, line);
  b.Write(w.data + byte % w.row, value);
  b.Write(w.command, line | P::kWrite);
}
uint32_t Load(RingBoard &b, const Window &w, uint32_t line, uint32_t byte) {
  // kRead loads the whole line into the data registers before the one dword is read.
  b.Write(w.command, line | P::kRead);
  return b.Read(w.data + byte % w.row);
}

TEST(XarnDiagnosticsModelTest, PacketBufferWindowsKeepWhatIsStoredRowByRow) {
  struct Case {
    const char *personality;
    Window window;
    uint32_t byte, line;  // the line command for byte
  } cases[] = {
      {"xvam", {P::kRxCommand, P::kRxData, 16}, 0x7FFFC, 0x7FFF0},
      {"xvdo", {P::kRxCommand, P::kRxData, 32}, 0x14, 0x10},
      {"xvdo", {P::kTxCommand, P::kTxData, 16}, 0x27FF8, 0x27FF0},
      {"xvbe", {P::kTxCommand, P::kTxData, 16}, 0x18, 0x20},  // half lines: line 0x10 doubled
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.personality) + " " + std::to_string(c.byte));
    RingBoard b(std::string("xarn = ") + c.personality + "\nrevision_id = 1\n");
    ASSERT_TRUE(b.ok) << b.error;
    // byte - 4 stays in the same line for every case: 0x7FFF8 is offset 8 of the 16-byte row, 0x10
    // offset 16 of the 32-byte row.
    Store(b, c.window, c.line, c.byte, 0xA5A50001);
    Store(b, c.window, c.line, c.byte - 4, 0x5A5A0002);  // its neighbour in the same row
    // Zeroing the data register first means the Load below can only find the value by reloading
    // the stored line.
    b.Write(c.window.data + c.byte % c.window.row, 0);
    EXPECT_EQ(Load(b, c.window, c.line, c.byte), 0xA5A50001u) << "the neighbour's store left it alone";
    EXPECT_EQ(Load(b, c.window, c.line, c.byte - 4), 0x5A5A0002u);
    EXPECT_EQ(b.Read(c.window.command) & (P::kRead | P::kWrite), 0u) << "the command bits clear themselves";
  }
}

TEST(XarnDiagnosticsModelTest, TheLastFramesLandAtTheStartOfEachPacketBuffer) {
  RingBoard b("xarn = xvdo\n");
  ASSERT_TRUE(b.ok) << b.error;
  const std::vector<uint8_t> frame = Frame(0x02, 64);
  b.Send(frame);
  for (const Window &w : {Window{P::kRxCommand, P::kRxData, 32}, Window{P::kTxCommand, P::kTxData, 16}}) {
    uint32_t first;
    // memcpy reads the four bytes in host order without an unaligned access.
    std::memcpy(&first, frame.data() + 16, 4);
    EXPECT_EQ(Load(b, w, 0x10, 0x10), first) << std::hex << w.command;
  }
}

TEST(XarnDiagnosticsModelTest, DescriptorCachesHoldTheDescriptorsLastFetched) {
  RingBoard later("xarn = xvbe\n", 1);
  ASSERT_TRUE(later.ok) << later.error;
  // Two frames on queue 1 fill transmit slots 0 and 1 and receive slots 0 and 1.
  later.Send(Frame(0x02, 60));
  later.Send(Frame(0x02, 70));
  // Receive queue 1 slot 1 sits at line 8 + 1; its dword 0 is the buffer address as fetched.
  later.Write(P::kRxCacheCommand, 9);
  EXPECT_EQ(later.Read(P::kRxCacheData), static_cast<uint32_t>(Address(later.RxBuffer(1))));
  // Transmit queue 1 slot 1 at line 40 + 1, dword 2 its command and length.
  later.Write(P::kTxCacheLine, 41);
  // The later family's transmit cache line is not ready when read straight after naming it; it
  // becomes ready after kLoadNs of virtual time.
  EXPECT_EQ(later.Read(P::kTxCacheLine) & P::kReady, 0u) << "the line takes its time";
  later.Advance(P::kLoadNs);
  EXPECT_NE(later.Read(P::kTxCacheLine) & P::kReady, 0u);
  // Dword 2 at data + 8 holds the second frame's command and its 70-byte length.
  EXPECT_EQ(later.Read(P::kTxCacheData + 8), kReportStatus | kEndOfPacket | 70);

  RingBoard first("xarn = xvam\n", 2, true);
  ASSERT_TRUE(first.ok) << first.error;
  first.Send(Frame(0x02, 60));
  // Transmit queue 2 slot 0 at line 128, as host memory held it: complemented.
  first.Write(P::kTxPageXvam, 0x80000001u | 128u << 11 | P::kBusy);
  EXPECT_NE(first.Read(P::kTxPageXvam) & P::kBusy, 0u);
  first.Advance(P::kLoadNs);
  // After kLoadNs only kBusy drops from the value written.
  EXPECT_EQ(first.Read(P::kTxPageXvam), 0x80000001u | 128u << 11) << "busy clears, the other bits stay";
  // Revision 0 caches the descriptor as host memory held it, so dword 2 reads as the complement.
  EXPECT_EQ(first.Read(P::kTxPageDataXvam + 8), ~(kReportStatus | kEndOfPacket | 60));
}

TEST(XarnDiagnosticsModelTest, ACacheLoadNeverEndsWithTheFault) {
  // With this fault a cache load is started but never finishes, on either family.
  RingBoard b("xarn = xvam\nrevision_id = 1\nfault_descriptor_cache_busy = 1\n");
  ASSERT_TRUE(b.ok) << b.error;
  b.Send(Frame(0x02, 60));
  b.Write(P::kRxPageXvam, P::kBusy);
  // Even a thousand load times later the busy bit stays set and the data register stays 0.
  b.Advance(1000 * P::kLoadNs);
  EXPECT_NE(b.Read(P::kRxPageXvam) & P::kBusy, 0u);
  EXPECT_EQ(b.Read(P::kRxPageDataXvam), 0u) << "nothing loaded";
  RingBoard later("xarn = xvdo\nfault_descriptor_cache_busy = 1\n");
  ASSERT_TRUE(later.ok) << later.error;
  later.Write(P::kTxCacheLine, 0);
  later.Advance(1000 * P::kLoadNs);
  // The later family's ready bit never sets either.
  EXPECT_EQ(later.Read(P::kTxCacheLine) & P::kReady, 0u);
}

TEST(XarnDiagnosticsModelTest, TheFusesShowTheBoardsValueReadOnly) {
  struct Case {
    const char *personality;
    uint32_t low;
  } cases[] = {{"xvam", P::kFusesXvam}, {"xveu", P::kFuses}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.personality);
    nic_test::NicBoard b(std::string("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\nxarn = ") +
                         c.personality + "\nmsix_bar = 0xF7F00000\nfuse_value = 0x8000000000000038\n");
    ASSERT_TRUE(b.ok) << b.error;
    // The write of 0 must leave both halves as the board set them.
    b.Registers().Write(c.low, 0);
    EXPECT_EQ(b.Registers().Read(c.low), 0x38u);
    EXPECT_EQ(b.Registers().Read(c.low + 4), 0x80000000u);
  }
}

}  // namespace
