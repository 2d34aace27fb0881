// The 40 GbE module's queues and data path on the simulated controller: start and stop with the
// LAN host memory cache, descriptor counts, selection, the move of receive resources, a queue
// whose head write-back word cannot be had, and the queue-enable fault.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "adapters/module5/quarv_txrx.h"
#include "src/devicegen_i.h"
#include "src/handle_settings.h"
#include "tests/adapters/module5/quarv_board.h"

namespace {

using quarv_module_test::QuarvAdapterBoard;

// Status codes the module returns when a queue will not stop, will not come up, or cannot get its
// memory. The last one also appears as a literal in the move cases below.
constexpr AdlStatus kDisableFailed = 0xC86A1004, kEnableFailed = 0xC86A1005, kAllocationFailed = 0xC86A2013;
// Resource calculation method set for the transmit direction before allocating. Under it, a
// transmit queue takes a second DMA block, its head write-back word, beside its ring.
constexpr uint32_t kHeadWriteback = 4;

TEST(QuarvQueuesTest, StartBringsUpTheQueuesAndStopTakesThemDown) {
  QuarvAdapterBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  // Counted before Open, so the final comparison covers everything allocated by the open, both
  // starts and the stop in between.
  const uint64_t before = b.LiveBlocks();
  ASSERT_EQ(b.Open(ADL_INIT_FULL), ADL_SUCCESS);
  ASSERT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS);
  // Throughout this file, bit 0x4 of the word at 0x100000 + 4 × queue is read as a transmit
  // queue's enable. After start it is set for queue 0 and clear for queue 63.
  EXPECT_EQ(b.Bar0(0x100000) & 0x4, 0x4u);
  EXPECT_EQ(b.Bar0(0x100000 + 4 * 63) & 0x4, 0u) << "only queue 0 has a ring to configure";
  EXPECT_EQ(b.Bar0(0x120000) & 0x4, 0x4u);
  // For a ring of 64 slots, the receive tail word at 0x128000 holds 63, one less than the slot
  // count.
  EXPECT_EQ(b.Bar0(0x128000), 63u) << "64 receive slots, the tail one short";
  EXPECT_EQ(b.Bar0(0x3A000), 0x48001800u);
  EXPECT_EQ(b.Counter("nic0.hmc.faults"), 0u);
  // Start leaves two entries in this filter list. Stop must empty the same list again.
  EXPECT_EQ(b.State().filters[512].size(), 2u) << "station and broadcast";
  EXPECT_EQ(b.handle->MaxPacketSize, 12144u);

  // An enabled receive queue keeps its memory.
  EXPECT_EQ(AdlFreeReceiveResourcesPerQueue(b.handle, 0), kDisableFailed);
  // Selection.
  EXPECT_EQ(AdlSetCurrentTxQueue(b.handle, 64), ADL_INVALID_PARAMETER);
  // Index 64 is one past queue 63, so it is refused. Re-selecting queue 0, which start already
  // runs, succeeds.
  EXPECT_EQ(AdlSetCurrentTxQueue(b.handle, 0), ADL_SUCCESS);
  EXPECT_EQ(AdlSetRxDescriptorType(b.handle, 2), ADL_INVALID_PARAMETER);

  // Stop must turn off both directions, clear the filters and release the cache object. The
  // following start rebuilds all of them.
  ASSERT_EQ(AdlStopAdapter(b.handle), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(0x120000) & 0x4, 0u);
  EXPECT_EQ(b.Bar0(0x100000) & 0x4, 0u);
  EXPECT_TRUE(b.State().filters[512].empty());
  EXPECT_EQ(b.Private().hw.lan_hmc.hmc_obj, nullptr) << "the LAN host memory cache is released";
  ASSERT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS) << "and comes back";
  // Release after a restart must still bring the live block count back to its starting value. So
  // the rings of the second start belong to the handle just as the first start's did.
  EXPECT_EQ(b.Release(), ADL_SUCCESS);
  EXPECT_EQ(b.LiveBlocks(), before) << "every ring, buffer and page is freed";
}

TEST(QuarvQueuesTest, DescriptorCountsRoundAsTheRingsNeed) {
  QuarvAdapterBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_FULL), ADL_SUCCESS);
  // Worked cases: 9 rounds to 16, 33 to 64, and 32 stays 32. Zero and the all-ones count both give
  // 32 on queues 1 to 3, while receive queue 0 asked for 0 comes out at 64.
  struct Case {
    bool transmit;
    uint32_t queue, asked, expected;
  } cases[] = {{true, 1, 9, 16}, {true, 2, 0, 32}, {true, 3, 0xFFFFFFFF, 32}, {false, 1, 33, 64},
               {false, 2, 32, 32}, {false, 3, 0, 32}, {false, 0, 0, 64}};
  // Each case uses its own queue in its direction, so no count is carried over from an earlier
  // case.
  for (const Case &c : cases) {
    ADL_QUARV_ADAPTER_INTERFACE &Q = b.Private();
    if (c.transmit) {
      ASSERT_EQ(_AdlQuarvAllocateTransmitResourcesPerQueue(b.handle, c.asked, c.queue), ADL_SUCCESS);
      EXPECT_EQ(Q.tx_queues[c.queue].DescriptorCount, c.expected) << c.asked;
    } else {
      ASSERT_EQ(_AdlQuarvAllocateReceiveResourcesPerQueue(b.handle, c.asked, c.queue), ADL_SUCCESS);
      EXPECT_EQ(Q.rx_queues[c.queue].SlotCount, c.expected) << c.asked;
    }
  }
}

// Selecting a queue gives it a ring, programs and enables it; the queue records and descriptor
// counts are the current queue's, copied out whole; a receive queue stops on request.
TEST(QuarvQueuesTest, SelectedQueuesAndTheirRecords) {
  QuarvAdapterBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_FULL), ADL_SUCCESS);
  ASSERT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS);
  ADL_QUARV_ADAPTER_INTERFACE &Q = b.Private();

  // Selection after start gives transmit queue 2 a ring and enables it, so its enable bit is set
  // with no explicit allocation call.
  ASSERT_EQ(AdlSetCurrentTxQueue(b.handle, 2), ADL_SUCCESS);
  EXPECT_EQ(AdlGetCurrentTxQueue(b.handle), 2u);
  EXPECT_EQ(b.Bar0(0x100000 + 4 * 2) & 0x4, 0x4u);
  uint32_t count = 0;
  ASSERT_EQ(AdlGetTxDescriptorCount(b.handle, &count), ADL_SUCCESS);
  // A selected queue gets 32 descriptors, the same count a zero request gave queues 1 to 3 in the
  // rounding test.
  EXPECT_EQ(count, 32u);
  ADL_QUARV_TX_QUEUE tx = {};
  ASSERT_EQ(AdlGetTxQueueStructure(b.handle, &tx), ADL_SUCCESS);
  // memcmp over the whole struct checks that the copy matches the internal record byte for byte,
  // not just a few fields.
  EXPECT_EQ(memcmp(&tx, &Q.tx_queues[2], sizeof(tx)), 0);
  ASSERT_NE(tx.Ring, nullptr);
  // The OnQueue form takes an explicit index and checks it against the queue range the same way
  // selection does.
  ASSERT_EQ(AdlGetTxQueueStructureOnQueue(b.handle, 0, &tx), ADL_SUCCESS);
  EXPECT_EQ(memcmp(&tx, &Q.tx_queues[0], sizeof(tx)), 0);
  EXPECT_EQ(AdlGetTxQueueStructureOnQueue(b.handle, 64, &tx), ADL_INVALID_PARAMETER);

  EXPECT_EQ(AdlSetCurrentRxQueue(b.handle, 64), ADL_INVALID_PARAMETER);
  ASSERT_EQ(AdlSetCurrentRxQueue(b.handle, 3), ADL_SUCCESS);
  EXPECT_EQ(AdlGetCurrentRxQueue(b.handle), 3u);
  EXPECT_EQ(b.Bar0(0x120000 + 4 * 3) & 0x4, 0x4u);
  // A ring of 32 slots leaves 31 in the receive tail word at 0x128000 + 4 × 3.
  EXPECT_EQ(b.Bar0(0x128000 + 4 * 3), 31u) << "32 slots, the tail one short";
  ASSERT_EQ(AdlGetRxDescriptorCount(b.handle, &count), ADL_SUCCESS);
  EXPECT_EQ(count, 32u);
  // Called through the operations table with a null output pointer, the count query answers
  // ADL_INVALID_PARAMETER.
  EXPECT_EQ(b.handle->Operations.GetRxDescriptorCount(b.handle, nullptr), ADL_INVALID_PARAMETER);
  ADL_QUARV_RX_QUEUE rx = {};
  ASSERT_EQ(AdlGetRxQueueStructure(b.handle, &rx), ADL_SUCCESS);
  EXPECT_EQ(memcmp(&rx, &Q.rx_queues[3], sizeof(rx)), 0);
  ASSERT_EQ(AdlGetRxQueueStructureOnQueue(b.handle, 0, &rx), ADL_SUCCESS);
  // Queue 0 still has the 64 slots it got at start, while the newly selected queue 3 has 32.
  EXPECT_EQ(rx.SlotCount, 64u);
  EXPECT_EQ(AdlGetRxQueueStructureOnQueue(b.handle, 64, &rx), ADL_INVALID_PARAMETER);

  // Stopped on request, the queue can be freed.
  EXPECT_EQ(AdlFreeReceiveResourcesPerQueue(b.handle, 3), kDisableFailed);
  // While queue 3 runs, freeing it answers kDisableFailed. Disabling it clears bits 0x1 and 0x4 of
  // its word, after which the free succeeds and nulls its ring.
  ASSERT_EQ(AdlDisableReceiveQueue(b.handle, 3), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(0x120000 + 4 * 3) & 0x5, 0u) << "request and status clear";
  ASSERT_EQ(AdlFreeReceiveResourcesPerQueue(b.handle, 3), ADL_SUCCESS);
  EXPECT_EQ(Q.rx_queues[3].Ring, nullptr);
  ASSERT_EQ(AdlDisableReceiveQueue(b.handle, 3), ADL_SUCCESS) << "a stopped queue stays stopped";
}

TEST(QuarvQueuesTest, ReceiveResourcesMoveToAnotherQueueOnce) {
  QuarvAdapterBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  const uint64_t before = b.LiveBlocks();
  ASSERT_EQ(b.Open(ADL_INIT_FULL), ADL_SUCCESS);
  ASSERT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS);
  ADL_QUARV_ADAPTER_INTERFACE &Q = b.Private();
  // Copied by value, so the pointers stay readable here after the move zeroes the record in
  // Q.rx_queues[0].
  const ADL_QUARV_RX_QUEUE source = Q.rx_queues[0];
  ASSERT_NE(source.Ring, nullptr);
  // Dirtying buffer 5 lets the test see that the move clears buffers before handing them on.
  memset(source.BufferVirtual[5], 0xEE, 64);

  // Arguments are target 1, then source 0. The ring and buffer array pointers move unchanged,
  // queue 1 becomes current and enabled, and queue 0 is disabled and zeroed.
  ASSERT_EQ(AdlAllocateReceiveResourcesPerQueue(b.handle, 1, 0), ADL_SUCCESS);
  const ADL_QUARV_RX_QUEUE &target = Q.rx_queues[1];
  EXPECT_EQ(target.Ring, source.Ring);
  EXPECT_EQ(target.BufferVirtual, source.BufferVirtual);
  EXPECT_EQ(target.SlotCount, 64u);
  EXPECT_EQ(target.BufferVirtual[5][0], 0u) << "the buffers are handed over cleared";
  const ADL_QUARV_RX_QUEUE zero = {};
  EXPECT_EQ(memcmp(&Q.rx_queues[0], &zero, sizeof(zero)), 0) << "the source keeps nothing";
  EXPECT_EQ(AdlGetCurrentRxQueue(b.handle), 1u);
  EXPECT_EQ(b.Bar0(0x120000 + 4) & 0x4, 0x4u) << "the target is programmed and enabled";
  EXPECT_EQ(b.Bar0(0x120000) & 0x4, 0u) << "the source no longer runs on the ring it gave away";
  EXPECT_EQ(b.Bar0(0x128000 + 4), 63u);

  // These run after the move, so queue 1 owns the ring and queues 0, 2 and 3 own none. The target
  // of 64 answers ADL_SUCCESS yet, as the loop checks, moves nothing.
  struct Case {
    const char *what;
    uint32_t target, source;
    AdlStatus expected;
  } cases[] = {{"a target that owns a ring", 1, 2, ADL_INVALID_PARAMETER},
               {"the same queue", 2, 2, ADL_INVALID_PARAMETER},
               {"a source past the queues", 2, 64, ADL_INVALID_PARAMETER},
               {"a target past the queues", 64, 1, ADL_SUCCESS},
               {"a source without buffers", 2, 3, 0xC86A2013}};
  for (const Case &c : cases) {
    EXPECT_EQ(AdlAllocateReceiveResourcesPerQueue(b.handle, c.target, c.source), c.expected) << c.what;
    EXPECT_EQ(Q.rx_queues[1].Ring, source.Ring) << c.what << ": nothing moved";
    EXPECT_EQ(Q.rx_queues[2].Ring, nullptr) << c.what;
  }
  EXPECT_EQ(b.Release(), ADL_SUCCESS);
  // The count can only match if queue 1 frees the moved ring and buffers, and queue 0's zeroed
  // record frees nothing.
  EXPECT_EQ(b.LiveBlocks(), before) << "the moved ring and buffers are freed once, with their new queue";

  // A source that does not stop keeps its ring.
  QuarvAdapterBoard stuck("fault_queue_disable_never = 1\n");
  ASSERT_TRUE(stuck.ok()) << stuck.error();
  ASSERT_EQ(stuck.Open(ADL_INIT_FULL), ADL_SUCCESS);
  ASSERT_EQ(AdlStartAdapter(stuck.handle), ADL_SUCCESS);
  const uint8_t *ring = stuck.Private().rx_queues[0].Ring;
  EXPECT_EQ(AdlAllocateReceiveResourcesPerQueue(stuck.handle, 1, 0), kDisableFailed);
  EXPECT_EQ(stuck.Private().rx_queues[0].Ring, ring);
  EXPECT_EQ(stuck.Private().rx_queues[1].Ring, nullptr);
  EXPECT_EQ(AdlGetCurrentRxQueue(stuck.handle), 0u);
}

TEST(QuarvQueuesTest, AQueueWithoutItsHeadWritebackWordIsNotHad) {
  QuarvAdapterBoard b("wire = loopback\n");
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_FULL), ADL_SUCCESS);
  // Set before any transmit allocation, so the next one must also take the head write-back block.
  ASSERT_EQ(AdlSetResourceCalculationMethod(b.handle, kHeadWriteback, ADL_RESOURCE_DIRECTION_TRANSMIT), ADL_SUCCESS);
  const uint64_t before = b.LiveBlocks();
  // The ring is the queue's first DMA block, the head write-back word its second.
  b.board.firmware().InjectFailure("PciIo.AllocateBuffer", EFI_OUT_OF_RESOURCES, 1, 1);
  // The second DMA allocation fails. The allocator answers kAllocationFailed and returns the ring
  // it had already taken, leaving Ring null and the live block count where it was.
  EXPECT_EQ(_AdlQuarvAllocateTransmitResourcesPerQueue(b.handle, 32, 0), kAllocationFailed);
  b.board.firmware().ClearFailures();
  const ADL_QUARV_TX_QUEUE &queue = b.Private().tx_queues[0];
  EXPECT_EQ(queue.Ring, nullptr) << "the half-made queue is given back";
  EXPECT_EQ(b.LiveBlocks(), before);

  // Had at the next try, the queue runs on its head write-back word.
  ASSERT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS);
  // Start allocates queue 0 again, and this time the head write-back block is had.
  ASSERT_NE(queue.HeadWriteback, nullptr);
  std::vector<uint8_t> frame(60, 0x5A);
  // The adapter's own MAC address is written over the start of the frame; the remaining bytes stay
  // 0x5A.
  ASSERT_EQ(_AdlQuarvReadAdapterMacAddress(b.handle, frame.data()), ADL_SUCCESS);
  EXPECT_EQ(AdlTransmitDataAndConfirmOnQueue(b.handle, 0, frame.data(), 60, 500, nullptr), ADL_SUCCESS);
  // After the one frame is confirmed, the write-back word reads 1.
  EXPECT_EQ(*queue.HeadWriteback, 1u);
}

TEST(QuarvQueuesTest, AQueueThatNeverComesUpFailsAfterHalfASecond) {
  QuarvAdapterBoard b("fault_queue_enable_never = 1\n");
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_FULL), ADL_SUCCESS);
  // Start succeeds even though no queue enable ever completes.
  ASSERT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS) << "start does not look at the enables";
  const uint64_t from = b.NowMs();
  EXPECT_EQ(AdlSetCurrentTxQueue(b.handle, 1), kEnableFailed);
  // The lower bound demands at least one full half-second wait. The upper bound leaves room for
  // two such waits plus slack.
  EXPECT_GE(b.NowMs() - from, 500u);
  EXPECT_LT(b.NowMs() - from, 1100u) << "configuration's enable, then selection's";
}

}  // namespace
