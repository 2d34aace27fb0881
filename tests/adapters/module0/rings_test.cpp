// The gigabit module's queues and rings and the packets it moves through them, on simulated
// controllers opened through the adapter API: queue 0 programmed by the start, further queues on
// first selection, the queue getters by family, frames between two wired controllers and back
// through a MAC loopback, the free counts under a stalled DMA engine, loaded packets, and confirms
// with head write-back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "adapters/module0/gavra_i.h"
#include "adapters/module0/gavra_txrx.h"
#include "src/adlregister_i.h"
#include "platform/adl_memory.h"
#include "src/device_helpers.h"
#include "src/device_services.h"
#include "src/forwarded_operations.h"
#include "src/link_eeprom_flash_i.h"
#include "src/devicegen_i.h"
#include "src/transmit_pool.h"
#include "tests/support/gigabit_module_board.h"

namespace {

using gigabit_module_test::Board;
using gigabit_module_test::ModuleBoard;

constexpr uint32_t kFullStart = 0xB8000000u;
constexpr AdlStatus kUnavailable = 0xC86A2014u, kTimedOut = 0xC86A2024u, kHardwareFailure = 0xC86A2019u;
constexpr uint32_t kRdbal = 0x2800, kRdbah = 0x2804, kRdlen = 0x2808, kRdh = 0x2810, kRdt = 0x2818;
constexpr uint32_t kTdbal = 0x3800, kTdbah = 0x3804, kTdlen = 0x3808, kTdt = 0x3818;
constexpr uint32_t kRctl = 0x0100, kMacLoopbackBits = 0x40;
constexpr uint64_t kSecondNs = 1000000000;
constexpr char kPhy[] = "phy_id = 0x01410CB1\n";

std::vector<uint8_t> Frame(size_t length, uint8_t seed) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(seed * 31 + 7 * i);
  std::memset(bytes.data(), 0xFF, 6);  // broadcast
  return bytes;
}

// Opens and starts the controller with both units on.
void Start(ModuleBoard &b) {
  ASSERT_EQ(b.Open(kFullStart), ADL_SUCCESS);
  ASSERT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS);
  ASSERT_EQ(AdlSetTransmitUnit(b.handle, 1), ADL_SUCCESS);
  ASSERT_EQ(AdlSetReceiveUnit(b.handle, 1), ADL_SUCCESS);
}

TEST(GigabitRingsTest, TheStartProgramsQueueZeroAndFurtherQueuesComeOnFirstSelection) {
  ModuleBoard b(Board("pcie", 0x10D3, kPhy));
  ASSERT_TRUE(b.ok()) << b.error();
  const uint64_t live = b.SavedCounter("pool.live_blocks");
  Start(b);
  AdlAdapterHandle *h = b.handle;
  TxControl tx{};
  RxControl rx{};
  ASSERT_EQ(AdlGetTxQueueStructure(h, &tx), ADL_SUCCESS);
  ASSERT_EQ(AdlGetRxQueueStructure(h, &rx), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kTdbal), static_cast<uint32_t>(tx.RingPhysicalAddress));
  EXPECT_EQ(b.Bar0(kTdbah), static_cast<uint32_t>(tx.RingPhysicalAddress >> 32));
  EXPECT_EQ(tx.RingPhysicalAddress % 4096, 0u);
  EXPECT_EQ(b.Bar0(kRdbal), static_cast<uint32_t>(rx.RingPhysicalAddress));
  EXPECT_EQ(b.Bar0(kRdbah), static_cast<uint32_t>(rx.RingPhysicalAddress >> 32));
  EXPECT_EQ(b.Bar0(kTdlen), 32u * 16);
  EXPECT_EQ(b.Bar0(kRdlen), 64u * 16);
  EXPECT_EQ(b.Bar0(kRdt), 63u);
  EXPECT_EQ(b.Bar0(kRdh), 0u);
  EXPECT_EQ(tx.HeadRegister, 0x3810u);
  EXPECT_EQ(tx.TailRegister, 0x3818u);
  EXPECT_EQ(tx.FreeCount, 32u);
  EXPECT_EQ(rx.BufferCount, 64u);
  EXPECT_EQ(rx.BufferPhysicalAddresses[5] % 256, 0u);
  EXPECT_EQ(h->TransmitBufferPool.Count, 64u);

  // Counts are raised to a multiple of 8; a count the ring length cannot hold is refused whole.
  TxControl fresh{};
  EXPECT_EQ(AdlGavraAllocateTransmitResources(h, 10, &fresh), ADL_SUCCESS);
  EXPECT_EQ(fresh.DescriptorCount, 16u);
  TxControl huge{};
  EXPECT_EQ(AdlGavraAllocateTransmitResources(h, 0xFFFFFFF0u, &huge), ADL_INVALID_PARAMETER);
  EXPECT_EQ(huge.Ring, nullptr);
  EXPECT_EQ(fresh.HeadWriteBack, nullptr) << "no head write-back below the server families";
  AdlFreeDmaMemory(h, fresh.Ring, __FILE__, __LINE__);
  AdlOsFreeMemory(fresh.BufferIndexes, __FILE__, __LINE__);

  ASSERT_EQ(AdlGetRxQueueCount(h), 2u);
  ASSERT_EQ(AdlSetCurrentRxQueue(h, 1), ADL_SUCCESS);
  RxControl second{};
  ASSERT_EQ(AdlGetRxQueueStructure(h, &second), ADL_SUCCESS);
  EXPECT_EQ(second.DescriptorCount, 16u);
  EXPECT_EQ(b.Bar0(0x2908), 16u * 16);
  EXPECT_EQ(b.Bar0(0x2900), static_cast<uint32_t>(second.RingPhysicalAddress));
  EXPECT_EQ(b.Bar0(0x2918), 15u);
  EXPECT_EQ(AdlSetCurrentRxQueue(h, 2), ADL_INVALID_PARAMETER);

  EXPECT_EQ(AdlSetResourceCalculationMethod(h, ADL_GAVRA_METHOD_HEAD_WRITE_BACK, 1), ADL_INVALID_PARAMETER)
      << "head write-back is for the server families";
  EXPECT_EQ(AdlSetResourceCalculationMethod(h, ADL_GAVRA_METHOD_HEAD_TAIL, 1), ADL_SUCCESS);

  // The release gives back every ring, buffer and array, the queue selected later included.
  ASSERT_EQ(AdlReleaseAdapter(h), ADL_SUCCESS);
  EXPECT_EQ(b.SavedCounter("pool.live_blocks"), live);
}

// Two controllers joined by one cable: frames of every size cross it unchanged.
// The getters answer for the current queues by family: their descriptor counts, the counting
// methods offered (head write-back from the server families), and a receive queue switched off by
// its own enable bit where the family has one; descriptor types exist from type 20. Without queue
// records there is no ring to count.
TEST(GigabitRingsTest, TheQueueGettersAnswerByFamily) {
  constexpr AdlStatus kNotSupported = 0xC86A2026u;
  struct Case {
    const char *name, *personality;
    uint16_t device;
    uint32_t transmit_methods;
    AdlStatus disable, descriptor_type;
  } cases[] = {
      {"type 13", "pci", 0x1019, 3, ADL_INVALID_PARAMETER, kNotSupported},
      {"type 31", "pcie", 0x10D3, 3, ADL_INVALID_PARAMETER, ADL_SUCCESS},
      {"type 62", "server", 0x10C9, 7, ADL_SUCCESS, ADL_SUCCESS},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ModuleBoard b(Board(c.personality, c.device, "link_partner = 0\n"));
    ASSERT_TRUE(b.ok()) << b.error();
    Start(b);
    AdlAdapterHandle *h = b.handle;
    uint32_t count = 0;
    ASSERT_EQ(AdlGetTxDescriptorCount(h, &count), ADL_SUCCESS);
    EXPECT_EQ(count, 32u);
    ASSERT_EQ(AdlGetRxDescriptorCount(h, &count), ADL_SUCCESS);
    EXPECT_EQ(count, 64u);
    EXPECT_EQ(AdlGetResourceCalculationMethod(h, 1), c.transmit_methods);
    EXPECT_EQ(AdlGetResourceCalculationMethod(h, 0), 3u);

    EXPECT_EQ(AdlSetTxDescriptorType(h, 1), c.descriptor_type);
    EXPECT_EQ(AdlSetRxDescriptorType(h, 1), c.descriptor_type);
    const uint32_t type = c.descriptor_type == ADL_SUCCESS ? 1u : 0u;
    EXPECT_EQ(AdlGetTxDescriptorType(h), type);
    EXPECT_EQ(AdlGetRxDescriptorType(h), type);

    const uint32_t control = 0x2800 + 0x28;  // receive queue 0's descriptor control
    const uint32_t enabled = b.Bar0(control) & 0x02000000u;
    EXPECT_EQ(AdlDisableReceiveQueue(h, 0), c.disable);
    if (c.disable == ADL_SUCCESS) {
      EXPECT_NE(enabled, 0u);
      EXPECT_EQ(b.Bar0(control) & 0x02000000u, 0u);
    }
    EXPECT_EQ(AdlDisableReceiveQueue(h, AdlGetRxQueueCount(h)), ADL_INVALID_PARAMETER);

    ADL_GAVRA_ADAPTER_INTERFACE *block = _AdlGavraInterface(h);
    TxControl *transmit = block->TransmitQueues;
    RxControl *receive = block->ReceiveQueues;
    block->TransmitQueues = nullptr;
    block->ReceiveQueues = nullptr;
    count = 9;
    EXPECT_EQ(AdlGetTxDescriptorCount(h, &count), kUnavailable);
    EXPECT_EQ(count, 0u);
    count = 9;
    EXPECT_EQ(AdlGetRxDescriptorCount(h, &count), kUnavailable);
    EXPECT_EQ(count, 0u);
    block->TransmitQueues = transmit;
    block->ReceiveQueues = receive;
  }
}

TEST(GigabitRingsTest, FramesCrossTheWireUnchangedWithAFewRegisterAccessesEach) {
  ModuleBoard b(Board("pcie", 0x10D3, std::string(kPhy) + "wire = nic1\n") +
                "[nic1]\npresent = 1\ndevice = 1\nregister_bar = 0xF7C00000\nio_bar = 0xD000\nmsix_bar = 0xF7C20000\n"
                "vendor_id = 0x8086\ndevice_id = 0x10D3\ngigabit = pcie\n" + kPhy);
  ASSERT_TRUE(b.ok()) << b.error();
  Start(b);
  AdlAdapterHandle *sender = b.handle;
  AdlAdapterHandle *receiver = nullptr;
  ASSERT_EQ(AdlInitializeAdapter(adapter_test::At(1, 1, 0), nullptr, &receiver, kFullStart), ADL_SUCCESS);
  ASSERT_EQ(AdlStartAdapter(receiver), ADL_SUCCESS);
  ASSERT_EQ(AdlSetTransmitUnit(receiver, 1), ADL_SUCCESS);
  ASSERT_EQ(AdlSetReceiveUnit(receiver, 1), ADL_SUCCESS);
  b.board.machine().clock().Advance(5 * kSecondNs);

  const uint64_t accesses_before = b.Counter("nic0.reg.read") + b.Counter("nic0.reg.write") +
                                   b.Counter("nic1.reg.read") + b.Counter("nic1.reg.write");
  constexpr uint32_t kFrames = 100;
  for (uint32_t n = 0; n < kFrames; ++n) {
    SCOPED_TRACE(n);
    const std::vector<uint8_t> frame = Frame(60 + (1514 - 60) * n / (kFrames - 1), static_cast<uint8_t>(n));
    ASSERT_EQ(AdlTransmitDataOnQueue(sender, 0, const_cast<uint8_t *>(frame.data()), static_cast<uint32_t>(frame.size()),
                                     nullptr),
              ADL_SUCCESS);
    std::vector<uint8_t> got(2048);
    uint32_t length = static_cast<uint32_t>(got.size()), flags = 0;
    uint32_t descriptor[4] = {};
    ASSERT_EQ(AdlReceiveDataAndDescriptorOnQueue(receiver, 0, got.data(), &length, &flags, descriptor), ADL_SUCCESS);
    got.resize(length);
    EXPECT_EQ(got, frame);
    EXPECT_EQ(flags & 1u, 1u);
  }
  const uint64_t accesses = b.Counter("nic0.reg.read") + b.Counter("nic0.reg.write") + b.Counter("nic1.reg.read") +
                            b.Counter("nic1.reg.write") - accesses_before;
  EXPECT_LE(accesses, 6u * kFrames);
  EXPECT_EQ(b.Counter("nic0.tx.frames"), kFrames);
  EXPECT_EQ(b.Counter("nic1.rx.frames"), kFrames);

  // A caller buffer shorter than the packet gets its own length and a truncated copy.
  const std::vector<uint8_t> frame = Frame(200, 1);
  ASSERT_EQ(AdlTransmitDataOnQueue(sender, 0, const_cast<uint8_t *>(frame.data()), 200, nullptr), ADL_SUCCESS);
  std::vector<uint8_t> got(100);
  uint32_t length = 100, flags = 0;
  ASSERT_EQ(AdlReceiveDataOnQueue(receiver, 0, got.data(), &length, &flags), ADL_SUCCESS);
  EXPECT_EQ(length, 100u);
  EXPECT_EQ(got, std::vector<uint8_t>(frame.begin(), frame.begin() + 100));
  // Data longer than a pool buffer is refused before anything is written.
  std::vector<uint8_t> oversize(16385);
  EXPECT_EQ(AdlTransmitDataOnQueue(sender, 0, oversize.data(), 16385, nullptr), ADL_INVALID_PARAMETER);
  (void)AdlReleaseAdapter(receiver);
}

// A port in MAC loopback receives its own frame; the re-armed descriptor names its buffer again
// (on the advanced layout in both halves, which the trace shows) and becomes the new tail.
TEST(GigabitRingsTest, WithMacLoopbackAPortReceivesItsOwnFrame) {
  struct Case {
    const char *personality;
    uint16_t device;
    bool advanced;
  } cases[] = {{"pcie", 0x10D3, false}, {"server", 0x10C9, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.personality);
    ModuleBoard b(Board(c.personality, c.device, std::string(c.advanced ? "" : kPhy) + "link_partner = 0\n"));
    ASSERT_TRUE(b.ok()) << b.error();
    Start(b);
    if (c.advanced) {
      ASSERT_EQ(AdlSetRxDescriptorType(b.handle, 1), ADL_SUCCESS);
    }
    b.SetBar0(kRctl, b.Bar0(kRctl) | kMacLoopbackBits);
    const std::vector<uint8_t> frame = Frame(300, 4);
    uint32_t flags = 1;
    ASSERT_EQ(AdlTransmitDataOnQueue(b.handle, 0, const_cast<uint8_t *>(frame.data()), 300, &flags), ADL_SUCCESS);
    const auto *waiting = reinterpret_cast<const uint8_t *>(AdlGetReceiveBufferAddress(b.handle, 0xFFFFFFFFu));
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(waiting, waiting + 300), frame) << "the buffer at next-to-clean";
    EXPECT_EQ(AdlGetTransmitBufferAddress(b.handle, 0xFFFFFFFFu), 0u) << "next-to-use carries no buffer yet";
    EXPECT_EQ(AdlGetReceiveBufferAddress(b.handle, 2), 0u) << "no such queue";
    std::vector<uint8_t> got(2048);
    uint32_t length = 2048, status = 0;
    ASSERT_EQ(AdlReceiveDataOnQueue(b.handle, 0, got.data(), &length, &status), ADL_SUCCESS);
    got.resize(length);
    EXPECT_EQ(got, frame);
    EXPECT_EQ(b.Bar0(kRdt), 0u) << "the re-armed descriptor is the new tail";
    RxControl rx{};
    ASSERT_EQ(AdlGetRxQueueStructure(b.handle, &rx), ADL_SUCCESS);
    const uint64_t buffer = rx.BufferPhysicalAddresses[0];
    uint64_t descriptor[2] = {};
    std::memcpy(descriptor, rx.Ring, sizeof(descriptor));
    EXPECT_EQ(descriptor[0], buffer);
    EXPECT_EQ(descriptor[1], c.advanced ? buffer : 0u);
    char line[96];
    std::snprintf(line, sizeof(line), "Setting desc 0 buffer address to 0x%08x'%08x\n",
                  static_cast<unsigned>(buffer >> 32), static_cast<unsigned>(buffer));
    EXPECT_EQ(b.Logged(line), c.advanced);
  }
}

// A caller that builds its own descriptors, on the current queues: data sent with a legacy
// descriptor (the module puts the pool buffer's address and the length in), confirmed or not, a
// descriptor alone that names the caller's own buffer, and what the receive side counts and hands
// back before and after it takes the frames.
TEST(GigabitRingsTest, CallerBuiltDescriptorsLoopThroughTheMac) {
  ModuleBoard b(Board("pcie", 0x10D3, std::string(kPhy) + "link_partner = 0\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  Start(b);
  AdlAdapterHandle *h = b.handle;
  b.SetBar0(kRctl, b.Bar0(kRctl) | kMacLoopbackBits);
  constexpr uint32_t kLegacySend = 0x0B000000u;  // end of packet, insert FCS, report status
  uint32_t ready = 0xFFFF;
  ASSERT_EQ(AdlGetReceiveResourceCountOnQueue(h, 0, &ready), ADL_SUCCESS);
  EXPECT_EQ(ready, 0u);

  const std::vector<uint8_t> first = Frame(120, 5), second = Frame(90, 6);
  uint32_t descriptor[4] = {0, 0, kLegacySend, 0};
  ASSERT_EQ(AdlTransmitDataAndDescriptor(h, const_cast<uint8_t *>(first.data()), 120, nullptr, descriptor), ADL_SUCCESS);
  uint32_t confirmed[4] = {0, 0, kLegacySend, 0};
  ASSERT_EQ(AdlTransmitDataAndDescriptorAndConfirmOnQueue(h, 0, const_cast<uint8_t *>(second.data()), 90, 0, nullptr,
                                                          confirmed),
            ADL_SUCCESS);
  TxControl tx{};
  ASSERT_EQ(AdlGetTxQueueStructure(h, &tx), ADL_SUCCESS);
  const uint32_t *ring = static_cast<const uint32_t *>(tx.Ring);
  EXPECT_EQ(ring[2], kLegacySend | 120u) << "the length ORed into the caller's descriptor";
  EXPECT_EQ(ring[4 + 3] & 1u, 1u) << "the confirmed one is done";

  // A descriptor alone goes out as the caller wrote it, buffer address and length included.
  uint64_t physical = 0;
  auto *own = static_cast<uint8_t *>(AdlAllocateDmaMemory(h, 256, 16, &physical, __FILE__, __LINE__));
  ASSERT_NE(own, nullptr);
  const std::vector<uint8_t> third = Frame(70, 7);
  std::memcpy(own, third.data(), third.size());
  uint32_t alone[4] = {static_cast<uint32_t>(physical), static_cast<uint32_t>(physical >> 32), kLegacySend | 70u, 0};
  ASSERT_EQ(AdlTransmitDescriptor(h, alone), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kTdt), 3u);

  ASSERT_EQ(AdlGetReceiveResourceCountOnQueue(h, 0, &ready), ADL_SUCCESS);
  EXPECT_EQ(ready, 3u) << "three done descriptors from next-to-clean on";
  // Counted by head and tail: head - tail, or the count more when the tail is ahead: 64 + 3 - 63.
  ASSERT_EQ(AdlSetResourceCalculationMethod(h, ADL_GAVRA_METHOD_HEAD_TAIL, 0), ADL_SUCCESS);
  ASSERT_EQ(AdlGetReceiveResourceCountOnQueue(h, 0, &ready), ADL_SUCCESS);
  EXPECT_EQ(ready, 4u);

  for (const std::vector<uint8_t> *frame : {&first, &second, &third}) {
    std::vector<uint8_t> got(2048);
    uint32_t length = 2048, flags = 0, written[4] = {};
    ASSERT_EQ(AdlReceiveDataAndDescriptor(h, got.data(), &length, &flags, written), ADL_SUCCESS);
    got.resize(length);
    EXPECT_EQ(got, *frame);
    EXPECT_EQ(written[2] & 0xFFFFu, frame->size()) << "the write-back's length";
    EXPECT_EQ(written[3] & 3u, 3u) << "done, end of packet";
  }
  AdlFreeDmaMemory(h, own, __FILE__, __LINE__);

  // Re-arming the next descriptor by hand hands it back to the engine as the new tail.
  RxControl rx{};
  ASSERT_EQ(AdlGetRxQueueStructure(h, &rx), ADL_SUCCESS);
  ASSERT_EQ(rx.NextToClean, 3u);
  ASSERT_EQ(AdlRearmReceiveDescriptor(h, 0xFFFFFFFFu), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kRdt), 3u);
  ASSERT_EQ(AdlGetRxQueueStructure(h, &rx), ADL_SUCCESS);
  EXPECT_EQ(rx.NextToClean, 4u);
  EXPECT_EQ(AdlRearmReceiveDescriptor(h, 2), ADL_INVALID_PARAMETER) << "no such queue";
}

// With the DMA engine stalled nothing completes: the free counts, the refusals and the loaded
// packets all show on a 64-descriptor ring.
TEST(GigabitRingsTest, AStalledEngineShowsTheFreeCountsRefusalsAndLoadedPackets) {
  ModuleBoard b(Board("pcie", 0x10D3, std::string(kPhy) + "fault_tx_stall = 1\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kFullStart), ADL_SUCCESS);
  AdlAdapterHandle *h = b.handle;
  ASSERT_EQ(AdlAllocateTransmitResources(h, 64, 0), ADL_SUCCESS);
  ASSERT_EQ(AdlStartAdapter(h), ADL_SUCCESS);
  ASSERT_EQ(AdlSetTransmitUnit(h, 1), ADL_SUCCESS);
  ASSERT_EQ(AdlSetReceiveUnit(h, 1), ADL_SUCCESS);
  ASSERT_EQ(AdlSetResourceCalculationMethod(h, ADL_GAVRA_METHOD_HEAD_TAIL, 1), ADL_SUCCESS);
  TxControl tx{};
  ASSERT_EQ(AdlGetTxQueueStructure(h, &tx), ADL_SUCCESS);
  ASSERT_EQ(tx.DescriptorCount, 64u);

  // Loaded packets carry the done bit until they are started.
  std::vector<uint8_t> packets(10 * 100, 0x5A);
  uint32_t count = 30;
  ASSERT_EQ(AdlLoadPackets(h, 0, packets.data(), 1000, 100, &count), ADL_SUCCESS);
  EXPECT_EQ(count, 30u);
  const uint32_t *ring = static_cast<const uint32_t *>(tx.Ring);
  EXPECT_EQ(ring[29 * 4 + 3] & 1u, 1u);
  EXPECT_EQ(h->TransmitBufferPool.Entries[tx.BufferIndexes[0]].UseCount, 3u) << "each buffer used three times";
  ASSERT_EQ(AdlTransmitPackets(h, 0, nullptr, 0, 0, &count), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kTdt), 30u);
  EXPECT_EQ(ring[0 * 4 + 3] & 1u, 0u);
  EXPECT_EQ(ring[29 * 4 + 3] & 1u, 0u);

  // 30 more frames: 60 in flight on 64 descriptors leave 3.
  const std::vector<uint8_t> frame = Frame(64, 2);
  for (uint32_t n = 0; n < 30; ++n) {
    uint32_t end = 1;
    ASSERT_EQ(AdlTransmitDataOnQueue(h, 0, const_cast<uint8_t *>(frame.data()), 64, &end), ADL_SUCCESS) << n;
  }
  uint32_t free_descriptors = 0;
  ASSERT_EQ(AdlGetTransmitDescriptorCountOnQueue(h, 0, &free_descriptors), ADL_SUCCESS);
  EXPECT_EQ(free_descriptors, 3u);
  uint32_t no_end = 0;
  EXPECT_EQ(AdlTransmitDataOnQueue(h, 0, const_cast<uint8_t *>(frame.data()), 64, &no_end), kUnavailable);
  uint32_t end = 1;
  EXPECT_EQ(AdlTransmitDataAndConfirmOnQueue(h, 0, const_cast<uint8_t *>(frame.data()), 64, 0, &end), kTimedOut);

  // Nothing arrived: the receive answers so and next-to-clean stays.
  RxControl before{}, after{};
  ASSERT_EQ(AdlGetRxQueueStructure(h, &before), ADL_SUCCESS);
  std::vector<uint8_t> got(2048);
  uint32_t length = 2048, flags = 0;
  EXPECT_EQ(AdlReceiveDataOnQueue(h, 0, got.data(), &length, &flags), kUnavailable);
  ASSERT_EQ(AdlGetRxQueueStructure(h, &after), ADL_SUCCESS);
  EXPECT_EQ(after.NextToClean, before.NextToClean);

  // A tail outside the ring is the hardware's fault.
  b.SetBar0(kTdt, 64);
  count = 1;
  EXPECT_EQ(AdlTransmitPackets(h, 0, nullptr, 0, 0, &count), kHardwareFailure);
}

// Head write-back on the server family: a confirmed frame gives its pool buffer back at once.
TEST(GigabitRingsTest, ConfirmsWithHeadWriteBackReleaseEveryPoolBuffer) {
  ModuleBoard b(Board("server", 0x10C9, "link_partner = 0\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kFullStart), ADL_SUCCESS);
  AdlAdapterHandle *h = b.handle;
  ASSERT_EQ(AdlSetResourceCalculationMethod(h, ADL_GAVRA_METHOD_HEAD_WRITE_BACK, 1), ADL_SUCCESS);
  ASSERT_EQ(AdlStartAdapter(h), ADL_SUCCESS);
  ASSERT_EQ(AdlSetTransmitUnit(h, 1), ADL_SUCCESS);
  const std::vector<uint8_t> frame = Frame(128, 3);
  uint32_t end = 1;
  ASSERT_EQ(AdlTransmitDataAndConfirmOnQueue(h, 0, const_cast<uint8_t *>(frame.data()), 128, 0, &end), ADL_SUCCESS);
  for (uint32_t i = 0; i < h->TransmitBufferPool.Count; ++i) EXPECT_EQ(h->TransmitBufferPool.Entries[i].UseCount, 0u) << i;
  uint32_t failures = 0;
  for (uint32_t n = 0; n < 1000; ++n)
    failures += AdlTransmitDataAndConfirmOnQueue(h, 0, const_cast<uint8_t *>(frame.data()), 128, 0, &end) != ADL_SUCCESS;
  EXPECT_EQ(failures, 0u);
}

// Loading fewer descriptors than the source has packets takes a pool buffer for each loaded
// packet only, and once the loaded frames are sent and counted free the pool is whole again.
TEST(GigabitRingsTest, LoadingFewerPacketsThanTheSourceHoldsTakesOnlyTheirBuffers) {
  ModuleBoard b(Board("pcie", 0x10D3, kPhy));
  ASSERT_TRUE(b.ok()) << b.error();
  Start(b);
  AdlAdapterHandle *h = b.handle;
  ASSERT_EQ(AdlSetResourceCalculationMethod(h, ADL_GAVRA_METHOD_HEAD_TAIL, 1), ADL_SUCCESS);
  const uint32_t pool = h->TransmitBufferPool.Count;
  std::vector<uint8_t> packets(10 * 100, 0x5A);
  uint32_t count = 4;
  ASSERT_EQ(AdlLoadPackets(h, 0, packets.data(), 1000, 100, &count), ADL_SUCCESS);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(_AdlGetPoolFreeBufferCount(h), pool - 4) << "one buffer per loaded packet";
  ASSERT_EQ(AdlTransmitPackets(h, 0, nullptr, 0, 0, &count), ADL_SUCCESS);
  b.board.machine().clock().Advance(kSecondNs);
  uint32_t free_descriptors = 0;
  ASSERT_EQ(AdlGetTransmitDescriptorCountOnQueue(h, 0, &free_descriptors), ADL_SUCCESS);
  EXPECT_EQ(_AdlGetPoolFreeBufferCount(h), pool) << "every buffer back once its frame is done";
}

// What a completed receive descriptor tells the caller: legacy status and error bytes mapped into
// the flags, the caller's flags kept without end of packet, and a device length larger than the
// receive buffer never copied past it.
TEST(GigabitRingsTest, ReceiveFlagsFollowTheDescriptorAndTheCopyStaysInsideTheBuffer) {
  struct Case {
    const char *name;
    uint32_t length_word, status_word;  // dwords 2 and 3 as the device writes them
    uint32_t caller_length, flags_before;
    uint32_t flags, length;
  } cases[] = {
      {"end of packet, errors 0x41", 100, 0x00004103u, 2048, 0, 0x43, 100},
      {"no end of packet keeps the flags", 100, 0x00000001u, 2048, 0x77, 0x77, 100},
      {"VLAN tag", 80, 0x0123000Bu, 2048, 0, 0x01230001u, 80},
      {"caller shorter than the packet", 100, 0x00000003u, 40, 0, 1, 40},
      {"device length past the buffer", 0xFFFF, 0x00000003u, 65535, 0, 1, 16384},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ModuleBoard b(Board("pcie", 0x10D3, std::string(kPhy) + "link_partner = 0\n"));
    ASSERT_TRUE(b.ok()) << b.error();
    Start(b);
    RxControl rx{};
    ASSERT_EQ(AdlGetRxQueueStructure(b.handle, &rx), ADL_SUCCESS);
    uint32_t *descriptor = static_cast<uint32_t *>(rx.Ring);
    descriptor[2] = c.length_word;
    descriptor[3] = c.status_word;
    std::vector<uint8_t> got(65535);
    uint32_t length = c.caller_length, flags = c.flags_before;
    ASSERT_EQ(AdlReceiveDataOnQueue(b.handle, 0, got.data(), &length, &flags), ADL_SUCCESS);
    EXPECT_EQ(flags, c.flags);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(descriptor[3], 0u) << "re-armed";
  }
}

}  // namespace
