// The queue-pair 10 GbE module's SPI flash through the adapter library, on the simulated
// controller's flash controller and serial part.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "adapters/module4/sepra_flash.h"
#include "src/devicegen_i.h"
#include "src/forwarded_operations.h"
#include "src/link_eeprom_flash_i.h"
#include "src/strings/flash_names.h"
#include "tests/adapters/module4/sepra_board.h"

namespace {

using sepra_test::kFlashSize;
using sepra_test::SepraBoard;

// Shared by every test in the file, which gtest runs in one process, so a test that checks
// progress clears it first; otherwise it would also hold what earlier callbacks appended.
std::vector<uint8_t> progress;
// Progress callback passed to the image read and write. It appends each percentage in call order,
// so a test can compare the whole sequence, including any repeat or gap.
void RecordProgress(uint8_t percent) { progress.push_back(percent); }

// Builds the inclusive run first..last. The counter is 32-bit, so a last of 255 still ends the
// loop; a uint8_t counter would wrap to 0. For example, Steps(0, 99) gives the hundred values 0
// through 99.
std::vector<uint8_t> Steps(uint8_t first, uint8_t last) {
  std::vector<uint8_t> steps;
  for (uint32_t p = first; p <= last; ++p) steps.push_back(static_cast<uint8_t>(p));
  return steps;
}

TEST(SepraFlashTest, TheModuleKnowsOnePartAndNamesIt) {
  SepraBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.Open(0);
  ASSERT_NE(h, nullptr);
  uint16_t id = 0;
  uint32_t size = 0;
  EXPECT_EQ(AdlGetFlashId(h, &id), ADL_SUCCESS);
  EXPECT_EQ(id, 0x2020u);
  EXPECT_EQ(AdlGetFlashSize(h, &size), ADL_SUCCESS);
  EXPECT_EQ(size, kFlashSize);
  EXPECT_EQ(h->FlashInfo.BlockSize, 0x10000u);
  EXPECT_EQ(h->FlashInfo.PartKnown, 1u);

  // The name is 15 characters, so it needs 16 bytes with its terminating zero. In each case the
  // length passed in comes back unchanged, whether the call succeeds or is refused.
  const std::string name = "Numonyx M25P080";
  struct Case {
    uint32_t size;
    AdlStatus status;
    uint32_t size_after;
  } cases[] = {
      {15, sepra_test::kNotEnoughSpace, 15},  // no room for the terminating zero
      {16, ADL_SUCCESS, 16},
      {64, ADL_SUCCESS, 64},
  };
  for (const Case &c : cases) {
    char buffer[64];
    // Filling with 'x' lets the refused case show that no byte was copied, and the accepted case
    // show that a terminator was written, since std::string stops at it.
    std::memset(buffer, 'x', sizeof(buffer));
    uint32_t length = c.size;
    EXPECT_EQ(AdlGetFlashName(h, buffer, &length), c.status) << c.size;
    EXPECT_EQ(length, c.size_after) << c.size;
    if (c.status == ADL_SUCCESS) {
      EXPECT_EQ(std::string(buffer), name);
    } else {
      EXPECT_EQ(buffer[0], 'x') << "nothing copied";
    }
  }

  // Opened without its flash, the adapter has no part record: the library names no flash.
  AdlAdapterHandle *plain = b.Open(1, ADL_INIT_FULL);
  ASSERT_NE(plain, nullptr);
  char buffer[32] = {};
  uint32_t length = sizeof(buffer);
  // Without a part record the call still copies a placeholder name into the buffer, but it answers
  // a non-success status, which the test checks by value.
  EXPECT_EQ(AdlGetFlashName(plain, buffer, &length), 0xC86A200Du);
  EXPECT_STREQ(buffer, "No FLASH");
  std::vector<uint8_t> image(16, 0);
  // This handle's recorded flash size is 0, so a 16-byte image already exceeds it and is refused
  // before anything is erased.
  EXPECT_EQ(AdlWriteFlashImage(plain, image.data(), 16, nullptr), sepra_test::kFlashImageBad) << "above a size of 0";
}

TEST(SepraFlashTest, AnImageIsErasedByBlocksAndProgrammedInAHundredSteps) {
  SepraBoard b("", sepra_test::EepromImage(), {});  // a blank part
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.Open(0);
  ASSERT_NE(h, nullptr);
  // 0x18000 bytes is one and a half 64 KB blocks. The write has to erase blocks 0 and 1 (0x20000
  // bytes) but program only the 0x18000 image bytes.
  std::vector<uint8_t> image(0x18000);
  // Because 31 is odd, i * 31 + 7 takes all 256 byte values once in every 256 bytes. A dword that
  // is dropped or shifted therefore breaks the comparison.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 31 + 7);
  progress.clear();
  EXPECT_EQ(AdlWriteFlashImage(h, image.data(), static_cast<uint32_t>(image.size()), RecordProgress), ADL_SUCCESS);
  // The callback is called exactly once for each percent from 0 to 99; 100 is never reported.
  EXPECT_EQ(progress, Steps(0, 99));
  EXPECT_EQ(b.Counter("nic0.flash.bytes.programmed"), 0x18000u);
  EXPECT_EQ(b.Counter("nic0.flash.bytes.erased"), 0x20000u) << "two 64 KB blocks";
  // Checks the cells the simulated part stored, not what the library reports about them.
  const std::vector<uint8_t> flash = b.SavedFile("nic0-flash.bin");
  ASSERT_EQ(flash.size(), kFlashSize);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
  EXPECT_TRUE(std::all_of(flash.begin() + 0x18000, flash.end(), [](uint8_t v) { return v == 0xFF; }))
      << "the rest of the second block erased, nothing programmed there";
}

TEST(SepraFlashTest, AnImageThatEndsInsideADwordKeepsItsLastBytes) {
  SepraBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.Open(0);
  ASSERT_NE(h, nullptr);
  // The board's default image, kept so the test can show that block 1 outlives each write.
  const std::vector<uint8_t> before = sepra_test::FlashImage();
  // Lengths under one dword, one dword and a half, and a hundred steps with three bytes over;
  // each write erases the first block again.
  for (uint32_t length : {3u, 6u, 1027u}) {
    SCOPED_TRACE(length);
    // Sized exactly, so a read past the image's end shows.
    std::vector<uint8_t> image(length);
    // Mixing the length into the pattern makes each round's bytes differ from the previous
    // round's, so a byte left from the earlier write would not match.
    for (uint32_t i = 0; i < length; ++i) image[i] = static_cast<uint8_t>(0x5A ^ i ^ length);
    const uint64_t erased = b.Counter("nic0.flash.bytes.erased");
    const uint64_t programmed = b.Counter("nic0.flash.bytes.programmed");
    EXPECT_EQ(AdlWriteFlashImage(h, image.data(), length, nullptr), ADL_SUCCESS);
    EXPECT_EQ(b.Counter("nic0.flash.bytes.erased") - erased, 0x10000u);
    // Programming works in whole dwords and rounds the length up to a multiple of 4: 3 gives 4, 6
    // gives 8 and 1027 gives 1028.
    EXPECT_EQ(b.Counter("nic0.flash.bytes.programmed") - programmed, (length + 3) / 4 * 4);
    const std::vector<uint8_t> flash = b.SavedFile("nic0-flash.bin");
    ASSERT_EQ(flash.size(), kFlashSize);
    // The image vector is sized exactly, so if the last partial dword were assembled from bytes
    // past its end, the compare here or the 0xFF check below would fail.
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin())) << "every byte of the image is there";
    // The padding bytes of the last dword count as programmed, yet they still read 0xFF like the
    // rest of the erased block.
    EXPECT_TRUE(std::all_of(flash.begin() + length, flash.begin() + 0x10000, [](uint8_t v) { return v == 0xFF; }))
        << "the rest of the block erased";
    // Only the block the image touches is erased; block 1 still matches the default image.
    EXPECT_TRUE(std::equal(flash.begin() + 0x10000, flash.end(), before.begin() + 0x10000)) << "the next block kept";
  }
}

TEST(SepraFlashTest, TheWholeFlashReadsInAHundredStepsAndNothingPastIt) {
  SepraBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.Open(0);
  ASSERT_NE(h, nullptr);
  const std::vector<uint8_t> flash = sepra_test::FlashImage();
  // The buffer is 4096 bytes longer than the flash and filled with 0xEE, so any byte written past
  // the flash size shows.
  std::vector<uint8_t> buffer(kFlashSize + 4096, 0xEE);

  // A buffer one byte short is refused, and size is set to the flash size the caller needs.
  uint32_t size = kFlashSize - 1;
  EXPECT_EQ(AdlReadFlashImage(h, buffer.data(), &size, RecordProgress), sepra_test::kNotEnoughSpace);
  EXPECT_EQ(size, kFlashSize);
  size = 0;
  // A size of 0 with a null buffer acts as a size query through the module's own entry. It writes
  // nothing into buffer.
  EXPECT_EQ(_AdlSepraReadFlashImage(h, nullptr, &size, nullptr), sepra_test::kNotEnoughSpace);
  EXPECT_EQ(size, kFlashSize);
  EXPECT_EQ(buffer[0], 0xEE);

  // A buffer larger than the flash gets the flash: the part's addresses would wrap past its end.
  progress.clear();
  // The caller offers the whole oversized buffer. The read copies only kFlashSize bytes and
  // reports that size in size.
  size = static_cast<uint32_t>(buffer.size());
  EXPECT_EQ(AdlReadFlashImage(h, buffer.data(), &size, RecordProgress), ADL_SUCCESS);
  EXPECT_EQ(size, kFlashSize);
  EXPECT_EQ(progress, Steps(0, 99));
  EXPECT_TRUE(std::equal(flash.begin(), flash.end(), buffer.begin()));
  EXPECT_TRUE(std::all_of(buffer.begin() + kFlashSize, buffer.end(), [](uint8_t v) { return v == 0xEE; }));
}

TEST(SepraFlashTest, ReadsSelectTheirHalfAndByteFromTheDwordAtTheOffset) {
  SepraBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.Open(0);
  ASSERT_NE(h, nullptr);
  const std::vector<uint8_t> flash = sepra_test::FlashImage();
  // These eight offsets cover two dwords and every byte position within each.
  for (uint32_t offset = 0x1000; offset < 0x1008; ++offset) {
    // The controller answers the dword the offset falls in.
    uint32_t dword = 0;
    // Builds the little-endian dword at the offset rounded down to a multiple of 4. For example,
    // offset 0x1005 uses bytes 0x1004 to 0x1007.
    for (uint32_t i = 0; i < 4; ++i) dword |= uint32_t{flash[(offset & ~3u) + i]} << (8 * i);
    uint32_t value32 = 0;
    uint16_t value16 = 0;
    uint8_t value8 = 0;
    ASSERT_EQ(AdlReadFlash32(h, offset, &value32), ADL_SUCCESS);
    EXPECT_EQ(value32, dword) << offset;
    ASSERT_EQ(AdlReadFlash16(h, offset, &value16), ADL_SUCCESS);
    // The 16-bit read picks its half by bit 0 of the offset: odd offsets get the high half. So
    // 0x1005 gives the high half and 0x1006 the low half.
    EXPECT_EQ(value16, static_cast<uint16_t>(offset & 1 ? dword >> 16 : dword)) << offset;
    ASSERT_EQ(AdlReadFlash8(h, offset, &value8), ADL_SUCCESS);
    // The byte read picks the half by bit 1 and then the byte by bit 0. Offset 0x1006 therefore
    // gives the low byte of the upper half, which is flash[0x1006].
    const uint16_t half = static_cast<uint16_t>(offset & 2 ? dword >> 16 : dword);
    EXPECT_EQ(value8, static_cast<uint8_t>(offset & 1 ? half >> 8 : half)) << offset;
  }
  // A second pass compares every byte read directly with the image.
  for (uint32_t offset = 0x1000; offset < 0x1008; ++offset) {
    uint8_t value8 = 0;
    ASSERT_EQ(AdlReadFlash8(h, offset, &value8), ADL_SUCCESS);
    EXPECT_EQ(value8, flash[offset]) << "every byte reads as itself, so a byte-wise verify holds";
  }
}

TEST(SepraFlashTest, AZeroLengthImageAnswersTheEraseTimeoutAndTouchesNothing) {
  SepraBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.Open(0);
  ASSERT_NE(h, nullptr);
  // Used only as a non-null image pointer; no byte of it is written.
  uint8_t image[4] = {};
  const uint64_t frames = b.Counter("nic0.spi.frames");
  // A zero length answers the time-out status and sends no SPI frame at all.
  EXPECT_EQ(AdlWriteFlashImage(h, image, 0, nullptr), sepra_test::kTimeout);
  EXPECT_EQ(b.Counter("nic0.spi.frames"), frames);
  // Both an image one byte over the flash size and a null image are refused with the image-bad
  // status.
  EXPECT_EQ(AdlWriteFlashImage(h, image, kFlashSize + 1, nullptr), sepra_test::kFlashImageBad);
  EXPECT_EQ(_AdlSepraWriteFlashImage(h, nullptr, 4, nullptr), sepra_test::kFlashImageBad);
}

TEST(SepraFlashTest, AChipEraseLeavesThePartBlank) {
  const std::vector<uint8_t> flash = sepra_test::FlashImage();
  // The board gets only the first 64 KB of the image, so the part is one block and the chip erase
  // counts 0x10000 bytes.
  SepraBoard b("", sepra_test::EepromImage(), std::vector<uint8_t>(flash.begin(), flash.begin() + 0x10000));
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.Open(0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(AdlEraseEntireFlashImage(h), ADL_SUCCESS);
  EXPECT_EQ(b.Counter("nic0.flash.bytes.erased"), 0x10000u) << "a 64 KB part keeps the erase short";
  const std::vector<uint8_t> saved = b.SavedFile("nic0-flash.bin");
  ASSERT_EQ(saved.size(), 0x10000u);
  EXPECT_TRUE(std::all_of(saved.begin(), saved.end(), [](uint8_t v) { return v == 0xFF; }));
}

// The controller takes only its own opcodes; the module refuses any other before it reaches the
// command register: a part record that names another chip-erase opcode erases nothing.
TEST(SepraFlashTest, AnOpcodeOutsideTheControllersSetIsRefusedBeforeItIsSent) {
  const std::vector<uint8_t> flash = sepra_test::FlashImage();
  const std::vector<uint8_t> cells(flash.begin(), flash.begin() + 0x10000);
  SepraBoard b("", sepra_test::EepromImage(), cells);
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.Open(0);
  ASSERT_NE(h, nullptr);
  // The part record is changed after open, so only the opcode check stands between this value and
  // the command register.
  h->FlashInfo.ChipEraseOpcode = 0x60;  // the other chip-erase opcode serial parts take
  const uint64_t frames = b.Counter("nic0.spi.frames");
  b.TakeTrace();
  EXPECT_EQ(AdlEraseEntireFlashImage(h), static_cast<AdlStatus>(-24));
  // Exactly one frame goes out, the write enable, before the opcode is refused.
  EXPECT_EQ(b.Counter("nic0.spi.frames"), frames + 1) << "the write enable alone";
  EXPECT_EQ(b.Counter("nic0.flash.refused_opcodes"), 0u) << "the controller never saw it";
  EXPECT_EQ(b.Counter("nic0.flash.bytes.erased"), 0u);
  EXPECT_NE(b.TakeTrace().find("Failed to erase entire flash\n"), std::string::npos);
  // The cells are byte for byte what the board started with.
  EXPECT_EQ(b.SavedFile("nic0-flash.bin"), cells);
}

// The image read and write are reached only through the library, which checks the handle first;
// called with a handle the library does not know they refuse it before any frame.
TEST(SepraFlashTest, TheImageOperationsRefuseAHandleTheLibraryDoesNotKnow) {
  SepraBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.Open(0);
  ASSERT_NE(h, nullptr);
  // A copy of the handle has the same fields at a different address. The two image calls below
  // refuse it with the same status.
  AdlAdapterHandle stranger = *h;
  std::vector<uint8_t> image(0x100, 0x5A);
  uint32_t size = kFlashSize;
  std::vector<uint8_t> buffer(kFlashSize, 0xEE);
  const uint64_t frames = b.Counter("nic0.spi.frames");
  EXPECT_EQ(_AdlSepraWriteFlashImage(&stranger, image.data(), 0x100, nullptr), 0xC86A2001u);
  EXPECT_EQ(_AdlSepraReadFlashImage(&stranger, buffer.data(), &size, nullptr), 0xC86A2001u);
  // No frame goes out, and size and buffer keep what the caller passed.
  EXPECT_EQ(b.Counter("nic0.spi.frames"), frames);
  EXPECT_EQ(size, kFlashSize);
  EXPECT_EQ(buffer, std::vector<uint8_t>(kFlashSize, 0xEE));
}

TEST(SepraFlashTest, AStuckCommandRegisterAnswersTimeoutAfterItsPollBudget) {
  // The open's blank check takes the first command; the read's command never ends.
  SepraBoard b("fault_flash_cmd_stuck = 2\n");
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.Open(0);
  ASSERT_NE(h, nullptr);
  b.TakeTrace();
  // Elapsed time is measured on the board's clock, not the host's.
  const uint64_t start = b.NowNs();
  uint32_t value = 0;
  EXPECT_EQ(AdlReadFlash32(h, 0, &value), sepra_test::kTimeout);
  const uint64_t waited = b.NowNs() - start;
  // At least ten million polls one microsecond apart, ten seconds in all, and less than twice
  // that.
  EXPECT_GE(waited, 10000000ull * 1000) << "ten million polls a microsecond apart";
  EXPECT_LT(waited, 10000000ull * 1000 * 2);
  EXPECT_NE(b.TakeTrace().find("Flash command register busy timeout. Fatal flash controller error\n"),
            std::string::npos);
}

}  // namespace
