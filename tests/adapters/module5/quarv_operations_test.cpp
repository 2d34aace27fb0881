// The 40 GbE module's other operations on a simulated controller: the diagnostics, alternate
// RAM, offloads and time synchronisation, statistics from looped frames, VLAN tagging and
// promiscuous modes, the HMC page reader and the virtual-function records.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "adapters/module5/quarv_operations.h"
#include "adapters/module5/quarv_txrx.h"
#include "adapters/module5/quarv_vf.h"
#include "controller/quarv/quarv_diag.h"
#include "platform/adl_memory.h"
#include "src/devicegen_i.h"
#include "src/forwarded_operations.h"
#include "src/handle_settings.h"
#include "src/time_values.h"
#include "tests/adapters/module5/quarv_board.h"
#include "tests/adapters/module5/quarv_nvm_image.h"

namespace {

using quarv_module_test::kCommandFailed;
using quarv_module_test::kNotImplemented;
using quarv_module_test::NvmImage;
using quarv_module_test::QuarvAdapterBoard;

// Status codes this module returns. The tests compare them as exact values.
constexpr AdlStatus kNotEnoughSpace = 0xC86A0002, kNoTimestamp = 0xC86A2030, kNotSupported = 0xC86A2026,
                    kAltRamReadFailed = 0xC86A2040, kAltRamWriteFailed = 0xC86A2041, kAqInitFailed = 0xC86A1006;
// EtherType that Frame writes after the addresses, or after the VLAN tag when there is one.
constexpr uint16_t kLocalEtherType = 0x88B5;

// Scans the whole admin-queue trace and keeps the last line that starts with "opcode " plus the
// given opcode. If no command matched, it returns an empty string, so the callers' find checks
// fail.
std::string LastCommand(QuarvAdapterBoard &b, const char *opcode) {
  std::string found;
  for (const std::string &line : b.AqTrace())
    if (line.find(std::string("opcode ") + opcode) == 0) found = line;
  return found;
}

// Opens with full initialisation and starts: the queues up, the station filters in place.
void Start(QuarvAdapterBoard &b) {
  // A fatal assertion here returns only from Start, not from the test. The test goes on after a
  // failed open, and its later checks report the damage.
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_FULL), ADL_SUCCESS);
  ASSERT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS);
}

// A frame of `length` bytes to the port's own address, tagged with `vlan` unless it is 0.
std::vector<uint8_t> Frame(QuarvAdapterBoard &b, uint32_t length, uint16_t vlan = 0) {
  // Every byte starts as 0x5A, so the payload is known. Bytes 0 to 5 get the adapter's own MAC, so
  // the port's station filter accepts the frame. The length must cover the header: at least 14
  // bytes untagged, or 18 bytes tagged.
  std::vector<uint8_t> frame(length, 0x5A);
  EXPECT_EQ(_AdlQuarvReadAdapterMacAddress(b.handle, frame.data()), ADL_SUCCESS);
  const uint8_t source[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
  memcpy(frame.data() + 6, source, sizeof(source));
  // at is where the EtherType goes: byte 12 untagged, or byte 16 after the four tag bytes. For
  // vlan 200, bytes 12 to 15 are 0x81 0x00 0x00 0xC8.
  size_t at = 12;
  if (vlan != 0) {
    frame[at++] = 0x81;
    frame[at++] = 0x00;
    frame[at++] = static_cast<uint8_t>(vlan >> 8);
    frame[at++] = static_cast<uint8_t>(vlan);
  }
  frame[at] = kLocalEtherType >> 8;
  frame[at + 1] = kLocalEtherType & 0xFF;
  return frame;
}

// Takes the frame by value, so callers can pass Frame(...) directly. The frame goes out on queue
// 0, and the call must confirm it.
void Send(QuarvAdapterBoard &b, std::vector<uint8_t> frame) {
  ASSERT_EQ(AdlTransmitDataAndConfirmOnQueue(b.handle, 0, frame.data(), static_cast<uint32_t>(frame.size()), 500, nullptr),
            ADL_SUCCESS);
  // Gives the simulated wire a millisecond before the caller reads counters or stamps.
  AdlOsDelayMilliseconds(1);
}

ADL_QUARV_STATISTICS Statistics(QuarvAdapterBoard &b) {
  // Zero-filled, so a failed read returns all-zero counters. EXPECT rather than ASSERT lets the
  // test report its own checks as well.
  ADL_QUARV_STATISTICS s = {};
  EXPECT_EQ(AdlGetStatistics(b.handle, &s, sizeof(s)), ADL_SUCCESS);
  return s;
}

// Diagnostics.

TEST(QuarvDiagnosticsTest, RegisterTestPassesAndStopsAtAStuckBitLeavingThePattern) {
  {
    // This board lives in its own block and is destroyed before the faulty one is built.
    QuarvAdapterBoard b;
    Start(b);
    EXPECT_EQ(quarv_diag_reg_test(&b.Private().hw), QUARV_SUCCESS);
  }
  // The fault holds register 0x38400 stuck under mask 0x4. That is the register test's first
  // target.
  QuarvAdapterBoard stuck("fault_reg_stuck = 0x38400:0x4\n");
  Start(stuck);
  // Puts 0x8 in the register before the test, to show the test's restore step does not bring it
  // back.
  ASSERT_EQ(AdlWriteMacRegister32(stuck.handle, 0x38400, 0x8), ADL_SUCCESS);
  EXPECT_EQ(quarv_diag_reg_test(&stuck.Private().hw), QUARV_ERR_DIAG_TEST_FAILED);
  // Pattern 0xA5A5A5A5 within mask 0xC is 0x4: its bit reads 0, and the kept 0x8 is not put back.
  EXPECT_EQ(stuck.Bar0(0x38400), 0u);
  // A pattern test on another register, 0x38500, passes with mask 0x1FFF. The stuck fault covers
  // only 0x38400.
  EXPECT_EQ(quarv_diag_reg_pattern_test(&stuck.Private().hw, 0x38500, 0x1FFF), QUARV_SUCCESS);
}

TEST(QuarvDiagnosticsTest, AStuckKeyOutsideTheTestStopsThePowerOn) {
  // A stuck register outside the diagnostic's range makes the board fail at power-on. The error
  // text names the configuration key.
  QuarvAdapterBoard b("fault_reg_stuck = 0x100:1\n");
  EXPECT_FALSE(b.ok());
  EXPECT_NE(b.error().find("fault_reg_stuck"), std::string::npos) << b.error();
}

TEST(QuarvDiagnosticsTest, NvmTestChecksTheControlWordThenTheChecksum) {
  // Each case sets word 0 of the NVM image. The test's names put the control field in bits 7:6, so
  // 0x0040 is 01 and 0x00C0 is 11. seal decides whether the image's checksum is made valid.
  struct Case {
    const char *name;
    uint16_t word0;
    bool seal;
    int status;
  } cases[] = {
      {"control bits 01", 0x0040, true, QUARV_SUCCESS},
      {"control bits 11", 0x00C0, true, QUARV_ERR_DIAG_TEST_FAILED},
      {"control bits 00", 0x0000, true, QUARV_ERR_DIAG_TEST_FAILED},
      {"checksum wrong", 0x0040, false, QUARV_ERR_NVM_CHECKSUM},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case builds a fresh image and a fresh board, so one case's NVM cannot leak into the
    // next.
    NvmImage image;
    image.Put(0, c.word0);
    if (c.seal) image.Seal();
    QuarvAdapterBoard b(image.Lines());
    Start(b);
    EXPECT_EQ(quarv_diag_eeprom_test(&b.Private().hw), c.status);
  }
}

TEST(QuarvDiagnosticsTest, LoopbackGoesToTheFirmware) {
  {
    QuarvAdapterBoard b;
    Start(b);
    EXPECT_EQ(quarv_diag_set_loopback(&b.Private().hw, 1), QUARV_SUCCESS);
    // Loopback mode 1 reaches the firmware as 00000002 in the first parameter word of command
    // 0x0618.
    EXPECT_NE(LastCommand(b, "0x0618").find("params 00000002 "), std::string::npos);
    EXPECT_EQ(quarv_diag_stub(&b.Private().hw), QUARV_SUCCESS);
  }
  // The firmware answers 0x0618 with return value 1, and the module reports that as a failed
  // diagnostic.
  QuarvAdapterBoard failing("fault_aq_retval = 0x0618:1\n");
  Start(failing);
  EXPECT_EQ(quarv_diag_set_loopback(&failing.Private().hw, 1), QUARV_ERR_DIAG_TEST_FAILED);
}

// Alternate RAM.

TEST(QuarvAltRamTest, WordsAndBlocksComeBack) {
  QuarvAdapterBoard b;
  Start(b);
  uint32_t size = 0;
  ASSERT_EQ(AdlGetAltRamSize(b.handle, &size), ADL_SUCCESS);
  // The alternate RAM is 2048 32-bit words, so index 2047 is the last valid word.
  EXPECT_EQ(size, 2048u);
  ASSERT_EQ(AdlWriteAltRam32(b.handle, 2047, 0xA5A55A5A), ADL_SUCCESS);
  uint32_t value = 0;
  ASSERT_EQ(AdlReadAltRam32(b.handle, 2047, &value), ADL_SUCCESS);
  EXPECT_EQ(value, 0xA5A55A5Au);
  uint32_t block[4] = {1, 2, 3, 4}, back[4] = {};
  ASSERT_EQ(AdlWriteAltRam(b.handle, 100, 4, block), ADL_SUCCESS);
  ASSERT_EQ(AdlReadAltRam(b.handle, 100, 4, back), ADL_SUCCESS);
  EXPECT_EQ(0, memcmp(block, back, sizeof(back)));
  // The simulator's RAM is indexed by word. The block written at 100 puts its third value, 3, at
  // word 102.
  EXPECT_EQ(b.State().alternate_ram[102], 3u);
}

TEST(QuarvAltRamTest, RefusedCommandsAreReadAndWriteFailures) {
  struct Case {
    const char *fault;
    AdlStatus read32, write32, read, write;
  } cases[] = {
      {"fault_aq_retval = 0x0902:14\n", kAltRamReadFailed, ADL_SUCCESS, ADL_SUCCESS, ADL_SUCCESS},
      {"fault_aq_retval = 0x0900:14\n", ADL_SUCCESS, kAltRamWriteFailed, ADL_SUCCESS, ADL_SUCCESS},
      {"fault_aq_retval = 0x0903:14\n", ADL_SUCCESS, ADL_SUCCESS, kAltRamReadFailed, ADL_SUCCESS},
      {"fault_aq_retval = 0x0901:14\n", ADL_SUCCESS, ADL_SUCCESS, ADL_SUCCESS, kAltRamWriteFailed},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fault);
    QuarvAdapterBoard b(c.fault);
    Start(b);
    uint32_t value = 0, block[2] = {};
    EXPECT_EQ(AdlReadAltRam32(b.handle, 5, &value), c.read32);
    EXPECT_EQ(AdlWriteAltRam32(b.handle, 5, 1), c.write32);
    EXPECT_EQ(AdlReadAltRam(b.handle, 5, 2, block), c.read);
    EXPECT_EQ(AdlWriteAltRam(b.handle, 5, 2, block), c.write);
  }
}

// Offloads and time synchronisation.

TEST(QuarvTimeTest, AdjustmentsBelowTwoToTheThirtyOneGoThroughTheAdjustRegister) {
  QuarvAdapterBoard b;
  Start(b);
  ASSERT_EQ(AdlAdjustSystemTime(b.handle, -5), ADL_SUCCESS);
  // The register holds a sign and a magnitude: -5 becomes bit 31 set with 5 below it, not two's
  // complement.
  EXPECT_EQ(b.Bar0(ADL_QUARV_REG_TIME_ADJUST), 0x80000005u);
  ASSERT_EQ(AdlAdjustSystemTime(b.handle, 0x7FFFFFFF), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(ADL_QUARV_REG_TIME_ADJUST), 0x7FFFFFFFu);
  ASSERT_EQ(AdlAdjustSystemTime(b.handle, 0), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(ADL_QUARV_REG_TIME_ADJUST), 0x7FFFFFFFu) << "nothing written for 0";
  // Without an increment the clock stands: the large adjustment is exact.
  uint64_t before = 0, after = 0;
  ASSERT_EQ(AdlGetSystemTime(b.handle, &before), ADL_SUCCESS);
  // Start sets no increment, so the clock does not run. The time is exactly the sum of the two
  // adjustments, 0x7FFFFFFF minus 5.
  EXPECT_EQ(before, 0x7FFFFFFFu - 5);
  // Minus 2^32 does not fit in 31 bits, so the adjust register is left alone and the time moves by
  // exactly that amount.
  ASSERT_EQ(AdlAdjustSystemTime(b.handle, -0x100000000ll), ADL_SUCCESS);
  ASSERT_EQ(AdlGetSystemTime(b.handle, &after), ADL_SUCCESS);
  EXPECT_EQ(after, before - 0x100000000ull);
  EXPECT_EQ(b.Bar0(ADL_QUARV_REG_TIME_ADJUST), 0x7FFFFFFFu) << "set through the system time instead";
}

TEST(QuarvTimeTest, TheClockIncrementStaysWithinHalfAPeriod) {
  QuarvAdapterBoard b;
  Start(b);
  struct Case {
    AdlScaledTime value;
    AdlStatus status;
  } cases[] = {{{2400, 1}, ADL_SUCCESS},        {{2401, 1}, ADL_INVALID_PARAMETER}, {{800, 1}, ADL_SUCCESS},
               {{799, 1}, ADL_INVALID_PARAMETER}, {{2400000, 0}, ADL_SUCCESS},     {{1, 3}, ADL_INVALID_PARAMETER}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value.Value);
    EXPECT_EQ(AdlSetTimeSyncClock(b.handle, c.value), c.status);
  }
  // The caller's record is brought to the common exponent.
  AdlScaledTime value = {2, 2};
  EXPECT_EQ(_AdlQuarvSetTimeSyncClock(b.handle, &value), ADL_SUCCESS);
  EXPECT_EQ(value.Value, 2000u);
  EXPECT_EQ(value.Exponent, 1);
  // 1600 x 2^33 / 1000 per nanosecond, and the system time follows it.
  ASSERT_EQ(AdlSetTimeSyncClock(b.handle, AdlScaledTime{1600, 1}), ADL_SUCCESS);
  // 1600 × 2^33 / 1000 is 13743895347.2, and the fraction is dropped.
  const uint64_t increment = uint64_t{b.Bar0(ADL_QUARV_REG_INCREMENT_HIGH)} << 32 | b.Bar0(ADL_QUARV_REG_INCREMENT_LOW);
  EXPECT_EQ(increment, 13743895347u);
  uint64_t t1 = 0, t2 = 0;
  ASSERT_EQ(AdlGetSystemTime(b.handle, &t1), ADL_SUCCESS);
  AdlOsDelayMilliseconds(1);
  ASSERT_EQ(AdlGetSystemTime(b.handle, &t2), ADL_SUCCESS);
  // After one millisecond the time has advanced by at least one increment per nanosecond, and
  // always by whole increments.
  EXPECT_GE(t2 - t1, increment * 1000000u);
  EXPECT_EQ((t2 - t1) % increment, 0u);
  // The increment adjustment is capped at 1.5 x the period value.
  ASSERT_EQ(AdlAdjustTimeIncrement(b.handle, 0, 5), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(ADL_QUARV_REG_INCREMENT_LOW), static_cast<uint32_t>(increment)) << "divisor 0 changes nothing";
  // Puts a small increment of 100 in the register, so the growth from each adjustment is visible.
  ASSERT_EQ(AdlWriteMacRegister32(b.handle, ADL_QUARV_REG_INCREMENT_LOW, 100), ADL_SUCCESS);
  ASSERT_EQ(AdlWriteMacRegister32(b.handle, ADL_QUARV_REG_INCREMENT_HIGH, 0), ADL_SUCCESS);
  ASSERT_EQ(AdlAdjustTimeIncrement(b.handle, 2, 1000), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(ADL_QUARV_REG_INCREMENT_LOW), 600u);
  ASSERT_EQ(AdlAdjustTimeIncrement(b.handle, 1, 5000), ADL_SUCCESS);
  // 2400 is 1.5 × 1600, the period set above. The large adjustment stops at that cap instead of
  // adding all of 5000.
  EXPECT_EQ(b.Bar0(ADL_QUARV_REG_INCREMENT_LOW), 2400u);
}

TEST(QuarvTimeTest, StampsOfLoopedFramesWithTimeSynchronisationOn) {
  QuarvAdapterBoard b("wire = loopback\n");
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_FULL), ADL_SUCCESS);
  uint64_t stamp = 99;
  // With no stamp latched, the call still clears the caller's value: 99 becomes 0.
  EXPECT_EQ(AdlGetTxTimestamp(b.handle, &stamp), kNoTimestamp);
  EXPECT_EQ(stamp, 0u);
  EXPECT_EQ(AdlGetRxTimestamp(b.handle, &stamp), kNoTimestamp);
  // Time synchronisation on before the start, so the queue contexts ask for stamps.
  ASSERT_EQ(AdlSetOffloadMode(b.handle, ADL_QUARV_OFFLOAD_TIME_SYNC), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(ADL_QUARV_REG_TIME_SYNC_CONTROL) & ADL_QUARV_TIME_SYNC_ENABLE, ADL_QUARV_TIME_SYNC_ENABLE);
  EXPECT_EQ(b.Bar0(ADL_QUARV_REG_RX_TIME_SYNC_CONTROL) & ADL_QUARV_TIME_SYNC_ENABLE, ADL_QUARV_TIME_SYNC_ENABLE);
  ASSERT_EQ(AdlSetTimeSyncClock(b.handle, AdlScaledTime{1600, 1}), ADL_SUCCESS);
  ASSERT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS);
  Send(b, Frame(b, 100));
  uint64_t tx = 0, rx = 0, now = 0;
  ASSERT_EQ(AdlGetTxTimestamp(b.handle, &tx), ADL_SUCCESS);
  ASSERT_EQ(AdlGetRxTimestamp(b.handle, &rx), ADL_SUCCESS);
  ASSERT_EQ(AdlGetSystemTime(b.handle, &now), ADL_SUCCESS);
  EXPECT_NE(tx, 0u);
  // The looped frame is received no earlier than it was sent, and the clock runs past both stamps.
  EXPECT_GE(rx, tx);
  EXPECT_GT(now, rx);
  EXPECT_EQ(AdlGetTxTimestamp(b.handle, &tx), kNoTimestamp) << "the stamp was taken";
  // Reading the Rx stamp also consumed it, so there is nothing left to clear.
  EXPECT_EQ(AdlClearRxTimestamp(b.handle), kNoTimestamp);
  // Off again: both enables clear.
  ASSERT_EQ(AdlSetOffloadMode(b.handle, 0), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(ADL_QUARV_REG_TIME_SYNC_CONTROL) & ADL_QUARV_TIME_SYNC_ENABLE, 0u);
}

TEST(QuarvTimeTest, OffloadModeChangesThePortModeAndAnswersNotSupportedWithoutTimeSync) {
  QuarvAdapterBoard b;
  Start(b);
  const uint64_t start = b.NowMs();
  // Each call answers not supported because time sync is not in the set. The port mode still
  // changes: 0x1 sets bit 0.
  EXPECT_EQ(_AdlQuarvSetOffloadMode(b.handle, 0x1), kNotSupported);
  EXPECT_EQ(b.Bar0(ADL_QUARV_REG_PORT_MODE) & 0x401, 0x1u);
  // The change waits at least 100 ms of virtual time.
  EXPECT_GE(b.NowMs() - start, 100u) << "the wait after the change";
  EXPECT_EQ(_AdlQuarvSetOffloadMode(b.handle, 0x2000), kNotSupported);
  // Offload bit 0x2000 lands in port-mode bit 0x400. Bit 0 set by the first call stays.
  EXPECT_EQ(b.Bar0(ADL_QUARV_REG_PORT_MODE) & 0x401, 0x401u);
  // With bit 0 marked as already enabled, asking for 0 turns that bit back off.
  b.handle->EnabledOffloads = 0x1;
  EXPECT_EQ(_AdlQuarvSetOffloadMode(b.handle, 0), kNotSupported);
  EXPECT_EQ(b.Bar0(ADL_QUARV_REG_PORT_MODE) & 0x1, 0u);
  // Bit 31 makes the turn-on set negative as a signed number: nothing is switched.
  b.handle->EnabledOffloads = 0;
  ASSERT_EQ(AdlWriteMacRegister32(b.handle, ADL_QUARV_REG_PORT_MODE, 0), ADL_SUCCESS);
  EXPECT_EQ(_AdlQuarvSetOffloadMode(b.handle, 0x80000001u), kNotSupported);
  EXPECT_EQ(b.Bar0(ADL_QUARV_REG_PORT_MODE), 0u);
}

// Wake-up and FCoE registers.

TEST(QuarvWakeUpTest, FilterControlAndTheLatchedStatus) {
  // wake_status is what the simulated board latched as its wake-up cause at power-on. The board is
  // opened but never started.
  QuarvAdapterBoard b("wake_status = 0x21\n");
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_FULL), ADL_SUCCESS);
  // Sets bits 0 and 1 first, so the test can see that the filter call clears only bit 0.
  ASSERT_EQ(AdlWriteMacRegister32(b.handle, ADL_QUARV_REG_WAKE_UP_CONTROL, 0x3), ADL_SUCCESS);
  ASSERT_EQ(AdlSetWakeUpFilterControl(b.handle, 0x5A), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(ADL_QUARV_REG_WAKE_UP_CONTROL), 0x2u) << "bit 0 cleared, the rest kept";
  EXPECT_EQ(b.Bar0(ADL_QUARV_REG_WAKE_UP_FILTER), 0x5Au);
  uint32_t status = 0;
  ASSERT_EQ(AdlGetWakeUpStatus(b.handle, &status), ADL_SUCCESS);
  EXPECT_EQ(status, 0x21u) << "what woke the board";
  ASSERT_EQ(AdlClearWakeUpStatus(b.handle), ADL_SUCCESS);
  ASSERT_EQ(AdlGetWakeUpStatus(b.handle, &status), ADL_SUCCESS);
  EXPECT_EQ(status, 0u);
  // Called through the operation table with no output pointer: refused before any register read.
  EXPECT_EQ(b.handle->Operations.GetWakeUpStatus(b.handle, nullptr), ADL_INVALID_PARAMETER);
}

// Each step reads its register and writes it back changed; the VSI's own enable is found from its
// SEID (512 + the PF).
TEST(QuarvFcoeTest, FilteringSetsTheReceivePathAndTheVsisEnable) {
  struct Case {
    uint8_t function;
    uint32_t vsi_register;
  } cases[] = {{0, 0x206000}, {1, 0x206004}};
  for (const Case &c : cases) {
    SCOPED_TRACE(+c.function);
    QuarvAdapterBoard b("functions = 2\n");
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(ADL_INIT_FULL, c.function), ADL_SUCCESS);
    // Both registers are pre-filled with 0xFF, so the test sees which bits the enable clears and
    // which it sets. 0x269BA4 loses bit 2, and 0x245700 ends as 0x11.
    ASSERT_EQ(AdlWriteMacRegister32(b.handle, 0x269BA4, 0xFF), ADL_SUCCESS);
    ASSERT_EQ(AdlWriteMacRegister32(b.handle, 0x245700, 0xFF), ADL_SUCCESS);
    ASSERT_EQ(AdlEnableRxFcoeFiltering(b.handle, 1), ADL_SUCCESS);
    EXPECT_EQ(b.Bar0(0x1C0AC0) & 0x40000, 0x40000u);
    EXPECT_EQ(b.Bar0(0x245980), 0x30u);
    EXPECT_EQ(b.Bar0(0x269BA4), 0xFBu);
    EXPECT_EQ(b.Bar0(0x245700), 0x11u);
    EXPECT_EQ(b.Bar0(c.vsi_register), 0x800u);
    // The sum minus this case's register gives the other function's enable register.
    EXPECT_EQ(b.Bar0(0x206000 + 0x206004 - c.vsi_register), 0u) << "the other VSI's enable";
    ASSERT_EQ(AdlEnableRxFcoeFiltering(b.handle, 0), ADL_SUCCESS);
    EXPECT_EQ(b.Bar0(0x245980), 0u) << "off clears the receive unit's bits only";
    EXPECT_EQ(b.Bar0(c.vsi_register), 0x800u);
    // Only 0 and 1 are handled, and 2 answers not implemented.
    EXPECT_EQ(AdlEnableRxFcoeFiltering(b.handle, 2), kNotImplemented);
    // A SEID below the VSIs names no VSI register: nothing is touched.
    b.Private().main_vsi_seid = 5;
    EXPECT_EQ(AdlEnableRxFcoeFiltering(b.handle, 1), ADL_INVALID_PARAMETER);
    EXPECT_EQ(b.Bar0(0x245980), 0u);
  }
}

// The slots that do nothing but answer, each called through the handle's table.
TEST(QuarvSlotsTest, SlotsThatOnlyAnswerGiveTheirAnswer) {
  QuarvAdapterBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_FULL), ADL_SUCCESS);
  AdlAdapterHandle *h = b.handle;
  AdlAdapterOperations &ops = h->Operations;
  uint32_t classes = 0;
  struct Case {
    const char *slot;
    // Each call returns a uint64_t, so status codes, masks and counts can share one table.
    std::function<uint64_t()> call;
    uint64_t answer;
  } cases[] = {
      {"GetMaxFilterCount", [&] { return ops.GetMaxFilterCount(h, 1); }, 0},
      {"SetBcnQueueFilter", [&] { return ops.SetBcnQueueFilter(h, 1, 2, 0x8808, 1); }, kNotImplemented},
      {"SetTrafficClassMode", [&] { return ops.SetTrafficClassMode(h, 1, &classes); }, kNotImplemented},
      {"GetInterruptVectorMask", [&] { return ops.GetInterruptVectorMask(h); }, 0xFFFFFFFF},
      {"IsSecurityOffloadSupported", [&] { return ops.IsSecurityOffloadSupported(h); }, 0},
      {"SetStoreBadPackets", [&] { return ops.SetStoreBadPackets(h, 1); }, ADL_SUCCESS},
      {"GetResourceCalculationMethod, transmit", [&] { return ops.GetResourceCalculationMethod(h, 1); }, 5},
      {"GetResourceCalculationMethod, receive", [&] { return ops.GetResourceCalculationMethod(h, 0); }, 1},
      {"the operation of no slot", [&] { return _AdlQuarvNotImplemented(h); }, kNotImplemented},
  };
  for (const Case &c : cases) EXPECT_EQ(c.call(), c.answer) << c.slot;
  // SetTrafficClassMode answers not implemented and never writes the caller's classes.
  EXPECT_EQ(classes, 0u);
  // The PHY identifier is the controller record's, which nothing sets.
  uint32_t id = 0xEE;
  ASSERT_EQ(AdlGetPhyId(h, &id), ADL_SUCCESS);
  EXPECT_EQ(id, 0u);
  // Set directly in the controller record. GetPhyId reports whatever value is there.
  b.Private().hw.phy_id = 0x01410DD1;
  ASSERT_EQ(AdlGetPhyId(h, &id), ADL_SUCCESS);
  EXPECT_EQ(id, 0x01410DD1u);
  EXPECT_EQ(ops.GetPhyId(h, nullptr), ADL_INVALID_PARAMETER);
}

// Statistics, VLANs and promiscuous modes.

TEST(QuarvStatisticsTest, CountsOfLoopedFramesAgainstTheBaseline) {
  QuarvAdapterBoard b("wire = loopback\n");
  Start(b);
  ADL_QUARV_STATISTICS s = {};
  // Refused when the buffer is even one byte short, and when there is no buffer.
  EXPECT_EQ(AdlGetStatistics(b.handle, &s, sizeof(s) - 1), kNotEnoughSpace);
  EXPECT_EQ(AdlGetStatistics(b.handle, nullptr, sizeof(s)), ADL_INVALID_PARAMETER);
  // Ten looped 100-byte frames give 10 frames and 1000 bytes in each direction.
  for (int i = 0; i < 10; ++i) Send(b, Frame(b, 100));
  s = Statistics(b);
  EXPECT_EQ(s.Counters[9], 10u) << "frames sent";
  EXPECT_EQ(s.Counters[8], 1000u) << "bytes sent";
  EXPECT_EQ(s.Counters[2], 10u) << "frames received";
  EXPECT_EQ(s.Counters[1], 1000u) << "bytes received";
  EXPECT_EQ(s.Counters[15], 0u);
  ASSERT_EQ(AdlClearStatistics(b.handle), ADL_SUCCESS);
  s = Statistics(b);
  // The clear resets the baseline, so every counter reads 0 until new traffic arrives.
  for (uint32_t k = 0; k < ADL_QUARV_STATISTICS_COUNT; ++k) EXPECT_EQ(s.Counters[k], 0u) << k;
  Send(b, Frame(b, 64));
  Send(b, Frame(b, 64));
  // Transmit only. The private record gets the two sends, but its receive count stays 0 until the
  // next full read.
  ASSERT_EQ(AdlUpdatePacketCounts(b.handle, 1, 0), ADL_SUCCESS);
  EXPECT_EQ(b.Private().statistics.Counters[9], 2u) << "the transmit counts only";
  EXPECT_EQ(b.Private().statistics.Counters[2], 0u);
  s = Statistics(b);
  EXPECT_EQ(s.Counters[2], 2u);
  // The full read then brings in both received frames: 2 × 64 = 128 bytes.
  EXPECT_EQ(s.Counters[1], 128u);
}

TEST(QuarvStatisticsTest, CrcErrorsCount) {
  // Every looped frame arrives with a bad CRC.
  QuarvAdapterBoard b("wire = loopback\nfault_rx_crc = 1\n");
  Start(b);
  for (int i = 0; i < 3; ++i) Send(b, Frame(b, 80));
  EXPECT_EQ(Statistics(b).Counters[15], 3u);
  EXPECT_EQ(AdlGetCrcErrorCount(b.handle), 6u) << "the register added to the element";
}

TEST(QuarvVlanTest, TaggingJoinsVlansOneTo127AndDropsOtherTaggedFrames) {
  QuarvAdapterBoard b("wire = loopback\n");
  Start(b);
  ASSERT_EQ(AdlSetVlanTagging(b.handle, 1), ADL_SUCCESS);
  // Tagging enables VLANs 1 to 127, and 128 is the first VLAN left out.
  EXPECT_TRUE(AdlIsVlanIdEnabled(b.handle, 127));
  EXPECT_FALSE(AdlIsVlanIdEnabled(b.handle, 128));
  // The remove step (one entry: VLAN 0, flags 1), then 127 entries.
  EXPECT_NE(LastCommand(b, "0x0253").find("datalen 8 retval 0x0000 params 82000001"), std::string::npos);
  EXPECT_NE(LastCommand(b, "0x0252").find("datalen 1016 retval 0x0000 params 8200007F"), std::string::npos)
      << LastCommand(b, "0x0252");
  // The simulator's filtered-frame count is read before sending, so only the two tagged frames
  // below are measured.
  const uint64_t filtered = b.Counter("nic0.rx.filtered");
  Send(b, Frame(b, 100, 5));
  Send(b, Frame(b, 100, 200));
  EXPECT_EQ(b.Counter("nic0.rx.filtered"), filtered + 1) << "VLAN 200 stays out";
  EXPECT_EQ(Statistics(b).Counters[2], 2u) << "both reached the port";
  ASSERT_EQ(AdlSetVlanTagging(b.handle, 0), ADL_SUCCESS);
  EXPECT_FALSE(AdlIsVlanIdEnabled(b.handle, 5));
}

TEST(QuarvVlanTest, RefusedFiltersLeaveTaggingOff) {
  {
    // The firmware refuses the add command 0x0252.
    QuarvAdapterBoard b("fault_aq_retval = 0x0252:16\n");
    Start(b);
    EXPECT_EQ(AdlSetVlanTagging(b.handle, 1), kCommandFailed);
    EXPECT_FALSE(AdlIsVlanIdEnabled(b.handle, 1));
  }
  QuarvAdapterBoard c("fault_aq_retval = 0x0253:14\n");
  Start(c);
  EXPECT_EQ(AdlSetVlanTagging(c.handle, 1), kCommandFailed);
  // The remove, 0x0253, fails first, so the add command is never sent.
  EXPECT_EQ(quarv_module_test::LinesWith(c.AqTrace(), "opcode 0x0252"), 0u) << "nothing added after a failed remove";
}

TEST(QuarvPromiscuousTest, ModeBitsSwapIntoTheCommand) {
  {
    // The command is refused even when asking for mode 0, and the call reports that as a failed
    // command.
    QuarvAdapterBoard c("fault_aq_retval = 0x0254:14\n");
    Start(c);
    EXPECT_EQ(AdlSetPromiscuousMode(c.handle, 0), kCommandFailed);
  }
  QuarvAdapterBoard b("wire = loopback\n");
  Start(b);
  ASSERT_EQ(AdlSetPromiscuousMode(b.handle, 0x1), ADL_SUCCESS);
  // A successful call sends two commands. The second-to-last is the 0x0254 command with params
  // 00040000, and the last carries the mode.
  const std::vector<std::string> trace = b.AqTrace();
  ASSERT_GE(trace.size(), 2u);
  EXPECT_NE(trace[trace.size() - 2].find("opcode 0x0254 flags 0x6000 datalen 0 retval 0x0000 params 00040000 00000000"),
            std::string::npos);
  EXPECT_NE(trace.back().find("params 00030002 00000000"), std::string::npos) << "mode bit 0 is the command's bit 1";
  // Mode bit 1 is the command's bit 0: frames to any address reach the VSI.
  ASSERT_EQ(AdlSetPromiscuousMode(b.handle, 0x2), ADL_SUCCESS);
  std::vector<uint8_t> frame = Frame(b, 100);
  // Flips one bit in the last destination byte, so the frame is no longer addressed to the port.
  frame[5] ^= 0x10;
  const uint64_t filtered = b.Counter("nic0.rx.filtered");
  Send(b, frame);
  EXPECT_EQ(b.Counter("nic0.rx.filtered"), filtered);
}

// The HMC page reader.

TEST(QuarvHmcPageTest, PagesOfTheLanCache) {
  QuarvAdapterBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_FULL), ADL_SUCCESS);
  std::vector<uint8_t> buffer(4096);
  ADL_QUARV_HMC_PAGE page = {};
  page.Buffer = buffer.data();
  page.BufferSize = static_cast<uint32_t>(buffer.size());
  // The board is opened but not started, so there is no LAN cache to read yet.
  EXPECT_EQ(_AdlQuarvReadHmcPage(b.handle, 0, 0, &page), 0xC86A2032u) << "no cache before the start";
  ASSERT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS);
  const uint32_t count = b.Private().hw.lan_hmc.sd_table.sd_cnt;
  // A segment index equal to the count is out of range. SdCount is still filled in, so the caller
  // learns the valid range.
  EXPECT_EQ(_AdlQuarvReadHmcPage(b.handle, count, 0, &page), 0xC86A2034u);
  EXPECT_EQ(page.SdCount, count);
  // Page 512 is out of range in segment 0.
  EXPECT_EQ(_AdlQuarvReadHmcPage(b.handle, 0, 512, &page), 0xC86A2034u);
  // The direct segment's page holds the whole LAN cache (64 + 64 contexts): larger than the buffer.
  EXPECT_EQ(_AdlQuarvReadHmcPage(b.handle, 0, 0, &page), kNotEnoughSpace);
  // A too-small buffer still gets the page's kind, validity and size, so the caller can size a
  // second try.
  EXPECT_EQ(page.PageKind, ADL_QUARV_HMC_PAGE_DIRECT);
  EXPECT_EQ(page.Valid, 1);
  EXPECT_EQ(page.PageSize, 10240u);
  // A buffer exactly as large as the page takes it.
  buffer.assign(10240, 0xEE);
  page.Buffer = buffer.data();
  page.BufferSize = 10240;
  ASSERT_EQ(_AdlQuarvReadHmcPage(b.handle, 0, 0, &page), ADL_SUCCESS);
  const quarv_hmc_bp &bp = b.Private().hw.lan_hmc.sd_table.sd_entry[0].u.bp;
  // The copy matches the bytes at the page's virtual address in the controller's table.
  EXPECT_EQ(0, memcmp(buffer.data(), bp.addr.va, buffer.size()));
  EXPECT_EQ(page.ReferenceCount, bp.ref_cnt);
  page.Buffer = nullptr;
  // The same call with no buffer is refused.
  EXPECT_EQ(_AdlQuarvReadHmcPage(b.handle, 0, 0, &page), ADL_INVALID_PARAMETER);
}

// Virtual functions.

using VfInitialize = AdlStatus (*)(AdlAdapterHandle *, uint32_t, quarv_vf_adapter **, uint32_t);
using VfRelease = AdlStatus (*)(quarv_vf_adapter *);
using VfAdminQueue = AdlStatus (*)(quarv_vf_adapter *, uint32_t);
using VfShutdown = AdlStatus (*)(quarv_vf_adapter *);
using VfPlaceholder = AdlStatus (*)();

TEST(QuarvVfTest, AVfAdminQueueThroughThePfsPerVfRegisters) {
  QuarvAdapterBoard b;
  Start(b);
  // The table holds untyped pointers, cast with the aliases above. Slot 0 initialises, 1 releases,
  // 2 rebuilds the admin queue and 3 shuts it down; slots 4 to 17 are placeholders.
  void **table = b.handle->VirtualFunctionOperations;
  // A count of live allocations, so the release can be checked for leaks.
  const uint64_t blocks = b.LiveBlocks();
  quarv_vf_adapter *vf = nullptr;
  // The last argument asks for the VF's admin queue to be set up. With 0 no queue is built, as the
  // next test shows.
  ASSERT_EQ(reinterpret_cast<VfInitialize>(table[0])(b.handle, 3, &vf, 1), ADL_SUCCESS);
  ASSERT_NE(vf, nullptr);
  EXPECT_EQ(vf->parent, b.handle);
  EXPECT_EQ(vf->vf_hw->vf_number, 3u);
  EXPECT_EQ(vf->vf_hw->hw.device_id, 0x154C);
  EXPECT_EQ(vf->vf_hw->vf_aq_ready, 1);
  // Each per-VF register array holds one 32-bit register per VF. VF 3 is at offset 12, for example
  // 0x81800 + 12 = 0x8180C. The ring length is 100 with bit 31 set.
  EXPECT_EQ(b.Bar0(0x8180C), 100u | 0x80000000u) << "VF 3's send ring length";
  EXPECT_EQ(b.Bar0(0x81C0C), 100u | 0x80000000u);
  const uint64_t ring = vf->vf_hw->hw.aq.send_ring.ring_physical;
  // The low and high halves of the send ring's physical address go into VF 3's base registers.
  EXPECT_EQ(b.Bar0(0x8080C), static_cast<uint32_t>(ring));
  EXPECT_EQ(b.Bar0(0x8100C), static_cast<uint32_t>(ring >> 32));
  EXPECT_EQ(b.Bar0(0x8280C), 0u) << "tails are not written at set-up";
  EXPECT_EQ(b.Bar0(0x82C0C), 0u);
  EXPECT_EQ(b.Bar0(0x81808), 0u) << "VF 2 untouched";
  // The ring records keep the register addresses the module works on later: the send head at
  // 0x8200C and the receive tail at 0x82C0C.
  EXPECT_EQ(vf->vf_hw->hw.aq.send_ring.head_register, 0x8200Cu);
  EXPECT_EQ(vf->vf_hw->hw.aq.receive_ring.tail_register, 0x82C0Cu);

  // Asking for the entry count already in use is refused, and the queue stays as it was.
  EXPECT_EQ(reinterpret_cast<VfAdminQueue>(table[2])(vf, 100), kAqInitFailed) << "the same count: it stays";
  ASSERT_EQ(reinterpret_cast<VfAdminQueue>(table[2])(vf, 50), ADL_SUCCESS) << "another count rebuilds both";
  EXPECT_EQ(b.Bar0(0x8180C), 50u | 0x80000000u);
  EXPECT_EQ(vf->vf_hw->hw.aq.receive_ring.active_entries, 50);
  ASSERT_EQ(reinterpret_cast<VfShutdown>(table[3])(vf), ADL_SUCCESS);
  // Shutdown clears both length registers and marks the queue not ready.
  EXPECT_EQ(b.Bar0(0x8180C), 0u);
  EXPECT_EQ(b.Bar0(0x81C0C), 0u);
  EXPECT_EQ(vf->vf_hw->vf_aq_ready, 0);
  ASSERT_EQ(reinterpret_cast<VfRelease>(table[1])(vf), ADL_SUCCESS);
  EXPECT_EQ(b.LiveBlocks(), blocks) << "everything given back";
}

TEST(QuarvVfTest, NumbersPlaceholdersAndAVfWithoutItsQueue) {
  QuarvAdapterBoard b;
  Start(b);
  quarv_vf_adapter *vf = nullptr;
  // VF numbers above 255 are refused, and the output pointer stays null.
  EXPECT_EQ(_AdlQuarv_VfInitializeAdapter(b.handle, 300, &vf, 1), ADL_INVALID_PARAMETER);
  EXPECT_EQ(_AdlQuarv_VfInitializeAdapter(b.handle, 256, &vf, 1), ADL_INVALID_PARAMETER)
      << "VF 256's registers would be the next array's VF 0";
  EXPECT_EQ(vf, nullptr);
  // VF 255 without a queue: nothing is written to its length register at 0x81BFC.
  ASSERT_EQ(_AdlQuarv_VfInitializeAdapter(b.handle, 255, &vf, 0), ADL_SUCCESS);
  EXPECT_EQ(vf->vf_hw->vf_aq_ready, 0);
  EXPECT_EQ(vf->vf_hw->hw.aq.send_ring.active_entries, 0);
  EXPECT_EQ(b.Bar0(0x81800 + 4 * 255), 0u);
  EXPECT_EQ(_AdlQuarv_VfReleaseAdapter(vf), ADL_SUCCESS);
  void **table = b.handle->VirtualFunctionOperations;
  // Placeholders take no arguments and only answer not implemented.
  for (uint32_t i = 4; i < 18; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(reinterpret_cast<VfPlaceholder>(table[i])(), kNotImplemented);
  }
}

}  // namespace
