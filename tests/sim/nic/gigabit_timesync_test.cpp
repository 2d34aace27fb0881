// The simulated gigabit time unit: the two counting rules against the virtual clock, the stop
// bit, the adjustments of each layout, the stamps of IEEE 1588 frames with their latch and
// sequence identifier, the target time and its pin, the device reset and the fault key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/nic/gigabit/gigabit_timesync.h"
#include "tests/sim/nic/nic_test_board.h"

namespace {

using sim::GigabitTimeSync;
using T = sim::GigabitTimeSync;

// Written to register offset 0 at the end of the target test, after which the unit is expected to
// read back a zero increment and a time that restarts near 0.
constexpr uint32_t kDeviceReset = 1u << 26;

struct TimeBoard : nic_test::NicBoard {
  // Appends `lines` after the personality key so a case can add keys such as time_unit or a fault
  // key; for example ("pcie", "") ends the text with "gigabit = pcie\n".
  explicit TimeBoard(const std::string &personality, const std::string &lines = "")
      : NicBoard("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\nvendor_id = 0x8086\n"
                 "device_id = 0x1234\ngigabit = " + personality + "\n" + lines) {}
  uint32_t Read(uint32_t offset) { return Registers().Read(offset); }
  void Write(uint32_t offset, uint32_t value) { Registers().Write(offset, value); }
  uint64_t Time() {
    // The low word is read into its own variable so the order is fixed as low, then high, because
    // the operands of `|` are unsequenced.
    const uint32_t low = Read(T::kSystemTimeLow);
    return uint64_t{Read(T::kSystemTimeHigh)} << 32 | low;
  }
  void SetTime(uint64_t t) {
    Write(T::kSystemTimeLow, static_cast<uint32_t>(t));
    Write(T::kSystemTimeHigh, static_cast<uint32_t>(t >> 32));
  }
  // Builds a 64-byte frame of 0xFF with the ethertype at bytes 12-13 and the sequence at bytes
  // 44-45, both big-endian; sequence 0xBEEF puts 0xBE at byte 44 and 0xEF at byte 45.
  void Frame(bool transmit, uint16_t ethertype, uint16_t sequence) {
    std::vector<uint8_t> frame(64, 0xFF);
    frame[12] = static_cast<uint8_t>(ethertype >> 8);
    frame[13] = static_cast<uint8_t>(ethertype);
    frame[44] = static_cast<uint8_t>(sequence >> 8);
    frame[45] = static_cast<uint8_t>(sequence);
    sim::GigabitTimeSyncFrame(board.machine(), 0, 0, transmit, frame);
  }
};

TEST(GigabitTimeSyncModelTest, TheTimeCountsByTheRuleOfTheLayout) {
  struct Case {
    const char *personality, *lines;
    uint32_t increment;
    // `grown` is the lower bound; the upper bound allows grown/1000 more plus twice the
    // increment's low 24 bits. The pcie case advances 16000 ns, which is 1000 ticks at 3 per 2
    // ticks, so 1500, with an upper bound of 1500+1+6 = 1507.
    uint64_t advance_ns, grown;  // at least; at most one 16 ns tick or 1/1000 more
  } cases[] = {
      {"pcie", "", 0x02000003, 16000, 1000 / 2 * 3},         // 3 every 2 ticks of 16 ns
      {"chipset_lan", "", 0x01F42400, 1600, 100 * 16000000},  // the module's default increment
      {"pcie", "", 0x00000003, 16000, 0},                     // period 0 holds the time
      {"server", "", 0, 1000000, 1000000},                    // nanoseconds
      {"server", "", 1u << 30, 1000000, 1031250},             // + 2^30 x 2^-35 = 1/32 ns per ns
      {"flashless", "", 0x80000000u | 1u << 29, 1000000, 984375},  // - 1/64 ns per ns
      {"server", "time_unit = counter\n", 0x01000010, 1600, 100 * 16},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.personality) + " " + std::to_string(c.increment));
    TimeBoard b(c.personality, c.lines);
    ASSERT_TRUE(b.ok) << b.error;
    b.Write(T::kIncrement, c.increment);
    const uint64_t first = b.Time();
    b.Advance(c.advance_ns);
    const uint64_t grown = b.Time() - first;
    EXPECT_GE(grown, c.grown);
    // For 0x01F42400 the low 24 bits are 0xF42400, which is 16000000, so the slack is 32000000
    // above the lower bound.
    EXPECT_LE(grown, c.grown + c.grown / 1000 + (c.increment & 0xFFFFFF) * 2);
    // Stopped, the time stands however long.
    b.Write(T::kAuxiliary, T::kAuxStop);
    const uint64_t stopped = b.Time();
    b.Advance(c.advance_ns);
    EXPECT_EQ(b.Time(), stopped);
  }
  // An unknown time_unit value fails the board's construction, and the error names the key.
  TimeBoard bad("pcie", "time_unit = minutes\n");
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.error.find("time_unit"), std::string::npos);
}

TEST(GigabitTimeSyncModelTest, AdjustmentsApplyWhenTheirWordIsWritten) {
  TimeBoard server("server");
  ASSERT_TRUE(server.ok) << server.error;
  server.Write(T::kAuxiliary, T::kAuxStop);
  server.SetTime(uint64_t{5} << 32);
  server.Write(T::kAdjustLow, 7);
  EXPECT_EQ(server.Time(), uint64_t{5} << 32) << "the high word applies";
  // Bit 31 of the high word subtracts the adjustment: (5<<32) less (1<<32 | 7) gives (4<<32) - 7.
  server.Write(T::kAdjustHigh, 0x80000001u);
  EXPECT_EQ(server.Time(), (uint64_t{5} << 32) - (uint64_t{1} << 32) - 7);
  // The low word 7 is still held, so this adds 7 back and lands exactly on 4<<32.
  server.Write(T::kAdjustHigh, 0);
  EXPECT_EQ(server.Time(), (uint64_t{4} << 32));

  TimeBoard flashless("flashless");
  ASSERT_TRUE(flashless.ok) << flashless.error;
  flashless.Write(T::kAuxiliary, T::kAuxStop);
  flashless.SetTime(1000);
  // On this layout a low-word write applies at once: bit 30 is ignored, so 1000 + 5 gives 1005,
  // and on the next write bit 31 subtracts, so 1005 - 10 gives 995.
  flashless.Write(T::kAdjustLow, 0x40000000u | 5);  // bits 29:0 only
  EXPECT_EQ(flashless.Time(), 1005u);
  flashless.Write(T::kAdjustLow, 0x80000000u | 10);
  EXPECT_EQ(flashless.Time(), 995u);
  flashless.Write(T::kAdjustHigh, 0x80000001u);
  EXPECT_EQ(flashless.Time(), 995u) << "the high word does nothing here";
}

TEST(GigabitTimeSyncModelTest, AnEnabledSideLatchesAnIeee1588FrameUntilItsHighWordIsRead) {
  TimeBoard b("server");
  ASSERT_TRUE(b.ok) << b.error;
  b.Frame(false, T::kPtpEthertype, 7);
  EXPECT_EQ(b.Read(T::kRxControl) & T::kStampValid, 0u) << "not enabled";
  b.Write(T::kRxControl, T::kStampEnable);
  b.Write(T::kTxControl, T::kStampEnable);
  b.Frame(false, 0x0800, 7);
  EXPECT_EQ(b.Read(T::kRxControl) & T::kStampValid, 0u) << "another ethertype";
  b.Advance(5000);
  const uint64_t before = b.Time();
  b.Frame(false, T::kPtpEthertype, 0xBEEF);
  b.Advance(5000);
  // The second frame is ignored while the first stamp stays valid, so the sequence read back is
  // 0xBEEF, not 0x1111.
  b.Frame(false, T::kPtpEthertype, 0x1111);  // the latch holds the first
  b.Frame(true, T::kPtpEthertype, 0);
  EXPECT_EQ(b.Read(T::kRxControl), T::kStampEnable | T::kStampValid);
  EXPECT_EQ(b.Read(T::kRxSequence) >> 16, 0xBEEFu);
  const uint64_t stamp = b.Read(T::kRxStampLow) | uint64_t{b.Read(T::kRxStampHigh)} << 32;
  EXPECT_GE(stamp, before);
  // The stamp falls within 1000 ns after the time read before the first frame.
  EXPECT_LT(stamp, before + 1000);
  EXPECT_EQ(b.Read(T::kRxControl) & T::kStampValid, 0u) << "the high word released it";
  EXPECT_EQ(b.Read(T::kTxControl) & T::kStampValid, T::kStampValid);
  // The transmit frame came after the second 5000 ns advance, so its low word is larger.
  EXPECT_GT(b.Read(T::kTxStampLow), static_cast<uint32_t>(stamp));
  // Counts the receive and transmit stamps only; the ignored frame adds nothing.
  EXPECT_EQ(b.Counter("nic0.ptp.stamps"), 2u);

  TimeBoard never("server", "fault_ptp_stamp_never = 1\n");
  ASSERT_TRUE(never.ok) << never.error;
  never.Write(T::kRxControl, T::kStampEnable);
  never.Frame(false, T::kPtpEthertype, 1);
  // With the fault key set, an enabled side never latches a stamp.
  EXPECT_EQ(never.Read(T::kRxControl) & T::kStampValid, 0u);
}

TEST(GigabitTimeSyncModelTest, TheTargetTogglesThePinOnceAndADeviceResetClearsTheUnit) {
  TimeBoard b("server");
  ASSERT_TRUE(b.ok) << b.error;
  const uint64_t now = b.Time();
  // The target is 100000 ns ahead: after 50000 ns it is still armed, and after another 60000 ns,
  // 110000 in all, it has passed.
  b.Write(T::kTargetLow, static_cast<uint32_t>(now + 100000));
  b.Write(T::kTargetHigh, static_cast<uint32_t>((now + 100000) >> 32));
  b.Write(T::kAuxiliary, T::kAuxTargetEnable);
  b.Advance(50000);
  (void)b.Time();
  EXPECT_EQ(b.Read(T::kAuxiliary), T::kAuxTargetEnable);
  EXPECT_EQ(b.Counter("nic0.sdp.toggles"), 0u);
  b.Advance(60000);
  (void)b.Time();
  EXPECT_EQ(b.Read(T::kAuxiliary), 0u) << "fired and disarmed";
  b.Advance(1000000);
  (void)b.Time();
  // Exactly one toggle, even after a further 1000000 ns, because the enable bit was cleared when
  // the target fired.
  EXPECT_EQ(b.Counter("nic0.sdp.toggles"), 1u);

  b.Write(T::kIncrement, 5);
  b.Write(0x0000, kDeviceReset);
  EXPECT_EQ(b.Read(T::kIncrement), 0u);
  EXPECT_LT(b.Time(), 1000u) << "the time starts again from 0";
}

}  // namespace
