// The gigabit module's packet-buffer and descriptor-cache access, per family window, on simulated
// controllers opened through the adapter API with their real IDs: sizes and regions from each
// family's size registers, the commands the indexed window is given, values written and read
// back, bounds, and frames and descriptors found where the controller keeps them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "adapters/module0/gavra_fifo.h"
#include "adapters/module0/gavra_i.h"
#include "adapters/module0/gavra_txrx.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "src/link_eeprom_flash_i.h"
#include "tests/support/gigabit_module_board.h"

namespace {

using gigabit_module_test::Board;
using gigabit_module_test::ModuleBoard;

constexpr uint32_t kOpen = 0xF8000000u, kOpenWithoutSplit = 0x78000000u;
constexpr AdlStatus kNotImplemented = 0xC86A0003u;
constexpr uint32_t kCommand = 0x3100;
constexpr uint32_t kRctl = 0x0100, kMacLoopbackBits = 0x40;
constexpr char kPhy[] = "phy_id = 0x01410CB1\nlink_partner = 0\n";

struct Region {
  uint32_t start, end;
  bool operator==(const Region &) const = default;
};

Region RegionOf(AdlAdapterHandle *h, uint32_t kind) {
  Region r{0xDEAD, 0xBEEF};
  EXPECT_EQ(AdlGetFifoRegion(h, kind, &r.start, &r.end), ADL_SUCCESS);
  return r;
}

std::vector<uint8_t> Frame(size_t length) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(0x30 + 7 * i);
  std::memset(bytes.data(), 0xFF, 6);  // broadcast
  return bytes;
}

// Starts both units with the MAC looping frames back, sends one frame and takes it in.
void LoopOneFrame(ModuleBoard &b, const std::vector<uint8_t> &frame) {
  ASSERT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS);
  ASSERT_EQ(AdlSetTransmitUnit(b.handle, 1), ADL_SUCCESS);
  ASSERT_EQ(AdlSetReceiveUnit(b.handle, 1), ADL_SUCCESS);
  b.SetBar0(kRctl, b.Bar0(kRctl) | kMacLoopbackBits);
  ASSERT_EQ(AdlTransmitDataOnQueue(b.handle, 0, const_cast<uint8_t *>(frame.data()),
                                   static_cast<uint32_t>(frame.size()), nullptr),
            ADL_SUCCESS);
  std::vector<uint8_t> got(2048);
  uint32_t length = 2048, status = 0;
  ASSERT_EQ(AdlReceiveDataOnQueue(b.handle, 0, got.data(), &length, &status), ADL_SUCCESS);
  ASSERT_EQ(length, frame.size());
}

// Type 31 with PBA 0x00100030 and no repartition: 48 KB receive, 16 KB transmit through the direct
// window; the last dword is reachable, the next one refused.
TEST(GigabitPacketBufferTest, OlderTypeSizesRegionsAndTheDirectWindow) {
  ModuleBoard b(Board("pcie", 0x10D3, "pba = 0x00100030\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpenWithoutSplit), ADL_SUCCESS);
  AdlAdapterHandle *h = b.handle;
  EXPECT_EQ(AdlGetFifoSize(h), 0x10000u);
  EXPECT_EQ(RegionOf(h, 0), (Region{0, 0x3000}));
  EXPECT_EQ(RegionOf(h, 1), (Region{0x3000, 0x4000}));
  EXPECT_EQ(RegionOf(h, 7), (Region{0x3000, 0x4000})) << "any other kind is the transmit part";
  for (uint32_t index : {0u, 5u, 0x2FFFu, 0x3000u}) {
    SCOPED_TRACE(index);
    ASSERT_EQ(AdlWriteFifo32(h, index, 0xC0DE0000u + index), ADL_SUCCESS);
    EXPECT_EQ(b.Bar0(0x10000 + 4 * index), 0xC0DE0000u + index) << "the direct window at 0x10000 + byte";
    uint32_t value = 0;
    ASSERT_EQ(AdlReadFifo32(h, index, &value), ADL_SUCCESS);
    EXPECT_EQ(value, 0xC0DE0000u + index);
  }
  uint32_t value = 0x1234;
  EXPECT_EQ(AdlReadFifo32(h, 0x3FFF, &value), ADL_SUCCESS);
  EXPECT_EQ(AdlReadFifo32(h, 0x4000, &value), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlWriteFifo32(h, 0x4000, 1), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlReadFifoIndexed(h, 0, 0, &value), kNotImplemented) << "no indexed window on the older types";
  EXPECT_EQ(AdlGetRssTableSize(h), 0u) << "no descriptor caches below type 60";
}

TEST(GigabitPacketBufferTest, TheLastFrameReceivedStartsTheReceivePart) {
  ModuleBoard b(Board("pcie", 0x10D3, kPhy));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
  const std::vector<uint8_t> frame = Frame(100);
  LoopOneFrame(b, frame);
  for (uint32_t index : {0u, 1u, 24u}) {
    uint32_t value = 0, expected = 0;
    std::memcpy(&expected, frame.data() + 4 * index, 4);
    ASSERT_EQ(AdlReadFifo32(b.handle, index, &value), ADL_SUCCESS);
    EXPECT_EQ(value, expected) << index;
  }
}

// Type 60 reaches the buffer through 4 KB pages; a write rewrites the whole 16-byte line and keeps
// the other three dwords.
TEST(GigabitPacketBufferTest, Type60PagedWindowKeepsTheLine) {
  ModuleBoard b(Board("server", 0x10A7));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
  AdlAdapterHandle *h = b.handle;
  ASSERT_EQ(AdlGetMacType(h), 60u);
  EXPECT_EQ(AdlGetFifoSize(h), 0xC000u) << "32 KB receive and 16 KB transmit";
  for (uint32_t index = 0x1404; index < 0x1408; ++index) ASSERT_EQ(AdlWriteFifo32(h, index, 0x60000000u + index), ADL_SUCCESS);
  b.RecordWrites();
  ASSERT_EQ(AdlWriteFifo32(h, 0x1405, 0x12345678u), ADL_SUCCESS);
  EXPECT_EQ(b.WritesTo(0x3400), (std::vector<uint32_t>{5}));
  EXPECT_EQ(b.WritesTo(0x10014), (std::vector<uint32_t>{0x12345678u}));
  EXPECT_EQ(b.WritesTo(0x10018), (std::vector<uint32_t>{0x60001406u})) << "the neighbours are written back";
  const uint32_t expected[] = {0x60001404u, 0x12345678u, 0x60001406u, 0x60001407u};
  for (uint32_t i = 0; i < 4; ++i) {
    uint32_t value = 0;
    ASSERT_EQ(AdlReadFifo32(h, 0x1404 + i, &value), ADL_SUCCESS);
    EXPECT_EQ(value, expected[i]) << i;
  }
  uint32_t value = 0;
  EXPECT_EQ(AdlReadFifo32(h, 0x3000, &value), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlGetRssTableSize(h), AdlGetTxQueueCount(h) * 1024 + AdlGetRxQueueCount(h) * 1024);
}

// Type 62: three parts summed from two fields each; the line and region of each part, the third
// part's line keeping its low bits; values round-trip through the data registers.
TEST(GigabitPacketBufferTest, Type62IndexedWindow) {
  // Receive 0x10 + 0x10 KB, transmit 0x08 + 0x08 KB, third part 1 KB.
  ModuleBoard b(Board("server", 0x10C9, "rx_pb_size = 0x00100010\ntx_pb_size = 0x00080008\nthird_pb_size = 1\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
  AdlAdapterHandle *h = b.handle;
  ASSERT_EQ(AdlGetMacType(h), 62u);
  EXPECT_EQ(AdlGetFifoSize(h), 0xC400u);
  EXPECT_EQ(RegionOf(h, 0), (Region{0, 0x2000}));
  EXPECT_EQ(RegionOf(h, 1), (Region{0x2000, 0x3000}));
  EXPECT_EQ(RegionOf(h, 2), (Region{0x3000, 0x3100}));
  struct Case {
    uint32_t index, command, data;
  } cases[] = {
      {0, 0x40000000, 0x3110},        // receive part, first line
      {5, 0x40000010, 0x3114},        // second line, second dword
      {0x2005, 0x40080010, 0x3114},   // transmit part, relative to its start
      {0x3005, 0x40100014, 0x3114},   // third part: the low bits stay in the line
  };
  b.RecordWrites();  // once: the noting sits in front of the module's own slot
  for (const Case &c : cases) {
    SCOPED_TRACE(c.index);
    b.writes.clear();
    ASSERT_EQ(AdlWriteFifo32(h, c.index, 0xFEED0000u + c.index), ADL_SUCCESS);
    uint32_t value = 0;
    ASSERT_EQ(AdlReadFifo32(h, c.index, &value), ADL_SUCCESS);
    EXPECT_EQ(value, 0xFEED0000u + c.index);
    const std::vector<uint32_t> commands = b.WritesTo(kCommand);
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0], c.command) << "the line is loaded first";
    EXPECT_EQ(commands[1], c.command - 0x40000000u + 0x80000000u) << "then stored";
    EXPECT_EQ(commands[2], c.command);
    EXPECT_EQ(b.WritesTo(c.data), (std::vector<uint32_t>{0xFEED0000u + c.index}));
  }
  uint32_t value = 0;
  EXPECT_EQ(AdlReadFifo32(h, 0x3100, &value), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlWriteFifo32(h, 0x3100, 0), ADL_INVALID_PARAMETER);
  // Indexes whose byte offset does not fit 32 bits lie past the buffer too: they do not wrap
  // onto dword 1, and nothing reaches the window.
  b.writes.clear();
  for (uint32_t index : {0x40000001u, 0x80000001u, 0xC0000001u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(AdlWriteFifo32(h, index, 0xBADBAD00u), ADL_INVALID_PARAMETER);
    EXPECT_EQ(AdlReadFifo32(h, index, &value), ADL_INVALID_PARAMETER);
  }
  EXPECT_TRUE(b.WritesTo(kCommand).empty());
  ASSERT_EQ(AdlReadFifo32(h, 1, &value), ADL_SUCCESS);
  EXPECT_EQ(value, 0u) << "dword 1 as the open left it";
}

// Types 64-67: sizes from the code table, the transmit part read where it was written (by the
// write's rule), the shared region, and a size register holding no code.
TEST(GigabitPacketBufferTest, CodedTypesReadWhereTheyWrite) {
  {
    ModuleBoard b(Board("server", 0x1521, "rx_pb_size = 3\ntx_pb_size = 4\n"));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
    AdlAdapterHandle *h = b.handle;
    EXPECT_EQ(AdlGetFifoSize(h), 0x400u + 0x800u);
    EXPECT_EQ(RegionOf(h, 0), (Region{0, 0x100}));
    EXPECT_EQ(RegionOf(h, 1), (Region{0x100, 0x300}));
    EXPECT_EQ(RegionOf(h, 4), (Region{0, 0x9200})) << "no managed ports in 0x5B30";
    b.RecordWrites();
    for (uint32_t index : {1u, 0xFFu, 0x100u, 0x105u, 0x2FFu}) {
      SCOPED_TRACE(index);
      b.writes.clear();
      ASSERT_EQ(AdlWriteFifo32(h, index, 0xAB000000u + index), ADL_SUCCESS);
      uint32_t value = 0;
      ASSERT_EQ(AdlReadFifo32(h, index, &value), ADL_SUCCESS);
      EXPECT_EQ(value, 0xAB000000u + index);
      const std::vector<uint32_t> commands = b.WritesTo(kCommand);
      ASSERT_EQ(commands.size(), 3u);
      EXPECT_EQ(commands[2], commands[0]) << "the read names the line the write stored";
    }
    uint32_t value = 0;
    b.writes.clear();
    ASSERT_EQ(AdlReadFifoIndexed(h, 0x105, 1, &value), ADL_SUCCESS);
    EXPECT_EQ(b.WritesTo(kCommand), (std::vector<uint32_t>{0x40080010u}));
    EXPECT_EQ(value, 0xAB000105u);
    EXPECT_EQ(AdlReadFifo32(h, 0x300, &value), ADL_INVALID_PARAMETER);
    EXPECT_EQ(AdlWriteFifo32(h, 0x300, 0), ADL_INVALID_PARAMETER);
    EXPECT_EQ(AdlReadFifoIndexed(h, 0x300, 0, &value), ADL_INVALID_PARAMETER);
  }
  ModuleBoard b(Board("server", 0x1521, "rx_pb_size = 0x0C\ntx_pb_size = 0\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
  EXPECT_EQ(AdlGetFifoSize(b.handle), 0x5000u) << "0x0C is no code: receive 0, transmit code 0";
  EXPECT_EQ(RegionOf(b.handle, 0), (Region{0, 0}));
}

// On a second port the read takes the LAN port's share and the write the PCI function's: on this
// board the two agree, so the value comes back.
TEST(GigabitPacketBufferTest, CodedTypesSecondPortShare) {
  ModuleBoard b(Board("server", 0x1521, "functions = 2\nrx_pb_size = 3\ntx_pb_size = 3\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen, 1), ADL_SUCCESS);
  ASSERT_EQ(AdlGetLanPortNumber(b.handle), 1u);
  b.RecordWrites();
  ASSERT_EQ(AdlWriteFifo32(b.handle, 1, 0x5EC0ADu), ADL_SUCCESS);
  EXPECT_EQ(b.WritesTo(kCommand).back(), 0x80000400u) << "line 0x400: the receive part of port 1";
  uint32_t value = 0;
  ASSERT_EQ(AdlReadFifoIndexed(b.handle, 1, 0, &value), ADL_SUCCESS);
  EXPECT_EQ(value, 0x5EC0ADu);
}

// The flash-less family: four parts from the six-bit fields, a flat line address, and indexes past
// the parts refused at once, without touching the window.
TEST(GigabitPacketBufferTest, FlashlessPartsAndBounds) {
  // A 8 KB, B 2 KB (bits 6-11); C 1 + 2 + 3 + 4 KB; D 4 KB.
  ModuleBoard b(Board("flashless", 0x1533, "rx_pb_size = 0x088\ntx_pb_size = 0x04103081\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
  AdlAdapterHandle *h = b.handle;
  EXPECT_EQ(AdlGetFifoSize(h), (8u + 2 + 10 + 4) * 1024);
  EXPECT_EQ(RegionOf(h, 0), (Region{0, 0x800}));
  EXPECT_EQ(RegionOf(h, 4), (Region{0x800, 0xA00}));
  EXPECT_EQ(RegionOf(h, 1), (Region{0xA00, 0x1400}));
  EXPECT_EQ(RegionOf(h, 3), (Region{0x1400, 0x1800}));
  EXPECT_EQ(RegionOf(h, 2), (Region{0x1800, 0x1800})) << "an unknown kind is empty, at the end";
  b.RecordWrites();
  for (uint32_t index : {0u, 0x805u, 0x17FFu}) {
    SCOPED_TRACE(index);
    b.writes.clear();
    ASSERT_EQ(AdlWriteFifo32(h, index, 0x77000000u + index), ADL_SUCCESS);
    uint32_t value = 0;
    ASSERT_EQ(AdlReadFifo32(h, index, &value), ADL_SUCCESS);
    EXPECT_EQ(value, 0x77000000u + index);
    const uint32_t line = (4 * index) & 0x3FFF0u;
    EXPECT_EQ(b.WritesTo(kCommand), (std::vector<uint32_t>{0x40000000u | line, 0x80000000u | line, 0x40000000u | line}));
  }
  // A write keeps the other dwords of its line.
  for (uint32_t index = 0x900; index < 0x904; ++index) ASSERT_EQ(AdlWriteFifo32(h, index, 0x99000000u + index), ADL_SUCCESS);
  uint32_t elsewhere = 0;
  ASSERT_EQ(AdlReadFifo32(h, 0, &elsewhere), ADL_SUCCESS);  // the data registers now hold another line
  ASSERT_EQ(AdlWriteFifo32(h, 0x902, 0x12345678u), ADL_SUCCESS);
  const uint32_t expected[] = {0x99000900u, 0x99000901u, 0x12345678u, 0x99000903u};
  for (uint32_t i = 0; i < 4; ++i) {
    uint32_t value = 0;
    ASSERT_EQ(AdlReadFifo32(h, 0x900 + i, &value), ADL_SUCCESS);
    EXPECT_EQ(value, expected[i]) << i;
  }
  b.writes.clear();
  uint32_t value = 0;
  EXPECT_EQ(AdlReadFifo32(h, 0x1800, &value), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlWriteFifo32(h, 0xFFFFFFFFu, 0), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlReadFifoIndexed(h, 0x1800, 0, &value), ADL_INVALID_PARAMETER);
  EXPECT_TRUE(b.WritesTo(kCommand).empty());
}

// Type 65's descriptor caches: 256 bytes a receive queue, 384 a transmit queue; the receive
// descriptor the engine fetched for the frame is in the receive cache, the transmit one after it.
TEST(GigabitPacketBufferTest, DescriptorCachesHoldTheDescriptorsLastFetched) {
  ModuleBoard b(Board("server", 0x1521, kPhy));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
  AdlAdapterHandle *h = b.handle;
  const uint32_t rx_queues = AdlGetRxQueueCount(h), tx_queues = AdlGetTxQueueCount(h);
  ASSERT_GT(rx_queues, 0u);
  const uint32_t total = tx_queues * 384 + rx_queues * 256;
  EXPECT_EQ(AdlGetRssTableSize(h), total);
  uint32_t start = 1, end = 1;
  ASSERT_EQ(AdlGetRssTableLayout(h, 0, &start, &end), ADL_SUCCESS);
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, rx_queues * 64);
  ASSERT_EQ(AdlGetRssTableLayout(h, 1, &start, &end), ADL_SUCCESS);
  EXPECT_EQ(start, rx_queues * 64);
  EXPECT_EQ(end, total / 4);

  LoopOneFrame(b, Frame(80));
  RxControl rx{};
  TxControl tx{};
  ASSERT_EQ(AdlGetRxQueueStructure(h, &rx), ADL_SUCCESS);
  ASSERT_EQ(AdlGetTxQueueStructure(h, &tx), ADL_SUCCESS);
  uint32_t value = 0;
  ASSERT_EQ(AdlSetRssTableEntry(h, 0, &value), ADL_SUCCESS);
  EXPECT_EQ(value, static_cast<uint32_t>(rx.BufferPhysicalAddresses[0])) << "receive slot 0's buffer address";
  ASSERT_EQ(AdlSetRssTableEntry(h, rx_queues * 64 + 2, &value), ADL_SUCCESS);
  uint32_t ring[4];
  std::memcpy(ring, tx.Ring, sizeof(ring));
  EXPECT_EQ(value, ring[2]) << "transmit slot 0's command dword";
  EXPECT_EQ(b.Bar0(0x25FC) & 3u, 0u);
  EXPECT_EQ(AdlSetRssTableEntry(h, total / 4, &value), ADL_INVALID_PARAMETER);
}

}  // namespace
