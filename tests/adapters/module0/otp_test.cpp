// The flash-less family's OTP (device 0x1533 without a flash, through module 0): its geometry,
// programming under the write-enable guard with read-back, lock bits, the faults of a controller
// that never gets ready or needs repeated programs, and the shadow-RAM load that finishes a
// programming run. The board's OTP file as the machine saves it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "adapters/module0/gavra_eeprom.h"
#include "sim/nic/gigabit/gigabit_flashless.h"
#include "src/adldebug.h"
#include "src/forwarded_operations.h"
#include "src/otp_access.h"
#include "tests/support/gigabit_module_board.h"

namespace {

using gigabit_module_test::Board;
using gigabit_module_test::ModuleBoard;

// The OTP operations are installed only when the open carries the EEPROM flag, which kOpen has and
// kOpenWithoutEeprom lacks.
constexpr uint32_t kOpen = 0xF8000000u, kOpenWithoutEeprom = 0xD8000000u;
constexpr AdlStatus kOtpAccessFailed = 0xC86A1009u, kTimeout = 0xC86A0004u;
constexpr uint32_t kOtpControl = 0x12324, kLockBit1 = 0x12224, kLockBit0 = 0x12220;

// The machine writes nic0-otp.bin into the working directory only on Save, so the save must come
// first or the file would be stale. The whole file is read as bytes.
std::vector<uint8_t> OtpFile(ModuleBoard &b) {
  b.board.Save();
  std::ifstream in("nic0-otp.bin", std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

TEST(GvxaOtpTest, GeometryAndSlotsOnlyWithTheEepromFlag) {
  ModuleBoard b(Board("flashless", 0x1533));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
  AdlOtpInfo info = {};
  ASSERT_EQ(AdlGetOtpInfoStructure(b.handle, &info), ADL_SUCCESS);
  EXPECT_EQ(info.AccessUnitSizeInBytes, 4);
  // 64 units of 4 bytes make a 256-byte OTP, which is the file size checked later. At 2 units a
  // lock bit, each bit covers 8 bytes.
  EXPECT_EQ(info.SizeInAccessUnits, 64);
  EXPECT_EQ(info.AccessUnitsPerLockBit, 2);
  EXPECT_EQ(info.OneBitWriteTimeoutUs, 10u);
  (void)AdlReleaseAdapter(b.handle);

  // The same board is opened again, this time without the EEPROM flag.
  ASSERT_EQ(b.Open(kOpenWithoutEeprom), ADL_SUCCESS);
  const AdlAdapterOperations &ops = b.handle->Operations;
  EXPECT_EQ(ops.DetectOtp, nullptr);
  EXPECT_EQ(ops.ReadOtp32, nullptr);
  EXPECT_EQ(ops.WriteOtp32, nullptr);
  EXPECT_EQ(ops.SetOtpLockBit, nullptr);
  EXPECT_EQ(ops.GetOtpSize, nullptr);
  uint32_t value = 0;
  // With no OTP operations installed the read must fail. Any non-success status is accepted.
  EXPECT_NE(AdlReadOtp32(b.handle, 0, &value), ADL_SUCCESS);
}

TEST(GvxaOtpTest, ProtectionStatusIsTheHardwaresBit) {
  for (bool on : {false, true}) {
    SCOPED_TRACE(on);
    ModuleBoard b(Board("flashless", 0x1533, on ? "otp_protected = 1\n" : ""));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
    // The 0xAA seed would fail both checks if the call returned success without storing a value.
    uint8_t value = 0xAA;
    ASSERT_EQ(AdlGetOtpProtectionStatus(b.handle, &value), ADL_SUCCESS);
    EXPECT_EQ(value, on ? 1 : 0);
  }
}

// The option ROM's version is the iNVM's (the OTP's dwords): the last record's first version
// field, and the image type of the record after the untagged one before it, as "%d%d.%d-%d" from
// the major number's two nibbles, the minor number and the image type.
TEST(GvxaOtpTest, OptionRomVersionComesFromTheLastInvmRecords) {
  ModuleBoard b(Board("flashless", 0x1533));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
  AdlDebugSetMask(0x1);
  // The buffer is seeded with 0xFFFF, so the u16string built from it stops only at a zero the call
  // wrote. An unterminated result would show up as extra characters.
  std::vector<uint16_t> text(ADL_GAVRA_VERSION_TEXT_CHARACTERS, 0xFFFF);
  ASSERT_EQ(AdlGetOptionRomVersionString(b.handle, text.data()), ADL_SUCCESS);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(text.data())), u"00.0-0") << "a blank iNVM";
  constexpr uint32_t kMajor = 0x12, kMinor = 3, kImageType = 4;
  // (0x12 << 4 | 3) << 3 is 0x918 and 4 << 23 is 0x2000000, so byte offset 244 (dword 61) gets
  // 0x02000918. That prints as major nibbles 1 and 2, minor 3 and image type 4.
  ASSERT_EQ(AdlWriteOtp32(b.handle, 4 * 61, (kMajor << 4 | kMinor) << 3 | kImageType << 23), ADL_SUCCESS);
  ASSERT_EQ(AdlGetOptionRomVersionString(b.handle, text.data()), ADL_SUCCESS);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(text.data())), u"12.3-4");
  EXPECT_EQ(AdlGetOptionRomVersionString(b.handle, nullptr), ADL_INVALID_PARAMETER);
}

TEST(GvxaOtpTest, AProgrammedWordReadsBackAndReachesTheFileOnce) {
  ModuleBoard b(Board("flashless", 0x1533));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
  ASSERT_EQ(AdlWriteOtp32(b.handle, 8, 0x5A5A0000u), ADL_SUCCESS);
  // The control register reading zero shows the write-enable guard was cleared after the program.
  EXPECT_EQ(b.Bar0(kOtpControl), 0u) << "the guard is withdrawn";
  uint32_t value = 0;
  ASSERT_EQ(AdlReadOtp32(b.handle, 8, &value), ADL_SUCCESS);
  EXPECT_EQ(value, 0x5A5A0000u);
  const uint64_t programs = b.Counter("nic0.otp.programs");
  EXPECT_GE(programs, 1u);
  // Writing the same value again must leave the programs counter where it was, since the word
  // already reads back as that value.
  ASSERT_EQ(AdlWriteOtp32(b.handle, 8, 0x5A5A0000u), ADL_SUCCESS);
  EXPECT_EQ(b.Counter("nic0.otp.programs"), programs) << "the value is there already";
  const std::vector<uint8_t> file = OtpFile(b);
  ASSERT_EQ(file.size(), 256u);
  // The dword at byte offset 8 is stored little-endian in the file. The bytes on either side of it
  // stay zero.
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 8, file.begin() + 12), (std::vector<uint8_t>{0x00, 0x00, 0x5A, 0x5A}));
  EXPECT_EQ(file[0], 0u);
  EXPECT_EQ(file[12], 0u);
}

TEST(GvxaOtpTest, ALockBitGuardsItsEightBytes) {
  ModuleBoard b(Board("flashless", 0x1533));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
  AdlDebugSetMask(0x1);
  // Lock bits cover 8 bytes each, so offset 8 falls under bit 1 and is set in the kLockBit1
  // register.
  ASSERT_EQ(AdlSetOtpLockBit(b.handle, 8, 1), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kLockBit1) & 1u, 1u) << "offset 8 has lock bit 1";
  EXPECT_EQ(b.Bar0(kLockBit0) & 1u, 0u);
  EXPECT_EQ(b.Counter("nic0.otp.lock_sets"), 1u);
  uint8_t locked = 0;
  // Offset 7 is under bit 0 and stays unlocked, while offset 15 is the last byte under bit 1.
  ASSERT_EQ(AdlGetOtpLockBit(b.handle, 7, &locked), ADL_SUCCESS);
  EXPECT_EQ(locked, 0);
  ASSERT_EQ(AdlGetOtpLockBit(b.handle, 15, &locked), ADL_SUCCESS);
  EXPECT_EQ(locked, 1);
  // Offset 12 lies in bit 1's bytes 8 to 15, so the program is refused and the read below shows
  // nothing was stored.
  EXPECT_EQ(AdlWriteOtp32(b.handle, 12, 0x00000101u), kOtpAccessFailed);
  EXPECT_EQ(b.Bar0(kOtpControl), 0u) << "the guard is withdrawn after a failure too";
  uint32_t value = 1;
  ASSERT_EQ(AdlReadOtp32(b.handle, 12, &value), ADL_SUCCESS);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(AdlWriteOtp32(b.handle, 16, 0x00000101u), ADL_SUCCESS) << "the next lock bit's bytes are open";
}

TEST(GvxaOtpTest, ProgrammingFaults) {
  struct Case {
    const char *lines;
    AdlStatus status;
    uint32_t stored;
  } cases[] = {{"fault_otp_weak = 3\n", ADL_SUCCESS, 0x00C0FFEEu},
               {"fault_otp_weak = 11\n", kOtpAccessFailed, 0},
               {"fault_otp_never_ready = 1\n", kOtpAccessFailed, 0}};
  for (const Case &c : cases) {
    ModuleBoard b(Board("flashless", 0x1533, c.lines));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
    AdlDebugSetMask(0x1);
    EXPECT_EQ(AdlWriteOtp32(b.handle, 4, 0x00C0FFEEu), c.status) << c.lines;
    // Every case, failing or not, must end with the guard register cleared.
    EXPECT_EQ(b.Bar0(kOtpControl), 0u) << c.lines;
    uint32_t value = 1;
    ASSERT_EQ(AdlReadOtp32(b.handle, 4, &value), ADL_SUCCESS);
    EXPECT_EQ(value, c.stored) << c.lines;
  }
}

uint16_t ShadowWord(ModuleBoard &b, uint32_t word) {
  uint16_t value = 0xDEAD;
  // The word is read from function 0's shadow RAM in the simulated machine. If the read fails, the
  // EXPECT fails and 0xDEAD is returned.
  EXPECT_TRUE(sim::GigabitFlashlessShadowWord(b.board.machine(), 0, word, &value));
  return value;
}

TEST(GvxaOtpTest, TheFinishLoadsTheShadowRamAndClearsOnlyWhatFollows) {
  ModuleBoard b(Board("flashless", 0x1533));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
  AdlDebugSetMask(0x1);
  auto finish = b.handle->Operations.WriteOtpFinish;
  ASSERT_NE(finish, nullptr);
  std::vector<uint8_t> data(4098);
  // The i * 5 + 1 pattern gives neighbouring bytes different values, so a swapped or shifted byte
  // shows.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 5 + 1);
  // 4098 bytes is one word past the 2048-word shadow RAM, and the call must refuse it before
  // writing anything.
  EXPECT_EQ(finish(b.handle, data.data(), 4098), ADL_INVALID_PARAMETER);
  EXPECT_EQ(b.Counter("nic0.shadow.writes"), 0u) << "refused before anything is written";
  ASSERT_EQ(finish(b.handle, data.data(), 4096), ADL_SUCCESS);
  // Each shadow word is two data bytes, low byte first: word n is bytes 2n and 2n + 1.
  EXPECT_EQ(ShadowWord(b, 0), data[0] | data[1] << 8);
  EXPECT_EQ(ShadowWord(b, 2047), data[4094] | data[4095] << 8);
  EXPECT_EQ(b.Counter("nic0.shadow.writes"), 2048u);
  // A 10-byte finish writes words 0 to 4 and then clears every word after them, up to word 2047.
  ASSERT_EQ(finish(b.handle, data.data(), 10), ADL_SUCCESS);
  EXPECT_EQ(ShadowWord(b, 4), data[8] | data[9] << 8);
  EXPECT_EQ(ShadowWord(b, 5), 0u);
  EXPECT_EQ(ShadowWord(b, 2047), 0u);
}

TEST(GvxaOtpTest, AShadowRamWriteThatNeverCompletesTimesOut) {
  ModuleBoard b(Board("flashless", 0x1533, "fault_srwr_never_done = 1\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
  AdlDebugSetMask(0x1);
  uint8_t data[4] = {1, 2, 3, 4};
  // When the shadow-RAM write never reports done, the call times out without counting a completed
  // write.
  EXPECT_EQ(b.handle->Operations.WriteOtpFinish(b.handle, data, sizeof(data)), kTimeout);
  EXPECT_EQ(b.Counter("nic0.shadow.writes"), 0u);
}

}  // namespace
