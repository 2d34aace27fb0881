// Receive-side scaling of the 10 GbE module on simulated controllers: the redirection table, key
// and enables it writes, the queue a hash names, the queue limits the table is filled by, frames
// spread over sixteen queues in MAC loopback; and the traffic-class mode and the interrupt
// throttle.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "adapters/module3/xarn_i.h"
#include "platform/adl_memory.h"
#include "src/adlregister_i.h"
#include "src/device_helpers.h"
#include "src/devicegen_i.h"
#include "src/handle_settings.h"
#include "src/link_eeprom_flash_i.h"
#include "src/pool_steering_settings.h"
#include "tests/adapters/module3/xarn_module_board.h"

namespace {

using xarn_module_test::Board;
using xarn_module_test::ModuleBoard;
using xarn_module_test::Receive;
using xarn_module_test::Received;
using xarn_module_test::StartInMacLoopback;
using xarn_module_test::Transmit;
using xarn_module_test::UnitsOn;

// These are offsets into BAR 0 that the tests seed with SetBar0 and read with Bar0. The first 32
// table registers start at kReta, and kEreta holds the rest on the newest family.
constexpr uint32_t kReta = 0x5C00, kEreta = 0xEE80, kKey = 0x5C80, kMrqc = 0x5818, kRxcsum = 0x5000;
// kHashInWriteBack is bit 13 of the kRxcsum register. Enabling sets it, and disabling clears only
// that bit. Every enable seen here ORs kHashFields into the mode register.
constexpr uint32_t kHashInWriteBack = 1u << 13, kHashFields = 0x338000;
// 100,000,000 ns is 100 ms of the simulated clock, the least that enabling must let pass.
constexpr uint64_t kTableSettleNs = 100000000;

// The published verification key, as the ten key registers hold it (byte 4k lowest in word k).
constexpr uint32_t kKeyWords[10] = {0xDA565A6D, 0xC20E5B25, 0x3D256741, 0xB08FA343, 0xCB2BCAD0,
                                    0xB4307BAE, 0xA32DCB77, 0x0CF23080, 0x3BB7426A, 0xFA01ACBE};

// Table cases in a row share one opened board while they name the same board text.
class BoardPerText {
 public:
  // A new board is built only when none exists or the text differs from the last call. Otherwise
  // the same opened board, with whatever registers and pool layout earlier cases left, is
  // returned. When the board is not ok it is not opened, and callers check the handle themselves.
  ModuleBoard &For(const std::string &text) {
    if (board_ == nullptr || text != text_) {
      // The old board is destroyed before the new one is constructed, so two boards never exist at
      // once.
      board_.reset();
      board_ = std::make_unique<ModuleBoard>(text);
      text_ = text;
      if (board_->ok()) {
        EXPECT_EQ(board_->Open(0), ADL_SUCCESS);
      }
    }
    return *board_;
  }

 private:
  std::unique_ptr<ModuleBoard> board_;
  std::string text_;
};

// This gives the expected value of one table register. It packs four byte-wide entries, with entry
// j in bits 8j to 8j+7 holding (first + j) mod queues, or 0 when queues is 0. For example,
// Entries(4, 16) is 0x07060504, Entries(16, 16) wraps to 0x03020100, and Entries(8, 4) is
// 0x03020100.
uint32_t Entries(uint32_t first, uint32_t queues) {
  uint32_t value = 0;
  for (uint32_t j = 0; j < 4; ++j) value |= (queues ? (first + j) % queues : 0) << (8 * j);
  return value;
}

// The value 0x4 is seeded in the mode register so the check further down shows that enabling ORs
// its bits (0x1 and kHashFields) onto what was there rather than replacing it.
TEST(XarnRssTest, EnablingFillsTheTableOverSixteenQueuesWritesTheKeyAndTurnsTheHashOn) {
  ModuleBoard b(Board("xvbe", 0x10F8));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  b.SetBar0(kMrqc, 0x4);
  const uint64_t before = b.board.machine().clock().NowNs();
  ASSERT_EQ(_AdlXarnSetupRss(b.handle, 1), ADL_SUCCESS);
  EXPECT_GE(b.board.machine().clock().NowNs() - before, kTableSettleNs) << "the table settles before RSS goes on";
  EXPECT_EQ(b.Bar0(kReta), 0x03020100u);
  EXPECT_EQ(b.Bar0(kReta + 4), 0x07060504u);
  EXPECT_EQ(b.Bar0(kReta + 0x10), 0x03020100u) << "register 4 starts over";
  // The 32 registers hold 128 entries, with register i holding entries 4i to 4i+3 cycling over
  // queues 0-15.
  for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(b.Bar0(kReta + 4 * i), Entries(4 * i, 16)) << i;
  for (uint32_t k = 0; k < 10; ++k) EXPECT_EQ(b.Bar0(kKey + 4 * k), kKeyWords[k]) << k;
  EXPECT_EQ(b.Bar0(kMrqc), 0x4u | 0x1u | kHashFields);
  EXPECT_EQ(b.Bar0(kRxcsum) & kHashInWriteBack, kHashInWriteBack);
  // The hash 0x85 has low 7 bits 5, which is entry 5, in register 1, byte 1. For 0xFFFFFF8E the
  // low 7 bits are 14, which is entry 14 in register 3, holding queue 14.
  EXPECT_EQ(AdlGetRssQueueForHash(b.handle, 0x85), 5u) << "register 1, bits 8-11";
  EXPECT_EQ(AdlGetRssQueueForHash(b.handle, 0xFFFFFF8E), 14u) << "only the low 7 bits count";
  // Byte 1 of 0x0F0A0B0C is 0x0B, so if the lookup read a remembered table it would still answer
  // 5.
  b.SetBar0(kReta + 4, 0x0F0A0B0C);
  EXPECT_EQ(AdlGetRssQueueForHash(b.handle, 0x85), 0xBu) << "read from the register, not remembered";

  // Every bit is set so the disable is shown to clear bit 13 alone and keep the rest.
  b.SetBar0(kRxcsum, 0xFFFFFFFF);
  ASSERT_EQ(AdlSetRss(b.handle, 0), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kMrqc), 0u);
  EXPECT_EQ(b.Bar0(kRxcsum), 0xFFFFFFFF & ~kHashInWriteBack);
}

// The queue count the table spreads over, by family and pool layout.
TEST(XarnRssTest, TheTableFollowsTheVirtualizationLimits) {
  // For the first family, pool_limit expects the 0xDEAD sentinel, meaning the call leaves it
  // unwritten. A queues value of 0 makes every expected table register 0.
  struct Case {
    const char *name;
    std::string board;
    AdlPoolConfiguration pools;
    AdlStatus limits;
    uint32_t queues, pool_limit;
  } cases[] = {
      {"sixteen queues", Board("xvbe", 0x10F8), {0, 0, 0}, ADL_SUCCESS, 16, 128},
      {"pools without a group size", Board("xvbe", 0x10F8), {1, 0, 0}, ADL_SUCCESS, 16, 128},
      {"groups of four", Board("xvbe", 0x10F8), {1, 4, 0}, ADL_SUCCESS, 4, 128},
      {"groups of three", Board("xvbe", 0x10F8), {1, 3, 0}, ADL_INVALID_PARAMETER, 0, 128},
      {"groups of two", Board("xvdo", 0x1528), {1, 2, 0}, ADL_SUCCESS, 2, 128},
      {"first family: no count", Board("xvam", 0x10C6), {0, 0, 0}, ADL_SUCCESS, 0, 0xDEAD},
  };
  // The four xvbe cases share one opened board, while the xvdo and xvam cases each get a new one.
  BoardPerText boards;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ModuleBoard &b = boards.For(c.board);
    ASSERT_TRUE(b.handle != nullptr) << b.error();
    ASSERT_EQ(AdlSetPoolsetConfiguration(b.handle, &c.pools), ADL_SUCCESS);
    // These sentinels show what the call writes. Groups of three fail yet still report 0 queues
    // and a limit of 128.
    uint32_t queues = 0xBEEF, pool_limit = 0xDEAD;
    EXPECT_EQ(AdlGetVirtualizationLimits(b.handle, &queues, &pool_limit), c.limits);
    EXPECT_EQ(queues, c.queues);
    EXPECT_EQ(pool_limit, c.pool_limit);
    // Entries left over from before show whether the fill wrote every register.
    for (uint32_t i = 0; i < 32; ++i) b.SetBar0(kReta + 4 * i, 0xFFFFFFFF);
    // The enable succeeds even where the limits call failed, and the table is then filled with
    // zeros.
    ASSERT_EQ(AdlSetRss(b.handle, 1), ADL_SUCCESS);
    for (uint32_t i = 0; i < 32; ++i) ASSERT_EQ(b.Bar0(kReta + 4 * i), Entries(4 * i, c.queues)) << i;
  }
  uint32_t queues = 0;
  // This reuses the first-family board from the last case and passes no pool-limit pointer, which
  // is refused.
  EXPECT_EQ(_AdlXarnGetVirtualizationLimits(boards.For(cases[std::size(cases) - 1].board).handle, &queues, nullptr), ADL_INVALID_PARAMETER);
}

TEST(XarnRssTest, TheNewestFamilyFillsAllOneHundredAndTwentyEightRegisters) {
  // On this family the table runs to 128 registers. Registers 32-127 start at kEreta, so register
  // 127 is at 0xEE80 + 4 × 95 = 0xEFFC.
  ModuleBoard b(Board("xveu", 0x1563));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  ASSERT_EQ(AdlSetRss(b.handle, 1), ADL_SUCCESS);
  // Register 31 holds entries 124-127, which are queues 12-15. Register 32 starts again at 0, and
  // register 127 (entries 508-511) again holds 12-15.
  EXPECT_EQ(b.Bar0(kReta + 0x7C), 0x0F0E0D0Cu);
  EXPECT_EQ(b.Bar0(kEreta), 0x03020100u) << "register 32";
  EXPECT_EQ(b.Bar0(0xEFFC), 0x0F0E0D0Cu) << "register 127";
}

TEST(XarnRssTest, APoolLayoutThatSpreadsByItselfKeepsItsMode) {
  // With modes 10 and 11 the enable adds only kHashFields and leaves bit 0 clear, unlike the 0x4
  // case above.
  for (uint32_t mode : {10u, 11u}) {
    ModuleBoard b(Board("xvbe", 0x10F8));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(0), ADL_SUCCESS);
    b.SetBar0(kMrqc, mode);
    ASSERT_EQ(AdlSetRss(b.handle, 1), ADL_SUCCESS);
    EXPECT_EQ(b.Bar0(kMrqc), mode | kHashFields);
  }
}

// TCP frames of the published examples: their hash's low four bits name the queue when sixteen
// queues share the table.
struct Flow {
  // Addresses are held as the bytes they have in the frame. Ports are host values that TcpFrame
  // writes high byte first.
  uint8_t source[4], destination[4];
  uint16_t source_port, destination_port;
  uint32_t hash;
};
// The expected queue is hash & 0xF. For example, 0x51CCC178 goes to queue 8, and none of the four
// names queue 0.
constexpr Flow kFlows[] = {
    {{66, 9, 149, 187}, {161, 142, 100, 80}, 2794, 1766, 0x51CCC178},
    {{199, 92, 111, 2}, {65, 69, 140, 83}, 14230, 4739, 0xC626B0EA},
    {{38, 27, 205, 30}, {209, 142, 163, 6}, 48228, 2217, 0xAFC7327F},
    {{153, 39, 163, 191}, {202, 188, 127, 2}, 44251, 1303, 0x10E828A2},
};

std::vector<uint8_t> TcpFrame(const Flow &f) {
  // The fixed 26 bytes come first, then the two addresses, the two ports and 40 filler bytes,
  // giving 78 bytes in all.
  std::vector<uint8_t> frame = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x08, 0x00,
                                0x45, 0x00, 0x00, 0x28, 0x00, 0x01, 0x00, 0x00, 0x40, 0x06, 0x00, 0x00};
  frame.insert(frame.end(), f.source, f.source + 4);
  frame.insert(frame.end(), f.destination, f.destination + 4);
  for (uint16_t port : {f.source_port, f.destination_port}) {
    // Port 2794 (0x0AEA) goes out as 0x0A then 0xEA.
    frame.push_back(static_cast<uint8_t>(port >> 8));
    frame.push_back(static_cast<uint8_t>(port));
  }
  frame.resize(frame.size() + 40, 0x5A);
  return frame;
}

TEST(XarnRssTest, LoopedBackTcpFramesSpreadOverTheQueuesTheirHashesName) {
  ModuleBoard b(Board("xvbe", 0x10F8, "autoc = 0xC000C000\npartner_speeds = 0xA0\n"));
  ASSERT_NO_FATAL_FAILURE(StartInMacLoopback(b));
  // Each of the sixteen receive queues is made current in turn, from 15 down to 0. The loop stops
  // when q wraps from 0 to UINT32_MAX, leaving queue 0 current.
  for (uint32_t q = 15; q != UINT32_MAX; --q) ASSERT_EQ(AdlSetCurrentRxQueue(b.handle, q), ADL_SUCCESS) << q;
  ASSERT_NO_FATAL_FAILURE(UnitsOn(b.handle));
  // RSS is enabled only after the units are on.
  ASSERT_EQ(_AdlXarnSetupRss(b.handle, 1), ADL_SUCCESS);
  // This 2048-byte buffer is far larger than the 78-byte frames.
  std::vector<uint8_t> got(2048);
  for (const Flow &f : kFlows) {
    SCOPED_TRACE(f.hash);
    const uint32_t queue = AdlGetRssQueueForHash(b.handle, f.hash);
    // The table repeats queues 0-15 and the hash's low 7 bits pick the entry, so the queue is the
    // hash mod 16.
    EXPECT_EQ(queue, f.hash & 0xF);
    std::vector<uint8_t> frame = TcpFrame(f);
    ASSERT_NO_FATAL_FAILURE(Transmit(b.handle, frame));
    const Received r = Receive(b.handle, queue, got);
    ASSERT_EQ(r.status, ADL_SUCCESS);
    ASSERT_EQ(r.length, frame.size());
    EXPECT_EQ(std::memcmp(got.data(), frame.data(), frame.size()), 0);
  }
  // No flow's hash names queue 0, so a frame here would be one that bypassed the table.
  EXPECT_NE(Receive(b.handle, 0, got).status, ADL_SUCCESS) << "nothing fell to queue 0";
  EXPECT_EQ(b.Counter("nic0.rx.packets"), 4u);
}

constexpr uint32_t kReceivePriorityMap = 0x3020, kTransmitPriorityMap = 0xC800, kPriorityMap = 0xFAC688;

TEST(XarnTrafficClassTest, TheLaterFamiliesMapPrioritiesAndSelectEachClassesQueues) {
  ModuleBoard b(Board("xvbe", 0x10F8));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_FULL), ADL_SUCCESS);
  ASSERT_EQ(AdlResetAdapter(b.handle), ADL_SUCCESS);
  // The enable clears bit 6 of this register, and the disable sets it again.
  b.SetBar0(0x2430, 0x41);
  uint32_t classes = 0;
  ASSERT_EQ(AdlSetTrafficClassMode(b.handle, 1, &classes), ADL_SUCCESS);
  EXPECT_EQ(classes, 8u);
  EXPECT_EQ(b.Bar0(kReceivePriorityMap), kPriorityMap);
  EXPECT_EQ(b.Bar0(kTransmitPriorityMap), kPriorityMap);
  EXPECT_EQ(b.Bar0(0x2430), 0x01u);
  EXPECT_EQ(b.Bar0(kMrqc) & 0x2u, 0x2u);
  EXPECT_EQ(b.Bar0(0x8120) & 0xDu, 0xDu);
  EXPECT_EQ(b.Block()->TransmitSplitMode, 1u);
  EXPECT_EQ(b.Block()->ReceiveSplitMode, 1u);
  // The transmit classes start at the queues listed below, and the current queues end on class 7's
  // first queue: 120 for transmit and 16 × 7 = 112 for receive.
  EXPECT_EQ(AdlGetCurrentTxQueue(b.handle), 120u);
  EXPECT_EQ(AdlGetCurrentRxQueue(b.handle), 112u);
  for (uint32_t q : {0u, 32u, 64u, 80u, 96u, 104u, 112u, 120u}) EXPECT_NE(b.Block()->TransmitQueues[q].Ring, nullptr) << q;
  for (uint32_t d = 0; d < 8; ++d) EXPECT_NE(b.Block()->ReceiveQueues[16 * d].Ring, nullptr) << d;

  // Turning the mode off still reports 8 classes.
  ASSERT_EQ(AdlSetTrafficClassMode(b.handle, 0, &classes), ADL_SUCCESS);
  EXPECT_EQ(classes, 8u);
  EXPECT_EQ(b.Bar0(kReceivePriorityMap), 0u);
  EXPECT_EQ(b.Bar0(kTransmitPriorityMap), 0u);
  EXPECT_EQ(b.Bar0(0x2430), 0x41u);
  EXPECT_EQ(b.Block()->ReceiveSplitMode, 0u);
  EXPECT_EQ(AdlGetCurrentTxQueue(b.handle), 0u);
  EXPECT_EQ(AdlGetCurrentRxQueue(b.handle), 0u);
  EXPECT_EQ(b.Block()->ReceiveQueues[16].Ring, nullptr) << "the classes' receive rings are freed";
  // Without an output pointer the call is refused.
  EXPECT_EQ(AdlSetTrafficClassMode(b.handle, 1, nullptr), ADL_INVALID_PARAMETER);
}

TEST(XarnTrafficClassTest, TheFirstFamilyUsesItsOwnArbiterAndQueueSteps) {
  ModuleBoard b(Board("xvam", 0x10C6, "revision_id = 2\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_FULL), ADL_SUCCESS);
  ASSERT_EQ(AdlResetAdapter(b.handle), ADL_SUCCESS);
  // These two seeds show the first family's arbiter register cleared and then restored to 0x40,
  // and the receive priority map left alone.
  b.SetBar0(0x3D00, 0x40);
  b.SetBar0(kReceivePriorityMap, 0x1234);
  uint32_t classes = 0;
  ASSERT_EQ(AdlSetTrafficClassMode(b.handle, 1, &classes), ADL_SUCCESS);
  EXPECT_EQ(classes, 8u);
  EXPECT_EQ(b.Bar0(0x3D00), 0u);
  EXPECT_EQ(b.Bar0(0x50A0), 0x80000000u);
  EXPECT_EQ(b.Bar0(kReceivePriorityMap), 0x1234u) << "no priority map on the first family";
  // The queues step by 4 for transmit and by 8 for receive, so class 7 starts at 28 and 56.
  EXPECT_EQ(AdlGetCurrentTxQueue(b.handle), 28u);
  EXPECT_EQ(AdlGetCurrentRxQueue(b.handle), 56u);
  ASSERT_EQ(AdlSetTrafficClassMode(b.handle, 0, &classes), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(0x3D00), 0x40u);
  EXPECT_EQ(b.Bar0(0x50A0), 0u);
  EXPECT_EQ(AdlGetCurrentRxQueue(b.handle), 0u);
}

TEST(XarnThrottleTest, EachVectorGetsItsIntervalInItsOwnRegister) {
  // Vectors 0-23 use 0x820 + 4 × vector, and vector 24 uses 0x12300. The value is the interval
  // shifted left by 3: 0x1FF gives 0xFF8, 0x3FF loses bit 12 and also gives 0xFF8, and 0x2001
  // gives 0x10008.
  struct Case {
    const char *name;
    std::string board;
    uint32_t vector, interval, offset, value;
  } cases[] = {
      {"vector 24 in the second bank", Board("xvbe", 0x10F8), 24, 0x100, 0x12300, 0x800},
      {"vector 0", Board("xvbe", 0x10F8), 0, 0x1FF, 0x820, 0xFF8},
      {"vector 23, bits 12-15 cleared", Board("xvbe", 0x10F8), 23, 0x3FF, 0x87C, 0xFF8},
      {"bits from 16 up kept", Board("xvbe", 0x10F8), 1, 0x2001, 0x824, 0x10008},
      {"limited copper platform triples", Board("xvdo", 0xF0C2), 1, 100, 0x824, 300 << 3},
      {"and stops at 511", Board("xvdo", 0xF0C2), 1, 171, 0x824, 511 << 3},
      {"a limited second-generation part does not", Board("xvbe", 0xF0C4), 1, 171, 0x824, 171 << 3},
      {"other copper parts do not", Board("xvdo", 0x1528), 1, 171, 0x824, 171 << 3},
  };
  // On the copper platform 0xF0C2 the interval is tripled and capped, so 100 becomes 300 and 171 ×
  // 3 = 513 is limited to 511.
  BoardPerText boards;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ModuleBoard &b = boards.For(c.board);
    ASSERT_TRUE(b.handle != nullptr) << b.error();
    // The all-ones seed shows that the write replaces the register rather than merging with its
    // old bits.
    b.SetBar0(c.offset, 0xFFFFFFFF);
    ASSERT_EQ(AdlSetInterruptThrottle(b.handle, c.vector, c.interval), ADL_SUCCESS);
    EXPECT_EQ(b.Bar0(c.offset), static_cast<uint32_t>(c.value));
  }
}

}  // namespace
