// Module 1's traffic: transmit with and without confirmation, receive and the recycling of
// descriptors, the receive unit running out of them and its recovery, the statistics the
// controller dumps, the packet loader and sender, and the answers of an adapter without rings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "adapters/module1/pelto_i.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "src/link_eeprom_flash_i.h"
#include "tests/adapters/module1/pelto_board.h"

namespace {

using pelto_test::Nic;
using pelto_test::PeltoBoard;

// Statuses named for the outcome each test expects. kNoLink is what reset link answers under a
// loopback mode.
constexpr AdlStatus kNoReceive = 0xC86A2023, kHardwareFailure = 0xC86A2019, kTooLarge = 0xC86A2022,
                    kNoLink = 0xC86A2008;
// Number of 64-bit totals. Totals asks for 23 * 8 = 184 bytes, so the length 183 used later is one
// byte short.
constexpr uint32_t kTotals = 23;
// Receive-unit states, read from the status register under the mask 0x3C.
constexpr uint8_t kRuNoResources = 0x08, kRuReady = 0x10;

// A frame of `length` bytes to everyone from the board's station, its payload counting from `seed`.
std::vector<uint8_t> Frame(uint32_t length, uint8_t seed = 0) {
  // The header fills bytes 0 to 13, and each later byte i holds seed + i cut to 8 bits. So byte 20
  // of the frame with seed 3 is 23, which is how the exhaustion test tells frames apart.
  std::vector<uint8_t> frame(length);
  const uint8_t header[14] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xA0, 0xC9, 0x11, 0x22, 0x33, 0x88, 0xB5};
  std::memcpy(frame.data(), header, sizeof(header));
  for (uint32_t i = sizeof(header); i < length; ++i) frame[i] = static_cast<uint8_t>(seed + i);
  return frame;
}

// Opened as a caller that sends opens it: rings and statistics, started, the receive unit on and
// the MAC looping frames back. `rfds` other than 0 replaces the receive ring with one that size.
void OpenInMacLoopback(PeltoBoard &b, uint32_t rfds = 0) {
  ASSERT_EQ(b.Open(ADL_INIT_FULL | ADL_INIT_EEPROM), ADL_SUCCESS);
  // Frees the default receive ring and allocates one of the requested size before the start, so
  // the start uses it.
  if (rfds != 0) {
    ASSERT_EQ(AdlFreeReceiveResources(b.handle), ADL_SUCCESS);
    ASSERT_EQ(AdlAllocateReceiveResources(b.handle, rfds, 0), ADL_SUCCESS);
  }
  ASSERT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS);
  ASSERT_EQ(AdlSetReceiveUnit(b.handle, 1), ADL_SUCCESS);
  // Copies the current settings, so only the loopback mode changes.
  AdlLinkSettings settings = b.handle->LinkSettings;
  settings.LoopbackMode = ADL_PELTO_LOOPBACK_MAC;
  // Under a loopback mode the link state is unknown: reset link says there is no link.
  ASSERT_EQ(AdlResetLink(b.handle, &settings, nullptr), kNoLink);
  // Bits 6 and 7 of configuration byte 10 must read 01 for the MAC to loop frames back.
  ASSERT_EQ(b.State().configuration[10] & 0xC0, 0x40) << "the MAC loops frames back";
}

AdlStatus SendAndConfirm(PeltoBoard &b, const std::vector<uint8_t> &frame) {
  return AdlTransmitDataAndConfirm(b.handle, const_cast<uint8_t *>(frame.data()), static_cast<uint32_t>(frame.size()),
                                   0, nullptr);
}

std::vector<uint64_t> Totals(PeltoBoard &b, AdlStatus expected = ADL_SUCCESS) {
  // Pre-filled with 0xDEAD, so any total the call does not write stands out. The status is checked
  // without stopping, and the buffer is returned either way.
  std::vector<uint64_t> totals(kTotals, 0xDEAD);
  EXPECT_EQ(AdlGetStatistics(b.handle, totals.data(), kTotals * 8), expected);
  return totals;
}

TEST(PeltoTrafficTest, AFrameSentInMacLoopbackIsConfirmedAndReceivedIntoTheBuffersGiven) {
  struct Case {
    const char *name;
    uint32_t buffer;  // bytes offered
    // Bytes copied and the length answered are both the smaller of the offer and the 60-byte
    // frame, e.g. 40 for a 40-byte buffer.
    uint32_t copied;  // bytes copied and the length answered
  } cases[] = {
      {"a larger buffer", 100, 60},
      {"a smaller buffer", 40, 40},
      {"an exact buffer", 60, 60},
  };
  for (const Case &c : cases) {
    PeltoBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    OpenInMacLoopback(b);
    std::vector<uint8_t> frame = Frame(60, 7);
    ASSERT_EQ(SendAndConfirm(b, frame), ADL_SUCCESS) << c.name;
    ASSERT_EQ(b.State().frames.size(), 1u);
    EXPECT_EQ(b.State().frames[0], frame) << c.name;

    // Eight extra 0xEE bytes after the offered length reveal any copy past it.
    std::vector<uint8_t> buffer(c.buffer + 8, 0xEE);  // bytes past the offer show an overrun
    // The whole-frame flag is preset to 7, so the test can see the call write 1.
    uint32_t length = c.buffer, whole = 7;
    AdlPeltoRfdNode *first = b.Private().RxToProcess;
    ASSERT_EQ(AdlReceiveData(b.handle, buffer.data(), &length, &whole), ADL_SUCCESS) << c.name;
    EXPECT_EQ(length, c.copied) << c.name;
    EXPECT_EQ(whole, 1u) << c.name;
    EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + c.copied, buffer.begin())) << c.name;
    EXPECT_EQ(buffer[c.copied], 0xEE) << c.name << ": nothing past the bytes copied";
    // The received-byte total counts all 60 bytes even when only 40 were copied.
    EXPECT_EQ(b.Private().AdlPeltoStatistics[ADL_PELTO_TOTAL_RECEIVE_BYTES], 60u) << c.name << ": the whole frame counts";
    // The descriptor read is the new end of the list; the one before it no longer is.
    EXPECT_EQ(b.Private().RxToProcess, first->Next);
    // The descriptor just read is handed back as the new end of the list: Cmd marks the end, Stat
    // is cleared and Size is the 2048-byte data area. Its predecessor's Cmd drops to 0.
    EXPECT_EQ(first->Virtual->Cmd, ADL_PELTO_CMD_END_OF_LIST);
    EXPECT_EQ(first->Virtual->Stat, 0u);
    EXPECT_EQ(first->Virtual->Size, 2048u);
    EXPECT_EQ(first->Previous->Virtual->Cmd, 0u);

    length = c.buffer;
    // With the only frame taken, a second read reports nothing pending.
    EXPECT_EQ(AdlReceiveData(b.handle, buffer.data(), &length, &whole), kNoReceive) << c.name << ": nothing pending";
    EXPECT_EQ(b.Counter("nic0.rx.frames"), 1u);
    EXPECT_EQ(b.Counter("nic0.tx.frames"), 1u);
  }
}

TEST(PeltoTrafficTest, AFrameAboveTheLargestIsSentCutAndTheCallerIsTold) {
  PeltoBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  OpenInMacLoopback(b);
  // A 1519-byte frame is one byte over the 1518 limit. It goes out cut to 1518 bytes, arrives at
  // that length, and the call still answers too large.
  std::vector<uint8_t> frame = Frame(1519);
  EXPECT_EQ(SendAndConfirm(b, frame), kTooLarge);
  ASSERT_EQ(b.State().frames.size(), 1u);
  EXPECT_EQ(b.State().frames[0], std::vector<uint8_t>(frame.begin(), frame.begin() + 1518));
  uint8_t buffer[2048];
  uint32_t length = sizeof(buffer);
  EXPECT_EQ(AdlReceiveData(b.handle, buffer, &length, nullptr), ADL_SUCCESS);
  EXPECT_EQ(length, 1518u);
  // Exactly 1518 bytes is accepted; 1519 is refused on the plain transmit path too.
  EXPECT_EQ(AdlTransmitData(b.handle, frame.data(), 1518, nullptr), ADL_SUCCESS) << "the largest frame";
  EXPECT_EQ(AdlTransmitData(b.handle, frame.data(), 1519, nullptr), kTooLarge);
}

TEST(PeltoTrafficTest, AConfirmationThatRunsOutOfPollsTimesOutWhileTheFrameStillGoes) {
  PeltoBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  OpenInMacLoopback(b);
  std::vector<uint8_t> frame = Frame(1514);
  // 1514 bytes take 121 us on the wire; ten polls 1 us apart do not see them go.
  EXPECT_EQ(AdlTransmitDataAndConfirm(b.handle, frame.data(), 1514, 10, nullptr), 0xC86A2024u);
  // After the failed confirmation the frame finishes within 200 us and is received whole.
  b.Advance(200);
  uint8_t buffer[2048];
  uint32_t length = sizeof(buffer);
  EXPECT_EQ(AdlReceiveData(b.handle, buffer, &length, nullptr), ADL_SUCCESS);
  EXPECT_EQ(length, 1514u);
  // 200 polls are enough for the same 1514-byte frame to be confirmed.
  EXPECT_EQ(AdlTransmitDataAndConfirm(b.handle, frame.data(), 1514, 200, nullptr), ADL_SUCCESS);
}

TEST(PeltoTrafficTest, ADescriptorWithoutAWholeFrameIsAHardwareFailureAndIsRecycled) {
  struct Case {
    const char *name;
    // The top bits carry flags and the low bits the length. Bit 0x8000 alone decides the
    // whole-frame answer; the "no end of frame" case, which lacks it, still copies and counts its
    // 60 bytes but answers a hardware failure.
    uint16_t count;  // the actual count the descriptor holds
    AdlStatus status;
    uint32_t length;  // answered
    uint64_t total;   // received bytes counted
  } cases[] = {
      {"a whole frame", 0xC000 | 60, ADL_SUCCESS, 60, 60},
      {"no end of frame", 0x4000 | 60, kHardwareFailure, 60, 60},
      {"a count the data area cannot hold", 0xC000 | 2049, kHardwareFailure, 0, 0},
      {"the largest count", 0xC000 | 0x3FFF, kHardwareFailure, 0, 0},
  };
  for (const Case &c : cases) {
    PeltoBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    OpenInMacLoopback(b);
    ASSERT_EQ(SendAndConfirm(b, Frame(60)), ADL_SUCCESS);
    AdlPeltoRfdNode *node = b.Private().RxToProcess;
    // Overwrites the length the controller wrote into the first pending descriptor.
    node->Virtual->ActualCount = c.count;
    std::vector<uint8_t> buffer(2048, 0xEE);
    uint32_t length = static_cast<uint32_t>(buffer.size()), whole = 7;
    EXPECT_EQ(AdlReceiveData(b.handle, buffer.data(), &length, &whole), c.status) << c.name;
    EXPECT_EQ(length, c.length) << c.name;
    EXPECT_EQ(whole, (c.count & 0x8000) ? 1u : 0u) << c.name;
    if (c.length == 0) {
      EXPECT_EQ(buffer[0], 0xEE) << c.name << ": nothing copied";
    }
    EXPECT_EQ(b.Private().AdlPeltoStatistics[ADL_PELTO_TOTAL_RECEIVE_BYTES], c.total) << c.name;
    // Every case hands the descriptor back and advances RxToProcess, whatever status it answered.
    EXPECT_EQ(b.Private().RxToProcess, node->Next) << c.name << ": recycled all the same";
    EXPECT_EQ(node->Virtual->Cmd, ADL_PELTO_CMD_END_OF_LIST) << c.name;
  }
}

TEST(PeltoTrafficTest, TheUnitRunsOutOfDescriptorsAndReadingRestartsItWhereTheHostReads) {
  PeltoBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  // A four-descriptor ring, so the fifth frame finds none.
  OpenInMacLoopback(b, 4);
  EXPECT_EQ(b.Counter("nic0.ru.starts"), 1u);
  for (uint8_t n = 0; n < 5; ++n) ASSERT_EQ(SendAndConfirm(b, Frame(60, n)), ADL_SUCCESS) << int{n};
  EXPECT_EQ(b.Counter("nic0.rx.frames"), 4u);
  EXPECT_EQ(b.Counter("nic0.rx.missed"), 1u) << "the fifth finds no descriptor";
  // The unit reports no resources, and the count still sees four frames waiting. No restart is
  // attempted while frames wait.
  EXPECT_EQ(b.Bar0(CsrStatus) & 0x3C, kRuNoResources);
  uint32_t count = 0;
  EXPECT_EQ(AdlGetReceiveResourceCount(b.handle, &count), ADL_SUCCESS);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(b.Counter("nic0.ru.starts"), 1u) << "frames are waiting: no recovery";

  b.TakeTrace();
  AdlPeltoRfdNode *first = b.Private().RxToProcess;
  uint8_t buffer[100];
  uint32_t length = sizeof(buffer);
  // Reading frame 0, byte 20 = 0 + 20, frees its descriptor. The unit is restarted on exactly that
  // descriptor, and the status returns to ready.
  ASSERT_EQ(AdlReceiveData(b.handle, buffer, &length, nullptr), ADL_SUCCESS);
  EXPECT_EQ(buffer[20], 20) << "frame 0";
  EXPECT_EQ(b.Counter("nic0.ru.starts"), 2u);
  EXPECT_EQ(b.State().receive_at, static_cast<uint32_t>(first->Physical)) << "restarted on the descriptor just freed";
  EXPECT_EQ(b.Bar0(CsrStatus) & 0x3C, kRuReady);
  EXPECT_NE(b.TakeTrace().find("RNR at Rx pointers: RxToProcess="), std::string::npos);

  ASSERT_EQ(SendAndConfirm(b, Frame(60, 9)), ADL_SUCCESS);
  // Frames 1 to 3 were already held, and frame 9 took the freed descriptor, so they are read in
  // arrival order.
  const uint8_t expected[] = {1, 2, 3, 9};  // in the order they came
  for (uint8_t seed : expected) {
    length = sizeof(buffer);
    ASSERT_EQ(AdlReceiveData(b.handle, buffer, &length, nullptr), ADL_SUCCESS) << int{seed};
    EXPECT_EQ(buffer[20], static_cast<uint8_t>(seed + 20)) << int{seed};
  }
  length = sizeof(buffer);
  EXPECT_EQ(AdlReceiveData(b.handle, buffer, &length, nullptr), kNoReceive);
}

TEST(PeltoTrafficTest, TheStatisticsCountTheFramesOfEveryDumpOnce) {
  Nic nic;
  // The simulated controller reports two CRC errors in each statistics dump.
  nic.extra = "crc_errors = 2\n";
  PeltoBoard b(nic);
  ASSERT_TRUE(b.ok()) << b.error();
  // Two receive descriptors for three frames: two are received and one is missed.
  OpenInMacLoopback(b, 2);
  for (uint8_t n = 0; n < 3; ++n) ASSERT_EQ(SendAndConfirm(b, Frame(60, n)), ADL_SUCCESS);
  uint64_t dumps = b.Counter("nic0.stats.dumps");
  // The query triggers exactly one dump.
  std::vector<uint64_t> totals = Totals(b);
  EXPECT_EQ(b.Counter("nic0.stats.dumps"), dumps + 1);
  EXPECT_EQ(totals[0], 3u) << "frames sent";
  EXPECT_EQ(totals[9], 2u) << "frames received into the two descriptors";
  EXPECT_EQ(totals[12], 1u) << "the third found none";
  EXPECT_EQ(totals[10], 2u) << "the CRC errors of one dump";
  // Appending the third frame reclaims the first frame's block and counts its 60 bytes. The second
  // frame's block has not been reclaimed yet.
  EXPECT_EQ(totals[21], 60u) << "the first frame's block, reclaimed as the third was appended";
  for (uint32_t total = 13; total < 21; ++total) EXPECT_EQ(totals[total], 0u) << total;
  // The dump's completion word is cleared after it is read, so a later dump cannot be mistaken for
  // a finished one.
  EXPECT_EQ(b.Private().StatisticsDumpArea[64], 0u) << "the completion word is cleared";
  totals = Totals(b);
  // A second query adds only its own dump: frames stay at 3, and CRC errors become 2 + 2 = 4.
  EXPECT_EQ(totals[0], 3u) << "each dump is added once";
  EXPECT_EQ(totals[10], 4u);
  // The CRC count takes one more dump, 4 + 2 = 6, and adds totals 10 and 11.
  EXPECT_EQ(AdlGetCrcErrorCount(b.handle), 6u) << "totals 10 and 11 after one more dump";

  uint32_t short_length = 183;
  // 183 bytes is one short of the 184 that 23 totals need.
  EXPECT_EQ(AdlGetStatistics(b.handle, totals.data(), short_length), 0xC86A0002u);
  ASSERT_EQ(AdlStopAdapter(b.handle), ADL_SUCCESS);
  // Clearing while stopped zeroes the totals. The following start and stop add only the stop's
  // final dump, which brings 2 CRC errors.
  ASSERT_EQ(AdlClearStatistics(b.handle), ADL_SUCCESS);
  ASSERT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS);
  ASSERT_EQ(AdlStopAdapter(b.handle), ADL_SUCCESS);
  // While stopped, the query answers the stored totals with the start-required status.
  totals = Totals(b, pelto_test::kStartRequired);
  EXPECT_EQ(totals[0], 0u) << "stopped: the stored totals, told they are not fresh";
  EXPECT_EQ(totals[10], 2u) << "the stop's last dump";
}

TEST(PeltoTrafficTest, ADumpThatNeverCompletesLeavesTheTotalsAndSaysSo) {
  Nic nic;
  nic.extra = "fault_stats_no_dump = 1\n";
  PeltoBoard b(nic);
  ASSERT_TRUE(b.ok()) << b.error();
  OpenInMacLoopback(b);
  ASSERT_EQ(SendAndConfirm(b, Frame(60)), ADL_SUCCESS);
  // The timed-out dump leaves every total zero and counts no dump.
  std::vector<uint64_t> totals = Totals(b, pelto_test::kTimeout);
  EXPECT_EQ(totals, std::vector<uint64_t>(kTotals, 0));
  EXPECT_EQ(b.Counter("nic0.stats.dumps"), 0u);
  EXPECT_EQ(AdlGetCrcErrorCount(b.handle), 0u);
}

TEST(PeltoTrafficTest, TheSenderSendsTheLoadedPacketsInOrderGoingRoundTheSource) {
  PeltoBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  OpenInMacLoopback(b);
  std::vector<uint8_t> source;
  for (uint8_t n = 0; n < 4; ++n) {
    // Four 64-byte packets with seeds 0, 16, 32 and 48 make a 256-byte source.
    std::vector<uint8_t> packet = Frame(64, static_cast<uint8_t>(16 * n));
    source.insert(source.end(), packet.begin(), packet.end());
  }
  size_t sent = b.State().frames.size();
  uint32_t count = 6;
  // Six packets from a four-packet source wrap round it: 0, 1, 2, 3, 0, 1.
  EXPECT_EQ(AdlTransmitPackets(b.handle, 0, source.data(), 256, 64, &count), ADL_SUCCESS);
  EXPECT_EQ(count, 6u);
  b.Advance(1000);
  std::vector<std::vector<uint8_t>> frames = b.State().frames;
  ASSERT_EQ(frames.size(), sent + 6);
  const int order[] = {0, 1, 2, 3, 0, 1};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(frames[sent + i], std::vector<uint8_t>(source.begin() + 64 * order[i], source.begin() + 64 * (order[i] + 1)))
        << i;
  }

  // Without a source the sender sends what the loader left, as many as are free.
  count = 2;
  // The second packet is loaded twice, from a one-packet source of 64 bytes. The sender without a
  // source then sends both copies.
  ASSERT_EQ(AdlLoadPackets(b.handle, 0, source.data() + 64, 64, 64, &count), ADL_SUCCESS);
  count = 2;
  EXPECT_EQ(AdlTransmitPackets(b.handle, 0, nullptr, 0, 0, &count), ADL_SUCCESS);
  b.Advance(1000);
  ASSERT_EQ(b.State().frames.size(), sent + 8);
  EXPECT_EQ(b.State().frames.back(), std::vector<uint8_t>(source.begin() + 64, source.begin() + 128));

  // A load that fails sends nothing.
  count = 1;
  // 1519-byte packets exceed the largest frame. Both the sender and the loader refuse them, and no
  // frame appears after the wait.
  EXPECT_EQ(AdlPeltoTransmitPackets(b.handle, 0, source.data(), 2 * 1519, 1519, &count), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlPeltoLoadPackets(b.handle, 0, reinterpret_cast<uintptr_t>(source.data()), 2 * 1519, 1519, &count),
            ADL_INVALID_PARAMETER);
  b.Advance(1000);
  EXPECT_EQ(b.State().frames.size(), sent + 8);
}

TEST(PeltoTrafficTest, ABurstThatFailsPartWaySaysHowManyPacketsWent) {
  // The pool fails at each call of a burst of three loaded packets in turn: the blocks' host
  // copies, and the count that reclaims completed blocks first.
  bool part_way = false;
  // Each run skips `skip` pool calls and fails the next one, once. Later skips run past the burst
  // and let all three packets go.
  for (int skip = 0; skip < 12; ++skip) {
    PeltoBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    OpenInMacLoopback(b);
    std::vector<uint8_t> packet = Frame(64, 3);
    uint32_t count = 3;
    ASSERT_EQ(AdlLoadPackets(b.handle, 0, packet.data(), 64, 64, &count), ADL_SUCCESS);
    b.Advance(1000);
    const size_t before = b.State().frames.size();
    b.board.firmware().InjectFailure("AllocatePool", EFI_OUT_OF_RESOURCES, skip, 1);
    count = 3;
    const AdlStatus status = AdlTransmitPackets(b.handle, 0, nullptr, 0, 0, &count);
    b.board.firmware().ClearFailures();
    b.Advance(1000);
    const size_t sent = b.State().frames.size() - before;
    // Whatever call fails, the count equals the frames that reached the wire. Success is answered
    // only when all three went.
    EXPECT_EQ(count, sent) << "skip " << skip << ": the count says how many went";
    EXPECT_EQ(status == ADL_SUCCESS, sent == 3) << "skip " << skip;
    part_way |= sent == 1 || sent == 2;
  }
  EXPECT_TRUE(part_way) << "a failure met the burst after its first packet";
}

TEST(PeltoTrafficTest, ALoadWhoseCountCannotReclaimLoadsNothingAndSaysSo) {
  PeltoBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  OpenInMacLoopback(b);
  // Two sent frames leave completed blocks, which the next count must reclaim.
  ASSERT_EQ(SendAndConfirm(b, Frame(60)), ADL_SUCCESS);
  ASSERT_EQ(SendAndConfirm(b, Frame(60)), ADL_SUCCESS);
  b.Advance(1000);
  // Completed blocks wait to be reclaimed; the copy the count reclaims them through fails.
  std::vector<uint8_t> packet = Frame(64, 9);
  uint32_t count = 3;
  // The first pool call fails. That call is the copy the count reclaims through, so the load and
  // the send each load or send nothing and answer count 0.
  b.board.firmware().InjectFailure("AllocatePool", EFI_OUT_OF_RESOURCES, 0, 1);
  EXPECT_EQ(AdlLoadPackets(b.handle, 0, packet.data(), 64, 64, &count), 0xC86A2013u);
  EXPECT_EQ(count, 0u);
  count = 3;
  b.board.firmware().InjectFailure("AllocatePool", EFI_OUT_OF_RESOURCES, 0, 1);
  EXPECT_EQ(AdlTransmitPackets(b.handle, 0, nullptr, 0, 0, &count), 0xC86A2013u);
  EXPECT_EQ(count, 0u);
}

TEST(PeltoTrafficTest, AnAdapterWithoutRingsAnswersThatItNeedsThem) {
  PeltoBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(), ADL_SUCCESS);
  uint8_t buffer[64] = {};
  uint32_t length = sizeof(buffer), count = 3;
  AdlPeltoRfdNode rfd_node;
  AdlPeltoCbNode cb_node;
  // Without rings most calls answer that a start is needed. The two descriptor counts answer
  // unavailable.
  const AdlStatus start = pelto_test::kStartRequired, unavailable = pelto_test::kUnavailable;
  struct Case {
    const char *name;
    AdlStatus status, expected;
  } cases[] = {
      {"receive", AdlReceiveData(b.handle, buffer, &length, nullptr), start},
      {"receive count", AdlGetReceiveResourceCount(b.handle, &count), start},
      {"transmit count", AdlGetTransmitResourceCount(b.handle, &count), start},
      {"loader", AdlLoadPackets(b.handle, 0, buffer, 64, 64, &count), start},
      {"sender", AdlTransmitPackets(b.handle, 0, nullptr, 0, 0, &count), start},
      {"receive unit", AdlSetReceiveUnit(b.handle, 1), start},
      {"receive ring", AdlPeltoGetRxQueueStructure(b.handle, &rfd_node), start},
      {"command-block ring", AdlPeltoGetTxQueueStructure(b.handle, &cb_node), start},
      {"receive descriptors", AdlPeltoGetRxDescriptorCount(b.handle, &count), unavailable},
      {"command blocks", AdlPeltoGetTxDescriptorCount(b.handle, &count), unavailable},
      {"transmit", AdlTransmitData(b.handle, buffer, 64, nullptr), start},
      {"statistics", AdlGetStatistics(b.handle, buffer, sizeof(buffer)), 0xC86A0002u},
  };
  for (const Case &c : cases) EXPECT_EQ(c.status, c.expected) << c.name;
  // The calls that write the count leave 0: no block is free and no packet is loaded.
  EXPECT_EQ(count, 0u) << "no block free, no packet loaded";

  // Started without a statistics area the controller is given nothing to dump into.
  ASSERT_EQ(AdlAllocateTransmitResources(b.handle, 0, 0), ADL_SUCCESS);
  ASSERT_EQ(AdlAllocateReceiveResources(b.handle, 8, 0), ADL_SUCCESS);
  ASSERT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS);
  uint64_t commands = b.Counter("nic0.cu.commands");
  // Without a statistics area the query answers unavailable. It issues no command, and the
  // controller's dump address stays 0.
  std::vector<uint64_t> totals = Totals(b, unavailable);
  EXPECT_EQ(b.Counter("nic0.cu.commands"), commands);
  EXPECT_EQ(b.State().dump_address, 0u);
  ASSERT_EQ(AdlPeltoGetRxDescriptorCount(b.handle, &count), ADL_SUCCESS);
  EXPECT_EQ(count, 8u);
  // The receive query copies the ring's first node, so its Virtual matches RfdRing's.
  ASSERT_EQ(AdlPeltoGetRxQueueStructure(b.handle, &rfd_node), ADL_SUCCESS);
  EXPECT_EQ(rfd_node.Virtual, b.Private().RfdRing->Virtual);
}

TEST(PeltoTrafficTest, TheQueueZeroFormsWorkAsTheQueueCallsDo) {
  PeltoBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  OpenInMacLoopback(b);
  std::vector<uint8_t> first = Frame(60, 1), second = Frame(80, 2);
  // The confirmed frame is sent with 500 polls, then the plain one. After 1000 us both are
  // waiting.
  ASSERT_EQ(_AdlPeltoTransmitDataAndConfirmQueue0(b.handle, first.data(), 60, 500), ADL_SUCCESS);
  ASSERT_EQ(_AdlPeltoTransmitDataQueue0(b.handle, second.data(), 80), ADL_SUCCESS);
  b.Advance(1000);
  uint32_t count = 0;
  ASSERT_EQ(_AdlPeltoGetReceiveResourceCountQueue0(b.handle, &count), ADL_SUCCESS);
  EXPECT_EQ(count, 2u);
  for (const std::vector<uint8_t> &frame : {first, second}) {
    std::vector<uint8_t> buffer(100, 0);
    uint32_t length = 100, whole = 0;
    // Frames come back in sending order, whole and at full length.
    ASSERT_EQ(_AdlPeltoReceiveDataQueue0(b.handle, buffer.data(), &length, &whole), ADL_SUCCESS);
    ASSERT_EQ(length, frame.size());
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + length), frame);
    EXPECT_EQ(whole, 1u);
  }
  uint32_t length = 100;
  uint8_t buffer[100];
  EXPECT_EQ(_AdlPeltoReceiveDataQueue0(b.handle, buffer, &length, nullptr), kNoReceive);
}

TEST(PeltoTrafficTest, TheReceiveRingTraceNamesEveryDescriptorOrSaysThereIsNone) {
  PeltoBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(), ADL_SUCCESS);
  b.TakeTrace();
  _AdlPeltoDumpReceiveRing(b.handle);
  std::string trace = b.TakeTrace();
  // Before any receive ring exists, the dump traces null pointers instead of walking.
  EXPECT_NE(trace.find("Rx pointer is NULL\n"), std::string::npos);
  EXPECT_NE(trace.find("Current = NULL\n"), std::string::npos);

  ASSERT_EQ(AdlAllocateReceiveResources(b.handle, 4, 0), ADL_SUCCESS);
  b.TakeTrace();
  _AdlPeltoDumpReceiveRing(b.handle);
  trace = b.TakeTrace();
  EXPECT_NE(trace.find("Rx pointers: RxToProcess="), std::string::npos);
  // A four-descriptor ring gives one line per descriptor, numbered from 00, so the last is Rx-03.
  EXPECT_EQ(pelto_test::Occurrences(trace, ") Stat="), 4u) << "one line a descriptor";
  EXPECT_NE(trace.find("Rx-03) Stat=0000 Cmd=0000"), std::string::npos);

  // Without the ring area in the debug mask nothing is traced.
  AdlDebugSetMask(0x200);
  _AdlPeltoDumpReceiveRing(b.handle);
  EXPECT_EQ(b.TakeTrace().find("Rx"), std::string::npos);
}

TEST(PeltoTrafficTest, TheHeaderSwapsLeaveLittleEndianBytesAsTheyAre) {
  // Sixteen distinct bytes starting at 0xA0. Any reordering by a swap would change the comparison.
  uint8_t bytes[16];
  for (uint8_t i = 0; i < sizeof(bytes); ++i) bytes[i] = static_cast<uint8_t>(0xA0 + i);
  uint8_t before[16];
  std::memcpy(before, bytes, sizeof(bytes));
  _AdlPeltoSwapCbHeader(bytes);
  _AdlPeltoSwapTcbHeader(bytes);
  _AdlPeltoSwapBufferDescriptor(bytes);
  // All three header swaps leave the bytes unchanged on this little-endian host.
  EXPECT_EQ(std::memcmp(bytes, before, sizeof(bytes)), 0);
}

}  // namespace
