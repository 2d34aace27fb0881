// OTP through the adapter API and the generic whole-OTP operations, on the test module's
// in-test OTP whose bits can only be set.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "src/otp_access.h"
#include "src/otp_generic.h"
#include "tests/support/adapter_board.h"

namespace {

using adapter_test::At;
using adapter_test::TestModule;

// Status codes these tests expect, each named for the condition a test provokes.
constexpr AdlStatus kNotEnoughSpace = 0xC86A0002u;
constexpr AdlStatus kNotImplemented = 0xC86A0003u;
constexpr AdlStatus kNotEnabled = 0xC86A0005u;
constexpr AdlStatus kCannotUpdate = 0xC86A1008u;
constexpr AdlStatus kIoFailure = 0xC86A8002u;
constexpr AdlStatus kAllocationFailed = 0xC86A2013u;
// 64 units of 4 bytes make 256 bytes. At 2 units per lock bit, each lock bit covers an 8-byte
// span, so 256 / 8 gives 32 lock bits.
constexpr uint32_t kOtpSize = 256, kLockBits = 32;

class OtpTest : public ::testing::Test {
 protected:
  // Opens the test module over an OTP of 64 units of 4 bytes, 2 units per lock bit, unless the
  // test changes the geometry first.
  void Open() {
    board_ = std::make_unique<adapter_test::AdapterBoard>(adapter_test::kPlainNicBoard, true);
    ASSERT_TRUE(board_->ok()) << board_->error();
    TestModule::otp.slots = true;
    // Tests that change geometry_ must do so before Open, which copies it into the module here.
    TestModule::otp.info = geometry_;
    ASSERT_EQ(AdlInitializeAdapter(At(1, 0, 0), nullptr, &handle_, 0), ADL_SUCCESS);
  }
  // Tests that release the adapter themselves set handle_ back to nullptr so it is not released
  // twice. The debug mask is cleared so that a mask set by one test does not reach the next.
  void TearDown() override {
    if (handle_ != nullptr) AdlReleaseAdapter(handle_);
    AdlDebugSetMask(0);
  }
  AdlOtpInfo geometry_ = {4, 64, 2, 0};
  std::unique_ptr<adapter_test::AdapterBoard> board_;
  AdlAdapterHandle *handle_ = nullptr;
};

// Offsets first, first + step, and so on, count in all; Every(7, 8, 3) is {7, 15, 23}.
std::vector<uint32_t> Every(uint32_t first, uint32_t step, uint32_t count) {
  std::vector<uint32_t> offsets;
  for (uint32_t i = 0; i < count; ++i) offsets.push_back(first + i * step);
  return offsets;
}

TEST_F(OtpTest, ReadsTheWholeOtpWithOneLockBitPerSpan) {
  Open();
  // A byte pattern that depends on the offset, so a byte read from the wrong place would not
  // match.
  for (uint32_t i = 0; i < kOtpSize; ++i) TestModule::otp.bytes[i] = static_cast<uint8_t>(i ^ 0x5A);
  // Lock bit 3 covers the span of bytes 24 to 31.
  TestModule::otp.locks[3] = 1;
  uint32_t size = 0;
  EXPECT_EQ(AdlGetOtpSize(handle_, &size), ADL_SUCCESS);
  EXPECT_EQ(size, kOtpSize);

  // The lock outputs start as 0xEE, so any lock byte the read leaves unwritten shows up in the
  // check below.
  std::vector<uint8_t> data(kOtpSize), locks(kLockBits, 0xEE);
  uint32_t data_size = kOtpSize, lock_count = kLockBits;
  ASSERT_EQ(AdlReadOtp(handle_, data.data(), &data_size, locks.data(), &lock_count), ADL_SUCCESS);
  EXPECT_EQ(data_size, kOtpSize);
  EXPECT_EQ(lock_count, kLockBits);
  EXPECT_EQ(std::memcmp(data.data(), TestModule::otp.bytes, kOtpSize), 0);
  for (uint32_t k = 0; k < kLockBits; ++k) EXPECT_EQ(locks[k], k == 3 ? 1 : 0) << k;
  // One lock read per 8-byte span, at its first byte: 0, 8, and so on up to 248.
  EXPECT_EQ(TestModule::otp.lock_reads, Every(0, 8, kLockBits));

  TestModule::otp.lock_reads.clear();
  // With no lock buffer and no count, the read does not touch the lock bits at all.
  EXPECT_EQ(AdlReadOtp(handle_, data.data(), &data_size, nullptr, nullptr), ADL_SUCCESS);
  EXPECT_TRUE(TestModule::otp.lock_reads.empty());
}

TEST_F(OtpTest, WholeOtpWriteProgramsUnitsAndSetsLockBitsAtEachSpansLastByte) {
  Open();
  std::vector<uint8_t> data(kOtpSize, 0), locks(kLockBits, 0);
  // Byte 0 lies in unit 0 and byte 5 in unit 4; lock bit 1 covers the span of bytes 8 to 15.
  data[0] = 0x11;
  data[5] = 0x22;
  locks[1] = 1;
  uint32_t done = 0, locks_done = 0;
  ASSERT_EQ(_AdlWriteOtp(handle_, data.data(), &done, locks.data(), &locks_done), ADL_SUCCESS);
  EXPECT_EQ(done, kOtpSize);
  EXPECT_EQ(locks_done, kLockBits);
  EXPECT_EQ(TestModule::otp.lock_reads, Every(7, 8, kLockBits));  // each set first reads the bit
  // Only lock bit 1 is asked to change, and it is set at 15, the last byte of its span.
  EXPECT_EQ(TestModule::otp.lock_writes, std::vector<uint32_t>{15});
  // Units already holding the value are not programmed again.
  EXPECT_EQ(TestModule::otp.unit_writes, (std::vector<uint32_t>{0, 4}));
  EXPECT_EQ(TestModule::otp.bytes[0], 0x11);
  EXPECT_EQ(TestModule::otp.bytes[5], 0x22);
  EXPECT_EQ(TestModule::otp.locks[1], 1);
}

TEST_F(OtpTest, ApiWriteChangesExactlyTheCallersBytes) {
  Open();
  // Data already burnt past the caller's bytes, in the last 8 bytes among them.
  TestModule::otp.bytes[20] = 0x80;
  TestModule::otp.bytes[kOtpSize - 1] = 0x01;
  // A snapshot used to prove that bytes 16 onward, including the ones at 20 and 255, are
  // unchanged.
  std::vector<uint8_t> before(TestModule::otp.bytes, TestModule::otp.bytes + kOtpSize);
  uint8_t data[16];
  for (uint8_t i = 0; i < 16; ++i) data[i] = static_cast<uint8_t>(0xA0 + i);
  ASSERT_EQ(AdlWriteOtp(handle_, data, sizeof(data), nullptr, 0), ADL_SUCCESS);
  EXPECT_EQ(std::memcmp(TestModule::otp.bytes, data, sizeof(data)), 0);
  EXPECT_EQ(std::memcmp(TestModule::otp.bytes + 16, before.data() + 16, kOtpSize - 16), 0);
  // The 16 bytes are the four 4-byte units at 0, 4, 8 and 12, each programmed once.
  EXPECT_EQ(TestModule::otp.unit_writes, (std::vector<uint32_t>{0, 4, 8, 12}));
  EXPECT_TRUE(TestModule::otp.lock_writes.empty());
}

TEST_F(OtpTest, ApiBufferRules) {
  Open();
  std::vector<uint8_t> data(kOtpSize), locks(kLockBits);
  uint32_t size = kOtpSize - 1, count = kLockBits;
  // The data size must cover the whole OTP, 256 bytes, so 255 is refused. Likewise the lock count
  // must be 32, so the 31 below is refused.
  EXPECT_EQ(AdlReadOtp(handle_, data.data(), &size, locks.data(), &count), kNotEnoughSpace);
  size = kOtpSize;
  count = kLockBits - 1;
  EXPECT_EQ(AdlReadOtp(handle_, data.data(), &size, locks.data(), &count), kNotEnoughSpace);
  // The lock buffer and lock count must be given together; one without the other answers 1.
  EXPECT_EQ(AdlReadOtp(handle_, data.data(), &size, locks.data(), nullptr), 1u);
  EXPECT_EQ(AdlReadOtp(handle_, data.data(), &size, nullptr, &count), 1u);
  // The last 8 bytes are never written through the API.
  EXPECT_EQ(AdlWriteOtp(handle_, data.data(), kOtpSize - 7, nullptr, 0), kNotEnoughSpace);
  // 248 bytes is allowed (256 - 8; the 249 above is refused), but 31 lock bits are too few for the
  // 32 spans.
  EXPECT_EQ(AdlWriteOtp(handle_, data.data(), kOtpSize - 8, locks.data(), kLockBits - 1), kNotEnoughSpace);
  // A lock buffer with a count of 0 is refused with 1.
  EXPECT_EQ(AdlWriteOtp(handle_, data.data(), 4, locks.data(), 0), 1u);
  // 248 bytes, the most the API writes, succeeds.
  EXPECT_EQ(AdlWriteOtp(handle_, data.data(), kOtpSize - 8, nullptr, 0), ADL_SUCCESS);
  EXPECT_EQ(AdlWriteOtp(nullptr, data.data(), 4, nullptr, 0), 1u);
}

// The API write works on a copy of the whole OTP and the available-size scan on a read of it:
// without pool memory for the copy each answers the allocation failure and burns nothing.
TEST_F(OtpTest, NoPoolMemoryForTheCopyBurnsNothing) {
  Open();
  TestModule::otp.bytes[3] = 0x80;
  const std::vector<uint8_t> before(TestModule::otp.bytes, TestModule::otp.bytes + kOtpSize);
  const uint8_t data[4] = {0x11, 0x22, 0x33, 0x44};
  // Pool allocation fails for the write below, so the copy it works on cannot be made.
  board_->board.firmware().InjectFailure("AllocatePool", EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(AdlWriteOtp(handle_, data, sizeof(data), nullptr, 0), kAllocationFailed);
  EXPECT_TRUE(TestModule::otp.unit_writes.empty());
  EXPECT_EQ(std::vector<uint8_t>(TestModule::otp.bytes, TestModule::otp.bytes + kOtpSize), before);
  for (int failing : {0, 1}) {  // the data copy, then the lock bytes
    board_->board.firmware().InjectFailure("AllocatePool", EFI_OUT_OF_RESOURCES, failing);
    // Preset to 99 so the check shows the output is set to 0 on failure.
    uint32_t available = 99;
    EXPECT_EQ(AdlGetAvailableOtpSize(handle_, &available), kAllocationFailed) << failing;
    EXPECT_EQ(available, 0u) << failing;
  }
  // Counted before a successful scan, to show the scan leaves no block behind.
  const uint64_t live = board_->board.firmware().pool().LiveBlocks();
  uint32_t available = 0;
  EXPECT_EQ(AdlGetAvailableOtpSize(handle_, &available), ADL_SUCCESS) << "pool memory again";
  EXPECT_EQ(board_->board.firmware().pool().LiveBlocks(), live) << "what the scan took it gave back";
}

TEST_F(OtpTest, UnitsAndLockBitsCanOnlyBeSet) {
  Open();
  struct Case {
    uint32_t current, value;
    AdlStatus answer;
    uint32_t after;
    size_t writes;
  };
  // Going from 0x3 to 0xF only sets bits, so it is written once. A value of 0x1 would clear bit 1,
  // so it is refused and nothing is written. Going from 0x3 to 0x3 changes nothing and succeeds
  // without a write.
  const Case cases[] = {
      {0x3, 0xF, ADL_SUCCESS, 0xF, 1},
      {0x3, 0x1, kCannotUpdate, 0x3, 0},
      {0x3, 0x3, ADL_SUCCESS, 0x3, 0},
  };
  for (const Case &c : cases) {
    // Puts the starting value in the unit at offset 8 in host byte order, the order in which
    // AdlReadOtp32 is expected to give it back.
    std::memcpy(TestModule::otp.bytes + 8, &c.current, 4);
    TestModule::otp.unit_writes.clear();
    EXPECT_EQ(AdlWriteOtp32(handle_, 8, c.value), c.answer) << c.value;
    uint32_t after = 0;
    EXPECT_EQ(AdlReadOtp32(handle_, 8, &after), ADL_SUCCESS);
    EXPECT_EQ(after, c.after);
    // Only a value that sets bits reaches the OTP.
    EXPECT_EQ(TestModule::otp.unit_writes.size(), c.writes);
  }
  EXPECT_STREQ(AdlGetStatusText(kCannotUpdate), "OTP can't be updated");
  // Offset 6 is not on a 4-byte unit boundary, so it answers 1.
  EXPECT_EQ(AdlWriteOtp32(handle_, 6, 0x1), 1u);
  // Offset 256 is one past the last byte; an out-of-range offset answers 1 with or without an
  // output.
  EXPECT_EQ(AdlReadOtp32(handle_, kOtpSize, nullptr), 1u);
  uint32_t value = 0;
  EXPECT_EQ(AdlReadOtp32(handle_, kOtpSize, &value), 1u);

  // Offset 16 lies in span 2. Setting it again succeeds without a second write, and clearing it is
  // refused. The log below holds only the one write at 16, so the call at 24 did not write either.
  EXPECT_EQ(AdlSetOtpLockBit(handle_, 16, 1), ADL_SUCCESS);
  EXPECT_EQ(AdlSetOtpLockBit(handle_, 16, 1), ADL_SUCCESS);
  EXPECT_EQ(AdlSetOtpLockBit(handle_, 16, 0), kCannotUpdate);
  EXPECT_EQ(AdlSetOtpLockBit(handle_, 24, 7), ADL_SUCCESS);
  EXPECT_EQ(TestModule::otp.lock_writes, std::vector<uint32_t>{16});
  uint8_t lock = 0;
  EXPECT_EQ(AdlGetOtpLockBit(handle_, kOtpSize, &lock), 1u);
}

TEST_F(OtpTest, AvailableSpaceIsTheFirstEmptyRunAfterTheUsedPart) {
  struct Case {
    const char *name;
    uint32_t data_bytes;  // bytes of data from the start
    int locked_span;      // -1: none
    uint32_t expected;
  };
  // With nothing used, the run ends at 240 on this 256-byte OTP, so the last 16 bytes are not
  // counted. Eight used bytes, or a locked first span, move the start to 8, giving 232. Lock bit 8
  // covers bytes 64 to 71 and ends the run at 64.
  const Case cases[] = {
      {"empty", 0, -1, 240},
      {"first eight bytes used", 8, -1, 232},
      {"span at 64 locked", 0, 8, 64},
      {"first span locked", 0, 0, 232},
  };
  Open();
  for (const Case &c : cases) {
    std::memset(TestModule::otp.bytes, 0, sizeof(TestModule::otp.bytes));
    std::memset(TestModule::otp.locks, 0, sizeof(TestModule::otp.locks));
    // Marks the first data_bytes bytes as used.
    std::memset(TestModule::otp.bytes, 0x5A, c.data_bytes);
    if (c.locked_span >= 0) TestModule::otp.locks[c.locked_span] = 1;
    // Preset so the check proves the scan wrote its result.
    uint32_t available = 0xFFFF;
    EXPECT_EQ(AdlGetAvailableOtpSize(handle_, &available), ADL_SUCCESS) << c.name;
    EXPECT_EQ(available, c.expected) << c.name;
  }
  // A unit with data after a free run ends the run at that unit.
  std::memset(TestModule::otp.bytes, 0, sizeof(TestModule::otp.bytes));
  std::memset(TestModule::otp.locks, 0, sizeof(TestModule::otp.locks));
  // Unit 0 is used, so the run starts at 4 and stops at the unit at 100: 100 - 4 = 96.
  TestModule::otp.bytes[0] = 1;
  TestModule::otp.bytes[100] = 1;
  uint32_t available = 0;
  EXPECT_EQ(AdlGetAvailableOtpSize(handle_, &available), ADL_SUCCESS);
  EXPECT_EQ(available, 96u);
}

TEST_F(OtpTest, SmallOtpHasNothingAvailable) {
  geometry_ = {4, 2, 2, 0};  // 8 bytes: less than the uncounted tail
  Open();
  uint32_t available = 0xFFFF;
  EXPECT_EQ(AdlGetAvailableOtpSize(handle_, &available), ADL_SUCCESS);
  EXPECT_EQ(available, 0u);
}

TEST_F(OtpTest, SizeNotAMultipleOfTheSpanGetsALockByteForTheLastSpan) {
  geometry_ = {4, 9, 2, 0};  // 36 bytes, spans of 8: five started spans
  Open();
  TestModule::otp.locks[4] = 1;  // bytes 32-35
  uint32_t available = 0;
  EXPECT_EQ(AdlGetAvailableOtpSize(handle_, &available), ADL_SUCCESS);
  // A run from 0 would reach the locked span at 32, but the same 16-byte tail as in the 256-byte
  // cases stops it at 36 - 16 = 20.
  EXPECT_EQ(available, 20u);
  // One lock read per started span, including the partial span at 32.
  EXPECT_EQ(TestModule::otp.lock_reads, (std::vector<uint32_t>{0, 8, 16, 24, 32}));
}

TEST_F(OtpTest, GeometryWithoutUnitsOrLockSpansIsRefused) {
  struct Case {
    const char *name;
    AdlOtpInfo info;
    AdlStatus write_answer;  // an OTP of no bytes has no room for any
  };
  const Case cases[] = {{"no units per lock bit", {4, 64, 0, 0}, kNotEnabled},
                        {"no unit size", {0, 64, 2, 0}, kNotEnoughSpace}};
  for (const Case &c : cases) {
    geometry_ = c.info;
    Open();
    std::vector<uint8_t> data(kOtpSize), locks(kLockBits);
    uint32_t size = kOtpSize, count = kLockBits, available = 0;
    EXPECT_EQ(AdlReadOtp(handle_, data.data(), &size, locks.data(), &count), kNotEnabled) << c.name;
    EXPECT_EQ(AdlWriteOtp(handle_, data.data(), 4, nullptr, 0), c.write_answer) << c.name;
    EXPECT_EQ(AdlGetAvailableOtpSize(handle_, &available), kNotEnabled) << c.name;
    // Released and reset inside the loop so the next case opens with its own geometry. Nulling
    // handle_ keeps TearDown from releasing it again.
    AdlReleaseAdapter(handle_);
    handle_ = nullptr;
    board_.reset();
  }
}

TEST_F(OtpTest, UnitsOtherThanFourBytesStopAtTheStart) {
  // Units of 8 bytes, 32 of them, one unit per lock bit.
  geometry_ = {8, 32, 1, 0};
  Open();
  std::vector<uint8_t> data(kOtpSize), locks(kLockBits);
  // Preset to 99 so the checks show both counts are reset to 0 when the call stops before the
  // first unit.
  uint32_t done = 99, locks_done = 99;
  EXPECT_EQ(_AdlReadOtp(handle_, data.data(), &done, locks.data(), &locks_done), kNotEnabled);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(locks_done, 0u);
  done = 99;
  EXPECT_EQ(_AdlWriteOtp(handle_, data.data(), &done, nullptr, nullptr), kNotEnabled);
  EXPECT_EQ(done, 0u);
}

TEST_F(OtpTest, FailuresReportHowFarTheyGotAndAreTraced) {
  Open();
  // Sets the debug mask the trace checks below rely on; TearDown clears it.
  AdlDebugSetMask(0x40000 | 0x10000);
  // Discards the trace written so far, so only the read's lines are searched.
  board_->TakeTrace();
  // The unit at byte 20 fails to read.
  TestModule::otp.failing_offset = 20;
  std::vector<uint8_t> data(kOtpSize), locks(kLockBits);
  uint32_t done = 0, locks_done = 0;
  EXPECT_EQ(_AdlReadOtp(handle_, data.data(), &done, locks.data(), &locks_done), kIoFailure);
  // Five units, bytes 0 to 19, are read before the failure. Lock bits are read at each span's
  // first byte, so spans 0, 8 and 16 count as done before unit 20 fails.
  EXPECT_EQ(done, 20u);
  EXPECT_EQ(locks_done, 3u);
  const std::string trace = board_->TakeTrace();
  EXPECT_NE(trace.find("Enter _AdlReadOtp funtion\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("Enter AdlReadOtp32 function\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("c86a8002 - IO Failure\n"), std::string::npos) << trace;

  std::memset(data.data(), 0xFF, kOtpSize);
  EXPECT_EQ(_AdlWriteOtp(handle_, data.data(), &done, nullptr, nullptr), kIoFailure);
  EXPECT_EQ(done, 23u);  // the unit at 20 is written at its last byte
}

TEST_F(OtpTest, NoOtpOrNoSlotAnswersItsError) {
  Open();
  // From here the module reports no OTP.
  TestModule::otp.available = 0;
  uint32_t value = 0;
  uint8_t flag = 0;
  AdlOtpInfo info = {};
  EXPECT_EQ(AdlGetOtpSize(handle_, &value), kNotEnabled);
  EXPECT_EQ(AdlReadOtp32(handle_, 0, &value), kNotEnabled);
  EXPECT_EQ(AdlWriteOtp32(handle_, 0, 1), kNotEnabled);
  EXPECT_EQ(AdlGetOtpProtectionStatus(handle_, &flag), kNotEnabled);
  EXPECT_EQ(AdlGetAvailableOtpSize(handle_, &value), kNotEnabled);
  // The info structure is still returned, with a size of 0 units.
  EXPECT_EQ(AdlGetOtpInfoStructure(handle_, &info), ADL_SUCCESS);
  EXPECT_EQ(info.SizeInAccessUnits, 0);
  TestModule::otp.available = 1;
  EXPECT_EQ(AdlGetOtpInfoStructure(handle_, &info), ADL_SUCCESS);
  EXPECT_EQ(info.SizeInAccessUnits, 64);
  EXPECT_EQ(info.AccessUnitsPerLockBit, 2);
  // Even with the OTP back, protection status and detection answer kNotImplemented.
  EXPECT_EQ(AdlGetOtpProtectionStatus(handle_, &flag), kNotImplemented);
  EXPECT_EQ(AdlDetectOtp(handle_), kNotImplemented);
  // A null handle or a null output answers 1.
  EXPECT_EQ(AdlDetectOtp(nullptr), 1u);
  EXPECT_EQ(AdlIsOtpAvailable(handle_, nullptr), 1u);
}

}  // namespace
