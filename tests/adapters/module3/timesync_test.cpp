// The 10 GbE module's time synchronisation on a simulated controller: the set-up's registers from
// the configured clock period, a clock that runs while the unit is on (and stands while it is off
// on the newest family), the increment and time adjustments, the stamps of a PTP frame sent and
// received in MAC loopback, and the answers without a stamp.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "adapters/module3/xarn_i.h"
#include "platform/adl_os.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "src/handle_settings.h"
#include "src/link_eeprom_flash_i.h"
#include "src/time_values.h"
#include "tests/adapters/module3/xarn_module_board.h"

namespace {

using xarn_module_test::Board;
using xarn_module_test::ModuleBoard;
using xarn_module_test::Receive;
using xarn_module_test::Received;
using xarn_module_test::StartInMacLoopback;
using xarn_module_test::Transmit;
using xarn_module_test::UnitsOn;

// These are BAR0 offsets of the time unit: transmit stamp control, the two system-time words and
// the clock increment.
constexpr uint32_t kTxControl = 0x8C00, kSystemTimeLow = 0x8C0C, kSystemTimeHigh = 0x8C10, kIncrement = 0x8C14;
// Writing an adjustment register moves the clock as it is written, which is why
// AdjustingTheSystemTime sets them before the time.
constexpr uint32_t kAdjustLow = 0x8C18, kAdjustHigh = 0x8C1C, kAuxiliary = 0x8C20;
constexpr uint32_t kRxControl = 0x5188, kEthertypeFilter = 0x5128, kMessageType = 0x5120;
// These are the statuses for no latched stamp, a failed register test and a family without a time
// unit.
constexpr uint32_t kNoTimestamp = 0xC86A2030u, kRegisterTest = 0xC86A202Fu, kNotSupported = 0xC86A2026u;
// Bit 31 of the auxiliary register. The newest family's set-up clears it while the unit is on and
// writes it back when the unit is switched off.
constexpr uint32_t kStop = 0x80000000u;
// The time unit needs no more than the light open; the full one also stores the defaults.
ModuleBoard &Open(ModuleBoard &b, uint32_t flags = 0) {
  EXPECT_TRUE(b.ok()) << b.error();
  EXPECT_EQ(b.Open(flags), ADL_SUCCESS);
  return b;
}

// The mode and period are stored in the handle through the public call, for the next
// _AdlXarnSetupTimeSync to use.
void SetPeriod(ModuleBoard &b, uint32_t mode, AdlScaledTime period) {
  AdlTimeSyncConfiguration c{};
  c.TimeSyncOption = mode;
  c.SystemTimeBase = period;
  ASSERT_EQ(AdlSetTimeSyncConfiguration(b.handle, &c), ADL_SUCCESS);
}

// This returns 0 if the read fails, with the failure already reported.
uint64_t Time(ModuleBoard &b) {
  uint64_t t = 0;
  EXPECT_EQ(AdlGetSystemTime(b.handle, &t), ADL_SUCCESS);
  return t;
}

TEST(XarnTimeSyncTest, TheSetUpProgramsTheUnitFromTheClockPeriod) {
  struct Case {
    const char *name;
    bool defaults;  // the open's defaults, else this mode and period
    uint32_t mode;
    AdlScaledTime period;
    uint32_t increment, message_type;
    // In the increment values, the low 24 bits are the per-tick step: 0xF42400 is 16000000 and
    // 0xFA0 is 4000. The top byte is 0x01 in every case.
    AdlScaledTime stored;
  } cases[] = {
      {"the defaults: 16 at exponent 2 over 1", true, 0, {}, 0x01F42400, 0x100, {1, 0}},
      {"a mode word", false, 1, {1, 0}, 0x01F42400, 0, {1, 0}},
      {"a coarser period", false, 0, {4, 1}, 0x01000FA0, 0x100, {4, 1}},
      {"period 0: the reference replaces it", false, 0, {0, 0}, 0x01000001, 0x100, {16000000, 0}},
      {"a period above the reference", false, 0, {17, 2}, 0x01000001, 0x100, {16, 2}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ModuleBoard b(Board("xvbe", 0x10F8));
    // Only the defaults case needs the full open, which stores the defaults. The other cases open
    // lightly and store their own mode and period.
    Open(b, c.defaults ? ADL_INIT_FULL : 0);
    if (!c.defaults) SetPeriod(b, c.mode, c.period);
    // The last argument 1 switches the unit on. The second argument 0 leaves the stored period as
    // it is.
    ASSERT_EQ(_AdlXarnSetupTimeSync(b.handle, 0, 1), ADL_SUCCESS);
    EXPECT_EQ(b.Bar0(kIncrement), c.increment);
    // The low half of the filter, 0x88F7, is the PTP ethertype that PtpFrame carries.
    EXPECT_EQ(b.Bar0(kEthertypeFilter), 0xC00088F7u);
    EXPECT_EQ(b.Bar0(kMessageType), c.message_type);
    EXPECT_EQ(b.Bar0(kTxControl), 0x10u);
    EXPECT_EQ(b.Bar0(kRxControl), 0x10u);
    EXPECT_EQ(b.handle->SystemTimeBase.Value, c.stored.Value);
    EXPECT_EQ(b.handle->SystemTimeBase.Exponent, c.stored.Exponent);
  }
}

TEST(XarnTimeSyncTest, TheClockRunsWhileTheUnitIsOn) {
  for (const char *personality : {"xvbe", "xveu"}) {
    SCOPED_TRACE(personality);
    const bool newest = std::string(personality) == "xveu";
    ModuleBoard b(Board(personality, newest ? 0x1563 : 0x10F8));
    Open(b);
    // Presetting the stop bit on the newest family lets the test see the set-up clear it. The
    // older family has no stop bit here, so it gets 0.
    b.SetBar0(kAuxiliary, newest ? kStop : 0);
    // Second argument 1: the defaults are stored before the unit is programmed.
    ASSERT_EQ(_AdlXarnSetupTimeSync(b.handle, 1, 1), ADL_SUCCESS) << "with the defaults stored first";
    EXPECT_EQ(b.Bar0(kAuxiliary), 0u) << "the newest family's time runs";
    const uint64_t start = Time(b);
    AdlOsDelayMicroseconds(1000);
    const uint64_t later = Time(b);
    // 1000 us is 1000000 ns, which is 62500 ticks of 16 ns. At 16000000 per tick that is at least
    // 10^12.
    EXPECT_GE(later - start, 1000000 / 16 * 16000000ull) << "16000000 every 16 ns";
    // The time only moves in whole increments, so the difference must be a multiple of 16000000.
    EXPECT_EQ((later - start) % 16000000, 0u);

    // Both arguments 0 switch the unit off, clearing bit 0x10 in both controls.
    ASSERT_EQ(_AdlXarnSetupTimeSync(b.handle, 0, 0), ADL_SUCCESS);
    EXPECT_EQ(b.Bar0(kTxControl) & 0x10, 0u);
    EXPECT_EQ(b.Bar0(kRxControl) & 0x10, 0u);
    EXPECT_EQ(b.Bar0(kAuxiliary), newest ? kStop : 0u);
    const uint64_t off = Time(b);
    AdlOsDelayMicroseconds(1000);
    EXPECT_EQ(Time(b), off) << "the time stands while the unit is off";
  }
}

TEST(XarnTimeSyncTest, TheIncrementAdjustmentStaysInItsField) {
  struct Case {
    const char *name;
    uint32_t before;
    uint64_t reference;
    int64_t adjustment;
    AdlStatus status;
    uint32_t after;
  } cases[] = {
      {"+10 over 1000", 0x01F42400, 1000, 10, ADL_SUCCESS, 0x01F69500},
      {"-10 over 1000", 0x01F42400, 1000, -10, ADL_SUCCESS, 0x01F1B300},
      {"the floor is 1", 0x01F42400, 1, -2, ADL_SUCCESS, 0x01000001},
      {"the ceiling is 0xFFFFFF", 0x01F42400, 1, 2, ADL_SUCCESS, 0x01FFFFFF},
      {"the product passes 64 bits", 0x01000100, 1ull << 61, 1ll << 60, ADL_SUCCESS, 0x01000180},
      {"and downwards", 0x01000100, 1ull << 61, -(1ll << 60), ADL_SUCCESS, 0x01000080},
      {"no reference period: nothing written", 0x01F42400, 0, 10, ADL_INVALID_PARAMETER, 0x01F42400},
  };
  ModuleBoard b(Board("xvbe", 0x10F8));
  Open(b);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    b.SetBar0(kIncrement, c.before);
    // A negative adjustment is passed as its two's-complement bits in the unsigned parameter.
    EXPECT_EQ(AdlAdjustTimeIncrement(b.handle, c.reference, (uint64_t)c.adjustment), c.status);
    EXPECT_EQ(b.Bar0(kIncrement), c.after);
  }
}

TEST(XarnTimeSyncTest, AdjustingTheSystemTime) {
  constexpr uint64_t kStart = 0x0000000120000000ull;
  // This mark shows which adjustment words the call left unwritten.
  constexpr uint32_t kUntouched = 0x7FFFFFFF;
  struct Case {
    const char *name;
    const char *personality;
    uint16_t device;
    int64_t offset;
    uint32_t low, high;  // 0x8C18, 0x8C1C afterwards
    uint64_t time;
  } cases[] = {
      {"-5", "xvbe", 0x10F8, -5, 5, 0x80000000u, kStart - 5},
      {"+2^32 + 3", "xvdo", 0x1528, (1ll << 32) + 3, 3, 1, kStart + (1ull << 32) + 3},
      {"newest, -1", "xveu", 0x1563, -1, 0x80000001u, 0, kStart - 1},
      {"newest, 0: nothing written", "xveu", 0x1563, 0, kUntouched, 0, kStart},
      {"newest, -0x8000000: set directly", "xveu", 0x1563, -0x8000000, kUntouched, 0, kStart - 0x8000000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ModuleBoard b(Board(c.personality, c.device));
    Open(b);
    const bool newest = std::string(c.personality) == "xveu";
    // The marks first (an adjustment register adjusts as it is written), then the time; the unit
    // is off, so the time stands where the test puts it.
    b.SetBar0(kAdjustLow, kUntouched);
    // The newest family's high adjustment word is not pre-marked, so it is expected to read 0
    // afterwards.
    if (!newest) b.SetBar0(kAdjustHigh, kUntouched);
    b.SetBar0(kSystemTimeLow, (uint32_t)kStart);
    b.SetBar0(kSystemTimeHigh, (uint32_t)(kStart >> 32));
    EXPECT_EQ(AdlAdjustSystemTime(b.handle, c.offset), ADL_SUCCESS);
    EXPECT_EQ(b.Bar0(kAdjustLow), c.low);
    EXPECT_EQ(b.Bar0(kAdjustHigh), c.high);
    // The auxiliary register must be back at zero whichever way the time was moved.
    EXPECT_EQ(b.Bar0(kAuxiliary), 0u) << "put back as it was";
    // With the unit off, the only change to the time is the offset itself: kStart + offset.
    EXPECT_EQ(Time(b), c.time);
  }
}

// A PTP frame (ethertype 0x88F7) to a unicast address with sequence identifier 0x1234 in bytes
// 44-45, as the IEEE 1588 header puts it.
std::vector<uint8_t> PtpFrame() {
  // The frame is 90 bytes so that it reaches past byte 45, where the sequence identifier sits.
  std::vector<uint8_t> frame(90, 0);
  const uint8_t destination[6] = {0x02, 0x00, 0x5E, 0x10, 0x20, 0x30};
  std::memcpy(frame.data(), destination, sizeof(destination));
  frame[12] = 0x88;
  frame[13] = 0xF7;
  frame[44] = 0x12;
  frame[45] = 0x34;
  return frame;
}

// MAC loopback with both units on and the time unit enabled.
void LoopbackWithTimeSync(ModuleBoard &b) {
  ASSERT_NO_FATAL_FAILURE(StartInMacLoopback(b));
  ASSERT_NO_FATAL_FAILURE(UnitsOn(b.handle));
  // The unit is switched on with the stored period left unchanged.
  ASSERT_EQ(_AdlXarnSetupTimeSync(b.handle, 0, 1), ADL_SUCCESS);
}

void SendAndReceive(ModuleBoard &b, std::vector<uint8_t> frame) {
  ASSERT_NO_FATAL_FAILURE(Transmit(b.handle, frame));
  std::vector<uint8_t> got(2048);
  const Received r = Receive(b.handle, 0, got);
  ASSERT_EQ(r.status, ADL_SUCCESS);
  // The received length must match the sent length, so a truncated or padded frame fails here.
  ASSERT_EQ(r.length, frame.size());
}

const char kLoopbackLines[] = "autoc = 0xC000C000\npartner_speeds = 0xA0\n";

TEST(XarnTimeSyncTest, APtpFrameInLoopbackLatchesBothStamps) {
  ModuleBoard b(Board("xvbe", 0x10F8, kLoopbackLines));
  LoopbackWithTimeSync(b);
  // The stamp is pre-set so that the next check proves the failing call writes 0.
  uint64_t stamp = 0xDEAD;
  EXPECT_EQ(AdlGetTxTimestamp(b.handle, &stamp), kNoTimestamp);
  EXPECT_EQ(stamp, 0u);
  EXPECT_EQ(AdlGetRxTimestamp(b.handle, &stamp), kNoTimestamp);
  EXPECT_EQ(AdlClearTxTimestamp(b.handle), kNoTimestamp);
  EXPECT_EQ(AdlClearRxTimestamp(b.handle), kNoTimestamp);
  // Before any PTP frame no stamp is latched, so the register test fails and logs the receive
  // valid bit.
  EXPECT_EQ(AdlTestTimeSyncRegisters(b.handle), kRegisterTest);
  EXPECT_TRUE(b.Logged("Valid Bit not set for Rx: 00000010\n"));

  const uint64_t before = Time(b);
  SendAndReceive(b, PtpFrame());
  // One stamp is latched on transmit and one on receive.
  EXPECT_EQ(b.Counter("nic0.ptp.stamps"), 2u);

  // With both stamps latched the test passes. Reading them releases the latches.
  EXPECT_EQ(AdlTestTimeSyncRegisters(b.handle), ADL_SUCCESS);
  // The register test read the high words: the latches are free again, the stamps stay readable.
  EXPECT_EQ(AdlGetTxTimestamp(b.handle, &stamp), kNoTimestamp);
  SendAndReceive(b, PtpFrame());
  uint64_t sent = 0, received = 0;
  ASSERT_EQ(AdlGetTxTimestamp(b.handle, &sent), ADL_SUCCESS);
  ASSERT_EQ(AdlGetRxTimestamp(b.handle, &received), ADL_SUCCESS);
  // The stamps must fall in order: after the time read before sending, sent no later than
  // received, and received no later than the time read now.
  EXPECT_GT(sent, before);
  EXPECT_GE(received, sent);
  EXPECT_LE(received, Time(b));
  uint16_t sequence = 0;
  ASSERT_EQ(AdlGetRxTimestampSequenceId(b.handle, &sequence), ADL_SUCCESS);
  EXPECT_EQ(sequence, 0x1234);
  EXPECT_EQ(AdlGetRxTimestamp(b.handle, &stamp), kNoTimestamp) << "reading the high word released it";
}

TEST(XarnTimeSyncTest, WithoutStampsTheRegisterTestFails) {
  // This simulator line keeps any stamp from latching, so the register test finds the valid bit
  // clear.
  ModuleBoard b(Board("xvbe", 0x10F8, std::string(kLoopbackLines) + "fault_ptp_stamp_never = 1\n"));
  LoopbackWithTimeSync(b);
  SendAndReceive(b, PtpFrame());
  EXPECT_EQ(b.Counter("nic0.ptp.stamps"), 0u);
  EXPECT_EQ(AdlTestTimeSyncRegisters(b.handle), kRegisterTest);
  EXPECT_TRUE(b.Logged("Valid Bit not set for Rx: 00000010\n"));
  uint64_t stamp = 1;
  EXPECT_EQ(AdlGetRxTimestamp(b.handle, &stamp), kNoTimestamp);
  EXPECT_EQ(stamp, 0u);
}

TEST(XarnTimeSyncTest, TheFirstFamilyHasNoUnit) {
  ModuleBoard b(Board("xvam", 0x10C6));
  Open(b);
  // Both switching on and switching off are refused on this family.
  EXPECT_EQ(_AdlXarnSetupTimeSync(b.handle, 0, 1), kNotSupported);
  EXPECT_EQ(_AdlXarnSetupTimeSync(b.handle, 0, 0), kNotSupported);
  uint64_t t = 0;
  EXPECT_NE(AdlGetSystemTime(b.handle, &t), ADL_SUCCESS);
}

}  // namespace
