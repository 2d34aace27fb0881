// The 10 GbE module's receive filters on a simulated controller: filter counts, the five-tuple
// set-up and its defaults, congestion notification and the BCN ethertype filter, FCoE filtering,
// the receive-address search by pool, the wake-up and management registers, the management test
// filters and the extended VLAN switch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "adapters/module3/xarn_i.h"
#include "src/devicegen_i.h"
#include "src/forwarded_operations.h"
#include "src/handle_settings.h"
#include "tests/adapters/module3/xarn_module_board.h"

namespace {

using xarn_module_test::Board;
using xarn_module_test::ModuleBoard;

// Status codes that the assertions compare against. The text of the last two is checked through
// AdlGetStatusText further down, in the set-up and congestion tests.
constexpr uint32_t kNotImplemented = 0xC86A0003u, kNotSupported = 0xC86A2026u, kInitializationFailed = 0xC86A8001u;
// Bases of the five-tuple register arrays. Filter i's register sits at base + 4 * i, and the tests
// reach i = 127, which matches the 128 filters reported for type 1.
constexpr uint32_t kTupleSource = 0xE000, kTupleDestination = 0xE200, kTuplePorts = 0xE400, kTupleControl = 0xE600,
                   kTupleQueue = 0xE800;
// The ethertype filter and its queue register are also indexed by 4 * index. The BCN control and
// rate registers are single registers.
constexpr uint32_t kEthertypeFilter = 0x5128, kEthertypeQueue = 0xEC00, kBcnControl = 0x8B00, kBcnRate = 0x4A90;

// Device 0x10F8 stands for the later families. The xvam board with revision 1 stands for the first
// family, which reports no filters and refuses BCN and congestion notification.
std::string Xvbe() { return Board("xvbe", 0x10F8); }
std::string Xvam() { return Board("xvam", 0x10C6, "revision_id = 1\n"); }

void Open(ModuleBoard &b, uint32_t flags = 0) {
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(flags), ADL_SUCCESS);
}

// Register writes counted by the simulator. Comparing the count before and after a call shows that
// the call wrote nothing, or exactly n registers.
uint64_t Writes(ModuleBoard &b) { return b.Counter("nic0.reg.write"); }

TEST(XarnFiltersTest, FilterCountsByTypeAndNoneOnTheFirstFamily) {
  // Expected maximum counts for filter types 0 to 3. Type 3 yields 0 even on the later family.
  const uint32_t later[] = {8, 128, 8191, 0};
  ModuleBoard b(Xvbe());
  Open(b);
  for (uint32_t type = 0; type < 4; ++type) EXPECT_EQ(AdlGetMaxFilterCount(b.handle, type), later[type]) << type;
  ModuleBoard first(Xvam());
  Open(first);
  for (uint32_t type = 0; type < 4; ++type) EXPECT_EQ(AdlGetMaxFilterCount(first.handle, type), 0u) << type;
}

// Builds a filled entry. A source address of 0 makes the set-up skip the entry, and clear = 1
// makes it zero the filter instead of programming it.
AdlFiveTupleFilter Entry(uint32_t source, uint8_t clear) {
  AdlFiveTupleFilter e{};
  e.SourceAddress = source;
  e.DestinationAddress = 0xC0A80002;
  e.SourcePort = 0x1234;
  e.DestinationPort = 80;
  e.Protocol = 1;
  e.ModuleFields[0] = 0x85;  // queue 5; bit 7 is not the queue's
  e.ModuleFields[1] = 0x3F;  // mask 0x1F
  e.ModuleFields[2] = 0x0F;  // priority 7
  e.ModuleFields[3] = 1;
  e.ClearFilter = clear;
  return e;
}

TEST(XarnFiltersTest, FiveTupleEntriesAreProgrammedClearedOrLeftAlone) {
  ModuleBoard b(Xvbe());
  Open(b);
  // Filters 1 and 2 hold something before the set-up.
  for (uint32_t i : {1u, 2u}) {
    b.SetBar0(kTupleSource + 4 * i, 0x11111111);
    b.SetBar0(kTupleControl + 4 * i, 0x22222222);
    b.SetBar0(kTupleQueue + 4 * i, 0xFFFFFFFF);
  }
  // Filter 0's queue register starts at all ones, so the test can see which bits the set-up
  // replaces and which it keeps. With bits 21 to 27 cleared it becomes 0xF01FFFFF, and queue 5 (5
  // << 21 = 0x00A00000) gives 0xF0BFFFFF.
  b.SetBar0(kTupleQueue, 0xFFFFFFFF);
  std::vector<AdlFiveTupleFilter> list(128);
  list[0] = Entry(0xC0A80001, 0);
  list[1] = Entry(0, 0);  // empty: skipped
  list[2] = Entry(0xC0A80003, 1);
  AdlTupleFilterSet set{};
  set.Filters = list.data();
  // Generating the set stores the list in the handle, and only then does the set-up have anything
  // to program. Without this step the set-up fails, as the next test shows.
  ASSERT_EQ(AdlGenerateTupleFilterSet(b.handle, &set, 1), ADL_SUCCESS);
  ASSERT_EQ(_AdlXarnSetupTupleFilters(b.handle, 1), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kTupleSource), 0x0100A8C0u) << "192.168.0.1 byte-reversed";
  EXPECT_EQ(b.Bar0(kTupleDestination), 0x0200A8C0u);
  // Worked example: source port 0x1234 becomes 0x3412 in the low half, and destination port 80
  // (0x0050) becomes 0x5000 in the high half.
  EXPECT_EQ(b.Bar0(kTuplePorts), 0x50003412u) << "each port byte-swapped, destination high";
  EXPECT_EQ(b.Bar0(kTupleControl), 0xFE00001Du) << "protocol 1, priority 7, mask 0x1F, bit 30, queue enable";
  EXPECT_EQ(b.Bar0(kTupleQueue), 0xF0BFFFFFu) << "queue 5 in bits 21-27, the rest kept";
  EXPECT_EQ(b.Bar0(kTupleSource + 4), 0x11111111u) << "an empty entry leaves its filter";
  EXPECT_EQ(b.Bar0(kTupleControl + 4), 0x22222222u);
  EXPECT_EQ(b.Bar0(kTupleSource + 8), 0u) << "a clear entry clears its filter";
  EXPECT_EQ(b.Bar0(kTupleControl + 8), 0u);
  EXPECT_EQ(b.Bar0(kTupleQueue + 8), 0xF01FFFFFu);
  EXPECT_TRUE(b.Logged("In function _AdlXarnSetupTupleFilters\n"));

  // Disabling clears every filter, including index 127, the last of the 128, whether or not the
  // list named it. Only the queue field, bits 21 to 27, is checked as zero.
  ASSERT_EQ(_AdlXarnSetupTupleFilters(b.handle, 0), ADL_SUCCESS);
  for (uint32_t i : {0u, 1u, 127u}) {
    EXPECT_EQ(b.Bar0(kTupleSource + 4 * i), 0u) << i;
    EXPECT_EQ(b.Bar0(kTupleControl + 4 * i), 0u) << i;
    EXPECT_EQ(b.Bar0(kTupleQueue + 4 * i) & 0x0FE00000u, 0u) << i;
  }
}

TEST(XarnFiltersTest, FilterSetUpsWithoutAListFailAndWriteNothing) {
  ModuleBoard b(Xvbe());
  Open(b);
  const uint64_t before = Writes(b);
  EXPECT_EQ(_AdlXarnSetupTupleFilters(b.handle, 1), kInitializationFailed);
  EXPECT_EQ(_AdlXarnSetupSteerixFilters(b.handle, 1), kInitializationFailed);
  EXPECT_EQ(Writes(b), before);
  EXPECT_STREQ(AdlGetStatusText(kInitializationFailed), "Initialization Failed");
}

// The full open path fills entry 0 with defaults and leaves entry 1 empty. It also fills the test
// filters, unlike the plain open used elsewhere.
TEST(XarnFiltersTest, AFullOpenStoresTheFiveTupleDefaults) {
  ModuleBoard b(Xvbe());
  Open(b, ADL_INIT_FULL);
  std::vector<AdlFiveTupleFilter> list(128);
  AdlTupleFilterSet set{};
  set.Filters = list.data();
  ASSERT_EQ(AdlGetTupleFilterSet(b.handle, &set), ADL_SUCCESS);
  const AdlFiveTupleFilter &e = list[0];
  EXPECT_EQ(e.SourceAddress, 20u);
  EXPECT_EQ(e.DestinationAddress, 21u);
  EXPECT_EQ(e.SourcePort, 20u);
  EXPECT_EQ(e.DestinationPort, 21u);
  EXPECT_EQ(e.ModuleFields[0], 1u);
  EXPECT_EQ(e.ModuleFields[2], 1u);
  EXPECT_EQ(e.ModuleFields[3], 1u);
  EXPECT_EQ(e.ClearFilter, 1u);
  EXPECT_EQ(list[1].SourceAddress, 0u);
  EXPECT_NE(set.TestFilters[9].SourceAddress, 0u) << "the library added its test filters";
}

// Filter 9 maps to register index 1 (9 mod 8), and filter 7 stays 7. Queue 200 is stored as 72
// (200 mod 128) in bits 16 and up of the queue register, with bit 31 set.
TEST(XarnFiltersTest, TheBcnFilterTakesItsIndexModuloEightAndItsQueueModuloTheQueues) {
  struct Case {
    const char *name;
    uint8_t queue, filter;
    uint16_t ethertype;
    uint32_t index, value, queue_field, control;
  } cases[] = {
      {"BCN ethertype, filter 9", 3, 9, 0x8886, 1, 0x90008886, 3, 0x88860000},
      {"another ethertype", 200, 7, 0x0800, 7, 0x80008886, 72, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ModuleBoard b(Xvbe());
    Open(b);
    b.SetBar0(kEthertypeQueue + 4 * c.index, 0x007F1234);
    b.SetBar0(kBcnRate, 0x80001234);
    ASSERT_EQ(AdlSetBcnQueueFilter(b.handle, c.queue, c.filter, c.ethertype, 1), ADL_SUCCESS);
    // The filter register gets ethertype 0x8886 even when another ethertype is asked for. Only the
    // BCN case also sets bit 28 and programs the control and rate registers.
    EXPECT_EQ(b.Bar0(kEthertypeFilter + 4 * c.index), c.value);
    EXPECT_EQ(b.Bar0(kEthertypeQueue + 4 * c.index), 0x80001234u | c.queue_field << 16);
    EXPECT_EQ(b.Bar0(kBcnControl), c.control);
    // On enable the rate register loses bit 31 and gets 0xFF in its low byte: 0x80001234 becomes
    // 0x000012FF.
    EXPECT_EQ(b.Bar0(kBcnRate), c.control != 0 ? 0x000012FFu : 0x80001234u);
    // The log names the reduced index 1, not the filter number 9 that was passed in.
    EXPECT_EQ(b.Logged("Queue 3 and filter 1 for BCN\n"), c.control != 0);
    // Disabling zeroes the filter, control and rate registers outright; it does not restore their
    // earlier contents.
    ASSERT_EQ(AdlSetBcnQueueFilter(b.handle, c.queue, c.filter, c.ethertype, 0), ADL_SUCCESS);
    EXPECT_EQ(b.Bar0(kEthertypeFilter + 4 * c.index), 0u);
    EXPECT_EQ(b.Bar0(kBcnControl), 0u);
    EXPECT_EQ(b.Bar0(kBcnRate), 0u);
  }
  ModuleBoard first(Xvam());
  Open(first);
  EXPECT_EQ(AdlSetBcnQueueFilter(first.handle, 1, 1, 0x8886, 1), kNotImplemented);
}

TEST(XarnFiltersTest, CongestionNotificationSwitchesTheRateControlOnLaterFamiliesOnly) {
  ModuleBoard b(Xvbe());
  Open(b);
  b.SetBar0(kBcnRate, 0x80001234);
  b.SetBar0(kBcnControl, 0x1);
  // The control register keeps its bit 0 and gets 0x8886 in its high half. Disabling later clears
  // only the low byte of the rate register, leaving 0x00001200.
  ASSERT_EQ(_AdlXarnSetupCongestionNotification(b.handle, 1), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kBcnRate), 0x000012FFu);
  EXPECT_EQ(b.Bar0(kBcnControl), 0x88860001u);
  ASSERT_EQ(_AdlXarnSetupCongestionNotification(b.handle, 0), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kBcnRate), 0x00001200u);

  ModuleBoard first(Xvam());
  Open(first);
  // On the first family, enable is refused and disable succeeds, and neither writes a register.
  const uint64_t before = Writes(first);
  EXPECT_EQ(_AdlXarnSetupCongestionNotification(first.handle, 1), kNotSupported);
  EXPECT_STREQ(AdlGetStatusText(kNotSupported), "The adapter does not support this feature");
  EXPECT_EQ(_AdlXarnSetupCongestionNotification(first.handle, 0), ADL_SUCCESS);
  EXPECT_EQ(Writes(first), before);
}

TEST(XarnFiltersTest, FcoeFilteringFillsTheRedirectionAndTheEthertypeFilter) {
  ModuleBoard b(Xvbe());
  Open(b);
  b.SetBar0(0xEC08, 0x84001234);
  b.SetBar0(0x5130, 0xFFFFFFFF);
  ASSERT_EQ(AdlEnableRxFcoeFiltering(b.handle, 1), ADL_SUCCESS);
  // Enabling fills the eight redirection entries with 0 to 7. Disabling zeroes them again.
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(b.Bar0(0xED10 + 4 * i), i);
  EXPECT_EQ(b.Bar0(0x5130), 0x88008906u);
  EXPECT_EQ(b.Bar0(0xEC08), 0x00001234u) << "bits 26 and 31 cleared";
  EXPECT_EQ(b.Bar0(0xED00), 1u);
  EXPECT_TRUE(b.Logged("Entering AdlXarnEnableRxFcoeFiltering\n"));
  b.SetBar0(0xED00, 0x7);
  b.SetBar0(0x5130, 0xFFFFFFFF);
  ASSERT_EQ(AdlEnableRxFcoeFiltering(b.handle, 0), ADL_SUCCESS);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(b.Bar0(0xED10 + 4 * i), 0u);
  // 0x77FF76F9 is the complement of 0x88008906, so disabling clears exactly the bits that enabling
  // sets and keeps every other bit.
  EXPECT_EQ(b.Bar0(0x5130), 0x77FF76F9u);
  // Disabling clears only bit 0 of 0xED00, turning 7 into 6.
  EXPECT_EQ(b.Bar0(0xED00), 6u);
  ASSERT_EQ(AdlSetFcoeLegacyMode(b.handle, 1), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(0xED00), 3u);
  EXPECT_TRUE(b.Logged("Testing FCoE in LEGACY mode."));
  ASSERT_EQ(AdlSetFcoeLegacyMode(b.handle, 0), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(0xED00), 1u);
}

TEST(XarnFiltersTest, AReceiveAddressIsFoundOnlyValidAndInItsPool) {
  const uint8_t address[6] = {0x00, 0x1B, 0x21, 0x12, 0x34, 0x56};
  ModuleBoard b(Xvbe());
  Open(b);
  // The later families lay out 64 pools grouped (64, 2, 1): a pool names bit pool / 64 of the
  // entry's pool map. Entry 3 holds the address in bits 1 and 33; entry 4 holds it in bit 0
  // without its valid bit.
  b.SetBar0(0xA200 + 8 * 3, 0x12211B00);
  b.SetBar0(0xA204 + 8 * 3, 0x80005634);
  b.SetBar0(0xA600 + 8 * 3, 1u << 1);
  b.SetBar0(0xA604 + 8 * 3, 1u << 1);
  b.SetBar0(0xA200 + 8 * 4, 0x12211B00);
  b.SetBar0(0xA204 + 8 * 4, 0x00005634);
  b.SetBar0(0xA600 + 8 * 4, 1u << 0);
  const struct {
    uint32_t pool;
    bool found;
  } pools[] = {{64, true}, {127, true}, {33 * 64 + 5, true}, {2, false}, {128, false}, {64 * 64, false}};
  for (const auto &p : pools) EXPECT_EQ(AdlFindReceiveAddress(b.handle, address, p.pool), p.found) << p.pool;
  const uint8_t other[6] = {0x00, 0x1B, 0x21, 0x12, 0x34, 0x57};
  // This address differs only in its last byte, and no entry holds it.
  EXPECT_FALSE(AdlFindReceiveAddress(b.handle, other, 64));

  // The first family keeps a pool number in bits 18-21 of the high word.
  ModuleBoard first(Xvam());
  Open(first);
  first.SetBar0(0x5400 + 8 * 2, 0x12211B00);
  // The pool number is stored as 6 << 18. Asking for pool 2 therefore fails even though the
  // address matches.
  first.SetBar0(0x5404 + 8 * 2, 0x80005634 | 6u << 18);
  EXPECT_TRUE(AdlFindReceiveAddress(first.handle, address, 6));
  EXPECT_FALSE(AdlFindReceiveAddress(first.handle, address, 2));
}

TEST(XarnFiltersTest, WakeUpAndManagementRegistersReadAndWriteThroughTheirSlots) {
  ModuleBoard b(Xvbe());
  Open(b);
  ASSERT_EQ(AdlSetWakeUpFilterControl(b.handle, 0x0000100F), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(0x5808), 0x0000100Fu);
  ASSERT_EQ(AdlClearWakeUpStatus(b.handle), ADL_SUCCESS);
  uint32_t status = 0xDEAD;
  ASSERT_EQ(AdlGetWakeUpStatus(b.handle, &status), ADL_SUCCESS);
  EXPECT_EQ(status, 0u);
  // The operations slot refuses a null status pointer, while the public call with a pointer
  // succeeds.
  EXPECT_EQ(b.handle->Operations.GetWakeUpStatus(b.handle, nullptr), ADL_INVALID_PARAMETER);

  // Distinct values in the three register pairs show which pair each kind reads: kind 0x10000000
  // reads 0x5B80/84, 0x20000000 reads 0x5B88/8C, and 0x40000000 reads 0x5B00/04.
  b.SetBar0(0x5B80, 0xA0);
  b.SetBar0(0x5B84, 0xA4);
  b.SetBar0(0x5B88, 0xA8);
  b.SetBar0(0x5B8C, 0xAC);
  b.SetBar0(0x5B00, 0x00);
  b.SetBar0(0x5B04, 0x04);
  struct Case {
    uint32_t kind, value, control, positions[3];
  } cases[] = {
      {0x10000000, 0xA0, 0xA4, {18, 99, 99}},
      {0x20000000, 0xA8, 0xAC, {19, 99, 99}},
      {0x40000000, 0x00, 0x04, {18, 16, 17}},
      {0x80000000, 0, 0, {99, 99, 99}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    // The sentinels 77 show that value and control are always written (0 for an unknown kind). The
    // sentinel 99 shows which position outputs are left untouched.
    uint32_t value = 77, control = 77, p[3] = {99, 99, 99};
    ASSERT_EQ(AdlReadFilterRegisterSet(b.handle, c.kind, &value, &control, &p[0], &p[1], &p[2]), ADL_SUCCESS);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(control, c.control);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p[i], c.positions[i]) << i;
    // Every output may be null for any kind, and the call still succeeds.
    EXPECT_EQ(b.handle->Operations.ReadFilterRegisterSet(b.handle, c.kind, nullptr, nullptr, nullptr, nullptr, nullptr),
              ADL_SUCCESS);
  }

  // The manageability filter writes only what differs.
  const uint64_t before = Writes(b);
  // 0x5B00 and 0x5B04 already hold 0 and 4, so this call writes nothing. Changing only the control
  // value costs exactly one write.
  ASSERT_EQ(AdlSetManageabilityFilters(b.handle, 0x00, 0x04), ADL_SUCCESS);
  EXPECT_EQ(Writes(b), before);
  ASSERT_EQ(AdlSetManageabilityFilters(b.handle, 0x00, 0x80000000), ADL_SUCCESS);
  EXPECT_EQ(Writes(b), before + 1);
  EXPECT_EQ(b.Bar0(0x5B04), 0x80000000u);
}

TEST(XarnFiltersTest, ManagementTestFiltersTakeTheFirstRequestedKindFromTheGenerator) {
  constexpr unsigned kSeed = 63;
  // The set-up draws from std::rand. Reseeding with the same seed reproduces the first n values
  // the set-up will see, so the expected register values can be computed in the test.
  auto draws = [](int n) {
    std::srand(kSeed);
    std::vector<uint32_t> r;
    for (int i = 0; i < n; ++i) r.push_back(static_cast<uint32_t>(std::rand()));
    return r;
  };
  const std::vector<uint32_t> r = draws(3);
  struct Case {
    const char *name;
    uint8_t enable;
    uint32_t mask;
    uint32_t a_value, a_control, b_value, b_control, c_value, c_control;
  } cases[] = {
      {"first kind wins", 1, 0x50000000, (r[0] % 30 + 2) << 18, 0x80008909, 0, 0x7FFFFFFF, 0, 0x7FFFFFFF},
      {"second kind", 1, 0x20000000, 0, 0x7FFFFFFF, 1, 0x80003263 | (r[0] % 15 + 1) << 19, 0, 0x7FFFFFFF},
      {"third kind", 1, 0x40000000, 0, 0x7FFFFFFF, 0, 0x7FFFFFFF,
       (r[0] % 28 + 2) << 18 | (r[1] % 2) << 16 | (r[2] % 2) << 17, 0x80000000},
      {"off", 0, 0x70000000, 0, 0x7FFFFFFF, 0, 0x7FFFFFFF, 0, 0x7FFFFFFF},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ModuleBoard b(Xvbe());
    Open(b);
    // Each case builds a new board, so the seed is reset just before the call so that the set-up
    // sees the same draws as draws().
    std::srand(kSeed);
    ASSERT_EQ(_AdlXarnSetupManagementTestFilters(b.handle, c.enable, c.mask), ADL_SUCCESS);
    EXPECT_EQ(b.Bar0(0x5B80), c.a_value);
    EXPECT_EQ(b.Bar0(0x5B84), c.a_control);
    EXPECT_EQ(b.Bar0(0x5B88), c.b_value);
    EXPECT_EQ(b.Bar0(0x5B8C), c.b_control);
    EXPECT_EQ(b.Bar0(0x5B00), c.c_value);
    EXPECT_EQ(b.Bar0(0x5B04), c.c_control);
  }
}

TEST(XarnFiltersTest, TheExtendedVlanWritesBothRegistersUnlessBothAgree) {
  constexpr uint32_t kDmaTx = 0x4A80, kCtrlExt = 0x18, kDmaBit = 1u << 3, kExtBit = 1u << 26;
  struct Case {
    const char *name;
    bool dma, ext;
    uint8_t enable;
    uint64_t writes;
  } cases[] = {
      {"on already", true, true, 1, 0},   {"half on", false, true, 1, 2}, {"off to on", false, false, 1, 2},
      {"off already", false, false, 0, 0}, {"half off", true, false, 0, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ModuleBoard b(Xvbe());
    Open(b);
    // Only the tested bit is forced; every other bit of the register keeps its value after the
    // open.
    b.SetBar0(kDmaTx, (b.Bar0(kDmaTx) & ~kDmaBit) | (c.dma ? kDmaBit : 0));
    b.SetBar0(kCtrlExt, (b.Bar0(kCtrlExt) & ~kExtBit) | (c.ext ? kExtBit : 0));
    const uint64_t before = Writes(b);
    ASSERT_EQ(AdlSetExtendedVlan(b.handle, c.enable), ADL_SUCCESS);
    EXPECT_EQ(Writes(b) - before, c.writes);
    EXPECT_EQ((b.Bar0(kDmaTx) & kDmaBit) != 0, c.enable != 0);
    EXPECT_EQ((b.Bar0(kCtrlExt) & kExtBit) != 0, c.enable != 0);
  }
}

}  // namespace
