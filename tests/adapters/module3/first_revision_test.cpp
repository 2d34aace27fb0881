// The first family's revision 0 (device 0x10C6, PCI revision 0) on a simulated controller whose
// DMA engine reads and writes every descriptor complemented: the module's variant slots, frames
// through its rings in MAC loopback, its loaded packets, and the mends of its receive copy, its
// legacy re-arm and its tail check.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "adapters/module3/xarn_i.h"
#include "adapters/module3/xarn_statistics.h"
#include "adapters/module3/xarn_txrx.h"
#include "adapters/module3/xarn_txrx_xvam_rev0.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "src/transmit_pool.h"
#include "src/link_eeprom_flash_i.h"
#include "tests/adapters/module3/xarn_module_board.h"

namespace {

using xarn_module_test::Board;
using xarn_module_test::ModuleBoard;
using xarn_module_test::Receive;
using xarn_module_test::Received;
using xarn_module_test::ResetLinkInMacLoopback;
using xarn_module_test::Transmit;
using xarn_module_test::UnitsOn;

constexpr uint32_t kUnavailable = 0xC86A2014u, kHardwareFailure = 0xC86A2019u;

// Revision defaults to "0", the revision that gets the variant slots; passing "1" gives the plain
// first-family board used as the contrast case.
std::string FirstFamily(const std::string &revision = "0") {
  return Board("xvam", 0x10C6, "revision_id = " + revision + "\n");
}

// Needs a full open and a reset before any ring is used: the descriptor-type calls, Descriptor()
// and the ring snapshots below all read the receive and transmit rings this sequence sets up.
void Start(ModuleBoard &b) {
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_FULL), ADL_SUCCESS);
  ASSERT_EQ(AdlResetAdapter(b.handle), ADL_SUCCESS);
}

void Loopback(ModuleBoard &b) {
  ASSERT_NO_FATAL_FAILURE(ResetLinkInMacLoopback(b.handle));
  UnitsOn(b.handle);
}

// Bytes follow seed*5 + i*11 truncated to 8 bits, so frames with different seeds differ and a
// shifted or partial copy fails the memcmp. For seed 3, byte 0 is 15 and byte 1 is 26.
std::vector<uint8_t> Frame(uint32_t length, uint32_t seed) {
  std::vector<uint8_t> frame(length);
  for (uint32_t i = 0; i < length; ++i) frame[i] = static_cast<uint8_t>(seed * 5 + i * 11);
  // Clearing bit 0 of the first byte makes the Ethernet destination address unicast.
  frame[0] &= 0xFE;
  return frame;
}

// Each descriptor is 16 bytes, two quadwords, so index 63 starts at quadword 126 of the ring.
const uint64_t *Descriptor(const RxControl &rx, uint32_t index) { return static_cast<const uint64_t *>(rx.Ring) + 2 * index; }

TEST(XarnFirstRevisionTest, RevisionZeroGetsTheVariantSlots) {
  struct Case {
    const char *revision;
    bool variant;
  } cases[] = {{"0", true}, {"1", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.revision);
    ModuleBoard b(FirstFamily(c.revision));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(0), ADL_SUCCESS);
    const AdlAdapterOperations &ops = b.handle->Operations;
    // Revision 0 reports statistics through the later families' routine, while revision 1 keeps
    // the first family's own statistics slot; the two checks together prove exactly one of them is
    // installed.
    EXPECT_EQ(ops.GetStatistics == _AdlXarnGetStatistics, c.variant) << "revision 0 counts as the later families";
    EXPECT_EQ(ops.GetStatistics == _AdlXarnxvamGetStatistics, !c.variant);
    EXPECT_EQ(ops.ReceiveDataAndDescriptorOnQueue == _AdlXarnxvamRev0ReceiveDataAndDescriptor, c.variant);
    EXPECT_EQ(ops.TransmitDataAndDescriptorOnQueue == _AdlXarnxvamRev0TransmitDataAndDescriptorOnQueue, c.variant);
    EXPECT_EQ(ops.TransmitDataAndConfirmOnQueue == _AdlXarnxvamRev0TransmitDataAndConfirmOnQueue, c.variant);
    EXPECT_EQ(ops.GetReceiveResourceCountOnQueue == _AdlXarnxvamRev0GetReceiveResourceCountOnQueue, c.variant);
    EXPECT_EQ(ops.GetTransmitDescriptorCountOnQueue == _AdlXarnxvamRev0TransmitDescriptorCountOnQueue, c.variant);
    EXPECT_EQ(ops.LoadPackets == _AdlXarnxvamRev0LoadPackets, c.variant);
    EXPECT_EQ(ops.TransmitPackets == _AdlXarnxvamRev0SendLoadedPackets, c.variant);
    EXPECT_EQ(ops.SetMultiQueueMode == _AdlXarnxvamRev0SetMultiQueueMode, c.variant);
    // These two slots hold the same routine for both revisions, so only the listed receive,
    // transmit, load and multi-queue slots change with the revision.
    EXPECT_EQ(ops.LoadTransmitBuffers, _AdlXarnLoadBlastPacket) << "the blast slots stay plain";
    EXPECT_EQ(ops.GetTransmitResourceCountOnQueue, _AdlGenericGetTransmitResourceCountOnQueue);
  }
}

TEST(XarnFirstRevisionTest, AnAdvancedRingIsProgrammedComplemented) {
  ModuleBoard b(FirstFamily());
  Start(b);
  ASSERT_EQ(AdlSetRxDescriptorType(b.handle, 1), ADL_SUCCESS);
  const RxControl &rx = b.Block()->ReceiveQueues[0];
  for (uint32_t index : {0u, 63u}) {
    // With the advanced type (1), both quadwords of a posted descriptor hold the bitwise
    // complement of the buffer's physical address; the check covers the first and last of the 64
    // slots.
    EXPECT_EQ(Descriptor(rx, index)[0], ~rx.BufferPhysicalAddresses[index]) << index;
    EXPECT_EQ(Descriptor(rx, index)[1], ~rx.BufferPhysicalAddresses[index]) << index;
  }
  ASSERT_EQ(AdlSetRxDescriptorType(b.handle, 0), ADL_SUCCESS);
  // Switching back to legacy (0) rewrites the ring: the second quadword becomes ~0, the complement
  // of an all-zero status.
  EXPECT_EQ(Descriptor(rx, 0)[1], ~uint64_t{0}) << "legacy: the second quadword all ones";
  EXPECT_EQ(b.Bar0(0x1028) & (1u << 25), 1u << 25) << "the queue is enabled";
}

// Twice round the 64-descriptor receive ring: a legacy descriptor re-armed once must still name
// its buffer.
TEST(XarnFirstRevisionTest, FramesGoRoundTheComplementedRingsOfBothDescriptorTypes) {
  for (uint32_t type : {0u, 1u}) {
    SCOPED_TRACE(type);
    ModuleBoard b(FirstFamily());
    Start(b);
    ASSERT_EQ(AdlSetRxDescriptorType(b.handle, type), ADL_SUCCESS);
    ASSERT_EQ(AdlSetTxDescriptorType(b.handle, type), ADL_SUCCESS);
    Loopback(b);
    // 130 frames is 2*64 + 2, so descriptors 0 and 1 are used a third time, after two re-arms
    // each.
    constexpr uint32_t kFrames = 130, kBytes = 128;
    std::vector<uint8_t> got(16384);
    for (uint32_t n = 0; n < kFrames; ++n) {
      SCOPED_TRACE(n);
      std::vector<uint8_t> frame = Frame(kBytes, n);
      ASSERT_NO_FATAL_FAILURE(Transmit(b.handle, frame));
      uint32_t count = 0;
      ASSERT_EQ(AdlGetReceiveResourceCountOnQueue(b.handle, 0, &count), ADL_SUCCESS);
      // Exactly one descriptor is ready after each transmit, so a re-armed descriptor that never
      // clears or is reported twice shows up here.
      ASSERT_EQ(count, 1u);
      uint32_t length = static_cast<uint32_t>(got.size()), flags = 0;
      uint32_t descriptor[4] = {};
      ASSERT_EQ(AdlReceiveDataAndDescriptorOnQueue(b.handle, 0, got.data(), &length, &flags, descriptor), ADL_SUCCESS);
      ASSERT_EQ(length, kBytes);
      ASSERT_EQ(std::memcmp(got.data(), frame.data(), kBytes), 0);
      ASSERT_EQ(flags, 1u);
      // The received length sits in the low 16 bits of dword 2 for legacy descriptors and of dword
      // 3 for advanced ones, and must read 128 rather than its complement.
      ASSERT_EQ(descriptor[type == 0 ? 2 : 3] & 0xFFFF, kBytes) << "the caller's copy is plain";
    }
    EXPECT_EQ(b.Counter("nic0.rx.packets"), kFrames);
    EXPECT_EQ(b.Counter("nic0.rx.dropped"), 0u);
  }
}

TEST(XarnFirstRevisionTest, ADescriptorNotWrittenBackIsUnavailableAndTraced) {
  ModuleBoard b(FirstFamily());
  Start(b);
  uint32_t length = 64, flags = 0;
  uint8_t got[64];
  // Nothing was sent, so descriptor 0 still holds the complemented address the driver wrote. The
  // receive sees that, logs the inversion and the descriptor dump, and reports kUnavailable.
  EXPECT_EQ(AdlReceiveDataOnQueue(b.handle, 0, got, &length, &flags), kUnavailable);
  EXPECT_TRUE(b.Logged("Inverting RX descriptor because buffer address starting in FF detected."));
  EXPECT_TRUE(b.Logged("Receive Descriptor (Queue 0):\n"));
  // The count starts at 7 so the check proves the call wrote 0 rather than leaving the value
  // untouched.
  uint32_t count = 7;
  EXPECT_EQ(AdlGetReceiveResourceCountOnQueue(b.handle, 0, &count), ADL_SUCCESS);
  EXPECT_EQ(count, 0u);
}

// The device's length is capped at the largest frame the port takes even for a larger buffer.
TEST(XarnFirstRevisionTest, TheReceiveCopyStopsAtTheMaximumPacketSize) {
  ModuleBoard b(FirstFamily());
  Start(b);
  Loopback(b);
  b.handle->MaxPacketSize = 1518;  // what the caller's port takes
  // The frame is 3000 bytes and the buffer is prefilled with 0xEE, so any byte copied past the
  // 1518-byte cap would overwrite the marker checked below.
  std::vector<uint8_t> frame = Frame(3000, 3), got(16384, 0xEE);
  ASSERT_NO_FATAL_FAILURE(Transmit(b.handle, frame));
  const Received r = Receive(b.handle, 0, got);
  ASSERT_EQ(r.status, ADL_SUCCESS);
  EXPECT_EQ(r.length, 1518u);
  EXPECT_EQ(std::memcmp(got.data(), frame.data(), r.length), 0);
  EXPECT_EQ(got[r.length], 0xEE) << "nothing past the cap";
}

TEST(XarnFirstRevisionTest, LoadedPacketsAreWrittenComplementedAndSent) {
  ModuleBoard b(FirstFamily());
  Start(b);
  ASSERT_EQ(AdlSetTxDescriptorType(b.handle, 1), ADL_SUCCESS);
  Loopback(b);
  std::vector<uint8_t> packet = Frame(1514, 9);
  uint32_t count = 5;
  // Five copies of one 1514-byte packet are requested; count comes back as the number actually
  // loaded.
  ASSERT_EQ(AdlLoadPackets(b.handle, 0, packet.data(), 1514, 1514, &count), ADL_SUCCESS);
  ASSERT_EQ(count, 5u);
  const uint32_t *slot = static_cast<const uint32_t *>(b.Block()->TransmitQueues[0].Ring);
  // The second quadword of slot 0 is stored complemented: the low half 0xFA15 complements to
  // 0x05EA, the 1514-byte length, and slot[3] is the complement of 1.
  EXPECT_EQ(slot[2], 0xD4CFFA15u);
  EXPECT_EQ(slot[3], 0xFFFFFFFEu);
  // With a null buffer and zero length this sends what AdlLoadPackets left in the ring. In MAC
  // loopback, all 5 also arrive on receive.
  ASSERT_EQ(AdlTransmitPackets(b.handle, 0, nullptr, 0, 0, &count), ADL_SUCCESS);
  EXPECT_EQ(b.Counter("nic0.tx.packets"), 5u);
  EXPECT_EQ(b.Counter("nic0.rx.packets"), 5u);
}

TEST(XarnFirstRevisionTest, ATailOutsideTheRingIsAHardwareFailure) {
  ModuleBoard b(FirstFamily());
  Start(b);
  // Offset 0x18 from 0x6000 is treated here as queue 0's transmit tail. Setting it to 40 puts it
  // past the 32-descriptor ring, and the 32*16-byte snapshot taken next covers the whole ring.
  b.SetBar0(0x6000 + 0x18, 40);  // queue 0 holds 32 descriptors
  const std::vector<uint8_t> before(static_cast<const uint8_t *>(b.Block()->TransmitQueues[0].Ring),
                                    static_cast<const uint8_t *>(b.Block()->TransmitQueues[0].Ring) + 32 * 16);
  uint32_t count = 4;
  // The routine is called directly, not through the slot, so the tail check is tested on its own.
  // It must fail before writing any descriptor.
  EXPECT_EQ(_AdlXarnxvamRev0SendLoadedPackets(b.handle, 0, nullptr, 0, 0, &count), kHardwareFailure);
  EXPECT_TRUE(b.Logged("Index was invalid at 40 re-reading Tail Offset\n"));
  EXPECT_EQ(std::memcmp(before.data(), b.Block()->TransmitQueues[0].Ring, before.size()), 0) << "no descriptor touched";
}

TEST(XarnFirstRevisionTest, MultiQueueModeSwitchesTheFilterPoolsAndReceiveDma) {
  ModuleBoard b(FirstFamily());
  Start(b);
  b.SetBar0(0x5080, 0x702);
  b.SetBar0(0x581C, 0x2);
  // Mode 1 clears bits 8-9 of 0x5080 (0x702 to 0x402), rewrites 0x581C from 0x2 to 0x1 and sets
  // bit 5 of 0x2F00.
  ASSERT_EQ(AdlSetMultiQueueMode(b.handle, 1), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(0x5080), 0x402u);
  EXPECT_EQ(b.Bar0(0x581C), 0x1u);
  EXPECT_EQ(b.Bar0(0x2F00) & 0x20, 0x20u);
  // Mode 0 clears 0x581C and bit 5 of 0x2F00 but does not restore bits 8-9 of 0x5080.
  ASSERT_EQ(AdlSetMultiQueueMode(b.handle, 0), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(0x581C), 0x0u);
  EXPECT_EQ(b.Bar0(0x2F00) & 0x20, 0x0u);
  EXPECT_EQ(b.Bar0(0x5080), 0x402u) << "the filter is left";
}

}  // namespace
