// The queue-pair 10 GbE module's packet paths on the simulated controller: frames sent with and
// without confirmation, received into the caller's buffer, bursts loaded and sent, statistics,
// queue questions, and the waits that run out.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "adapters/module4/sepra_i.h"
#include "adapters/module4/sepra_txrx.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "src/transmit_pool.h"
#include "tests/adapters/module4/sepra_board.h"

namespace {

using sepra_test::SepraBoard;

// Statuses compared by value only: the first for waits that run out, the second for a queue that
// is not started or has no free pool buffer.
constexpr AdlStatus kInitializationFailed = 0xC86A8001u;
constexpr AdlStatus kUnavailable = 0xC86A2014u;
// Board line whose plug returns every sent frame to the receive path.
constexpr const char *kPlug = "loopback_plug = 1\n";

// Byte i is seed + 7i truncated to 8 bits, so seed 1 gives 1, 8, 15 and so on. Because 7 is odd,
// the pattern repeats only every 256 bytes, so shifted or truncated copies fail memcmp.
std::vector<uint8_t> Frame(uint32_t length, uint8_t seed) {
  std::vector<uint8_t> frame(length);
  for (uint32_t i = 0; i < length; ++i) frame[i] = static_cast<uint8_t>(seed + i * 7);
  return frame;
}

// A board with the plug and port 0 open and started.
struct Started {
  // Builds the board, then opens and starts port 0, reporting failures through EXPECT. A test then
  // only needs to check h, which stays null when the board or the open fails.
  explicit Started(const std::string &lines = kPlug) : b(lines) {
    EXPECT_TRUE(b.ok()) << b.error();
    // A board that did not come up has no firmware to open an adapter through.
    if (!b.ok()) return;
    h = b.Open(0);
    if (h != nullptr) {
      EXPECT_EQ(AdlStartAdapter(h), ADL_SUCCESS);
    }
  }
  // The port's single QP record; it is only meaningful after a successful start.
  ADL_SEPRA_QP &Qp() { return _AdlSepraInterface(h)->QueuePairs[0]; }
  SepraBoard b;
  AdlAdapterHandle *h = nullptr;
};

TEST(SepraTransmitTest, AFrameOnTheLoopbackPlugIsConfirmedAndReceived) {
  Started s;
  ASSERT_NE(s.h, nullptr);
  std::vector<uint8_t> frame = Frame(100, 1);
  EXPECT_EQ(AdlTransmitDataAndConfirmOnQueue(s.h, 0, frame.data(), 100, 0, nullptr), ADL_SUCCESS);
  // All 32 pool buffers are free again once the send is confirmed.
  EXPECT_EQ(_AdlGetPoolFreeBufferCount(s.h), 32u) << "the confirmed frame's buffer is back";
  EXPECT_EQ(s.Qp().OutstandingSends, 0u);
  // The one send slot was cleaned, so the clean index moved to 1.
  EXPECT_EQ(s.Qp().SendCleanIndex, 1u);
  uint32_t count = 0;
  // The receive resource count is the number of receive completions waiting.
  EXPECT_EQ(AdlGetReceiveResourceCountOnQueue(s.h, 0, &count), ADL_SUCCESS);
  EXPECT_EQ(count, 1u) << "one receive completion waits";

  std::vector<uint8_t> back(2048, 0xEE);
  uint32_t length = 2048;
  EXPECT_EQ(AdlReceiveDataOnQueue(s.h, 0, back.data(), &length, nullptr), ADL_SUCCESS);
  EXPECT_EQ(length, 100u);
  EXPECT_EQ(std::memcmp(back.data(), frame.data(), 100), 0);
  EXPECT_EQ(back[100], 0xEE) << "nothing past the frame";
  // The counter totals slots handed to the controller: 30 at start plus the one given back after
  // this receive.
  EXPECT_EQ(s.b.Counter("nic0.qp.receive_credits"), 31u) << "the slot went back";

  // The plain transmit confirms too.
  frame = Frame(60, 9);
  // The queue-less calls work on the current queue, 0, and also confirm and receive.
  EXPECT_EQ(AdlTransmitData(s.h, frame.data(), 60, nullptr), ADL_SUCCESS);
  length = 2048;
  EXPECT_EQ(AdlReceiveData(s.h, back.data(), &length, nullptr), ADL_SUCCESS);
  EXPECT_EQ(length, 60u);
  EXPECT_EQ(std::memcmp(back.data(), frame.data(), 60), 0);
  EXPECT_EQ(s.b.Counter("nic0.tx.frames"), 2u);
  EXPECT_EQ(s.b.Counter("nic0.rx.frames"), 2u);
}

TEST(SepraReceiveTest, TheCallerGetsAtMostItsLengthAndTheSlotAlwaysGoesBack) {
  struct Case {
    const char *name;
    uint32_t frame;
    bool buffer;
    uint32_t length;  // the caller's
    // copied is what lands in the caller's buffer: the smallest of frame length, caller length and
    // 2048, or 0 with no buffer. For example, 2100 sent into 4096 gives 2048.
    uint32_t copied;
  } cases[] = {
      {"a 64-byte buffer", 1514, true, 64, 64},
      {"a frame above the largest the module takes", 2100, true, 4096, 2048},
      {"no buffer", 1514, false, 4096, 0},
      {"a length of 0", 1514, true, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Started s;
    ASSERT_NE(s.h, nullptr);
    const std::vector<uint8_t> frame = Frame(c.frame, 3);
    ASSERT_EQ(AdlTransmitDataAndConfirmOnQueue(s.h, 0, const_cast<uint8_t *>(frame.data()), c.frame, 0, nullptr),
              ADL_SUCCESS);
    std::vector<uint8_t> back(4096, 0xEE);
    uint32_t length = c.length;
    // The receive succeeds in every case, even with no buffer or a length of 0.
    EXPECT_EQ(AdlReceiveDataOnQueue(s.h, 0, c.buffer ? back.data() : nullptr, &length, nullptr), ADL_SUCCESS);
    if (c.copied != 0) {
      EXPECT_EQ(length, c.copied);
      EXPECT_EQ(std::memcmp(back.data(), frame.data(), c.copied), 0);
      EXPECT_EQ(back[c.copied], 0xEE);
      // The slot the frame came into is zeroed across all 4096 bytes before it goes back.
      const auto *slot = static_cast<const uint8_t *>(s.Qp().ReceiveBuffers[0]);
      EXPECT_EQ(std::vector<uint8_t>(slot, slot + 4096), std::vector<uint8_t>(4096, 0)) << "the buffer is wiped";
    } else {
      EXPECT_EQ(back, std::vector<uint8_t>(4096, 0xEE)) << "nothing copied";
    }
    // The consume index reaches 1 and the credits reach 31 in every case, so the slot is reposted
    // even when nothing was copied.
    EXPECT_EQ(s.Qp().ReceiveConsumeIndex, 1u);
    EXPECT_EQ(s.b.Counter("nic0.qp.receive_credits"), 31u);
    // The next frame comes into the next slot whatever happened to this one.
    const std::vector<uint8_t> next = Frame(80, 5);
    ASSERT_EQ(AdlTransmitDataAndConfirmOnQueue(s.h, 0, const_cast<uint8_t *>(next.data()), 80, 0, nullptr),
              ADL_SUCCESS);
    length = 4096;
    EXPECT_EQ(AdlReceiveDataOnQueue(s.h, 0, back.data(), &length, nullptr), ADL_SUCCESS);
    EXPECT_EQ(length, 80u);
    EXPECT_EQ(std::memcmp(back.data(), next.data(), 80), 0);
  }
}

TEST(SepraReceiveTest, NoFrameWithinTheWaitFails) {
  // No plug line, so nothing ever comes back.
  Started s("");
  ASSERT_NE(s.h, nullptr);
  const uint64_t before = s.b.NowNs();
  uint8_t back[64];
  uint32_t length = sizeof(back);
  EXPECT_EQ(AdlReceiveDataOnQueue(s.h, 0, back, &length, nullptr), kInitializationFailed);
  // 500 polls 10 us apart span at least 499 gaps, that is 4,990,000 ns.
  EXPECT_GE(s.b.NowNs() - before, 499u * 10000u) << "500 looks, 10 us apart";
  // A receive that times out consumes no slot.
  EXPECT_EQ(s.Qp().ReceiveConsumeIndex, 0u);
  // Without the plug the frame leaves and nothing comes back.
  uint8_t frame[60] = {};
  EXPECT_EQ(AdlTransmitDataAndConfirmOnQueue(s.h, 0, frame, sizeof(frame), 0, nullptr), ADL_SUCCESS);
  EXPECT_EQ(AdlReceiveDataOnQueue(s.h, 0, back, &length, nullptr), kInitializationFailed);
  // The frame left the port but no receive follows it.
  EXPECT_EQ(s.b.Counter("nic0.tx.frames"), 1u);
}

TEST(SepraTransmitTest, AnUnconfirmedFrameKeepsItsBufferAndSlot) {
  Started s(std::string(kPlug) + "fault_tx_stuck = 1\n");
  ASSERT_NE(s.h, nullptr);
  // The mask enables the transmit confirm's trace line checked below.
  AdlDebugSetMask(0x100000);
  s.b.TakeTrace();
  const uint64_t before = s.b.NowNs();
  uint8_t frame[60] = {};
  // The caller's time-out of 1 is ignored: the wait is 10000 polls of 10 us, at least 100,000,000
  // ns.
  EXPECT_EQ(AdlTransmitDataAndConfirmOnQueue(s.h, 0, frame, sizeof(frame), 1, nullptr), kInitializationFailed);
  EXPECT_GE(s.b.NowNs() - before, 10000u * 10000u) << "10000 polls of 10 us whatever the caller's time-out";
  EXPECT_NE(s.b.TakeTrace().find("Failed to recieve CQE after Attempt 10000 in check for NIC completion WQE \n"),
            std::string::npos);
  // The controller may still read the buffer: it stays taken and the slot stays to be cleaned.
  EXPECT_EQ(_AdlGetPoolFreeBufferCount(s.h), 31u);
  // The one send WQE was posted but no frame left the simulated port, so the send stays
  // outstanding and uncleaned.
  EXPECT_EQ(s.Qp().OutstandingSends, 1u);
  EXPECT_EQ(s.Qp().SendCleanIndex, 0u);
  EXPECT_EQ(s.b.Counter("nic0.qp.send_wqes"), 1u);
  EXPECT_EQ(s.b.Counter("nic0.tx.frames"), 0u);
  // Release still gives back the buffer the stuck send held.
  EXPECT_EQ(AdlReleaseAdapter(s.h), ADL_SUCCESS);
  EXPECT_EQ(s.b.ExtraPoolBlocks(), 0);
}

TEST(SepraTransmitTest, AFrameThatCannotBePostedIsRefusedAndNothingIsSent) {
  struct Case {
    const char *name;
    uint32_t length;
    bool pool_empty;
    AdlStatus status;
  } cases[] = {
      {"longer than a pool buffer", 4097, false, ADL_INVALID_PARAMETER},
      {"no free pool buffer", 60, true, kUnavailable},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Started s;
    ASSERT_NE(s.h, nullptr);
    if (c.pool_empty) {
      // Takes pool buffers until the sentinel comes back; they are never returned in this case.
      while (_AdlGetNextTransmitBuffer(s.h, 0) != ADL_NO_TRANSMIT_BUFFER) {
      }
    }
    std::vector<uint8_t> frame(c.length, 0x5A);
    EXPECT_EQ(AdlTransmitDataAndConfirmOnQueue(s.h, 0, frame.data(), c.length, 0, nullptr), c.status);
    // Neither refusal posts a WQE or moves the producer index.
    EXPECT_EQ(s.b.Counter("nic0.qp.send_wqes"), 0u);
    EXPECT_EQ(s.Qp().SqProducerIndex, 0u);
    EXPECT_EQ(s.Qp().OutstandingSends, 0u);
  }
  SepraBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.Open(0);
  ASSERT_NE(h, nullptr);
  uint8_t frame[60] = {};
  // Opened but never started: send and receive both answer kUnavailable.
  EXPECT_EQ(AdlTransmitDataAndConfirmOnQueue(h, 0, frame, sizeof(frame), 0, nullptr), kUnavailable) << "not started";
  uint8_t back[60];
  uint32_t length = sizeof(back);
  EXPECT_EQ(AdlReceiveDataOnQueue(h, 0, back, &length, nullptr), kUnavailable) << "not started";
}

TEST(SepraPacketsTest, ABurstOfThirtyTwoSendsThirtyOneAndAllComeBack) {
  Started s;
  ASSERT_NE(s.h, nullptr);
  std::vector<uint8_t> source;
  for (uint8_t packet = 0; packet < 32; ++packet) {
    const std::vector<uint8_t> bytes = Frame(64, packet);
    source.insert(source.end(), bytes.begin(), bytes.end());
  }
  uint32_t count = 32;
  // The 32 packets of 64 bytes lie back to back in one 2048-byte source.
  EXPECT_EQ(AdlTransmitPackets(s.h, 0, source.data(), static_cast<uint32_t>(source.size()), 64, &count), ADL_SUCCESS);
  EXPECT_EQ(count, 31u) << "a full send queue is never handed over";
  EXPECT_EQ(s.b.Counter("nic0.qp.send_wqes"), 31u);
  // The producer index wrapped to 0 after all 32 slots were loaded.
  EXPECT_EQ(s.Qp().SqProducerIndex, 0u) << "all 32 slots were loaded";
  EXPECT_EQ(s.Qp().OutstandingSends, 31u);
  // Every WQE of the burst points at one buffer, which holds the last packet loaded.
  const std::vector<uint8_t> last = Frame(64, 31);
  // Each of the 31 receives returns the 64 bytes of packet 31.
  for (uint32_t i = 0; i < 31; ++i) {
    SCOPED_TRACE(i);
    uint8_t back[64] = {};
    uint32_t length = sizeof(back);
    ASSERT_EQ(AdlReceiveDataOnQueue(s.h, 0, back, &length, nullptr), ADL_SUCCESS);
    EXPECT_EQ(length, 64u);
    EXPECT_EQ(std::memcmp(back, last.data(), 64), 0);
  }
  EXPECT_EQ(s.b.Counter("nic0.tx.frames"), 31u);
  EXPECT_EQ(s.b.Counter("nic0.rx.frames"), 31u) << "the frame beyond the 30 slots given at start waited for one";
  uint8_t back[64];
  uint32_t length = sizeof(back);
  // Nothing is left: the 32nd slot was loaded but never handed over.
  EXPECT_EQ(AdlReceiveDataOnQueue(s.h, 0, back, &length, nullptr), kInitializationFailed);
}

TEST(SepraPacketsTest, TheLoaderFillsTheSendQueueFromOneBufferAndRingsNothing) {
  struct Case {
    const char *name;
    uint32_t count;
    bool pool_empty;
    uint32_t loaded;  // the count afterwards
    uint32_t slots;
  } cases[] = {
      {"count -1: the whole queue", 0xFFFFFFFF, false, 32, 32},
      {"a few", 3, false, 3, 3},
      {"more than there are resources", 40, false, 32, 32},
      {"no free resource", 5, true, 5, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Started s;
    ASSERT_NE(s.h, nullptr);
    if (c.pool_empty) {
      while (_AdlGetNextTransmitBuffer(s.h, 0) != ADL_NO_TRANSMIT_BUFFER) {
      }
    }
    const std::vector<uint8_t> source = Frame(128, 1);  // two packets of 64, taken in turn
    uint32_t count = c.count;
    // Loads count 64-byte packets from the 128-byte source, alternating its two packets, and
    // writes back how many were loaded.
    EXPECT_EQ(AdlLoadPackets(s.h, 0, const_cast<uint8_t *>(source.data()), 128, 64, &count), ADL_SUCCESS);
    // With the pool empty the count stays 5 while no slot is loaded.
    EXPECT_EQ(count, c.loaded);
    // Slots modulo 32: a full queue wraps the index back to 0.
    EXPECT_EQ(s.Qp().SqProducerIndex, c.slots % 32);
    EXPECT_EQ(s.b.Counter("nic0.qp.send_wqes"), 0u) << "loading rings no doorbell";
    if (c.slots == 0) continue;
    const uint32_t buffer = s.Qp().SlotBuffers[0];
    // One pool buffer serves every loaded slot, so its UseCount equals the number of slots.
    EXPECT_EQ(s.h->TransmitBufferPool.Entries[buffer].UseCount, c.slots);
    for (uint32_t slot = 0; slot < c.slots; ++slot) {
      ADL_SEPRA_SEND_WQE wqe;
      std::memcpy(&wqe, static_cast<uint8_t *>(s.Qp().SqRing) + 64 * slot, sizeof(wqe));
      EXPECT_EQ(s.Qp().SlotBuffers[slot], buffer) << slot;
      // Each WQE carries bit 31 in its flags, the length twice (low word and upper half), and the
      // shared buffer's bus address.
      EXPECT_EQ(wqe.Flags, 0x80000000u);
      EXPECT_EQ(wqe.FrameLength, 64u);
      EXPECT_EQ(wqe.FrameLengthHigh, 64u << 16);
      EXPECT_EQ(wqe.BufferBusAddress, s.h->TransmitBufferPool.Entries[buffer].PhysicalAddress);
    }
    const auto *shared = reinterpret_cast<const uint8_t *>(s.h->TransmitBufferPool.Entries[buffer].VirtualAddress);
    // Slots alternate packets 0 and 1, so the buffer holds packet (slots - 1) % 2. Three slots end
    // on packet 0, 32 on packet 1.
    const uint32_t last = (c.slots - 1) % 2;
    EXPECT_EQ(std::memcmp(shared, source.data() + 64 * last, 64), 0) << "the last packet copied";
  }
}

TEST(SepraStatisticsTest, StatisticsNeedTheirWholeBufferAndGrowUntilCleared) {
  Started s;
  ASSERT_NE(s.h, nullptr);
  // Each frame is sent, confirmed and received, so the transmit and receive counters move
  // together.
  auto send = [&](int frames) {
    for (int i = 0; i < frames; ++i) {
      uint8_t frame[100] = {};
      uint8_t back[100];
      uint32_t length = sizeof(back);
      ASSERT_EQ(AdlTransmitDataAndConfirmOnQueue(s.h, 0, frame, sizeof(frame), 0, nullptr), ADL_SUCCESS);
      ASSERT_EQ(AdlReceiveDataOnQueue(s.h, 0, back, &length, nullptr), ADL_SUCCESS);
    }
  };
  send(3);
  // 151 bytes is one short of 19 * 8 = 152; the call refuses and writes no byte.
  uint8_t short_buffer[151];
  std::memset(short_buffer, 0xAA, sizeof(short_buffer));
  EXPECT_EQ(AdlGetStatistics(s.h, short_buffer, sizeof(short_buffer)), sepra_test::kNotEnoughSpace);
  EXPECT_EQ(std::vector<uint8_t>(short_buffer, short_buffer + 151), std::vector<uint8_t>(151, 0xAA));

  // Indices 14, 2, 12 and 11 count frames and 13 and 5 count bytes, going by the messages. Three
  // 100-byte frames give 300 bytes.
  uint64_t totals[19] = {};
  EXPECT_EQ(AdlGetStatistics(s.h, totals, sizeof(totals)), ADL_SUCCESS);
  EXPECT_EQ(totals[14], 3u) << "frames sent";
  EXPECT_EQ(totals[2], 3u) << "frames received";
  EXPECT_EQ(totals[12], 3u) << "transmit sum";
  EXPECT_EQ(totals[11], 3u) << "receive sum";
  EXPECT_EQ(totals[13], 300u) << "bytes sent";
  EXPECT_EQ(totals[5], 300u) << "bytes received";
  // Totals grow across reads: two more frames make 5.
  send(2);
  EXPECT_EQ(AdlGetStatistics(s.h, totals, sizeof(totals)), ADL_SUCCESS);
  EXPECT_EQ(totals[14], 5u);
  EXPECT_EQ(totals[2], 5u);
  EXPECT_EQ(s.b.Counter("nic0.tx.frames"), s.b.Counter("nic0.rx.frames"));

  // A clear drops the totals and what the counters held since the last read.
  send(1);
  EXPECT_EQ(AdlClearStatistics(s.h), ADL_SUCCESS);
  EXPECT_EQ(AdlGetStatistics(s.h, totals, sizeof(totals)), ADL_SUCCESS);
  EXPECT_EQ(std::vector<uint64_t>(totals, totals + 19), std::vector<uint64_t>(19, 0));
}

TEST(SepraQueueTest, QueueCountsUnitsAndTheCurrentQueues) {
  SepraBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.Open(1);
  ASSERT_NE(h, nullptr);
  // Seeded with 7 so the check shows the failing call still writes 0.
  uint32_t count = 7;
  EXPECT_EQ(AdlGetTxDescriptorCount(h, &count), kUnavailable) << "no queue records before a start";
  EXPECT_EQ(count, 0u);
  ASSERT_EQ(AdlStartAdapter(h), ADL_SUCCESS);
  EXPECT_EQ(AdlGetTxQueueCount(h), 1u);
  EXPECT_EQ(AdlGetRxQueueCount(h), 1u);
  EXPECT_EQ(AdlGetTxDescriptorCount(h, &count), ADL_SUCCESS);
  EXPECT_EQ(count, 32u);
  EXPECT_EQ(AdlGetTransmitResourceCountOnQueue(h, 0, &count), ADL_SUCCESS);
  // The 32 descriptors are all free and 32 pool buffers are free too.
  EXPECT_EQ(count, 32u) << "32 descriptors, 32 free pool buffers";
  EXPECT_EQ(AdlSetCurrentTxQueue(h, 0), ADL_SUCCESS);
  EXPECT_EQ(AdlSetCurrentRxQueue(h, 0), ADL_SUCCESS);
  // Only queue 0 exists, so index 1 is an invalid parameter for both directions.
  EXPECT_EQ(AdlSetCurrentTxQueue(h, 1), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlSetCurrentRxQueue(h, 1), ADL_INVALID_PARAMETER) << "one receive queue: a bad argument";

  struct Unit {
    AdlStatus (*set)(AdlAdapterHandle *, uint8_t);
    uint32_t reg;
  } units[] = {{AdlSetTransmitUnit, 0x2200}, {AdlSetReceiveUnit, 0x220C}};
  for (const Unit &u : units) {
    for (uint8_t enable : {uint8_t{5}, uint8_t{0}}) {
      EXPECT_EQ(u.set(h, enable), ADL_SUCCESS);
      uint32_t value = 0xFF;
      AdlReadIndirectRegister(h, u.reg, &value);
      EXPECT_EQ(value, enable != 0 ? 1u : 0u) << std::hex << u.reg;
    }
  }
}

TEST(SepraQueueTest, TheFilterOperationsOutsideTheTableWriteTheirRegisters) {
  SepraBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.Open(0);
  ASSERT_NE(h, nullptr);
  auto read = [h](uint32_t reg) {
    uint32_t value = 0xFF;
    AdlReadIndirectRegister(h, reg, &value);
    return value;
  };
  struct Case {
    uint32_t flags;
    // Flag 4 drives 0x6030, flag 2 drives 0x6020 and 0x6028, and flag 1 drives 0x6018, so 7 sets
    // all four.
    uint32_t r6030, r6020, r6028, r6018;
  } cases[] = {
      {0, 0, 0, 0, 0}, {4, 1, 0, 0, 0}, {2, 0, 1, 1, 0}, {1, 0, 0, 0, 1}, {7, 1, 1, 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.flags);
    // Each case starts from every filter on, so the mode write must also clear the registers whose
    // flag is absent. This works on an adapter that was opened but not started.
    ASSERT_EQ(_AdlSepraEnableAllReceiveFilters(h), ADL_SUCCESS);
    EXPECT_EQ(_AdlSepraSetReceiveFilterMode(h, c.flags), ADL_SUCCESS);
    EXPECT_EQ(read(0x6030), c.r6030);
    EXPECT_EQ(read(0x6020), c.r6020);
    EXPECT_EQ(read(0x6028), c.r6028);
    EXPECT_EQ(read(0x6018), c.r6018);
  }
  // 0x5800 holds 0x10002 after enabling every filter, and 0 after the pulse with 1.
  EXPECT_EQ(read(0x5800), 0x10002u) << "all filters on";
  EXPECT_EQ(_AdlSepraPulseFilter5800(h, 1), ADL_SUCCESS);
  EXPECT_EQ(read(0x5800), 0u);
  uint32_t count = 5;
  // Seeded with 5 to show the refusal writes 0.
  EXPECT_EQ(_AdlSepraGetRxDescriptorCount(h, &count), kUnavailable) << "no queue records before a start";
  EXPECT_EQ(count, 0u);
  ASSERT_EQ(AdlStartAdapter(h), ADL_SUCCESS);
  EXPECT_EQ(_AdlSepraGetRxDescriptorCount(h, &count), ADL_SUCCESS);
  EXPECT_EQ(count, 32u);
  EXPECT_EQ(_AdlSepraGetCurrentTxQueue(h), 0u);
  EXPECT_EQ(_AdlSepraGetCurrentRxQueue(h), 0u);
}

TEST(SepraQueueTest, TheOperationsThatOnlyAnswerDoNothingElse) {
  SepraBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.Open(0);
  ASSERT_NE(h, nullptr);
  // Snapshots of the register access counters and the simulated clock.
  const uint64_t reads = b.Counter("nic0.indirect.reads"), writes = b.Counter("nic0.indirect.writes");
  const uint64_t now = b.NowNs();
  struct Case {
    const char *name;
    // The calls run while the array is built, so all of them have run before any check.
    uint32_t answer, expected;
  } cases[] = {
      {"zero 1", _AdlSepraReturnZero1(h), ADL_SUCCESS},
      {"zero 2", _AdlSepraReturnZero2(h), ADL_SUCCESS},
      {"zero 3", _AdlSepraReturnZero3(h), ADL_SUCCESS},
      {"the module's zero", _AdlSepraReturnZero(h), 0},
      {"largest frame", _AdlSepraGetMaxFrameSize(h), 2048},
      {"not implemented", _AdlSepraNotImplemented(h), sepra_test::kNotImplemented},
      {"not implemented, any argument", _AdlSepraNotImplementedEx(h, 0xFFFFFFFF), sepra_test::kNotImplemented},
  };
  for (const Case &c : cases) EXPECT_EQ(c.answer, c.expected) << c.name;
  // None of the answers advanced the clock or touched a register.
  EXPECT_EQ(b.NowNs(), now) << "no register touched, no wait";
  EXPECT_EQ(b.Counter("nic0.indirect.reads"), reads);
  EXPECT_EQ(b.Counter("nic0.indirect.writes"), writes);
}

TEST(SepraQueueTest, DrainingTheNicCompletionQueueDropsEveryEntryWaiting) {
  Started s;
  ASSERT_NE(s.h, nullptr);
  // Draining an empty CQ answers success.
  EXPECT_EQ(_AdlSepraDrainCompletionQueue(s.h, 16), ADL_SUCCESS) << "nothing waits yet";
  // The plug returns both frames, leaving two receive completions waiting on NIC CQ 16.
  for (uint8_t seed : {1, 2}) {
    std::vector<uint8_t> frame = Frame(64, seed);
    ASSERT_EQ(AdlTransmitDataAndConfirmOnQueue(s.h, 0, frame.data(), 64, 0, nullptr), ADL_SUCCESS);
  }
  uint32_t count = 0;
  ASSERT_EQ(AdlGetReceiveResourceCountOnQueue(s.h, 0, &count), ADL_SUCCESS);
  ASSERT_EQ(count, 2u);
  // The drain drops both completions without copying, so the next receive times out.
  EXPECT_EQ(_AdlSepraDrainCompletionQueue(s.h, 16), ADL_SUCCESS);
  count = 0;
  EXPECT_EQ(AdlGetReceiveResourceCountOnQueue(s.h, 0, &count), ADL_SUCCESS);
  EXPECT_EQ(count, 0u);
  uint8_t buffer[64];
  uint32_t length = sizeof(buffer);
  EXPECT_EQ(AdlReceiveDataOnQueue(s.h, 0, buffer, &length, nullptr), kInitializationFailed) << "no frame left";
  // Port 0 has no CQ record for id 17, and the drain still answers success.
  EXPECT_EQ(_AdlSepraDrainCompletionQueue(s.h, 17), ADL_SUCCESS) << "a CQ without a record";
}

}  // namespace
