// The 10 GbE module's queue operations on a simulated controller (device 0x10F8): the packet-buffer
// split, queue selection with allocation on first use, moving receive resources between queues,
// the advanced transmit descriptor, and whole runs under the DMA engine's faults.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "adapters/module3/xarn_i.h"
#include "adapters/module3/xarn_txrx.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "src/forwarded_operations.h"
#include "src/link_eeprom_flash_i.h"
#include "tests/adapters/module3/xarn_module_board.h"

namespace {

using xarn_module_test::Board;
using xarn_module_test::ModuleBoard;
using xarn_module_test::kLoopbackConfirmPolls;
using xarn_module_test::Receive;
using xarn_module_test::Received;
using xarn_module_test::Transmit;
using xarn_module_test::UnitsOn;

// The eight size registers of each direction lie 4 bytes apart. kMacLoopback is a bit of kHlreg0.
constexpr uint32_t kTxSizes = 0xCC00, kRxSizes = 0x3C00, kHlreg0 = 0x4240, kMacLoopback = 0x8000;
// kQueueEnable is bit 25 of each queue's control register at offset 0x28.
constexpr uint32_t kArbitration = 0x4900, kQueueEnable = 1u << 25;
constexpr uint32_t kUnavailable = 0xC86A2014u, kTimedOut = 0xC86A2024u, kInvalidHandle = 0xC86A2001u;

// A fatal failure here returns only from this helper; callers go on after calling it.
void StartFull(ModuleBoard &b) {
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_FULL), ADL_SUCCESS);
  ASSERT_EQ(AdlResetAdapter(b.handle), ADL_SUCCESS);
}

// MAC loopback straight through the register, both units on.
void LoopedBack(ModuleBoard &b) {
  // Read-modify-write keeps HLREG0's other bits. The units are switched on only after loopback is
  // set.
  b.SetBar0(kHlreg0, b.Bar0(kHlreg0) | kMacLoopback);
  UnitsOn(b.handle);
}

// Mode 1 gives eight equal parts, mode 2 four parts of twice the size, and mode 0 one part holding
// everything. In each direction the parts add up to the same total: 8 * 0x5000 = 4 * 0xA000 =
// 0x28000 for transmit, and 0x80000 for receive.
TEST(XarnQueuesTest, ThePacketBufferSplitModes) {
  ModuleBoard b(Board("xvbe", 0x10F8));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  struct Case {
    uint32_t mode;
    uint32_t tx[8], rx[8];
  } cases[] = {
      {1, {0x5000, 0x5000, 0x5000, 0x5000, 0x5000, 0x5000, 0x5000, 0x5000},
       {0x10000, 0x10000, 0x10000, 0x10000, 0x10000, 0x10000, 0x10000, 0x10000}},
      {2, {0xA000, 0xA000, 0xA000, 0xA000, 0, 0, 0, 0}, {0x20000, 0x20000, 0x20000, 0x20000, 0, 0, 0, 0}},
      {0, {0x28000, 0, 0, 0, 0, 0, 0, 0}, {0x80000, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(_AdlXarnSetTxFifoSize(b.handle, c.mode), ADL_SUCCESS);
    ASSERT_EQ(_AdlXarnSetRxFifoSize(b.handle, c.mode), ADL_SUCCESS);
    for (uint32_t i = 0; i < 8; ++i) {
      EXPECT_EQ(b.Bar0(kTxSizes + 4 * i), c.tx[i]) << i;
      EXPECT_EQ(b.Bar0(kRxSizes + 4 * i), c.rx[i]) << i;
    }
    // Preset to 9 so that an untouched output would fail.
    uint32_t tx_mode = 9, rx_mode = 9;
    ASSERT_EQ(_AdlXarnGetTxFifoMode(b.handle, &tx_mode), ADL_SUCCESS);
    ASSERT_EQ(_AdlXarnGetRxFifoMode(b.handle, &rx_mode), ADL_SUCCESS);
    EXPECT_EQ(tx_mode, c.mode);
    EXPECT_EQ(rx_mode, c.mode);
  }
  // Transmit moves to mode 2 while receive stays on mode 0 from the last case, and the refused
  // mode 3 must not change it.
  ASSERT_EQ(_AdlXarnSetTxFifoSize(b.handle, 2), ADL_SUCCESS);
  EXPECT_EQ(_AdlXarnSetRxFifoSize(b.handle, 3), ADL_INVALID_PARAMETER);
  uint32_t rx_mode = 9;
  ASSERT_EQ(_AdlXarnGetRxFifoMode(b.handle, &rx_mode), ADL_SUCCESS);
  EXPECT_EQ(rx_mode, 0u) << "an unknown mode keeps the stored one";
  EXPECT_EQ(_AdlXarnGetTxFifoMode(b.handle, nullptr), ADL_INVALID_PARAMETER);
  EXPECT_EQ(b.Bar0(kRxSizes), 0x80000u);
}

// Receive queue n's registers start at 0x1000 + 0x40 * n, and transmit queue n's at 0x6000 + 0x40
// * n. Offset 0x08 holds the ring's bytes (8 * 16), and offset 0x18 holds the count less one: 7
// here, 63 for queue 0's 64.
TEST(XarnQueuesTest, QueuesAreAllocatedAndProgrammedOnFirstSelection) {
  ModuleBoard b(Board("xvbe", 0x10F8));
  StartFull(b);
  ASSERT_EQ(AdlSetCurrentRxQueue(b.handle, 2), ADL_SUCCESS);
  const RxControl &rx2 = b.Block()->ReceiveQueues[2];
  EXPECT_EQ(rx2.DescriptorCount, 8u);
  EXPECT_EQ(b.Bar0(0x1080 + 0x08), 8u * 16);
  EXPECT_EQ(b.Bar0(0x1080), static_cast<uint32_t>(rx2.RingPhysicalAddress));
  EXPECT_EQ(b.Bar0(0x1080 + 0x18), 7u);
  EXPECT_EQ(b.Bar0(0x1080 + 0x28) & kQueueEnable, kQueueEnable);
  EXPECT_EQ(AdlGetCurrentRxQueue(b.handle), 2u);
  // An out-of-range receive queue gives the invalid-handle status, while the internal transmit
  // setter below gives a parameter error.
  EXPECT_EQ(AdlSetCurrentRxQueue(b.handle, 128), kInvalidHandle);

  EXPECT_EQ(b.Bar0(0x6000 + 0x40 * 5 + 0x28) & kQueueEnable, 0u);
  // Arbitration is set beforehand so the selection is seen to clear it. Assigning EnabledOffloads
  // replaces any other offload flags.
  b.SetBar0(kArbitration, 1);
  b.handle->EnabledOffloads = ADL_XARN_TRAFFIC_CLASS_MODE;
  ASSERT_EQ(AdlSetCurrentTxQueue(b.handle, 5), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(0x6000 + 0x40 * 5 + 0x28) & kQueueEnable, kQueueEnable);
  EXPECT_EQ(b.Bar0(kArbitration), 0u) << "traffic-class mode takes the arbitration off";
  EXPECT_EQ(_AdlXarnSetCurrentTxQueue(b.handle, 128), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlGetCurrentTxQueue(b.handle), 5u);
}

// The getters answer for the current queues: copies of their records and of any queue's, their
// descriptor counts and types, the record of the current transmit queue in place, and the
// counting methods the module offers; a queue out of range is refused and switched off only when
// it exists.
TEST(XarnQueuesTest, TheGettersAnswerForTheCurrentQueues) {
  ModuleBoard b(Board("xvbe", 0x10F8));
  StartFull(b);
  AdlAdapterHandle *h = b.handle;
  // The descriptor type is set before queue 5 is selected, and is read back as 1 below.
  ASSERT_EQ(AdlSetTxDescriptorType(h, 1), ADL_SUCCESS);
  ASSERT_EQ(AdlSetCurrentTxQueue(h, 5), ADL_SUCCESS);
  ASSERT_EQ(AdlSetCurrentRxQueue(h, 2), ADL_SUCCESS);
  const TxControl &tx5 = b.Block()->TransmitQueues[5];
  const RxControl &rx2 = b.Block()->ReceiveQueues[2];

  TxControl tx{};
  RxControl rx{};
  ASSERT_EQ(AdlGetTxQueueStructure(h, &tx), ADL_SUCCESS);
  EXPECT_EQ(std::memcmp(&tx, &tx5, sizeof(tx)), 0);
  ASSERT_EQ(AdlGetRxQueueStructure(h, &rx), ADL_SUCCESS);
  EXPECT_EQ(std::memcmp(&rx, &rx2, sizeof(rx)), 0);
  // Queue 0's rings hold 32 transmit and 64 receive descriptors, while queues allocated on
  // selection get 8.
  ASSERT_EQ(AdlGetTxQueueStructureOnQueue(h, 0, &tx), ADL_SUCCESS);
  EXPECT_EQ(tx.Ring, b.Block()->TransmitQueues[0].Ring);
  EXPECT_EQ(tx.DescriptorCount, 32u);
  ASSERT_EQ(AdlGetRxQueueStructureOnQueue(h, 0, &rx), ADL_SUCCESS);
  EXPECT_EQ(rx.Ring, b.Block()->ReceiveQueues[0].Ring);
  EXPECT_EQ(rx.DescriptorCount, 64u);
  // The queue count is one past the last valid index.
  EXPECT_EQ(AdlGetTxQueueStructureOnQueue(h, AdlGetTxQueueCount(h), &tx), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlGetRxQueueStructureOnQueue(h, AdlGetRxQueueCount(h), &rx), ADL_INVALID_PARAMETER);
  TxControl *current = nullptr;
  ASSERT_EQ(_AdlXarnGetCurrentTxQueueRecord(h, &current), ADL_SUCCESS);
  EXPECT_EQ(current, &tx5) << "the record itself, not a copy";
  EXPECT_EQ(_AdlXarnGetCurrentTxQueueRecord(h, nullptr), ADL_INVALID_PARAMETER);
  EXPECT_EQ(_AdlXarnGetCurrentTxQueueRecord(nullptr, &current), kInvalidHandle);

  uint32_t count = 0;
  ASSERT_EQ(AdlGetTxDescriptorCount(h, &count), ADL_SUCCESS);
  EXPECT_EQ(count, 8u) << "queue 5's ring";
  ASSERT_EQ(AdlGetRxDescriptorCount(h, &count), ADL_SUCCESS);
  EXPECT_EQ(count, 8u) << "queue 2's ring";
  EXPECT_EQ(AdlGetTxDescriptorType(h), 1u);
  EXPECT_EQ(AdlGetRxDescriptorType(h), 0u);
  // On this board the method for argument 1 is 7 and for argument 0 is 3.
  EXPECT_EQ(AdlGetResourceCalculationMethod(h, 1), 7u);
  EXPECT_EQ(AdlGetResourceCalculationMethod(h, 0), 3u);

  EXPECT_EQ(b.Bar0(0x1080 + 0x28) & kQueueEnable, kQueueEnable);
  ASSERT_EQ(AdlDisableReceiveQueue(h, 2), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(0x1080 + 0x28) & kQueueEnable, 0u);
  // The write counter proves the refused disable touched no register.
  const uint64_t writes = b.Counter("nic0.reg.write");
  EXPECT_EQ(AdlDisableReceiveQueue(h, AdlGetRxQueueCount(h)), ADL_INVALID_PARAMETER);
  EXPECT_EQ(b.Counter("nic0.reg.write"), writes);

  // Without queue records there is no ring to count.
  ADL_XARN_ADAPTER_INTERFACE *block = b.Block();
  // The pointers are kept so the records can be put back after the check.
  TxControl *transmit = block->TransmitQueues;
  RxControl *receive = block->ReceiveQueues;
  block->TransmitQueues = nullptr;
  block->ReceiveQueues = nullptr;
  count = 9;
  // Each failing count call also zeroes the caller's count.
  EXPECT_EQ(AdlGetTxDescriptorCount(h, &count), kUnavailable);
  EXPECT_EQ(count, 0u);
  count = 9;
  EXPECT_EQ(AdlGetRxDescriptorCount(h, &count), kUnavailable);
  EXPECT_EQ(count, 0u);
  block->TransmitQueues = transmit;
  block->ReceiveQueues = receive;
}

TEST(XarnQueuesTest, ReceiveResourcesMoveToAnotherQueue) {
  ModuleBoard b(Board("xvbe", 0x10F8));
  StartFull(b);
  // A copy is taken first, because the move zeroes the source record.
  const RxControl before = b.Block()->ReceiveQueues[0];
  // The arguments are the target queue, then the source queue.
  ASSERT_EQ(b.handle->Operations.AllocateReceiveResourcesPerQueue(b.handle, 1, 0), ADL_SUCCESS);
  const RxControl &moved = b.Block()->ReceiveQueues[1];
  EXPECT_EQ(moved.Ring, before.Ring);
  EXPECT_EQ(moved.BufferVirtualAddresses, before.BufferVirtualAddresses);
  EXPECT_EQ(b.Block()->ReceiveQueues[0].Ring, nullptr) << "the source's record is zero";
  EXPECT_EQ(b.Bar0(0x1040), static_cast<uint32_t>(moved.RingPhysicalAddress));
  EXPECT_EQ(b.Bar0(0x1040 + 0x18), 63u);
  EXPECT_EQ(AdlGetCurrentRxQueue(b.handle), 1u);
  // Moving onto queue 1 again fails because its ring now exists.
  EXPECT_EQ(b.handle->Operations.AllocateReceiveResourcesPerQueue(b.handle, 1, 0), kInvalidHandle) << "its ring exists";
  // A source without buffers fails and leaves the source as it was.
  EXPECT_EQ(b.handle->Operations.AllocateReceiveResourcesPerQueue(b.handle, 3, 2), 0xC86A2013u);
  EXPECT_EQ(b.Block()->ReceiveQueues[3].Ring, nullptr);
}

TEST(XarnQueuesTest, AnAdvancedDataDescriptorCarriesItsPayloadLength) {
  ModuleBoard b(Board("xvbe", 0x10F8));
  StartFull(b);
  ASSERT_EQ(AdlSetTxDescriptorType(b.handle, 1), ADL_SUCCESS);
  ASSERT_EQ(AdlSetRxDescriptorType(b.handle, 1), ADL_SUCCESS);
  LoopedBack(b);
  std::vector<uint8_t> frame(100, 0x42), got(2048);
  frame[0] = 0x02;
  ASSERT_NO_FATAL_FAILURE(Transmit(b.handle, frame));
  const uint32_t *slot = static_cast<const uint32_t *>(b.Block()->TransmitQueues[0].Ring);
  // The low bits of dword 2 carry the length. Dword 3 is 100 << 14 | 1 = 0x190001: the payload
  // length from bit 14, and bit 0 for done.
  EXPECT_EQ(slot[2], 0x2B300000u | 100);
  EXPECT_EQ(slot[3], 100u << 14 | 1u) << "payload length, done";
  const Received r = Receive(b.handle, 0, got);
  ASSERT_EQ(r.status, ADL_SUCCESS);
  EXPECT_EQ(r.length, 100u);
  EXPECT_EQ(r.flags, 1u);
}

// A caller's own legacy descriptor: the module puts the pool buffer's address and the length in,
// sends it and waits until the device reports it done; a transmit unit that hangs times out.
TEST(XarnQueuesTest, ACallersDescriptorIsSentAndConfirmed) {
  constexpr uint32_t kLegacySend = 0x0B000000u;  // end of packet, insert FCS, report status
  struct Case {
    const char *name, *keys;
    AdlStatus status;
    uint64_t sent;
  } cases[] = {{"looped back", "", ADL_SUCCESS, 1}, {"a hung transmit", "fault_tx_hang = 1\n", kTimedOut, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ModuleBoard b(Board("xvbe", 0x10F8, c.keys));
    StartFull(b);
    LoopedBack(b);
    std::vector<uint8_t> frame(90, 0x55), got(2048);
    frame[0] = 0x02;
    // Dwords 0 and 1 start at zero; the module fills in the pool buffer's address, and dword 3
    // starts clear.
    uint32_t descriptor[4] = {0, 0, kLegacySend, 0};
    EXPECT_EQ(AdlTransmitDataAndDescriptorAndConfirmOnQueue(b.handle, 0, frame.data(), 90, kLoopbackConfirmPolls, nullptr,
                                                            descriptor),
              c.status);
    const uint32_t *slot = static_cast<const uint32_t *>(b.Block()->TransmitQueues[0].Ring);
    EXPECT_EQ(slot[2], kLegacySend | 90u) << "the length ORed into the caller's descriptor";
    EXPECT_NE(slot[0] | slot[1], 0u) << "the pool buffer's address";
    EXPECT_EQ(slot[3] & 1u, c.sent) << "done";
    EXPECT_EQ(b.Counter("nic0.tx.packets"), c.sent);
    // A hung transmit delivers nothing to receive.
    if (c.status != ADL_SUCCESS) continue;
    const Received r = Receive(b.handle, 0, got);
    ASSERT_EQ(r.status, ADL_SUCCESS);
    ASSERT_EQ(r.length, 90u);
    EXPECT_EQ(std::memcmp(got.data(), frame.data(), 90), 0);
  }
}

TEST(XarnQueuesTest, AHungTransmitTimesOutThenRunsOutOfDescriptors) {
  ModuleBoard b(Board("xvbe", 0x10F8, "fault_tx_hang = 1\n"));
  StartFull(b);
  LoopedBack(b);
  std::vector<uint8_t> frame(64, 0x11);
  frame[0] = 0x02;
  // The timed-out frame keeps its descriptor, so the count starts at 1. The cap of 64 stops the
  // loop if refusals never come.
  EXPECT_EQ(AdlTransmitDataAndConfirmOnQueue(b.handle, 0, frame.data(), 64, kLoopbackConfirmPolls, nullptr), kTimedOut);
  // A ring of 32 keeps 3 free descriptors for a frame with end of packet.
  uint32_t sent = 1;
  while (AdlTransmitDataOnQueue(b.handle, 0, frame.data(), 64, nullptr) == ADL_SUCCESS && sent < 64) ++sent;
  // 32 descriptors less the 3 kept free leave 29 frames, the timed-out one included.
  EXPECT_EQ(sent, 29u);
  EXPECT_EQ(AdlTransmitDataOnQueue(b.handle, 0, frame.data(), 64, nullptr), kUnavailable);
  // No packet leaves a hung unit.
  EXPECT_EQ(b.Counter("nic0.tx.packets"), 0u);
}

TEST(XarnQueuesTest, FramesWithTheCrcErrorAreFlaggedAndCounted) {
  ModuleBoard b(Board("xvbe", 0x10F8, "fault_rx_crc = 1\n"));
  StartFull(b);
  LoopedBack(b);
  std::vector<uint8_t> frame(64, 0x22), got(2048);
  frame[0] = 0x02;
  for (int n = 0; n < 3; ++n) {
    ASSERT_NO_FATAL_FAILURE(Transmit(b.handle, frame));
    const Received r = Receive(b.handle, 0, got);
    ASSERT_EQ(r.status, ADL_SUCCESS);
    EXPECT_EQ(r.flags, 0x3u) << "end of packet and the CRC error";
  }
  EXPECT_EQ(AdlGetCrcErrorCount(b.handle), 3u);
  EXPECT_EQ(AdlGetCrcErrorCount(b.handle), 3u) << "the counter keeps what the register gave";
}

}  // namespace

namespace {

// A confirmed frame's pool buffer goes back at once, whichever way the confirm sees the device.
TEST(XarnQueuesTest, AConfirmGivesTheFramesPoolBufferBack) {
  // The method is chosen before the reset, and both methods must give the buffer back.
  for (uint32_t method : {1u, 4u}) {
    SCOPED_TRACE(method);
    ModuleBoard b(Board("xvbe", 0x10F8));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(ADL_INIT_FULL), ADL_SUCCESS);
    ASSERT_EQ(AdlSetResourceCalculationMethod(b.handle, method, 1), ADL_SUCCESS);
    ASSERT_EQ(AdlResetAdapter(b.handle), ADL_SUCCESS);
    LoopedBack(b);
    std::vector<uint8_t> frame(64, 0x33);
    frame[0] = 0x02;
    ASSERT_NO_FATAL_FAILURE(Transmit(b.handle, frame));
    const TxControl &tx = b.Block()->TransmitQueues[0];
    // -1 marks descriptor 0 as holding no pool buffer.
    EXPECT_EQ(tx.BufferIndexes[0], -1);
    for (uint32_t i = 0; i < b.handle->TransmitBufferPool.Count; ++i)
      EXPECT_EQ(b.handle->TransmitBufferPool.Entries[i].UseCount, 0u) << i;
  }
}

}  // namespace

namespace {

// Ten packets loaded onto thirty descriptors, each buffer used three times, then started at once.
TEST(XarnQueuesTest, LoadedPacketsGoOutTogether) {
  ModuleBoard b(Board("xvbe", 0x10F8));
  StartFull(b);
  LoopedBack(b);
  constexpr uint32_t kPackets = 10, kSize = 64;
  std::vector<uint8_t> packets(kPackets * kSize), got(2048);
  // Packet p's bytes all equal p + 1, except the first byte, which is set to 0x02.
  for (uint32_t i = 0; i < packets.size(); ++i) packets[i] = static_cast<uint8_t>(i / kSize + 1);
  for (uint32_t p = 0; p < kPackets; ++p) packets[p * kSize] = 0x02;
  // Thirty descriptors for ten packets means each packet is sent three times, and they arrive in
  // order 0 to 9, three rounds over, as n % kPackets checks.
  uint32_t count = 30;
  ASSERT_EQ(AdlTransmitPackets(b.handle, 0, packets.data(), kPackets * kSize, kSize, &count), ADL_SUCCESS);
  EXPECT_EQ(count, 30u);
  EXPECT_EQ(b.Counter("nic0.tx.packets"), 30u);
  for (uint32_t n = 0; n < 30; ++n) {
    const Received r = Receive(b.handle, 0, got);
    ASSERT_EQ(r.status, ADL_SUCCESS) << n;
    ASSERT_EQ(r.length, kSize);
    EXPECT_EQ(std::memcmp(got.data(), packets.data() + (n % kPackets) * kSize, kSize), 0) << n;
  }
}

// A tail the device shows outside the ring is read again twenty times, then given up.
TEST(XarnQueuesTest, ATailOutsideTheRingIsAHardwareFailure) {
  ModuleBoard b(Board("xvbe", 0x10F8));
  StartFull(b);
  // A tail of 40 lies beyond queue 0's 32 descriptors.
  b.SetBar0(0x6000 + 0x18, 40);  // queue 0 holds 32 descriptors
  const uint64_t reads = b.Counter("nic0.reg.read");
  uint32_t count = 4;
  // No packets or size are given; the tail check fails before any is needed.
  EXPECT_EQ(_AdlXarnSendLoadedPackets(b.handle, 0, nullptr, 0, 0, &count), 0xC86A2019u);
  EXPECT_TRUE(b.Logged("Index was invalid at 40 re-reading Tail Offset\n"));
  // At least 21 reads: the first, then twenty re-reads.
  EXPECT_GE(b.Counter("nic0.reg.read") - reads, 21u);
}

}  // namespace

namespace {

// A virtual function keeps its own packet and byte counts of what it sends. Its handle comes with
// the virtual-function work; the type word alone makes this one count as one.
TEST(XarnQueuesTest, AVirtualFunctionCountsWhatItSends) {
  ModuleBoard b(Board("xvbe", 0x10F8));
  StartFull(b);
  LoopedBack(b);
  std::vector<uint8_t> frame(60, 0x44);
  frame[0] = 0x02;
  // The type word is switched only around the send and restored before the checks.
  b.handle->MacType = ADL_XARN_VF;
  EXPECT_EQ(AdlTransmitDataOnQueue(b.handle, 0, frame.data(), 60, nullptr), ADL_SUCCESS);
  b.handle->MacType = ADL_XARN_XVBE;
  // One packet of 60 octets is counted in the VF statistics.
  EXPECT_EQ(b.Block()->Statistics[ADL_XARN_STAT_PACKETS_SENT], 1u);
  EXPECT_EQ(b.Block()->Statistics[ADL_XARN_STAT_OCTETS_SENT], 60u);
}

}  // namespace
