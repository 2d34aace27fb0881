// The IEEE 1588 time unit of the simulated 10 GbE controllers: a system time that runs in virtual
// time while the unit is enabled (and stands on the newest family's stop bit), the one-time
// adjustments of each family, and the stamps PTP frames latch and a read of the high word
// releases.
#include "sim/nic/xarn/xarn_timesync.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sim/nic/nic_test_board.h"

namespace {

using sim::NicRegisterFile;
using T = sim::XarnTimeSync;

constexpr uint64_t kUs = 1000;

std::string Board(const std::string &nic_lines) {
  std::string msix;
  // Boards of the xveu family need an MSI-X BAR line, added before the caller's lines.
  if (nic_lines.find("xarn = xveu") != std::string::npos) msix = "msix_bar = 0xF7F00000\n";
  return "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\n" + msix + nic_lines;
}

class TimeBoard : public nic_test::NicBoard {
 public:
  explicit TimeBoard(const std::string &lines = "xarn = xvbe\n") : NicBoard(Board(lines)) {}
  NicRegisterFile &Port() { return Registers(1, 0, 0); }
  uint32_t Read(uint32_t offset) { return Port().Read(offset); }
  void Write(uint32_t offset, uint32_t value) { Port().Write(offset, value); }
  uint64_t Time() {
    const uint32_t low = Read(T::kSystemTimeLow);
    // The low word is read before the high word and the two are joined as high << 32 | low.
    return uint64_t{Read(T::kSystemTimeHigh)} << 32 | low;
  }
  void SetTime(uint64_t time) {
    // The low word is written before the high word.
    Write(T::kSystemTimeLow, static_cast<uint32_t>(time));
    Write(T::kSystemTimeHigh, static_cast<uint32_t>(time >> 32));
  }
};

TEST(XarnTimeSyncModelTest, TheTimeRunsByTheIncrementEvery16NsWhileEnabled) {
  TimeBoard b;
  ASSERT_TRUE(b.ok) << b.error;
  // The low bits give 3 per tick: 16 µs are 1000 ticks of 16 ns, so 3000 is expected.
  b.Write(T::kIncrement, 0x01000003);
  const uint64_t off = b.Time();
  b.Advance(16 * kUs);
  EXPECT_EQ(b.Time(), off) << "not enabled: the time stands";
  // Enabling receive stamping is what makes the time run.
  b.Write(T::kRxControl, T::kStampEnable);
  const uint64_t start = b.Time();
  b.Advance(16 * kUs);
  const uint64_t later = b.Time();
  EXPECT_GE(later - start, 3000u);
  EXPECT_LT(later - start, 3000u + 3 * 10) << "the accesses' own steps add a few ticks at most";
  // Every tick adds exactly 3, so any elapsed amount is a multiple of 3.
  EXPECT_EQ((later - start) % 3, 0u);
  // The increment changes from its write on.
  b.Write(T::kIncrement, 0x01000000);
  const uint64_t held = b.Time();
  b.Advance(16 * kUs);
  EXPECT_EQ(b.Time(), held);
}

TEST(XarnTimeSyncModelTest, TheNewestFamilysStopBitHoldsTheTime) {
  TimeBoard b("xarn = xveu\n");
  ASSERT_TRUE(b.ok) << b.error;
  b.Write(T::kIncrement, 0x01000001);
  b.Write(T::kTxControl, T::kStampEnable);
  b.Write(T::kAuxiliary, T::kAuxStop);
  const uint64_t stopped = b.Time();
  b.Advance(16 * kUs);
  EXPECT_EQ(b.Time(), stopped);
  b.Write(T::kAuxiliary, 0);
  b.Advance(16 * kUs);
  // With the stop bit cleared, 16 µs at 1 per tick add at least 1000.
  EXPECT_GE(b.Time() - stopped, 1000u);
}

TEST(XarnTimeSyncModelTest, EachFamilyAdjustsOnceOnItsOwnRegister) {
  struct Case {
    const char *name;
    const char *lines;
    uint32_t low, high;  // written in this order
    int64_t change;
  } cases[] = {
      {"older: the high word applies -5", "xarn = xvbe\n", 5, 0x80000000u, -5},
      {"older: 64-bit magnitude", "xarn = xvdo\n", 7, 1, (1ll << 32) + 7},
      {"newest: the low word applies -1", "xarn = xveu\n", 0x80000001u, 0, -1},
      {"newest: 30 bits of magnitude", "xarn = xveu\n", 0x7FFFFFFF, 0, 0x3FFFFFFF},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TimeBoard b(c.lines);
    ASSERT_TRUE(b.ok) << b.error;
    // Starting at 2^40 leaves room for the negative adjustments.
    b.SetTime(1ull << 40);
    b.Write(T::kAdjustLow, c.low);
    b.Write(T::kAdjustHigh, c.high);
    EXPECT_EQ(b.Time(), (1ull << 40) + c.change);
    b.Advance(16 * kUs);
    EXPECT_EQ(b.Time(), (1ull << 40) + c.change) << "once";
  }
}

// A 64-byte frame with the PTP ethertype 0x88F7 in bytes 12-13 and the sequence ID big-endian in
// bytes 44-45, 30 bytes into the PTP header after 14 bytes of Ethernet header.
std::vector<uint8_t> Ptp(uint16_t sequence) {
  std::vector<uint8_t> frame(64, 0);
  frame[12] = 0x88;
  frame[13] = 0xF7;
  frame[44] = static_cast<uint8_t>(sequence >> 8);
  frame[45] = static_cast<uint8_t>(sequence);
  return frame;
}

TEST(XarnTimeSyncModelTest, APtpFrameLatchesTheTimeUntilTheHighWordIsRead) {
  TimeBoard b;
  ASSERT_TRUE(b.ok) << b.error;
  b.SetTime(0x0000000500000000ull);
  // The fourth argument picks the transmit side when true; receive stamping isn't enabled yet, so
  // nothing is latched.
  sim::XarnTimeSyncFrame(b.board.machine(), 0, 0, false, Ptp(0x0102));
  EXPECT_EQ(b.Read(T::kRxControl) & T::kStampValid, 0u) << "not enabled";
  b.Write(T::kRxControl, T::kStampEnable);
  b.Write(T::kTxControl, T::kStampEnable);
  std::vector<uint8_t> other = Ptp(0x0304);
  // Byte 13 set to 0 turns the ethertype into 0x8800, which is not PTP.
  other[13] = 0x00;  // IPv4
  sim::XarnTimeSyncFrame(b.board.machine(), 0, 0, true, other);
  EXPECT_EQ(b.Read(T::kTxControl) & T::kStampValid, 0u) << "not a PTP frame";
  sim::XarnTimeSyncFrame(b.board.machine(), 0, 0, false, Ptp(0x0506));
  sim::XarnTimeSyncFrame(b.board.machine(), 0, 0, true, Ptp(0x0708));
  EXPECT_EQ(b.Read(T::kRxControl), T::kStampEnable | T::kStampValid);
  EXPECT_EQ(b.Read(T::kTxControl), T::kStampEnable | T::kStampValid);
  // Sequence 0x0506 of the latched receive frame sits in the high half of the word.
  EXPECT_EQ(b.Read(T::kRxSequence), 0x05060000u);
  // The high word of the stamp is 5, from the SetTime above; reading it releases the receive
  // stamp.
  EXPECT_EQ(b.Read(T::kRxStampHigh), 5u);
  b.Advance(kUs);
  // The transmit stamp of 0x0708 is still latched, so this frame latches nothing and the counter
  // stays at two.
  sim::XarnTimeSyncFrame(b.board.machine(), 0, 0, true, Ptp(0x090A));
  EXPECT_EQ(b.Read(T::kTxStampHigh), 5u);
  EXPECT_EQ(b.Read(T::kRxControl) & T::kStampValid, 0u) << "released";
  EXPECT_EQ(b.Read(T::kTxControl) & T::kStampValid, 0u) << "the second frame found the first stamp latched";
  EXPECT_EQ(b.Counter("nic0.ptp.stamps"), 2u);
}

TEST(XarnTimeSyncModelTest, WithTheFaultNoFrameLatchesAStamp) {
  TimeBoard b("xarn = xvbe\nfault_ptp_stamp_never = 1\n");
  ASSERT_TRUE(b.ok) << b.error;
  b.Write(T::kRxControl, T::kStampEnable);
  sim::XarnTimeSyncFrame(b.board.machine(), 0, 0, false, Ptp(1));
  EXPECT_EQ(b.Read(T::kRxControl) & T::kStampValid, 0u);
}

}  // namespace
