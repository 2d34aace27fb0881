// Module 1's command-block ring: allocation and freeing, the links every start sets, and the
// reclaim behind the free count.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "adapters/module1/pelto_i.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "tests/adapters/module1/pelto_board.h"

namespace {

using pelto_test::PeltoBoard;

constexpr EFI_STATUS kOutOfResources = EFI_OUT_OF_RESOURCES;

// Reads the free count through the generic entry point and checks the status without stopping the
// test. The query reclaims completed blocks before it counts, so calling it also moves CbToCleanUp
// and adds to the statistics, as the reclaim tests show.
uint32_t FreeCount(PeltoBoard &b) {
  uint32_t count = 0;
  EXPECT_EQ(AdlGetTransmitResourceCount(b.handle, &count), ADL_SUCCESS);
  return count;
}

// Both a requested count of 0 and of 0xFFFFFFFF are expected to give the default ring of 64
// blocks, so each value gets a fresh board.
TEST(PeltoRingTest, ADefaultRingHasSixtyFourAlignedBlocksOfWhichSixtyThreeAreFree) {
  for (uint32_t count : {0u, 0xFFFFFFFFu}) {
    PeltoBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(), ADL_SUCCESS);
    // Drops the open's trace, so the search below sees only what the allocation wrote.
    b.TakeTrace();
    ASSERT_EQ(AdlAllocateTransmitResources(b.handle, count, 0), ADL_SUCCESS);
    ADL_PELTO_ADAPTER_INTERFACE &p = b.Private();
    ASSERT_NE(p.CbRing, nullptr);
    EXPECT_EQ(p.CbToSend, p.CbRing);
    EXPECT_EQ(p.CbToCleanUp, p.CbRing);
    std::set<uint64_t> blocks;
    AdlPeltoCbNode *node = p.CbRing;
    // Walks exactly 64 Next links. Each block must be 4 KiB aligned and identity mapped, and must
    // carry a host buffer. Its successor's Previous must point back to it.
    for (int i = 0; i < 64; ++i, node = node->Next) {
      EXPECT_EQ(node->Physical % 4096, 0u) << i;
      EXPECT_EQ(node->Physical, reinterpret_cast<uintptr_t>(node->Virtual)) << "identity mapped";
      EXPECT_NE(node->HostBuffer, nullptr);
      EXPECT_EQ(node->Next->Previous, node);
      blocks.insert(node->Physical);
    }
    // The set must hold 64 distinct addresses, and the walk must land back on the head. Together
    // these rule out a shorter loop, or a longer chain that happens to pass through the head.
    EXPECT_EQ(node, p.CbRing) << "the 64th node links back to the first";
    EXPECT_EQ(blocks.size(), 64u);
    // Of 64 blocks, 63 are free, because one block always separates the send end from the clean-up
    // end.
    EXPECT_EQ(FreeCount(b), 63u) << "a fresh ring";
    std::string trace = b.TakeTrace();
    EXPECT_NE(trace.find("Allocating 64 command block descriptors\n"), std::string::npos);
    // The printed ring address starts with a zero upper half. This matches the Link fields, which
    // hold block addresses in 32 bits.
    EXPECT_NE(trace.find("CB descriptor ring at physical addr: 0x00000000'"), std::string::npos);
  }
}

TEST(PeltoRingTest, EveryStartLinksTheBlocksLastToFirstAndEmptiesThem) {
  PeltoBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(), ADL_SUCCESS);
  ASSERT_EQ(AdlAllocateTransmitResources(b.handle, 8, 0), ADL_SUCCESS);
  ADL_PELTO_ADAPTER_INTERFACE &p = b.Private();
  // Leaves a stale status on the second block, so the test can see that setup clears it.
  p.CbRing->Next->Virtual->Stat = 0xA000;  // left over from an earlier run
  _AdlPeltoSetupTransmitStructures(b.handle);
  AdlPeltoCbNode *node = p.CbRing;
  // Every block's Link holds the next block's physical address cut to 32 bits. Stat and Cmd are
  // zero. The first four parameter bytes are all ones and the next two hold 0x8000. memcpy reads
  // them from the byte array without any alignment assumption.
  for (int i = 0; i < 8; ++i, node = node->Next) {
    const ADL_PELTO_COMMAND_BLOCK *block = node->Virtual;
    EXPECT_EQ(block->Link, static_cast<uint32_t>(node->Next->Physical)) << i;
    EXPECT_EQ(block->Stat, 0u) << i;
    EXPECT_EQ(block->Cmd, 0u) << i;
    uint32_t descriptor;
    uint16_t byte_count;
    std::memcpy(&descriptor, block->Parameters, 4);
    std::memcpy(&byte_count, block->Parameters + 4, 2);
    EXPECT_EQ(descriptor, 0xFFFFFFFFu) << i;
    EXPECT_EQ(byte_count, 0x8000u) << i;
  }
  // The head's Previous is the last block, and its Link points back at the head. This closes the
  // ring as the controller follows it.
  EXPECT_EQ(p.CbRing->Previous->Virtual->Link, static_cast<uint32_t>(p.CbRing->Physical)) << "last to first";
}

TEST(PeltoRingTest, ReclaimCleansCompletedBlocksUpToTheNewestOne) {
  PeltoBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(), ADL_SUCCESS);
  ASSERT_EQ(AdlAllocateTransmitResources(b.handle, 8, 0), ADL_SUCCESS);
  ADL_PELTO_ADAPTER_INTERFACE &p = b.Private();
  AdlPeltoCbNode *first = p.CbRing;
  // The start leaves three blocks outstanding. With the one reserved gap, 8 - 3 - 1 = 4 blocks are
  // free.
  ASSERT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS);
  EXPECT_EQ(FreeCount(b), 4u) << "three outstanding, and one always stays between the ends";
  EXPECT_EQ(p.CbToCleanUp, first);
  // Gives the simulated unit 100 us to complete the outstanding blocks.
  b.Advance(100);
  // Puts byte counts on the host nodes, so the reclaim can be seen adding them to the statistics:
  // 60 + 1000 = 1060.
  first->ByteCount = 60;           // as a transmit block would carry it
  first->Next->ByteCount = 1000;
  // Two of the three blocks are reclaimed, and the third stays outstanding. That gives 8 - 1 - 1 =
  // 6 free, and the clean-up pointer moves two blocks past the first.
  EXPECT_EQ(FreeCount(b), 6u) << "the newest completed block stays under the suspended unit";
  EXPECT_EQ(p.CbToCleanUp, first->Next->Next);
  EXPECT_EQ(p.AdlPeltoStatistics[21], 1060u) << "bytes of the completed blocks reclaimed";
  // Cleaning zeroes the host byte count, Stat and Cmd, and sets the descriptor word back to all
  // ones. It keeps the Link as it was.
  EXPECT_EQ(first->ByteCount, 0u);
  EXPECT_EQ(first->Virtual->Stat, 0u);
  EXPECT_EQ(first->Virtual->Cmd, 0u);
  EXPECT_EQ(first->Virtual->Link, static_cast<uint32_t>(first->Next->Physical)) << "the link survives the clean";
  uint32_t descriptor;
  std::memcpy(&descriptor, first->Virtual->Parameters, 4);
  EXPECT_EQ(descriptor, 0xFFFFFFFFu);
  // The newest completed block is not cleaned, so it still holds the status the unit wrote for it.
  EXPECT_EQ(first->Next->Next->Virtual->Stat, 0xA000u) << "the newest is not cleaned";
  // The module's own count entry refuses a null output pointer.
  EXPECT_EQ(AdlPeltoGetTransmitResourceCount(b.handle, 0, nullptr), ADL_INVALID_PARAMETER);
}

// Blocks that carried frames and are reclaimed together come back empty whatever their frames'
// lengths, each keeping its own link; the newest completed one keeps its frame.
TEST(PeltoRingTest, BlocksReclaimedTogetherKeepOnlyTheirOwnLinksWhateverTheyCarried) {
  PeltoBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  // Opens with rings and statistics, so the start can run without a separate allocation.
  ASSERT_EQ(b.Open(ADL_INIT_FULL | ADL_INIT_EEPROM), ADL_SUCCESS);
  ASSERT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS);
  ADL_PELTO_ADAPTER_INTERFACE &p = b.Private();
  // After the start, CbToSend is the block that the next transmit will fill.
  AdlPeltoCbNode *first = p.CbToSend;
  std::vector<uint8_t> frame(1514, 0x5A);
  // Three frames of 1514, 1000 and 60 bytes fill three consecutive blocks starting at first.
  for (uint32_t length : {1514u, 1000u, 60u}) {
    ASSERT_EQ(AdlTransmitData(b.handle, frame.data(), length, nullptr), ADL_SUCCESS) << length;
  }
  ASSERT_EQ(p.CbToCleanUp->Next, first) << "the start's last block is still outstanding";
  // Baseline of the transmitted-byte total before the reclaim, so only the bytes this reclaim adds
  // are compared.
  const uint64_t reclaimed = p.AdlPeltoStatistics[ADL_PELTO_TOTAL_TRANSMIT_BYTES];
  b.Advance(500);  // all three are on the wire and done
  // Called only for the reclaim it performs.
  FreeCount(b);
  EXPECT_EQ(p.CbToCleanUp, first->Next->Next) << "the third stays under the suspended unit";
  // Only the two reclaimed blocks count, 1514 + 1000 = 2514. The third block's 60 bytes wait until
  // it is reclaimed.
  EXPECT_EQ(p.AdlPeltoStatistics[ADL_PELTO_TOTAL_TRANSMIT_BYTES], reclaimed + 1514 + 1000);
  for (AdlPeltoCbNode *node : {first, first->Next}) {
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(node->Virtual);
    EXPECT_EQ(node->Virtual->Link, static_cast<uint32_t>(node->Next->Physical));
    uint32_t descriptor;
    std::memcpy(&descriptor, node->Virtual->Parameters, 4);
    EXPECT_EQ(descriptor, 0xFFFFFFFFu);
    size_t nonzero = 0;
    // Skips bytes 4 to 11, which hold the Link and the descriptor word checked just above. Every
    // other byte of the block must be zero.
    for (size_t i = 0; i < ADL_PELTO_CB_SIZE; ++i) {
      if ((i < 4 || i >= 12) && bytes[i] != 0) ++nonzero;
    }
    EXPECT_EQ(nonzero, 0u) << "Stat, Cmd and everything after the descriptor word are cleared";
  }
  const ADL_PELTO_COMMAND_BLOCK *newest = first->Next->Next->Virtual;
  EXPECT_EQ(newest->Stat, 0xA000u);
  // Offset +59 is the last byte of the 60-byte frame, still holding the fill value 0x5A.
  EXPECT_EQ(newest->Parameters[ADL_PELTO_TX_FRAME_OFFSET + 59], 0x5A) << "its frame is still there";
}

TEST(PeltoRingTest, FreeingLeavesNoRingBehindAndNothingWalksItAfterwards) {
  PeltoBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  // Pool baseline taken before anything is opened, so the release at the end must return to it.
  uint64_t live = b.LiveBlocks();
  b.OpenWithRing();
  ASSERT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS);
  // Stops the adapter and lets 100 us pass, so the unit is no longer using the blocks when they
  // are freed.
  ASSERT_EQ(AdlStopAdapter(b.handle), ADL_SUCCESS);
  b.Advance(100);  // the unit is done with the ring
  b.TakeTrace();
  EXPECT_EQ(AdlFreeTransmitResources(b.handle), ADL_SUCCESS);
  EXPECT_NE(b.TakeTrace().find("AdlPeltoFreeTransmitResources: freeing virtual memory.\n"), std::string::npos);
  ADL_PELTO_ADAPTER_INTERFACE &p = b.Private();
  EXPECT_EQ(p.CbRing, nullptr);
  EXPECT_EQ(p.CbToSend, nullptr);
  EXPECT_EQ(p.CbToCleanUp, nullptr);
  // The count is preset to 1 to show that the failing query still writes 0.
  uint32_t count = 1;
  EXPECT_EQ(AdlGetTransmitResourceCount(b.handle, &count), pelto_test::kStartRequired) << "no ring";
  EXPECT_EQ(count, 0u) << "no ring, no free block";
  uint8_t map[32] = {0x18};
  uint32_t length = sizeof(map);
  // Without a ring the start has no first block to issue, so it fails. The configuration call that
  // follows is then refused because the unit is off.
  EXPECT_EQ(AdlStartAdapter(b.handle), pelto_test::kUnavailable) << "no first block without a ring";
  EXPECT_EQ(AdlSetConfigurationByteMap(b.handle, map, &length), pelto_test::kStartRequired) << "so the unit is off";
  // A second free finds nothing to free and still answers success.
  EXPECT_EQ(AdlFreeTransmitResources(b.handle), ADL_SUCCESS) << "nothing to free";
  // A byte copy of the handle sits at another address. The library refuses it as a handle it does
  // not know, and says so in the trace.
  AdlAdapterHandle stranger = *b.handle;
  EXPECT_EQ(AdlPeltoFreeTransmitResources(&stranger), pelto_test::kInvalidHandle);
  EXPECT_NE(b.TakeTrace().find("AdlPeltoFreeTransmitResources: Handle is not valid\n"), std::string::npos);
  EXPECT_EQ(AdlPeltoAllocateTransmitResources(&stranger, 4, 0), pelto_test::kInvalidHandle);
  ASSERT_EQ(AdlReleaseAdapter(b.handle), ADL_SUCCESS);
  b.handle = nullptr;
  // After the release the pool holds exactly the blocks it held before the open.
  EXPECT_EQ(b.LiveBlocks(), live);
}

// A copy of an open handle shares its private block but not its place in the handle table: the
// receive ring, the statistics and the ring queries refuse it and leave the block as it was.
TEST(PeltoRingTest, TheReceiveSideAndTheRingQueriesRefuseAHandleTheLibraryDoesNotKnow) {
  PeltoBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  b.OpenWithRing(ADL_INIT_FULL | ADL_INIT_EEPROM);
  ASSERT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS);
  ADL_PELTO_ADAPTER_INTERFACE &p = b.Private();
  // Snapshot of the whole private block, taken by value, so the fields can be compared after the
  // refused calls.
  const ADL_PELTO_ADAPTER_INTERFACE before = p;
  std::vector<uint64_t> totals(p.AdlPeltoStatistics, p.AdlPeltoStatistics + ADL_PELTO_STATISTICS_TOTALS);
  AdlAdapterHandle stranger = *b.handle;
  // Sentinel values that a refused call must leave untouched.
  uint32_t count = 9, length = 64, whole = 9;
  uint8_t frame[64] = {};
  AdlPeltoRfdNode rfd = {};
  AdlPeltoCbNode cb = {};
  struct Case {
    const char *name;
    AdlStatus status;
  } cases[] = {
      {"allocate the receive ring", AdlPeltoAllocateReceiveResources(&stranger, 4, 0)},
      {"free the receive ring", AdlPeltoFreeReceiveResources(&stranger)},
      {"count received frames", AdlPeltoGetReceiveResourceCount(&stranger, 0, &count)},
      {"receive", AdlPeltoReceiveData(&stranger, 0, frame, &length, &whole)},
      {"stop the receive unit", AdlPeltoSetReceiveUnit(&stranger, 0)},
      {"clear the statistics", AdlPeltoClearStatistics(&stranger)},
      {"count receive descriptors", AdlPeltoGetRxDescriptorCount(&stranger, &count)},
      {"count transmit descriptors", AdlPeltoGetTxDescriptorCount(&stranger, &count)},
      {"copy the first receive node", AdlPeltoGetRxQueueStructure(&stranger, &rfd)},
      {"copy the first transmit node", AdlPeltoGetTxQueueStructure(&stranger, &cb)},
  };
  // Each call was already made, in order, while the array was being built; this only checks the
  // statuses it collected.
  for (const Case &c : cases) EXPECT_EQ(c.status, pelto_test::kInvalidHandle) << c.name;
  EXPECT_EQ(count, 9u);
  EXPECT_EQ(length, 64u);
  EXPECT_EQ(p.RfdRing, before.RfdRing);
  EXPECT_EQ(p.RxToProcess, before.RxToProcess);
  EXPECT_EQ(p.CbRing, before.CbRing);
  EXPECT_EQ(p.ReceiveUnitRunning, before.ReceiveUnitRunning);
  EXPECT_EQ(std::vector<uint64_t>(p.AdlPeltoStatistics, p.AdlPeltoStatistics + ADL_PELTO_STATISTICS_TOTALS), totals);
  // The node copies stay zeroed, so neither queue query wrote anything.
  EXPECT_EQ(rfd.Virtual, nullptr);
  EXPECT_EQ(cb.Virtual, nullptr);
}

TEST(PeltoRingTest, AFailedAllocationLeavesNoPartialRing) {
  PeltoBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(), ADL_SUCCESS);
  uint64_t live = b.LiveBlocks();
  // The PCI buffer allocation succeeds five times and then fails. The partial ring must give those
  // five buffers back.
  b.board.firmware().InjectFailure("PciIo.AllocateBuffer", kOutOfResources, 5);
  EXPECT_EQ(AdlAllocateTransmitResources(b.handle, 8, 0), 0xC86A2013u);
  ADL_PELTO_ADAPTER_INTERFACE &p = b.Private();
  EXPECT_EQ(p.CbRing, nullptr);
  EXPECT_EQ(p.CbToSend, nullptr);
  EXPECT_EQ(p.CbToCleanUp, nullptr);
  // Pool back to its level before the allocation.
  EXPECT_EQ(b.LiveBlocks(), live) << "the five blocks had are given back";
  EXPECT_NE(b.TakeTrace().find("CB resource allocation failed.\n"), std::string::npos);

  // A count whose node array does not fit an allocation is refused, not wrapped into a small one.
  EXPECT_EQ(AdlAllocateTransmitResources(b.handle, 0x7FFFFFFF, 0), 0xC86A2013u);
  // The oversized count leaves no ring and takes nothing from the pool.
  EXPECT_EQ(p.CbRing, nullptr);
  EXPECT_EQ(b.LiveBlocks(), live);
}

}  // namespace
