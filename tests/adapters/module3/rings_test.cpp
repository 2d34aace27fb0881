// The 10 GbE module's rings on a simulated controller (device 0x10F8) with its DMA engine: a full
// reset allocates and programs the rings, frames go round in MAC loopback and across a cable to a
// second controller, the blast resources spread over every queue, and received descriptors turn
// into the caller's flags and lengths.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "adapters/module3/xarn_i.h"
#include "adapters/module3/xarn_txrx.h"
#include "platform/adl_memory.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "src/link_eeprom_flash_i.h"
#include "src/transmit_pool.h"
#include "tests/adapters/module3/xarn_module_board.h"
#include "uefi/cpu.h"

namespace {

using xarn_module_test::Board;
using xarn_module_test::ModuleBoard;
using xarn_module_test::LinkSettings;
using xarn_module_test::Receive;
using xarn_module_test::Received;
using xarn_module_test::ResetLinkInMacLoopback;
using xarn_module_test::Transmit;
using xarn_module_test::UnitsOn;

// The tests open a board with ADL_INIT_FULL and reset it, then look at the rings through three
// views: the adapter block's queue controls, each queue's BAR0 register block, and the simulator's
// counters and log. Tests that move frames reset the adapter, set up the link and then start the
// units, in that order. Frame builds distinct payloads, and Transmit and Receive move one frame
// each. The constants give the queue block bases, 0x40 apart, the word offsets inside a block, and
// the statistics and statuses the checks expect.
constexpr uint32_t kRxQueue0 = 0x1000, kTxQueue0 = 0x6000, kTxQueue1 = 0x6040, kRxQueue1 = 0x1040;
constexpr uint32_t kBaseLow = 0x00, kBaseHigh = 0x04, kLength = 0x08, kHead = 0x10, kTail = 0x18, kControl = 0x28;
constexpr uint32_t kWriteBackLow = 0x38, kWriteBackHigh = 0x3C, kQueueEnable = 1u << 25;
constexpr uint32_t kSrrctl0 = 0x2100, kMhadd = 0x4268, kHlreg0 = 0x4240;
constexpr uint32_t kGoodReceived = 0x4074, kGoodSent = 0x4080;
constexpr uint32_t kNotEnoughSpace = 0xC86A0002u;
constexpr uint8_t kTransmit = 1;

// A full open and reset; the transmit side counts by head write-back when asked.
void StartFull(ModuleBoard &b, bool head_write_back = false) {
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_FULL), ADL_SUCCESS);
  if (head_write_back) {
    // Method 4 is set before the reset, so the rings the reset programs already carry head
    // write-back addresses, as the first test checks.
    ASSERT_EQ(AdlSetResourceCalculationMethod(b.handle, 4, kTransmit), ADL_SUCCESS);
  }
  ASSERT_EQ(AdlResetAdapter(b.handle), ADL_SUCCESS);
}

std::vector<uint8_t> Frame(uint32_t length, uint32_t seed) {
  std::vector<uint8_t> frame(length);
  // Bytes follow (seed * 7 + i * 13) mod 256, so frames differ by seed: for seed 1, bytes 1 to 3
  // are 20, 33 and 46.
  for (uint32_t i = 0; i < length; ++i) frame[i] = static_cast<uint8_t>(seed * 7 + i * 13);
  frame[0] &= 0xFE;  // a unicast destination: the promiscuous filter takes it
  return frame;
}

TEST(XarnRingsTest, AFullResetAllocatesAndProgramsTheRings) {
  ModuleBoard b(Board("xvbe", 0x10F8));
  StartFull(b, true);
  ADL_XARN_ADAPTER_INTERFACE *block = b.Block();
  const TxControl &tx0 = block->TransmitQueues[0];
  const TxControl &tx1 = block->TransmitQueues[1];
  const RxControl &rx0 = block->ReceiveQueues[0];
  EXPECT_EQ(b.handle->TransmitBufferPool.Count, 128u) << "the pool: one buffer a queue, 64 at least";
  EXPECT_EQ(tx0.DescriptorCount, 32u);
  EXPECT_EQ(tx1.DescriptorCount, 8u);
  EXPECT_EQ(rx0.DescriptorCount, 64u);
  EXPECT_EQ(block->ReceiveQueues[1].Ring, nullptr) << "other receive queues wait for their first selection";
  EXPECT_EQ(tx0.RingPhysicalAddress % 4096, 0u);
  EXPECT_EQ(tx0.HeadWriteBackPhysicalAddress % 16, 0u);
  struct Expected {
    uint32_t block;
    uint64_t ring;
    uint32_t count, tail;
  };
  // The 64-bit ring address is split across two words, and the length is in bytes at 16 per
  // descriptor, so 32 descriptors give 512. The head is 0. The tail is 0 on transmit, with nothing
  // queued, and count - 1 = 63 on receive, with every descriptor but one given to the device.
  for (const Expected &e : {Expected{kTxQueue0, tx0.RingPhysicalAddress, 32, 0}, Expected{kTxQueue1, tx1.RingPhysicalAddress, 8, 0},
                            Expected{kRxQueue0, rx0.RingPhysicalAddress, 64, 63}}) {
    SCOPED_TRACE(e.block);
    EXPECT_EQ(b.Bar0(e.block + kBaseLow), static_cast<uint32_t>(e.ring));
    EXPECT_EQ(b.Bar0(e.block + kBaseHigh), static_cast<uint32_t>(e.ring >> 32));
    EXPECT_EQ(b.Bar0(e.block + kLength), e.count * 16);
    EXPECT_EQ(b.Bar0(e.block + kHead), 0u);
    EXPECT_EQ(b.Bar0(e.block + kTail), e.tail);
  }
  // The low write-back word carries the address with bit 0 set; the 16-byte alignment keeps bit 0
  // free.
  EXPECT_EQ(b.Bar0(kTxQueue0 + kWriteBackLow), static_cast<uint32_t>(tx0.HeadWriteBackPhysicalAddress) | 1u);
  EXPECT_EQ(b.Bar0(kTxQueue0 + kWriteBackHigh), static_cast<uint32_t>(tx0.HeadWriteBackPhysicalAddress >> 32));
  EXPECT_EQ(b.Bar0(kTxQueue1 + kWriteBackLow), static_cast<uint32_t>(tx1.HeadWriteBackPhysicalAddress) | 1u);
  EXPECT_EQ(b.Bar0(kRxQueue0 + kControl) & kQueueEnable, kQueueEnable);
  // Receive queue 1 was never programmed, so its length word is still 0.
  EXPECT_EQ(b.Bar0(kRxQueue1 + kLength), 0u);
  EXPECT_EQ(b.Bar0(kSrrctl0), 16u) << "16 KB buffers, legacy descriptors";
  EXPECT_EQ(b.Bar0(kMhadd) >> 16, 0x4004u);
  EXPECT_EQ(b.Bar0(kHlreg0) & 0x404u, 0x404u);
  // Each descriptor of receive queue 0 points at its own buffer.
  const uint64_t *ring = static_cast<const uint64_t *>(rx0.Ring);
  EXPECT_EQ(ring[2 * 5], rx0.BufferPhysicalAddresses[5]);
}

TEST(XarnRingsTest, MacLoopbackCarriesTwoHundredAndFourFramesByteForByte) {
  ModuleBoard b(Board("xvbe", 0x10F8, "autoc = 0xC000C000\npartner_speeds = 0xA0\n"));
  StartFull(b);
  ASSERT_NO_FATAL_FAILURE(ResetLinkInMacLoopback(b.handle));
  ASSERT_NO_FATAL_FAILURE(UnitsOn(b.handle));
  // 201 frames go round the 64-descriptor receive ring more than three times, so the ring's wrap
  // is exercised.
  constexpr uint32_t kFrames = 201, kBytes = 64;
  std::vector<uint8_t> got(2048);
  for (uint32_t n = 0; n < kFrames; ++n) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> frame = Frame(kBytes, n);
    ASSERT_NO_FATAL_FAILURE(Transmit(b.handle, frame));
    uint32_t ready = 0;
    ASSERT_EQ(AdlGetReceiveResourceCountOnQueue(b.handle, 0, &ready), ADL_SUCCESS);
    // Each frame is received before the next is sent, so exactly one descriptor is done.
    ASSERT_EQ(ready, 1u) << "the frame's descriptor is done";
    const Received r = Receive(b.handle, 0, got);
    ASSERT_EQ(r.status, ADL_SUCCESS);
    ASSERT_EQ(r.length, kBytes);
    ASSERT_EQ(std::memcmp(got.data(), frame.data(), kBytes), 0);
    ASSERT_EQ(r.flags, 1u) << "end of packet, no error";
  }
  uint32_t ready = 1;
  ASSERT_EQ(AdlGetReceiveResourceCountOnQueue(b.handle, 0, &ready), ADL_SUCCESS);
  EXPECT_EQ(ready, 0u);
  EXPECT_EQ(Receive(b.handle, 0, got).status, 0xC86A2014u) << "nothing more came";
  // Three frames waiting are three done descriptors from the next to clean on.
  for (uint32_t n = 0; n < 3; ++n) {
    std::vector<uint8_t> frame = Frame(kBytes, n);
    ASSERT_NO_FATAL_FAILURE(Transmit(b.handle, frame));
  }
  ASSERT_EQ(AdlGetReceiveResourceCountOnQueue(b.handle, 0, &ready), ADL_SUCCESS);
  EXPECT_EQ(ready, 3u);
  for (uint32_t n = 0; n < 3; ++n) ASSERT_EQ(Receive(b.handle, 0, got).status, ADL_SUCCESS);
  // 204 is the 201 frames of the first phase plus the 3 of the second, both in the counters and in
  // the statistics registers.
  EXPECT_EQ(b.Counter("nic0.tx.packets"), kFrames + 3);
  EXPECT_EQ(b.Counter("nic0.rx.packets"), kFrames + 3);
  EXPECT_EQ(b.Counter("nic0.rx.dropped"), 0u);
  EXPECT_EQ(b.Bar0(kGoodReceived), kFrames + 3);
  EXPECT_EQ(b.Bar0(kGoodSent), kFrames + 3);
  EXPECT_EQ(b.Bar0(kGoodSent), 0u) << "cleared by the read";
}

TEST(XarnRingsTest, TwoControllersJoinedByACableExchangeFrames) {
  // The extra lines add a second controller, nic1, whose link_peer is nic0, so a frame sent by one
  // arrives at the other.
  const std::string peer =
      "autoc = 0xC000C000\npartner_speeds = 0xA0\nautoneg_ms = 5\n"
      "[nic1]\npresent = 1\ndevice = 1\nregister_bar = 0xF7C00000\nio_bar = 0xD000\nmsix_bar = 0xF7C20000\n"
      "vendor_id = 0x8086\ndevice_id = 0x10F8\nxarn = xvbe\nautoc = 0xC000C000\npartner_speeds = 0xA0\nautoneg_ms = 5\nlink_peer = 0\n";
  ModuleBoard b(Board("xvbe", 0x10F8, peer));
  StartFull(b);
  AdlAdapterHandle *first = b.handle;
  // Initializing the second adapter overwrites b.handle, which is why the first handle was saved
  // above.
  ASSERT_EQ(AdlInitializeAdapter(adapter_test::At(1, 1, 0), nullptr, &b.handle, ADL_INIT_FULL), ADL_SUCCESS);
  AdlAdapterHandle *second = b.handle;
  ASSERT_EQ(AdlResetAdapter(second), ADL_SUCCESS);
  for (AdlAdapterHandle *h : {first, second}) {
    AdlLinkSettings settings = LinkSettings(ADL_XARN_LOOPBACK_NONE);
    ASSERT_EQ(AdlResetLink(h, &settings, nullptr), ADL_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(UnitsOn(h));
  }
  // 10 ms is longer than the 5 ms autoneg_ms on either side.
  AdlOsDelayMilliseconds(10);  // the links come up
  std::vector<uint8_t> got(2048);
  struct Way {
    AdlAdapterHandle *from, *to;
    uint32_t bytes;
  };
  // One frame of 60 bytes goes one way and one of 1514 bytes the other; with loopback off, the
  // sender's own queue 0 stays empty.
  for (const Way &w : {Way{first, second, 60}, Way{second, first, 1514}}) {
    std::vector<uint8_t> frame = Frame(w.bytes, w.bytes);
    ASSERT_NO_FATAL_FAILURE(Transmit(w.from, frame));
    const Received r = Receive(w.to, 0, got);
    ASSERT_EQ(r.status, ADL_SUCCESS);
    EXPECT_EQ(r.length, w.bytes);
    EXPECT_EQ(std::memcmp(got.data(), frame.data(), w.bytes), 0);
    EXPECT_EQ(Receive(w.from, 0, got).status, 0xC86A2014u) << "no loopback";
  }
  EXPECT_EQ(b.Counter("nic0.tx.packets"), 1u);
  EXPECT_EQ(b.Counter("nic1.rx.packets"), 1u);
  EXPECT_EQ(b.Counter("nic1.tx.packets"), 1u);
  EXPECT_EQ(b.Counter("nic0.rx.packets"), 1u);
}

TEST(XarnRingsTest, BlastResourcesSpreadOverEveryQueue) {
  ModuleBoard b(Board("xvbe", 0x10F8));
  StartFull(b);
  ADL_XARN_ADAPTER_INTERFACE *block = b.Block();
  ASSERT_EQ(block->TransmitQueueCount, 128u);
  uint32_t total = 100;
  // The count comes back as every descriptor of the 128 queues, 8 each, rather than the 100 that
  // was asked.
  ASSERT_EQ(AdlAllocateTxBlastResources(b.handle, 1500, &total), ADL_SUCCESS);
  EXPECT_EQ(total, 1024u) << "8 a queue";
  EXPECT_EQ(block->TransmitQueues[127].DescriptorCount, 8u);
  const AdlBlastLayout *layout = static_cast<const AdlBlastLayout *>(b.handle->TransmitBufferPool.AuxiliaryBlock);
  ASSERT_NE(layout, nullptr);
  // 1500-byte packets take a 1536-byte stride, and 16384 / 1536 = 10 fit in 16384 bytes, the
  // largest packet size the refusals below accept.
  EXPECT_EQ(layout->Stride, 1536u);
  EXPECT_EQ(layout->PacketsPerBuffer, 10u);
  EXPECT_EQ(b.handle->TransmitBufferPool.Count, 128u) << "one buffer of 10 packets for each queue's 8";
  EXPECT_EQ(b.Bar0(kTxQueue1 + kLength), 8u * 16) << "the new rings are the device's";
  EXPECT_EQ(b.Bar0(kTxQueue1 + kBaseLow), static_cast<uint32_t>(block->TransmitQueues[1].RingPhysicalAddress));
  std::vector<uint8_t> packet = Frame(1500, 1);
  // Loads fill queue 0 first, then queue 1 and so on, so 1024 loads fill every descriptor and the
  // next load finds none.
  for (uint32_t n = 0; n < total; ++n) ASSERT_EQ(AdlLoadTransmitBuffers(b.handle, packet.data(), 1500), ADL_SUCCESS) << n;
  EXPECT_EQ(AdlLoadTransmitBuffers(b.handle, packet.data(), 1500), ADL_INVALID_PARAMETER) << "past the last queue";
  // The eleventh packet of queue 1 lies at offset 0 of the pool's buffer 1 (10 packets a buffer).
  const uint32_t *slot = static_cast<const uint32_t *>(block->TransmitQueues[1].Ring) + 4 * 2;
  EXPECT_EQ(slot[0], static_cast<uint32_t>(b.handle->TransmitBufferPool.Entries[1].PhysicalAddress));
  // The low bits hold the length, 1500, under the command bits 0x0B000000.
  EXPECT_EQ(slot[2], 1500u | 0x0B000000u);
  EXPECT_EQ(slot[3], 1u) << "loaded as done";

  struct Refusal {
    const char *name;
    uint32_t size, total, status;
  } refusals[] = {{"9000 a queue", 1500, 9000 * 128, kNotEnoughSpace},
                  {"packet size 0", 0, 100, ADL_INVALID_PARAMETER},
                  {"packet size above a buffer", 16385, 100, ADL_INVALID_PARAMETER}};
  // Each refusal follows a success or another refusal and leaves the default 32- and 8-descriptor
  // rings with no layout. So a failed call also drops an earlier blast setup, and loads are then
  // refused.
  for (const Refusal &r : refusals) {
    SCOPED_TRACE(r.name);
    uint32_t asked = r.total;
    EXPECT_EQ(AdlAllocateTxBlastResources(b.handle, r.size, &asked), r.status);
    EXPECT_EQ(block->TransmitQueues[0].DescriptorCount, 32u) << "the default rings";
    EXPECT_EQ(block->TransmitQueues[1].DescriptorCount, 8u);
    EXPECT_EQ(b.handle->TransmitBufferPool.AuxiliaryBlock, nullptr);
    EXPECT_EQ(AdlLoadTransmitBuffers(b.handle, packet.data(), 1500), ADL_INVALID_PARAMETER) << "no layout";
  }
}

TEST(XarnRingsTest, ARestartedBlastQueueOwnsEveryDescriptorButOne) {
  ModuleBoard b(Board("xvbe", 0x10F8));
  StartFull(b, true);
  UnitsOn(b.handle);
  uint32_t total = 1;
  ASSERT_EQ(AdlAllocateTxBlastResources(b.handle, 64, &total), ADL_SUCCESS);
  ASSERT_EQ(total, 1024u);
  std::vector<uint8_t> packet = Frame(64, 2);
  for (uint32_t n = 0; n < 8; ++n) ASSERT_EQ(AdlLoadTransmitBuffers(b.handle, packet.data(), 64), ADL_SUCCESS);
  uint32_t count = 8;
  // Queue 0's 8 loaded descriptors are offered, but a ring of 8 gives the device at most 7, so 7
  // go out and the head write-back reads 7.
  ASSERT_EQ(_AdlXarnSendLoadedPackets(b.handle, 0, nullptr, 0, 0, &count), ADL_SUCCESS);
  EXPECT_EQ(b.Counter("nic0.tx.packets"), 7u) << "one descriptor stays the software's";
  EXPECT_EQ(*b.Block()->TransmitQueues[0].HeadWriteBack, 7u);
  uint32_t queued = 0;
  // Re-arming queues the same 7 again from head 7, so the tail becomes (7 + 7) % 8 = 6, one behind
  // the head.
  ASSERT_EQ(AdlRearmTransmitQueue(b.handle, 0, &queued), ADL_SUCCESS);
  EXPECT_EQ(queued, 7u);
  EXPECT_EQ(b.Bar0(kTxQueue0 + kTail), 6u);
  EXPECT_EQ(b.Counter("nic0.tx.packets"), 14u) << "the loaded ring went out again";
}

// Descriptors the device wrote back, read by the receive: the caller's flags and length.
TEST(XarnRingsTest, ReceivedDescriptorsBecomeFlagsAndLengths) {
  ModuleBoard b(Board("xvbe", 0x10F8));
  StartFull(b);
  struct Case {
    const char *name;
    uint32_t type;          // receive descriptor type
    uint32_t words[4];      // as written back (address words kept by the test)
    uint32_t caller_length;
    uint32_t flags, length;
  } cases[] = {
      {"legacy end of packet, errors 0x03", 0, {0, 0, 60, 0x0303}, 2048, 0x103, 60},
      {"legacy without end of packet", 0, {0, 0, 60, 0x0001}, 2048, 0, 60},
      {"legacy VLAN packet", 0, {0, 0, 60, 0x0ABC000B}, 2048, 0x0ABC0001, 60},
      {"advanced CRC and bit 31 errors", 1, {0, 0, 0x81000003, 100}, 2048, 0x43, 100},
      {"advanced packet type", 1, {0x8050, 0, 0x3, 100}, 2048, 0x500001, 100},
      {"caller buffer shorter", 1, {0, 0, 0x3, 1500}, 100, 1, 100},
      {"device length past the buffer", 1, {0, 0, 0x3, 0xFFFF}, 0x10000, 1, 16384},
  };
  // The buffer is 0x10000 bytes so the last case can offer more than the 16384-byte receive
  // buffer.
  std::vector<uint8_t> got(0x10000);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(AdlSetRxDescriptorType(b.handle, c.type), ADL_SUCCESS);
    RxControl &rx = b.Block()->ReceiveQueues[0];
    // This is the descriptor the receive reads next, at 4 words per descriptor.
    uint32_t *slot = static_cast<uint32_t *>(rx.Ring) + 4 * rx.NextToClean;
    for (int w = 0; w < 4; ++w)
      if (w >= 2 || c.type == 1) slot[w] = c.words[w];
    // The flags start at 0xFFFFFFFF so that any bit left uncleared shows. The length goes in as
    // the caller's size and comes out clipped to it and to the receive buffer: 1500 against 100
    // gives 100, and 0xFFFF against 0x10000 gives 16384.
    uint32_t length = c.caller_length, flags = 0xFFFFFFFF;
    // Index and buffer are taken before the call, because the receive moves NextToClean on.
    const uint32_t index = rx.NextToClean;
    const uint64_t buffer = rx.BufferPhysicalAddresses[index];
    ASSERT_EQ(AdlReceiveDataOnQueue(b.handle, 0, got.data(), &length, &flags), ADL_SUCCESS);
    // In the legacy VLAN case, the high half of word 3, 0x0ABC, passes into the high half of the
    // flags.
    EXPECT_EQ(flags, c.flags);
    EXPECT_EQ(length, c.length);
    char address[64], raw[64];
    std::snprintf(address, sizeof(address), "%u) Buffer Address: %08X'%08X\n", index, static_cast<unsigned>(buffer >> 32),
                  static_cast<unsigned>(buffer));
    // The receive logs the buffer address high half first, then the raw words 3 and 2, each line
    // prefixed by the descriptor index.
    std::snprintf(raw, sizeof(raw), "%u) Raw Fields: %08X'%08X\n", index, c.words[3], c.words[2]);
    EXPECT_TRUE(b.Logged(address)) << address;
    EXPECT_TRUE(b.Logged(raw)) << raw;
    // NextToClean - 1 is the slot just read. An advanced slot has word 2 set back to the low half
    // of its buffer address, and a legacy slot has it at 0.
    EXPECT_EQ(slot[2], c.type == 1 ? static_cast<uint32_t>(rx.BufferPhysicalAddresses[rx.NextToClean - 1]) : 0u)
        << "re-armed";
  }
}

}  // namespace
