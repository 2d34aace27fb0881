// Scaled time values, the SDP clock derived from them and the time-sync fields of the handle.
#include <gtest/gtest.h>

#include <cstring>

#include "src/time_values.h"
#include "tests/support/adapter_board.h"

namespace {

TEST(TimeValues, InvertFindsTheFinestWholeReciprocal) {
  struct Case {
    AdlScaledTime in;
    AdlScaledTime out;
    AdlStatus answer;
  };
  // From these cases: 8 gives the exact 1000 / 8 = 125 one exponent up, 16 needs 1000000 / 16 =
  // 62500 at the same exponent, 3 divides neither and gives 333333, and a zero value is refused.
  const Case cases[] = {
      {{3, 0}, {333333, 0}, ADL_SUCCESS},
      {{8, 0}, {125, 1}, ADL_SUCCESS},
      {{16, 2}, {62500, 2}, ADL_SUCCESS},  // 1000 is no multiple of 16, 1000000 is
      {{7, -1}, {142, 0}, ADL_SUCCESS},     // already at the base unit: no finer step
      {{0, 0}, {0, 1}, ADL_INVALID_PARAMETER},
  };
  for (const Case &c : cases) {
    // Preset so each field is seen to be written; the zero case still writes {0, 1} while it
    // fails.
    AdlScaledTime out = {99, 99};
    EXPECT_EQ(_AdlInvertTimeValue(&c.in, &out), c.answer) << c.in.Value;
    EXPECT_EQ(out.Value, c.out.Value) << c.in.Value;
    EXPECT_EQ(out.Exponent, c.out.Exponent) << c.in.Value;
  }
  AdlScaledTime out = {};
  // A null input answers 1, not ADL_INVALID_PARAMETER.
  EXPECT_EQ(_AdlInvertTimeValue(nullptr, &out), 1u);
}

TEST(TimeValues, NormalizeBringsTheCoarserValueDown) {
  // Each exponent step is a factor of 1000: a drops two steps, 5 * 1000 * 1000 = 5000000 at
  // exponent 1, and b is left as it is.
  AdlScaledTime a = {5, 3}, b = {7, 1};
  EXPECT_EQ(AdlNormalizeTimeValues(&a, &b), ADL_SUCCESS);
  EXPECT_EQ(a.Value, 5000000u);
  EXPECT_EQ(a.Exponent, 1);
  EXPECT_EQ(b.Value, 7u);
  // Negative exponents work the same way: d drops one step to 9000 at exponent -1.
  AdlScaledTime c = {2, -1}, d = {9, 0};
  EXPECT_EQ(AdlNormalizeTimeValues(&c, &d), ADL_SUCCESS);
  EXPECT_EQ(d.Value, 9000u);
  EXPECT_EQ(d.Exponent, -1);
  EXPECT_EQ(AdlNormalizeTimeValues(&a, nullptr), 1u);
}

TEST(TimeValues, RatioScalesTheDividendToTheDivisor) {
  // The second value is brought to the first's exponent and divided by the first's value: y is
  // 2000 at exponent 1, z is 5 there.
  const AdlScaledTime x = {4, 1}, y = {2, 2}, z = {5000, 0};
  EXPECT_EQ(_AdlTimeValueRatio(&x, &y), 500u);  // 2000 / 4
  EXPECT_EQ(_AdlTimeValueRatio(&x, &z), 1u);    // 5 / 4
  const AdlScaledTime zero = {0, 0};
  // A zero divisor answers 0 rather than dividing.
  EXPECT_EQ(_AdlTimeValueRatio(&zero, &y), 0u);
}

// Quotients of 128-bit products, found without a 128-bit division routine: exact below the cap,
// the cap from there on, and the cap for a zero divisor.
TEST(TimeValues, CappedQuotientDividesWideProductsUpToTheCap) {
  // A product of two 64-bit factors, so dividing by one factor gives the other exactly.
  const unsigned __int128 wide = (unsigned __int128)0x123456789ABCDEFull * 0xFEDCBA987654321ull;
  // The cases cover an exact quotient, a quotient equal to the cap, one above it, a quotient wider
  // than 64 bits (2^100 / 1), a zero divisor and a zero dividend.
  const struct {
    unsigned __int128 dividend;
    uint64_t divisor, cap, quotient;
  } cases[] = {
      {10, 3, 100, 3},
      {wide, 0xFEDCBA987654321ull, ~0ull, 0x123456789ABCDEFull},
      {wide, 0xFEDCBA987654321ull, 0x123456789ABCDEFull, 0x123456789ABCDEFull},
      {wide, 0xFEDCBA987654321ull, 0x1000, 0x1000},
      {(unsigned __int128)1 << 100, 1, 0xFFFFFF, 0xFFFFFF},
      {5, 0, 7, 7},
      {0, 9, 7, 0},
  };
  for (const auto &c : cases) EXPECT_EQ(AdlCappedQuotient(c.dividend, c.divisor, c.cap), c.quotient) << c.divisor;
}

class SdpClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    board_ = std::make_unique<adapter_test::AdapterBoard>(adapter_test::kSmallFlash);
    ASSERT_TRUE(board_->ok()) << board_->error();
    // The handle is never initialised but is put into handle-table slot 2, which the calls accept
    // as valid; a handle not in the table answers 1.
    AdlHandleTable[2] = &handle_;
    // Turns on the time-sync trace area so the Sdp Delay line is written.
    AdlDebugSetMask(ADL_DEBUG_MASK_TIME_SYNC);
  }
  void TearDown() override { AdlDebugSetMask(0); }
  std::unique_ptr<adapter_test::AdapterBoard> board_;
  AdlAdapterHandle handle_{};
};

TEST_F(SdpClockTest, PeriodAndHalfPeriodInIncrements) {
  const AdlScaledTime increment = {16, 0};
  EXPECT_EQ(AdlSetTimeIncrement(&handle_, &increment), ADL_SUCCESS);
  // The reciprocal of (8, 0) is (125, 1), 125000 at the increment's exponent: 7812 increments,
  // half of them rounded down.
  EXPECT_EQ(AdlSetSdpClock(&handle_, {8, 0}, 1), ADL_SUCCESS);
  // (125, 1) at exponent 0 is 125000; 125000 / 16 = 7812, and 7812 / 2 = 3906.
  EXPECT_EQ(handle_.TimeSyncTarget.SdpPeriod.Value, 125000u);
  EXPECT_EQ(handle_.TimeSyncTarget.SdpPeriod.Exponent, 0);
  EXPECT_EQ(handle_.TimeSyncTarget.SdpDelay, 3906u);
  EXPECT_EQ(handle_.TimeSyncTarget.SdpValue, 1);
  EXPECT_NE(board_->TakeTrace().find("Sdp Delay = 3906\n"), std::string::npos);
}

TEST_F(SdpClockTest, PeriodShorterThanTheIncrementClearsTheTarget) {
  handle_.TimeSyncTarget.SdpDelay = 77;
  handle_.TimeSyncTarget.SdpValue = 1;
  // (1, 3) is 1000000000 at exponent 0, far longer than the 125000 period, so the clock is refused
  // with 1.
  const AdlScaledTime increment = {1, 3};
  EXPECT_EQ(AdlSetTimeIncrement(&handle_, &increment), ADL_SUCCESS);
  EXPECT_EQ(AdlSetSdpClock(&handle_, {8, 0}, 1), 1u);
  // The earlier delay 77 and value 1 are cleared by the refusal.
  EXPECT_EQ(handle_.TimeSyncTarget.SdpDelay, 0u);
  EXPECT_EQ(handle_.TimeSyncTarget.SdpValue, 0);
  EXPECT_EQ(AdlSetSdpClock(nullptr, {8, 0}, 1), 1u);
  EXPECT_NE(board_->TakeTrace().find("Sdp Delay = 0\n"), std::string::npos);
}

TEST_F(SdpClockTest, TimeSyncFieldsAndForwardingAnswerOneForAnInvalidHandle) {
  uint32_t option = 0;
  EXPECT_EQ(AdlSetTimeSyncMode(&handle_, 5), ADL_SUCCESS);
  EXPECT_EQ(AdlGetTimeSyncMode(&handle_, &option), ADL_SUCCESS);
  EXPECT_EQ(option, 5u);
  AdlScaledTime increment = {};
  EXPECT_EQ(AdlGetTimeIncrement(&handle_, &increment), ADL_SUCCESS);
  AdlAdapterHandle stranger{};
  uint64_t time = 0;
  EXPECT_EQ(AdlSetTimeSyncMode(&stranger, 5), 1u);
  EXPECT_EQ(AdlGetSystemTime(&stranger, &time), 1u);
  EXPECT_EQ(AdlClearTxTimestamp(&stranger), 1u);
  EXPECT_EQ(AdlAdjustSystemTime(&stranger, -5), 1u);
  EXPECT_EQ(AdlSetTimeSyncClock(&stranger, {16, 2}), 1u);
  // A valid handle with a null output answers 1; with an output but no module slot it answers
  // 0xC86A0003.
  EXPECT_EQ(AdlGetSystemTime(&handle_, nullptr), 1u);
  EXPECT_EQ(AdlGetSystemTime(&handle_, &time), 0xC86A0003u);
  // A captureless lambda converts to the slot's function pointer; it stores what it is given so
  // the test sees the value forwarded.
  handle_.Operations.SetTimeSyncClock = [](AdlAdapterHandle *h, void *value) {
    h->SystemTimeBase = *static_cast<AdlScaledTime *>(value);
    return ADL_SUCCESS;
  };
  EXPECT_EQ(AdlSetTimeSyncClock(&handle_, {16, 2}), ADL_SUCCESS);
  EXPECT_EQ(handle_.SystemTimeBase.Value, 16u);
  EXPECT_EQ(handle_.SystemTimeBase.Exponent, 2);
}

}  // namespace
