// The 10 GbE module's receive modes on a simulated controller: VLAN stripping and the VLAN filter
// table (with frames carried in MAC loopback), the promiscuous and bad-packet bits, the pool
// layout, receive addresses spread over pools, and reading one receive address back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "adapters/module3/xarn_i.h"
#include "src/adlregister_i.h"
#include "src/device_services.h"
#include "src/devicegen_i.h"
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

// Each test builds a simulated controller from a board description, opens it, presets BAR0 words
// with SetBar0, calls one Adl entry point and reads the words back with Bar0. Because of the
// presets, the expectations show which bits each call sets, clears or leaves alone. Later() and
// First() pick the two families, and many expectations differ between them. The constants are BAR0
// byte offsets, except kStripping, a bit in each queue's receive control word, and
// kResourceUnavailable, the status Receive gives when no frame arrived.
constexpr uint32_t kVlnctrl = 0x5088, kVfta = 0xA000, kFctrl = 0x5080, kMrqc = 0x5818, kVtControl = 0x51B0;
constexpr uint32_t kPoolEnables = 0x51E0, kPoolControlXvam = 0x581C, kRxDmaControl = 0x2F00;
constexpr uint32_t kPoolSelect = 0xA600, kRahLegacy = 0x5404, kStripping = 1u << 30;
constexpr uint32_t kResourceUnavailable = 0xC86A2014u;

// Queues 0 to 63 sit in one bank at a 0x40 stride and queues 64 and up in a second bank, so queue
// 1 is at 0x1068 and queue 64 at 0xD028.
uint32_t Rxdctl(uint32_t queue) { return queue < 64 ? 0x1028 + 0x40 * queue : 0xD028 + 0x40 * (queue - 64); }

std::string Later() { return Board("xvbe", 0x10F8, "autoc = 0xC000C000\npartner_speeds = 0xA0\n"); }
std::string First() { return Board("xvam", 0x10C6, "revision_id = 1\n"); }

// ASSERT macros need a void function, so a failed construction or Open ends this helper with a
// fatal failure recorded on the test.
void Open(ModuleBoard &b) {
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
}

TEST(XarnReceiveModesTest, VlanTaggingSetsTheTableAndStripsOnEveryQueue) {
  ModuleBoard b(Later());
  Open(b);
  // The low half is not 0x8100, so the expectation below also shows the low half being replaced.
  b.SetBar0(kVlnctrl, 0xA0000000 | 0x88A8);  // bit 29 and a bit the later families keep
  ASSERT_EQ(AdlSetVlanTagging(b.handle, 1), ADL_SUCCESS);
  // Bits 31 and 30 are set, bit 29 is cleared and the low 16 bits are 0x8100, the IEEE 802.1Q tag
  // type.
  EXPECT_EQ(b.Bar0(kVlnctrl), 0xC0008100u);
  // On this family stripping is set per queue, in all 128 queue control words across both banks.
  for (uint32_t q = 0; q < 128; ++q) ASSERT_EQ(b.Bar0(Rxdctl(q)) & kStripping, kStripping) << q;
  EXPECT_EQ(b.Bar0(kVfta), 0xFFFFFFFFu);
  EXPECT_EQ(b.Bar0(kVfta + 4), 0u);
  EXPECT_EQ(b.Bar0(kVfta + 4 * 126), 0xFFFFFFFFu);
  EXPECT_EQ(b.Bar0(kVfta + 4 * 127), 0xAAAAAAAAu);
  struct Id {
    uint32_t id;
    bool enabled;
  } ids[] = {{5, true}, {31, true}, {32, false}, {63, false}, {64, true}, {4064, false}, {4065, true}, {4095, true},
             {4096 + 37, false}};  // the word index wraps at 128
  // An ID selects word id / 32 and bit id % 32. 31 is word 0 bit 31 (set) and 32 is word 1 bit 0
  // (clear). 4064 is word 127 bit 0 (clear in 0xAAAAAAAA) and 4065 is its bit 1 (set). 4133 gives
  // word 129, taken as word 1, bit 5 (clear).
  for (const Id &i : ids) EXPECT_EQ(AdlIsVlanIdEnabled(b.handle, i.id), i.enabled) << i.id;

  ASSERT_EQ(AdlSetVlanTagging(b.handle, 0), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kVlnctrl), 0x80008100u) << "bits 29 and 30 cleared; the first generation's bit 31 kept";
  // Disabling clears stripping on every queue and zeroes every table word.
  for (uint32_t q = 0; q < 128; ++q) ASSERT_EQ(b.Bar0(Rxdctl(q)) & kStripping, 0u) << q;
  for (uint32_t w = 0; w < 128; ++w) ASSERT_EQ(b.Bar0(kVfta + 4 * w), 0u) << w;
}

TEST(XarnReceiveModesTest, TheFirstGenerationStripsByItsVlanControl) {
  ModuleBoard b(First());
  Open(b);
  // Queue 0's control word is zeroed so that any stripping bit the call wrote would show.
  b.SetBar0(Rxdctl(0), 0);
  ASSERT_EQ(AdlSetVlanTagging(b.handle, 1), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kVlnctrl), 0xC0008100u);
  EXPECT_EQ(b.Bar0(Rxdctl(0)), 0u) << "no queue control";
  EXPECT_TRUE(AdlIsVlanIdEnabled(b.handle, 5));
  ASSERT_EQ(AdlSetVlanTagging(b.handle, 0), ADL_SUCCESS);
  // Here bit 31 is cleared along with bit 30, whereas the later family kept bit 31.
  EXPECT_EQ(b.Bar0(kVlnctrl), 0x00008100u);
  EXPECT_FALSE(AdlIsVlanIdEnabled(b.handle, 5));
}

// MAC loopback with legacy receive descriptors, whose flags carry the stripped tag.
TEST(XarnReceiveModesTest, TaggedFramesArriveStrippedOrFilteredOut) {
  ModuleBoard b(Later());
  ASSERT_NO_FATAL_FAILURE(StartInMacLoopback(b));
  ASSERT_EQ(AdlSetRxDescriptorType(b.handle, 0), ADL_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(UnitsOn(b.handle));
  ASSERT_EQ(AdlSetVlanTagging(b.handle, 1), ADL_SUCCESS);
  struct Case {
    const char *name;
    uint16_t tci;
    AdlStatus received;
    uint32_t flags, length;
  } cases[] = {
      {"id 5 passes, stripped", 0xA005, ADL_SUCCESS, 0xA0050001, 96},
      {"id 37 filtered out", 0x0025, kResourceUnavailable, 0, 0},
      {"untagged", 0, ADL_SUCCESS, 0x1, 100},
  };
  // One buffer is reused for every case; 2048 bytes holds the 100-byte frames.
  std::vector<uint8_t> got(2048);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> frame(100, 0x3C);
    frame[0] = 0x02;
    // Tagged cases put type 0x8100 at bytes 12 and 13 and the tag control word, high byte first,
    // at 14 and 15. 0x0025 carries ID 37, which is word 1, bit 5, a bit that enabling left clear.
    if (c.tci != 0) {
      frame[12] = 0x81, frame[13] = 0x00;
      frame[14] = static_cast<uint8_t>(c.tci >> 8), frame[15] = static_cast<uint8_t>(c.tci);
    }
    ASSERT_NO_FATAL_FAILURE(Transmit(b.handle, frame));
    const Received r = Receive(b.handle, 0, got);
    // A filtered frame never reaches queue 0, so Receive reports kResourceUnavailable and the flag
    // and length checks are skipped.
    ASSERT_EQ(r.status, c.received);
    if (c.received != ADL_SUCCESS) continue;
    // For ID 5 the high half of the flags is the stripped tag 0xA005 and the low bit is 1. The
    // length is 96: the 100 bytes less the 4-byte tag.
    EXPECT_EQ(r.flags, c.flags);
    EXPECT_EQ(r.length, c.length);
    EXPECT_EQ(got[12], 0x3C) << "the payload follows the addresses";
  }
}

TEST(XarnReceiveModesTest, PromiscuousAndBadPacketBits) {
  ModuleBoard b(Later());
  Open(b);
  struct Case {
    const char *name;
    uint32_t mask, fctrl;
  } cases[] = {
      {"none", 0, 0x2}, {"unicast", 1, 0x202}, {"multicast", 2, 0x102}, {"unicast and multicast", 3, 0x302},
      {"broadcast", 4, 0x402}, {"all", 7, 0x702},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from 0x703. Mask bit 0 keeps 0x200, bit 1 keeps 0x100 and bit 2 keeps
    // 0x400, while 0x2 and 0x1 stay as they were. For example, mask 3 gives 0x302, plus 0x1.
    b.SetBar0(kFctrl, 0x702 | 0x1);  // every promiscuous bit, bad packets and a bit nobody touches
    ASSERT_EQ(AdlSetPromiscuousMode(b.handle, c.mask), ADL_SUCCESS);
    EXPECT_EQ(b.Bar0(kFctrl), c.fctrl | 0x1);
  }
  // The preset has the unicast and multicast bits and bit 0; the bad-packet call changes only 0x2.
  b.SetBar0(kFctrl, 0x301);
  ASSERT_EQ(AdlSetStoreBadPackets(b.handle, 1), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kFctrl), 0x303u);
  ASSERT_EQ(AdlSetStoreBadPackets(b.handle, 0), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kFctrl), 0x301u);
}

TEST(XarnReceiveModesTest, PoolLayoutByFamily) {
  struct Case {
    const char *name;
    bool later;
    uint32_t count, second;
    uint8_t flag;
  } cases[] = {{"first generation", false, 16, 8, 0}, {"later family", true, 64, 2, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ModuleBoard b(c.later ? Later() : First());
    Open(b);
    uint32_t count = 0, second = 0;
    // 0xFF, so that a flag of 0 written on the first generation can be told from an untouched one.
    uint8_t flag = 0xFF;
    ASSERT_EQ(AdlGetPoolConfiguration(b.handle, &count, &second, &flag), ADL_SUCCESS);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(second, c.second);
    EXPECT_EQ(flag, c.flag);
    EXPECT_EQ(AdlGetPoolConfiguration(b.handle, nullptr, nullptr, nullptr), ADL_SUCCESS) << "null outputs skipped";
  }
}

TEST(XarnReceiveModesTest, MultiQueueModeSpreadsTheAddressesOverSixtyFourPools) {
  ModuleBoard b(Later());
  Open(b);
  const uint8_t station[6] = {0x02, 0, 0, 0, 0, 0x41};
  // Index 65 lies past the 64 pools, so it shows how an index above 63 is mapped once the mode is
  // on.
  ASSERT_EQ(AdlSetReceiveAddress(b.handle, station, 65), ADL_SUCCESS);
  ASSERT_EQ(AdlSetMultiQueueMode(b.handle, 1), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kMrqc) & 0xF, 0x8u);
  EXPECT_EQ(b.Bar0(kVtControl), 1u);
  EXPECT_EQ(b.Bar0(kPoolEnables), 0xFFFFFFFFu);
  EXPECT_EQ(b.Bar0(kPoolEnables + 4), 0xFFFFFFFFu);
  struct Address {
    uint32_t index, low, high;
  } addresses[] = {{0, 1, 0}, {1, 2, 0}, {31, 0x80000000u, 0}, {32, 0, 1}, {63, 0, 0x80000000u}, {65, 2, 0}};
  // Each address index has a 64-bit pool mask in two words at 0xA600 + 8 * index. Index i below 32
  // sets low bit i, and 32 to 63 set high bit i - 32. Index 65 lands in pool 65 - 64 = 1, which is
  // low word 2.
  for (const Address &a : addresses) {
    EXPECT_EQ(b.Bar0(kPoolSelect + 8 * a.index), a.low) << a.index;
    EXPECT_EQ(b.Bar0(kPoolSelect + 8 * a.index + 4), a.high) << a.index;
  }
  uint8_t address[6] = {};
  uint64_t pool = 0;
  uint8_t valid = 0;
  EXPECT_EQ(AdlGetReceiveAddress(b.handle, 65, address, &pool, &valid), ADL_SUCCESS);
  EXPECT_EQ(std::memcmp(address, station, 6), 0);
  // On this family the pool comes back as a mask, so pool 1 reads as 2.
  EXPECT_EQ(pool, 1u << 1) << "pool 1";
  EXPECT_EQ(valid, 1u);

  ASSERT_EQ(AdlSetMultiQueueMode(b.handle, 0), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kMrqc) & 0x8, 0u);
  EXPECT_EQ(b.Bar0(kVtControl), 0u);
  EXPECT_EQ(b.Bar0(kPoolEnables), 0u);
  EXPECT_EQ(b.Bar0(kPoolEnables + 4), 0u);
}

TEST(XarnReceiveModesTest, QueueGroupsFromThePoolSettings) {
  struct Case {
    const char *name;
    uint8_t enabled;
    uint32_t group, mrqc, layout;
  } cases[] = {
      {"groups of 4", 1, 4, 0xA, 4u << 29},
      {"groups of 2", 1, 2, 0xB, 2u << 29},
      {"pools not chosen", 0, 4, 0x8, 0},
      {"no group size", 1, 0, 0x8, 0},
  };
  ModuleBoard b(Later());
  Open(b);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    b.SetBar0(kMrqc, 0);
    // Pools 0 to 15 and pools 16 to 63 have their words in two banks; only each bank's first and
    // last word is reset and checked. Resetting them and MRQC per case keeps one case's writes
    // from passing for the next.
    for (uint32_t p : {0u, 15u}) b.SetBar0(0x5480 + 4 * p, 0);
    for (uint32_t p : {16u, 63u}) b.SetBar0(0xEA00 + 4 * p, 0);
    const AdlPoolConfiguration settings = {c.enabled, c.group, 0};
    ASSERT_EQ(AdlSetPoolsetConfiguration(b.handle, &settings), ADL_SUCCESS);
    ASSERT_EQ(AdlSetMultiQueueMode(b.handle, 1), ADL_SUCCESS);
    // Groups of 4 give 0xA in the low nibble and 4 in bits 29 and up of each pool word; groups of
    // 2 give 0xB and 2. Pools not chosen, or a group size of 0, give 0x8 and leave the pool words
    // at 0.
    EXPECT_EQ(b.Bar0(kMrqc) & 0xF, c.mrqc);
    for (uint32_t p : {0u, 15u}) EXPECT_EQ(b.Bar0(0x5480 + 4 * p), c.layout) << p;
    for (uint32_t p : {16u, 63u}) EXPECT_EQ(b.Bar0(0xEA00 + 4 * p), c.layout) << p;
  }
}

TEST(XarnReceiveModesTest, TheFirstGenerationPutsThePoolInTheAddressHighWord) {
  ModuleBoard b(First());
  Open(b);
  // Preset to 0x2, so the expectation of 0x1 shows the whole word is written rather than a bit
  // being set.
  b.SetBar0(kPoolControlXvam, 0x2);
  for (uint32_t i = 0; i < 16; ++i) b.SetBar0(kRahLegacy + 8 * i, 0x80000000u);
  ASSERT_EQ(AdlSetMultiQueueMode(b.handle, 1), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kPoolControlXvam), 0x1u);
  EXPECT_EQ(b.Bar0(kRxDmaControl) & 0x20, 0x20u);
  // Entry 5 gets pool 5 ORed in at bit 18, and the preset bit 31 is kept.
  EXPECT_EQ(b.Bar0(kRahLegacy + 8 * 5), 0x80000000u | 5u << 18);
  uint64_t pool = 0;
  uint8_t address[6] = {};
  EXPECT_EQ(AdlGetReceiveAddress(b.handle, 15, address, &pool, nullptr), ADL_SUCCESS);
  // Here the pool comes back as a number, 15 for entry 15, not as a mask.
  EXPECT_EQ(pool, 15u);
  ASSERT_EQ(AdlSetMultiQueueMode(b.handle, 0), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kPoolControlXvam), 0u);
  EXPECT_EQ(b.Bar0(kRxDmaControl) & 0x20, 0u);
}

TEST(XarnReceiveModesTest, AReceiveAddressReadBackAnswersSuccessInsideTheTable) {
  ModuleBoard b(Later());
  Open(b);
  const uint32_t count = AdlGetReceiveAddressCount(b.handle);
  ASSERT_EQ(count, 128u);
  // The low word holds address bytes 0 to 3, lowest byte first, and the high word holds bytes 4
  // and 5 in its low 16 bits, giving 11 22 33 44 55 66.
  b.SetBar0(0xA200 + 8 * 127, 0x44332211);
  b.SetBar0(0xA204 + 8 * 127, 0x00006655);
  uint8_t address[6] = {};
  EXPECT_EQ(AdlGetReceiveAddress(b.handle, 127, address, nullptr, nullptr), ADL_SUCCESS) << "null pool and valid";
  const uint8_t expected[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  EXPECT_EQ(std::memcmp(address, expected, 6), 0);
  uint8_t valid = 0xFF;
  EXPECT_EQ(AdlGetReceiveAddress(b.handle, 127, address, nullptr, &valid), ADL_SUCCESS);
  // With the high word preset to 0x00006655, the entry reads back as not valid.
  EXPECT_EQ(valid, 0u);
  // An index equal to the count is the first one refused.
  EXPECT_EQ(AdlGetReceiveAddress(b.handle, count, address, nullptr, nullptr), ADL_INVALID_PARAMETER);
}

}  // namespace
