// The gigabit module's time synchronisation on simulated controllers opened through the adapter
// API: the slots by MAC type, switching the unit on and off (through its own entry point: the
// offload switch that runs it is built beside it), the system time against the virtual clock,
// stamps of IEEE 1588 frames over the wire, the increment and time adjustments with their
// saturation, the target time and the register test.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "adapters/module0/gavra_i.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "src/handle_settings.h"
#include "src/time_values.h"
#include "tests/support/gigabit_module_board.h"

namespace {

using gigabit_module_test::Board;
using gigabit_module_test::ModuleBoard;

constexpr uint32_t kFullStart = 0xB8000000u;
// A chipset LAN sits at 0:19.0 and opens with flash operations too: its words live in the flash.
constexpr uint32_t kChipsetLanStart = 0xF8000000u;
// kNoTimestamp is what the stamp calls return when nothing is latched, as the wire test shows both
// before setup and after a stamp is released.
constexpr AdlStatus kNotSupported = 0xC86A2026u, kNoTimestamp = 0xC86A2030u, kRegisterTestFailed = 0xC86A202Fu;
// Offsets in BAR0, used both to preset simulated registers through SetBar0 and to read back what
// the module programmed.
constexpr uint32_t kIncrement = 0xB608, kAdjustLow = 0xB60C, kAdjustHigh = 0xB610, kTxControl = 0xB614;
constexpr uint32_t kRxControl = 0xB620, kAuxiliary = 0xB640, kTargetLow = 0xB644, kTargetHigh = 0xB648;
constexpr uint32_t kSystemTimeLow = 0xB600, kSystemTimeHigh = 0xB604;
// The virtual clock advances in nanoseconds, and SystemTime values are compared against those
// advances directly.
constexpr uint64_t kMillisecondNs = 1000000, kSecondNs = 1000000000;
constexpr char kPhy[] = "phy_id = 0x01410CB1\n";

// On failure this records a test failure but still returns 0, so the calling test goes on.
uint64_t SystemTime(AdlAdapterHandle *h) {
  uint64_t t = 0;
  EXPECT_EQ(AdlGetSystemTime(h, &t), ADL_SUCCESS);
  return t;
}

// Type 20 gets no time-sync slots, and on every row GetSystemTime, TestTimeSyncRegisters and
// SetTimeSyncClock exist exactly when an increment slot exists.
TEST(GigabitTimeSyncTest, SlotsByMacType) {
  const void *legacy_adjust = (const void *)_AdlGavraAdjustTimeIncrementLegacy;
  const void *adjust = (const void *)_AdlGavraAdjustTimeIncrement;
  const void *short_time = (const void *)_AdlGavraAdjustSystemTime;
  const void *large_time = (const void *)_AdlGavraAdjustSystemTimeLarge;
  const void *sequence = (const void *)_AdlGavraGetRxTimestampSequenceId;
  struct Case {
    const char *personality;
    uint16_t device;
    uint32_t type;
    const void *increment, *system_time, *sequence_id;
  } cases[] = {
      {"pcie", 0x105E, 20, nullptr, nullptr, nullptr},
      {"pcie", 0x10D3, 31, legacy_adjust, short_time, sequence},
      {"chipset_lan", 0x10DE, 52, legacy_adjust, short_time, sequence},
      {"server", 0x10C9, 62, legacy_adjust, short_time, sequence},
      {"server", 0x150E, 64, adjust, short_time, sequence},
      {"flashless", 0x1533, 68, adjust, large_time, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    // The type 52 chipset LAN is configured at bus 0, device 0x19 and opened there directly with
    // AdlInitializeAdapter instead of b.Open.
    const bool lan = c.type == 52;
    ModuleBoard b(Board(c.personality, c.device, lan ? "bus = 0\ndevice = 0x19\n" : ""));
    ASSERT_TRUE(b.ok()) << b.error();
    if (lan) {
      ASSERT_EQ(AdlInitializeAdapter(adapter_test::At(0, 0x19, 0), nullptr, &b.handle, 0), ADL_SUCCESS);
    } else {
      ASSERT_EQ(b.Open(0), ADL_SUCCESS);
    }
    ASSERT_EQ(AdlGetMacType(b.handle), c.type);
    const AdlAdapterOperations &ops = b.handle->Operations;
    EXPECT_EQ((const void *)ops.AdjustTimeIncrement, c.increment);
    EXPECT_EQ((const void *)ops.AdjustSystemTime, c.system_time);
    EXPECT_EQ((const void *)ops.GetRxTimestampSequenceId, c.sequence_id);
    // The presence of the increment slot is used as the marker for the whole time-sync group.
    EXPECT_EQ(ops.GetSystemTime != nullptr, c.increment != nullptr);
    EXPECT_EQ(ops.TestTimeSyncRegisters != nullptr, c.increment != nullptr);
    EXPECT_EQ(ops.SetTimeSyncClock != nullptr, c.increment != nullptr);
    // Without an increment slot, calling the setup entry point directly reports kNotSupported
    // instead of failing inside.
    if (c.increment == nullptr) {
      EXPECT_EQ(_AdlGavraSetupTimeSync(b.handle, 0, 1), kNotSupported);
    }
  }
}

TEST(GigabitTimeSyncTest, SwitchingOnProgramsTheUnitAndTheTimeFollowsTheVirtualClock) {
  ModuleBoard b(Board("server", 0x150E));  // type 64
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kFullStart), ADL_SUCCESS);
  AdlAdapterHandle *h = b.handle;
  // A non-zero preset shows that switching on rewrites the increment; 463 expects 0 afterwards.
  b.SetBar0(kIncrement, 0x1234);
  b.SetBar0(kAuxiliary, 0x80000000u);  // a stopped time restarts
  ASSERT_EQ(_AdlGavraSetupTimeSync(h, 1, 1), ADL_SUCCESS);
  // Type 64 records a base of 1 x 1000^2 on the handle.
  EXPECT_EQ(h->SystemTimeBase.Value, 1u);
  EXPECT_EQ(h->SystemTimeBase.Exponent, 2);
  // Bit 0x10 is set on both the transmit and receive control registers here, and switching off
  // clears it again at 476.
  EXPECT_EQ(b.Bar0(kTxControl) & 0x10, 0x10u);
  EXPECT_EQ(b.Bar0(kRxControl) & 0x10, 0x10u);
  EXPECT_EQ(b.Bar0(kIncrement), 0u);
  // The low half of this word is 0x88F7, the ethertype the wire test stamps; switching off leaves
  // the word as it is.
  EXPECT_EQ(b.Bar0(0x5CB0), 0xC40088F7u);
  EXPECT_EQ(b.Bar0(0x5F50), 0x100u) << "mode word 0: every message type";
  EXPECT_EQ(b.Bar0(0x003C), 0u);
  // The auxiliary word is zeroed, which clears the preset stop bit so the time runs with the
  // clock.
  EXPECT_EQ(b.Bar0(kAuxiliary), 0u);

  const uint64_t first = SystemTime(h);
  b.board.machine().clock().Advance(kMillisecondNs);
  // A one-millisecond clock advance must move the system time by at least that much; the upper
  // bound leaves 10 µs for the register accesses the reads themselves cost.
  const uint64_t elapsed = SystemTime(h) - first;
  EXPECT_GE(elapsed, kMillisecondNs);
  EXPECT_LT(elapsed, kMillisecondNs + 10000) << "a few register accesses beside the millisecond";

  ASSERT_EQ(_AdlGavraSetupTimeSync(h, 0, 0), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kTxControl) & 0x10, 0u);
  EXPECT_EQ(b.Bar0(kRxControl) & 0x10, 0u);
  EXPECT_EQ(b.Bar0(0x5CB0), 0xC40088F7u) << "off clears the enables only";
}

TEST(GigabitTimeSyncTest, OlderTypesProgramTheLegacyClockAndTheReceiveEthertype) {
  struct Case {
    const char *personality;
    uint16_t device;
    uint32_t ethertype_writes;
  } cases[] = {{"pcie", 0x10D3, 2}, {"chipset_lan", 0x10DE, 1}, {"server", 0x10C9, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.device);
    // A count of one marks the chipset LAN row, which needs its own location and start flags.
    const bool lan = c.ethertype_writes == 1;
    ModuleBoard b(Board(c.personality, c.device, lan ? "bus = 0\ndevice = 0x19\n" : ""));
    ASSERT_TRUE(b.ok()) << b.error();
    if (lan) {
      ASSERT_EQ(AdlInitializeAdapter(adapter_test::At(0, 0x19, 0), nullptr, &b.handle, kChipsetLanStart), ADL_SUCCESS);
    } else {
      ASSERT_EQ(b.Open(kFullStart), ADL_SUCCESS);
    }
    // Defaults are applied first, so the increment written next comes from the default period.
    ASSERT_EQ(_AdlGavraSetTimeSyncDefaults(b.handle), ADL_SUCCESS);
    // Recording starts after open and defaults, so the checks below see only the writes made by
    // setup.
    b.RecordWrites();
    ASSERT_EQ(_AdlGavraSetupTimeSync(b.handle, 0, 1), ADL_SUCCESS);
    // Reference 16 x 1000^2 against the default period 1 x 1000^0, one tick each.
    EXPECT_EQ(b.WritesTo(kIncrement), std::vector<uint32_t>{0x01F42400u});
    // Type 31 writes 0x010088F7 to 0xB634 twice and the chipset LAN once, while type 62 never
    // writes it and writes 0x5CB0 once instead.
    EXPECT_EQ(b.WritesTo(0xB634), std::vector<uint32_t>(c.ethertype_writes, 0x010088F7u));
    EXPECT_EQ(b.WritesTo(0x5CB0).size(), c.ethertype_writes == 0 ? 1u : 0u);
  }
  // A period longer than the reference falls back to the reference and an increment of 1.
  ModuleBoard b(Board("pcie", 0x10D3));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kFullStart), ADL_SUCCESS);
  // A period of 17 x 1000^2 is longer than the 16 x 1000^2 reference.
  ASSERT_EQ(AdlSetTimeSyncClock(b.handle, AdlScaledTime{17, 2}), ADL_SUCCESS);
  // This is the fall-back: the high byte is 1 and the low 24 bits are 1, against 0x01F42400 for
  // the default period, whose low 24 bits 0xF42400 are 16000000.
  EXPECT_EQ(b.Bar0(kIncrement), 0x01000001u);
  EXPECT_EQ(b.handle->SystemTimeBase.Value, 16u);
  EXPECT_EQ(b.handle->SystemTimeBase.Exponent, 2);
}

// Two wired controllers; the receiver (type 64) stamps a frame of ethertype 0x88F7 and keeps its
// sequence identifier until the stamp's high word is read.
TEST(GigabitTimeSyncTest, AnIeee1588FrameOverTheWireLatchesAReceiveStampAndItsSequenceIdentifier) {
  // The receiver is the type 64 nic0 with its own PHY ID; the wired nic1 is a type 31 pcie
  // controller at device 1 that acts as the sender.
  ModuleBoard b(Board("server", 0x150E, "phy_id = 0x01410C00\nwire = nic1\n") +
                "[nic1]\npresent = 1\ndevice = 1\nregister_bar = 0xF7C00000\nio_bar = 0xD000\nmsix_bar = 0xF7C20000\n"
                "vendor_id = 0x8086\ndevice_id = 0x10D3\ngigabit = pcie\n" + kPhy);
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *receiver = nullptr, *sender = nullptr;
  ASSERT_EQ(AdlInitializeAdapter(adapter_test::At(1, 0, 0), nullptr, &receiver, kFullStart), ADL_SUCCESS);
  ASSERT_EQ(AdlInitializeAdapter(adapter_test::At(1, 1, 0), nullptr, &sender, kFullStart), ADL_SUCCESS);
  for (AdlAdapterHandle *h : {receiver, sender}) {
    ASSERT_EQ(AdlStartAdapter(h), ADL_SUCCESS);
    ASSERT_EQ(AdlSetTransmitUnit(h, 1), ADL_SUCCESS);
    ASSERT_EQ(AdlSetReceiveUnit(h, 1), ADL_SUCCESS);
  }
  // Five virtual seconds pass before setup, which lets the link come up.
  b.board.machine().clock().Advance(5 * kSecondNs);
  uint64_t stamp = 0;
  // Before time sync is switched on nothing is latched.
  EXPECT_EQ(AdlGetRxTimestamp(receiver, &stamp), kNoTimestamp);
  ASSERT_EQ(_AdlGavraSetupTimeSync(receiver, 1, 1), ADL_SUCCESS);
  ASSERT_EQ(_AdlGavraSetupTimeSync(sender, 1, 1), ADL_SUCCESS);

  // The frame is broadcast, with ethertype 0x88F7 in bytes 12-13 and 0x1234 in bytes 44-45; 0x1234
  // is read back as the sequence identifier.
  std::vector<uint8_t> frame(64, 0);
  std::memset(frame.data(), 0xFF, 6);
  frame[12] = 0x88;
  frame[13] = 0xF7;
  frame[44] = 0x12;
  frame[45] = 0x34;
  // Reading the receiver's time before and after the transmit brackets the instant the stamp must
  // fall in.
  const uint64_t before = SystemTime(receiver);
  ASSERT_EQ(AdlTransmitDataOnQueue(sender, 0, frame.data(), 64, nullptr), ADL_SUCCESS);
  const uint64_t after = SystemTime(receiver);
  // On failure the message shows the sender's transmit count, which separates a frame never sent
  // from one never received.
  ASSERT_EQ(b.Counter("nic0.rx.frames"), 1u) << b.Counter("nic1.tx.frames");
  uint16_t id = 0;
  // The sequence identifier is read before the stamp, because reading the stamp releases it.
  ASSERT_EQ(AdlGetRxTimestampSequenceId(receiver, &id), ADL_SUCCESS);
  EXPECT_EQ(id, 0x1234);
  ASSERT_EQ(AdlGetRxTimestamp(receiver, &stamp), ADL_SUCCESS);
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
  EXPECT_EQ(AdlGetRxTimestamp(receiver, &stamp), kNoTimestamp) << "reading the high word released it";
  // A read that finds nothing latched writes 0 to the output.
  EXPECT_EQ(stamp, 0u);
  EXPECT_EQ(AdlGetTxTimestamp(sender, &stamp), ADL_SUCCESS) << "the sender stamped it too";
  // Reading the transmit stamp already released it, so the following clear finds nothing.
  EXPECT_EQ(AdlClearTxTimestamp(sender), kNoTimestamp);

  // Another ethertype latches nothing.
  frame[13] = 0xF8;
  ASSERT_EQ(AdlTransmitDataOnQueue(sender, 0, frame.data(), 64, nullptr), ADL_SUCCESS);
  // The second frame, with ethertype 0x88F8, leaves the receiver with nothing to clear.
  EXPECT_EQ(AdlClearRxTimestamp(receiver), kNoTimestamp);
  (void)AdlReleaseAdapter(sender);
}

// Type 64 stores a sign bit and a magnitude and saturates both ways; types below 64 scale the
// current 24-bit value and clamp it.
TEST(GigabitTimeSyncTest, IncrementAdjustmentsScaleSaturateAndRefuseAZeroReference) {
  struct Case {
    uint32_t start;
    uint64_t reference;
    int64_t adjustment;
    uint32_t expected;
  };
  {
    ModuleBoard b(Board("server", 0x150E));  // type 64
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kFullStart), ADL_SUCCESS);
    Case cases[] = {
        {0, 1000000000, 1000, 34359},  // 1000 x 2^35 / 10^9
        {0, 1000000000, -1000, 0x80000000u | 34359},
        {0x80000000u | 100, 1000000000, 1000, 34259},  // a negative start
        {0, 1, int64_t{1} << 40, 0x7FFFFFFF},          // beyond 64 bits: saturated
        {0x7FFFFFF0, 1, int64_t{-1} << 62, 0xFFFFFFFFu},
    };
    for (const Case &c : cases) {
      SCOPED_TRACE(c.adjustment);
      // Each case presets its own start, so the results do not build on each other.
      b.SetBar0(kIncrement, c.start);
      // A negative adjustment is passed in two's complement through the uint64_t parameter.
      ASSERT_EQ(AdlAdjustTimeIncrement(b.handle, c.reference, static_cast<uint64_t>(c.adjustment)), ADL_SUCCESS);
      EXPECT_EQ(b.Bar0(kIncrement), c.expected);
    }
    b.RecordWrites();
    // On type 64 a zero reference returns 1 and writes nothing.
    EXPECT_EQ(AdlAdjustTimeIncrement(b.handle, 0, 1000), 1u);
    EXPECT_TRUE(b.writes.empty());
  }

  // Types below 64: a zero reference answers 0 and writes nothing; the value stays in 1..0xFFFFFF.
  ModuleBoard old(Board("pcie", 0x10D3));  // type 31
  ASSERT_TRUE(old.ok()) << old.error();
  ASSERT_EQ(old.Open(kFullStart), ADL_SUCCESS);
  old.RecordWrites();
  // On type 31 a zero reference reports success, but it writes nothing either.
  EXPECT_EQ(AdlAdjustTimeIncrement(old.handle, 0, 1000), ADL_SUCCESS);
  EXPECT_TRUE(old.writes.empty());
  Case legacy[] = {
      {0x01000010, 1000, 500, 0x01000018},
      {0x01000010, 1000, -500, 0x01000008},
      {0x01000001, 1000, int64_t{-1} << 50, 0x01000001},           // clamped to 1
      {0x01F42400, int64_t{1} << 40, int64_t{1} << 50, 0x01FFFFFF},  // |A| x d beyond 64 bits
  };
  for (const Case &c : legacy) {
    SCOPED_TRACE(c.adjustment);
    old.SetBar0(kIncrement, c.start);
    ASSERT_EQ(AdlAdjustTimeIncrement(old.handle, c.reference, static_cast<uint64_t>(c.adjustment)), ADL_SUCCESS);
    EXPECT_EQ(old.Bar0(kIncrement), c.expected);
  }
}

// Types below 68 always use the adjust register pair; type 68 uses the low adjust word only for
// small offsets and rewrites the time for larger ones.
TEST(GigabitTimeSyncTest, SystemTimeAdjustmentsMoveTheTime) {
  // Below 68: the 64-bit magnitude with the sign in the high word.
  {
    ModuleBoard b(Board("server", 0x150E));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kFullStart), ADL_SUCCESS);
    b.SetBar0(kAuxiliary, 0x80000000u);  // the time stands, so only the adjustment moves it
    b.SetBar0(kSystemTimeLow, 0);
    b.SetBar0(kSystemTimeHigh, 4);
    // The magnitude 2^33 + 5 splits into a low word of 5 and a high word of 2, with bit 31 of the
    // high word marking it negative.
    ASSERT_EQ(AdlAdjustSystemTime(b.handle, -((int64_t{1} << 33) + 5)), ADL_SUCCESS);
    EXPECT_EQ(b.Bar0(kAdjustLow), 5u);
    EXPECT_EQ(b.Bar0(kAdjustHigh), 0x80000002u);
    EXPECT_EQ(SystemTime(b.handle), (uint64_t{4} << 32) - (uint64_t{1} << 33) - 5);
  }

  // From 68: the low word alone up to 999999900, a rewrite of the time above it.
  ModuleBoard f(Board("flashless", 0x1533));
  ASSERT_TRUE(f.ok()) << f.error();
  ASSERT_EQ(f.Open(kFullStart), ADL_SUCCESS);
  f.SetBar0(kAuxiliary, 0x80000000u);
  // The low word starts at 0x10000000, so no case below takes the time under zero.
  f.SetBar0(kSystemTimeLow, 0x10000000);
  struct Case {
    int64_t offset;
    std::vector<uint32_t> adjust;
    bool rewritten;
  } cases[] = {
      {999999900, {0x3B9AC99C}, false},
      {-5, {0x80000005u}, false},
      {0, {}, false},
      {999999901, {}, true},
      {0x40000000, {}, true},  // above the limit: the time is rewritten, the adjust word untouched
  };
  // Recording stays on through all cases, and each case clears it so that only its own writes are
  // checked.
  f.RecordWrites();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.offset);
    const uint64_t before = SystemTime(f.handle);
    f.writes.clear();
    ASSERT_EQ(AdlAdjustSystemTime(f.handle, c.offset), ADL_SUCCESS);
    // 999999900 is 0x3B9AC99C; a negative offset uses bit 31 for the sign; an offset of 0 writes
    // nothing at all.
    EXPECT_EQ(f.WritesTo(kAdjustLow), c.adjust);
    EXPECT_EQ(f.WritesTo(kSystemTimeLow).size(), c.rewritten ? 1u : 0u);
    // A rewrite writes 0x80000000 to the auxiliary word twice around the new time, and the other
    // cases never write it.
    const std::vector<uint32_t> stop_and_back = {0x80000000u, 0x80000000u};
    EXPECT_EQ(f.WritesTo(kAuxiliary), c.rewritten ? stop_and_back : std::vector<uint32_t>());
    // Whichever path a case takes, the time moves by exactly the offset, because the preset
    // auxiliary word keeps the clock from adding anything.
    EXPECT_EQ(SystemTime(f.handle), before + static_cast<uint64_t>(c.offset));
  }
}

TEST(GigabitTimeSyncTest, TheTargetTimeLandsOnAPulseOfTheRightParityAndTogglesThePin) {
  ModuleBoard b(Board("server", 0x150E));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kFullStart), ADL_SUCCESS);
  AdlAdapterHandle *h = b.handle;
  b.RecordWrites();
  // Before a pulse period is configured, reset returns 1 and writes nothing.
  EXPECT_EQ(AdlResetTimeSyncTarget(h), 1u) << "no pulse period";
  EXPECT_TRUE(b.writes.empty());

  AdlTimeSyncConfiguration config = {};
  ASSERT_EQ(AdlGetTimeSyncConfiguration(h, &config), ADL_SUCCESS);
  // The 1 ms SdpDelay becomes the pulse period that the target must line up with.
  config.TimeSyncTarget.SdpDelay = kMillisecondNs;
  ASSERT_EQ(AdlSetTimeSyncConfiguration(h, &config), ADL_SUCCESS);
  ASSERT_EQ(_AdlGavraSetupTimeSync(h, 0, 1), ADL_SUCCESS);
  // Clearing bit 18 (0x40000) of word 0x0000 selects the even pulse numbers checked at 683.
  b.SetBar0(0x0000, b.Bar0(0x0000) & ~0x40000u);
  // Pulses at every millisecond; with device control bit 18 clear only even pulse numbers.
  for (int attempt = 0; attempt < 2 && (b.Bar0(kAuxiliary) & 1) == 0; ++attempt) {
    ASSERT_EQ(AdlResetTimeSyncTarget(h), ADL_SUCCESS);
    if ((b.Bar0(kAuxiliary) & 1) == 0) b.board.machine().clock().Advance(kMillisecondNs);
  }
  ASSERT_EQ(b.Bar0(kAuxiliary) & 1, 1u);
  // The target is assembled from its two 32-bit halves to check that it lies on a whole
  // millisecond.
  const uint64_t target = uint64_t{b.Bar0(kTargetHigh)} << 32 | b.Bar0(kTargetLow);
  EXPECT_EQ(target % kMillisecondNs, 0u);
  EXPECT_EQ(target / kMillisecondNs % 2, 0u);
  EXPECT_TRUE(b.Logged("Reset\n"));
  // A target still ahead within one period stays.
  b.writes.clear();
  // A second reset while the target is still ahead writes no new low word and only logs the target
  // time.
  ASSERT_EQ(AdlResetTimeSyncTarget(h), ADL_SUCCESS);
  EXPECT_TRUE(b.WritesTo(kTargetLow).empty());
  EXPECT_TRUE(b.Logged("TargetTime   "));

  // Two periods take the clock past the target, which is due within one.
  b.board.machine().clock().Advance(2 * kMillisecondNs);
  (void)SystemTime(h);
  // The target firing clears auxiliary bit 0 and toggles the SDP pin exactly once.
  EXPECT_EQ(b.Bar0(kAuxiliary) & 1, 0u) << "the target fired and disarmed";
  EXPECT_EQ(b.Counter("nic0.sdp.toggles"), 1u);
}

// Type 62 with fibre media: a missing transmit stamp is tolerated 99 times in a row, the 100th
// fails; any other type fails at once.
TEST(GigabitTimeSyncTest, TheRegisterTestToleratesAMissingTransmitStampOnFibreUpTo99Times) {
  // The board has no link partner.
  ModuleBoard b(Board("server", 0x10C9, std::string(kPhy) + "link_partner = 0\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kFullStart), ADL_SUCCESS);
  AdlAdapterHandle *h = b.handle;
  // Before any traffic the test fails on the receive side and logs a receive value of 0.
  EXPECT_EQ(AdlTestTimeSyncRegisters(h), kRegisterTestFailed) << "nothing latched";
  EXPECT_TRUE(b.Logged("Valid Bit not set for Rx 0x0\n"));
  ASSERT_EQ(AdlStartAdapter(h), ADL_SUCCESS);
  ASSERT_EQ(AdlSetTransmitUnit(h, 1), ADL_SUCCESS);
  ASSERT_EQ(AdlSetReceiveUnit(h, 1), ADL_SUCCESS);
  b.SetBar0(0x0100, b.Bar0(0x0100) | 0x40);  // MAC loopback: each frame is stamped on both sides
  ASSERT_EQ(_AdlGavraSetupTimeSync(h, 1, 1), ADL_SUCCESS);
  b.board.machine().clock().Advance(kMillisecondNs);
  std::vector<uint8_t> frame(64, 0);
  std::memset(frame.data(), 0xFF, 6);
  frame[12] = 0x88;
  frame[13] = 0xF7;
  // Sends one looped-back frame and receives it; unless the transmit stamp is to be kept, reading
  // 0xB61C drops it, leaving only the receive stamp for the register test.
  auto latch = [&](bool keep_transmit) {
    ASSERT_EQ(AdlTransmitDataOnQueue(h, 0, frame.data(), 64, nullptr), ADL_SUCCESS);
    std::vector<uint8_t> got(2048);
    uint32_t length = 2048, status = 0;
    ASSERT_EQ(AdlReceiveDataOnQueue(h, 0, got.data(), &length, &status), ADL_SUCCESS);
    if (!keep_transmit) (void)b.Bar0(0xB61C);
  };
  latch(true);
  EXPECT_EQ(AdlTestTimeSyncRegisters(h), ADL_SUCCESS);
  // With the transmit stamp dropped, the copper media this board reports fails at once.
  latch(false);
  EXPECT_EQ(AdlTestTimeSyncRegisters(h), kRegisterTestFailed) << "copper: no tolerance";

  // The media slot is replaced with a routine that returns 3, which the register test treats as
  // fibre.
  h->Operations.GetMediaType = [](AdlAdapterHandle *) -> uint32_t { return 3; };
  // The misses count across consecutive runs on one handle: runs 1 to 99 pass and the 100th in a
  // row fails.
  for (int run = 1; run <= 100; ++run) {
    SCOPED_TRACE(run);
    latch(false);
    EXPECT_EQ(AdlTestTimeSyncRegisters(h), run < 100 ? ADL_SUCCESS : kRegisterTestFailed);
  }
  EXPECT_TRUE(b.Logged("Valid Bit not set for Tx "));
}

}  // namespace
