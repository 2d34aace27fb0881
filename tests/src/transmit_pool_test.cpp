/*
 * Exercises the transmit buffer pool kept in the adapter handle: allocating DMA-backed buffers,
 * handing them out round robin to owners, counting their uses, releasing and resetting them, and
 * also the queue resource count and the descriptor read, write and print helpers. The fixture
 * opens an adapter through the test module on a board whose PCI I/O protocol supplies the DMA
 * memory, so allocation failures can be injected there. Tests check the pool fields, the DMA
 * allocation table and the trace. TearDown frees the pool before releasing the adapter and checks
 * that no DMA table row is still in use.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "src/adldebug.h"
#include "src/device_helpers.h"
#include "src/device_services.h"
#include "src/transmit_pool.h"
#include "tests/support/adapter_board.h"

namespace {

using adapter_test::AdapterBoard;
using adapter_test::At;
using adapter_test::Occurrences;

// Statuses as the pool code returns them: a refused allocation, a pool kept short, and a reset
// with no pool.
constexpr AdlStatus kAllocationFailed = 0xC86A2013u;
constexpr AdlStatus kPartial = 0xC86A202Eu;
constexpr AdlStatus kStartRequired = 0xC86A2003u;
constexpr uint32_t kBufferSize = 2048;
constexpr uint32_t kAlignment = 4096;

// The trace since the last look, without the log file's banners.
std::string Trace(AdapterBoard &board) {
  std::string kept, text = board.TakeTrace();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a newline runs to the end of the text.
    end = end == std::string::npos ? text.size() : end + 1;
    if (text.compare(start, 13, "-------------") != 0) kept += text.substr(start, end - start);
    start = end;
  }
  return kept;
}

// Each live DMA allocation holds one row, so this counts the buffers not yet given back.
uint32_t DmaRows() {
  uint32_t rows = 0;
  for (const AdlDmaAllocationRow &row : AdlDmaAllocationTable) rows += row.InUse;
  return rows;
}

// An adapter opened through the test module on a board with one network function, so DMA memory
// comes from its PCI I/O protocol and failures can be injected there.
class TransmitPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    board_ = std::make_unique<AdapterBoard>(adapter_test::kPlainNicBoard, true);
    ASSERT_TRUE(board_->ok()) << board_->error();
    ASSERT_EQ(AdlInitializeAdapter(At(1, 0, 0), nullptr, &handle_, 0), ADL_SUCCESS);
    AdlDebugSetMask(ADL_DEBUG_MASK_DMA | ADL_DEBUG_MASK_DESCRIPTOR);
    // Drops the trace written while opening, so each test reads only its own lines.
    board_->TakeTrace();
  }
  void TearDown() override {
    if (handle_ != nullptr) {
      (void)_AdlFreeTransmitBuffers(handle_);
      EXPECT_EQ(DmaRows(), 0u) << "every buffer given back";
      (void)AdlReleaseAdapter(handle_);
    }
    board_.reset();
  }
  // skip calls succeed, then exactly one fails; callers pass the 1-based allocation number minus
  // one.
  void FailDmaAllocation(int skip) {
    board_->board.firmware().InjectFailure("PciIo.AllocateBuffer", EFI_OUT_OF_RESOURCES, skip, 1);
  }
  AdlTransmitBufferPool &Pool() { return handle_->TransmitBufferPool; }

  std::unique_ptr<AdapterBoard> board_;
  AdlAdapterHandle *handle_ = nullptr;
};

TEST_F(TransmitPoolTest, AFullPoolIsZeroedAndAligned) {
  ASSERT_EQ(_AdlAllocateTransmitBuffers(handle_, 16, kBufferSize, kAlignment), ADL_SUCCESS);
  // A new pool starts handing out from entry 0.
  EXPECT_EQ(Pool().Count, 16u);
  EXPECT_EQ(Pool().Next, 0u);
  EXPECT_EQ(Pool().BufferSize, kBufferSize);
  EXPECT_EQ(DmaRows(), 16u);
  for (uint32_t i = 0; i < Pool().Count; ++i) {
    const AdlTransmitBufferEntry &entry = Pool().Entries[i];
    EXPECT_EQ(entry.PhysicalAddress % kAlignment, 0u) << i;
    // The simulated board maps DMA memory one to one, so both addresses match.
    EXPECT_EQ(entry.PhysicalAddress, entry.VirtualAddress) << "identity mapping";
    std::vector<uint8_t> zero(kBufferSize, 0);
    EXPECT_EQ(std::memcmp((void *)(uintptr_t)entry.VirtualAddress, zero.data(), kBufferSize), 0) << i;
  }
  EXPECT_EQ(_AdlGetPoolFreeBufferCount(handle_), 16u);
}

struct PartialCase {
  const char *name;
  int failing_allocation;  // 1-based
  AdlStatus status;
  // kept is the number of buffers left both in the pool and in the DMA table afterwards.
  uint32_t kept;
  const char *trace;
};

TEST_F(TransmitPoolTest, APoolKeepsWhatItGotFromEightBuffersOn) {
  // With 16 asked for, eight good buffers are enough to keep a short pool with kPartial; with
  // seven or fewer, all are freed again and the call answers kAllocationFailed.
  const PartialCase cases[] = {
      {"ninth fails", 9, kPartial, 8,
       "_AdlAllocateTransmitBuffers: Buffer allocation partially failed. Only allocated 8 buffers\n"},
      {"eighth fails", 8, kAllocationFailed, 0, "_AdlFreeTransmitBuffers Freeing TX buffers.\n"},
      {"first fails", 1, kAllocationFailed, 0, "_AdlFreeTransmitBuffers Freeing TX buffers.\n"},
  };
  for (const PartialCase &c : cases) {
    SCOPED_TRACE(c.name);
    (void)_AdlFreeTransmitBuffers(handle_);
    board_->TakeTrace();
    FailDmaAllocation(c.failing_allocation - 1);
    EXPECT_EQ(_AdlAllocateTransmitBuffers(handle_, 16, kBufferSize, kAlignment), c.status);
    EXPECT_EQ(Pool().Count, c.kept);
    EXPECT_EQ(DmaRows(), c.kept);
    // Entries is left null exactly when nothing was kept.
    EXPECT_EQ(Pool().Entries == nullptr, c.kept == 0);
    const std::string trace = board_->TakeTrace();
    // One failure logs each of these lines once, whatever is kept.
    EXPECT_EQ(Occurrences(trace, "_AdlAllocateTransmitBuffers: Buffer allocation Failed\n"), 1u);
    EXPECT_EQ(Occurrences(trace, "Allocation failed\n"), 1u);
    EXPECT_NE(trace.find(c.trace), std::string::npos) << trace;
  }
}

TEST_F(TransmitPoolTest, ASecondLargerPoolReplacesTheFirstWhole) {
  ASSERT_EQ(_AdlAllocateTransmitBuffers(handle_, 8, kBufferSize, kAlignment), ADL_SUCCESS);
  int aux = 0;
  // Taken from the OS allocator, so the pool can free it along with itself.
  void *block = AdlOsAllocateMemory(sizeof(aux), __FILE__, __LINE__);
  Pool().AuxiliaryBlock = block;
  // Entries past the first array's end are written here: the sanitizer sees any overrun.
  ASSERT_EQ(_AdlAllocateTransmitBuffers(handle_, 32, kBufferSize, kAlignment), ADL_SUCCESS);
  EXPECT_EQ(Pool().Count, 32u);
  EXPECT_EQ(DmaRows(), 32u) << "the first pool's buffers were given back";
  EXPECT_EQ(Pool().AuxiliaryBlock, block) << "the module's block stays attached";
  // A smaller pool also replaces the old one, leaving only its 4 rows.
  ASSERT_EQ(_AdlAllocateTransmitBuffers(handle_, 4, kBufferSize, kAlignment), ADL_SUCCESS);
  EXPECT_EQ(DmaRows(), 4u);
  EXPECT_EQ(_AdlFreeTransmitBuffers(handle_), ADL_SUCCESS);
  EXPECT_EQ(DmaRows(), 0u);
  EXPECT_EQ(Pool().Entries, nullptr);
  EXPECT_EQ(Pool().AuxiliaryBlock, nullptr) << "freed with the pool";
  EXPECT_EQ(Pool().Count, 0u);
}

TEST_F(TransmitPoolTest, ACountTooLargeForOneArrayIsRefused) {
  // The count is refused before any DMA buffer is taken, leaving the pool empty.
  EXPECT_EQ(_AdlAllocateTransmitBuffers(handle_, 0x20000000u, kBufferSize, kAlignment), kAllocationFailed);
  EXPECT_EQ(Pool().Count, 0u);
  EXPECT_EQ(DmaRows(), 0u);
}

TEST_F(TransmitPoolTest, RoundRobinOwnersAndReset) {
  ASSERT_EQ(_AdlAllocateTransmitBuffers(handle_, 4, kBufferSize, kAlignment), ADL_SUCCESS);
  // Owner 5 gets entries 0 and 1; owners are stored plus one, so 6 marks owner 5 and 0 a free
  // entry.
  EXPECT_EQ(_AdlGetNextTransmitBuffer(handle_, 5), 0u);
  EXPECT_EQ(_AdlGetNextTransmitBuffer(handle_, 5), 1u);
  EXPECT_EQ(Pool().Entries[1].OwnerPlusOne, 6u);
  // Moving Next back shows the search skips entries in use.
  Pool().Next = 0;
  EXPECT_EQ(_AdlGetNextTransmitBuffer(handle_, 7), 2u) << "entries 0 and 1 are in use";
  EXPECT_EQ(Pool().Next, 1u) << "next moves one on from where it started";
  EXPECT_EQ(_AdlGetNextTransmitBuffer(handle_, 7), 3u);
  // All four entries are taken, so the next call answers ADL_NO_TRANSMIT_BUFFER.
  EXPECT_EQ(_AdlGetNextTransmitBuffer(handle_, 7), ADL_NO_TRANSMIT_BUFFER);
  EXPECT_EQ(_AdlGetPoolFreeBufferCount(handle_), 0u);

  // A reference by the owner raises the use count from 1 to 2.
  EXPECT_EQ(_AdlReferenceTransmitBuffer(handle_, 2, 7), ADL_SUCCESS);
  EXPECT_EQ(Pool().Entries[2].UseCount, 2u);
  EXPECT_EQ(_AdlReferenceTransmitBuffer(handle_, 2, 5), ADL_INVALID_PARAMETER) << "another owner";
  EXPECT_EQ(_AdlReferenceTransmitBuffer(handle_, 4, 7), ADL_INVALID_PARAMETER) << "past the pool";

  uint32_t index = 1;
  // A refused release leaves both the caller's index and the use count as they were.
  EXPECT_EQ(_AdlReleaseTransmitBuffer(handle_, &index, 7), ADL_INVALID_PARAMETER) << "wrong owner";
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(Pool().Entries[1].UseCount, 1u);
  // Releasing the last use clears the owner and sets the caller's index to ADL_NO_TRANSMIT_BUFFER.
  EXPECT_EQ(_AdlReleaseTransmitBuffer(handle_, &index, 5), ADL_SUCCESS);
  EXPECT_EQ(index, ADL_NO_TRANSMIT_BUFFER);
  EXPECT_EQ(Pool().Entries[1].OwnerPlusOne, 0u);
  index = 1;
  EXPECT_EQ(_AdlReleaseTransmitBuffer(handle_, &index, 5), ADL_INVALID_PARAMETER) << "released twice";
  EXPECT_EQ(_AdlReleaseTransmitBuffer(handle_, nullptr, 5), ADL_INVALID_PARAMETER);
  // Only entry 1 is free; entries 0, 2 and 3 are still owned.
  EXPECT_EQ(_AdlGetPoolFreeBufferCount(handle_), 1u);

  // Reset frees every entry whatever its owner or use count and puts Next back at 0.
  EXPECT_EQ(_AdlResetTransmitBuffers(handle_), ADL_SUCCESS);
  EXPECT_EQ(_AdlGetPoolFreeBufferCount(handle_), 4u);
  EXPECT_EQ(Pool().Next, 0u);
  EXPECT_EQ(Pool().Entries[2].OwnerPlusOne, 0u);

  (void)_AdlFreeTransmitBuffers(handle_);
  // With the pool gone, reset answers kStartRequired and the other calls refuse.
  EXPECT_EQ(_AdlResetTransmitBuffers(handle_), kStartRequired);
  EXPECT_EQ(_AdlGetNextTransmitBuffer(handle_, 0), ADL_NO_TRANSMIT_BUFFER);
  index = 0;
  EXPECT_EQ(_AdlReleaseTransmitBuffer(handle_, &index, 0), ADL_INVALID_PARAMETER);
}

TEST_F(TransmitPoolTest, ABufferSentSeveralTimesIsFreeAfterItsLastRelease) {
  ASSERT_EQ(_AdlAllocateTransmitBuffers(handle_, 2, kBufferSize, kAlignment), ADL_SUCCESS);
  // The buffer starts with one use; two references make three.
  const uint32_t taken = _AdlGetNextTransmitBuffer(handle_, 3);
  ASSERT_EQ(_AdlReferenceTransmitBuffer(handle_, taken, 3), ADL_SUCCESS);
  ASSERT_EQ(_AdlReferenceTransmitBuffer(handle_, taken, 3), ADL_SUCCESS);
  for (uint32_t use = 0; use < 3; ++use) {
    EXPECT_EQ(_AdlGetPoolFreeBufferCount(handle_), 1u) << "still in use after " << use << " releases";
    uint32_t index = taken;
    // Each release but the last leaves the buffer in use, yet each still sets the index to
    // ADL_NO_TRANSMIT_BUFFER.
    EXPECT_EQ(_AdlReleaseTransmitBuffer(handle_, &index, 3), ADL_SUCCESS) << "release " << use;
    EXPECT_EQ(index, ADL_NO_TRANSMIT_BUFFER);
  }
  EXPECT_EQ(_AdlGetPoolFreeBufferCount(handle_), 2u);
  uint32_t index = taken;
  EXPECT_EQ(_AdlReleaseTransmitBuffer(handle_, &index, 3), ADL_INVALID_PARAMETER) << "no use left";
}

// What DescriptorCount reports; global because the slot has no context argument.
uint32_t free_descriptors = 0;
AdlStatus DescriptorCount(AdlAdapterHandle *, uint32_t, uint32_t *count) {
  *count = free_descriptors;
  return ADL_SUCCESS;
}

TEST_F(TransmitPoolTest, ResourcesAreTheSmallerOfDescriptorsAndFreeBuffers) {
  uint32_t count = 99;
  // Without the descriptor-count slot the call answers 0xC86A0003 and leaves count untouched.
  EXPECT_EQ(_AdlGenericGetTransmitResourceCountOnQueue(handle_, 0, &count), 0xC86A0003u) << "no descriptor count";
  EXPECT_EQ(count, 99u);
  handle_->Operations.GetTransmitDescriptorCountOnQueue = DescriptorCount;
  ASSERT_EQ(_AdlAllocateTransmitBuffers(handle_, 8, kBufferSize, kAlignment), ADL_SUCCESS);
  (void)_AdlGetNextTransmitBuffer(handle_, 0);
  free_descriptors = 100;
  // Eight buffers with one taken leave 7 free, fewer than the 100 descriptors, so the answer is 7.
  EXPECT_EQ(_AdlGenericGetTransmitResourceCountOnQueue(handle_, 0, &count), ADL_SUCCESS);
  EXPECT_EQ(count, 7u);
  free_descriptors = 3;
  // Now the 3 descriptors are fewer than the 7 buffers.
  EXPECT_EQ(_AdlGenericGetTransmitResourceCountOnQueue(handle_, 0, &count), ADL_SUCCESS);
  EXPECT_EQ(count, 3u);
}

TEST_F(TransmitPoolTest, DescriptorsAreUsedInPlaceOrCopied) {
  uint64_t physical = 0;
  // 64 bytes hold 16 dwords, room for two 32-byte descriptors.
  auto *ring = (uint32_t *)AdlAllocateDmaMemory(handle_, 64, kAlignment, &physical, __FILE__, __LINE__);
  ASSERT_NE(ring, nullptr);
  for (uint32_t i = 0; i < 16; ++i) ring[i] = 0x11110000u + i;

  uint32_t copy[8] = {};
  // A last argument of 1 returns the ring pointer itself and copies nothing.
  EXPECT_EQ(_AdlReadDescriptor(ring, copy, 3, 1), (void *)ring) << "DMA memory is reachable in place";
  EXPECT_EQ(copy[0], 0u);
  // With 0 the descriptor is copied: a third argument of 3 copies 16 bytes, and 4 copies 32.
  EXPECT_EQ(_AdlReadDescriptor(ring, copy, 3, 0), (void *)copy);
  EXPECT_EQ(copy[3], 0x11110003u);
  EXPECT_EQ(copy[4], 0u) << "a 16-byte descriptor";
  EXPECT_EQ(_AdlReadDescriptor(ring, copy, 4, 0), (void *)copy);
  EXPECT_EQ(copy[7], 0x11110007u) << "a 32-byte descriptor";

  uint32_t update[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // In place there is nothing to copy back, so the ring is left alone.
  _AdlWriteDescriptor(ring, update, 4, 1);
  EXPECT_EQ(ring[0], 0x11110000u) << "in place: nothing to write back";
  // A third argument of 3 writes back the first four dwords only.
  _AdlWriteDescriptor(ring, update, 3, 0);
  EXPECT_EQ(ring[3], 4u);
  EXPECT_EQ(ring[4], 0x11110004u);
  // A third argument of 5 writes 32 bytes, here the second descriptor, dwords 8 to 15.
  _AdlWriteDescriptor(ring + 8, update, 5, 0);
  EXPECT_EQ(ring[15], 8u);
  EXPECT_EQ(_AdlGetDescriptorAddress(ring, 4), (void *)ring);
  // Freed here so TearDown's row check holds.
  AdlFreeDmaMemory(handle_, ring, __FILE__, __LINE__);
}

TEST_F(TransmitPoolTest, PrintedDescriptorsKeepTheirLabels) {
  const uint32_t descriptor[8] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
  // A second argument of 3 prints two lines and 4 prints four; the expected text pins every label
  // exactly as printed.
  AdlPrintDescriptor(descriptor, 3);
  AdlPrintDescriptor(descriptor, 4);
  EXPECT_EQ(Trace(*board_),
            "00000020:00000:  LowPart.LowDword:\t000000A0 LowPart.HighDword:\t000000A1\n"
            "00000020:00000:  HighPart.LowDword:\t000000A2 HighPart.HighDword:\t000000A3\n"
            "00000020:00000:  PartOne.LowDword:\t000000A0 LowPart.HighDword:\t000000A1\n"
            "00000020:00000:  PartTwo.LowDword:\t000000A2 HighPart.HighDword:\t000000A3\n"
            "00000020:00000:  PartThree.LowDword:\t000000A4 PartThree.HighDword:\t000000A5\n"
            "00000020:00000:  PartFour.LowDword:\t000000A6 PartFour.HighDword:\t000000A7\n");
}

}  // namespace
