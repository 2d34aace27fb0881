/*
 * Tests the flash array model: an image file backs the array, so programmed and erased bytes
 * survive a reopen, and the file keeps the full component size. A short image is padded with
 * erased 0xFF bytes. Unusable component lists make Open fail and fill in an error. Several
 * components lie one after another in a single address space.
 */
#include "sim/chipset/spi/flash_array.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string TempPath(const char *name) {
  // The pid suffix keeps test processes that run at the same time from sharing one image file.
  return std::string(::testing::TempDir()) + name + std::to_string(getpid());
}

TEST(FlashArray, ContentsPersistInTheImageFile) {
  std::string path = TempPath("flash_persist_");
  // A leftover image from an earlier run would break the check that a new image reads as 0xFF.
  std::remove(path.c_str());
  std::vector<sim::FlashComponentConfig> chips{sim::FlashComponentConfig{0xEF4017, 1u << 20, 4096, {}}};
  std::string error;
  {
    sim::FlashArray flash;
    ASSERT_TRUE(flash.Open(chips, path, &error)) << error;
    EXPECT_EQ(flash.Data()[0], 0xFF);  // a new image is erased flash
    const uint8_t bytes[3] = {0x12, 0x34, 0x56};
    flash.Program(0x1000, bytes, 3);
    flash.Erase(0x20000, sim::kFlashSectorSize);
  }
  {
    // The first object has gone out of scope, so whatever this one reads must have come back from
    // the file.
    sim::FlashArray flash;
    ASSERT_TRUE(flash.Open(chips, path, &error)) << error;
    EXPECT_EQ(flash.Data()[0x1001], 0x34);
    // The three bytes programmed at 0x1000 cover only 0x1000 to 0x1002, so 0x1003 is still erased.
    EXPECT_EQ(flash.Data()[0x1003], 0xFF);
  }
  FILE *f = std::fopen(path.c_str(), "rb");
  ASSERT_TRUE(f);
  std::fseek(f, 0, SEEK_END);
  // The file is exactly as long as the one 1 MiB component.
  EXPECT_EQ(std::ftell(f), 1 << 20);
  std::fclose(f);
  std::remove(path.c_str());
}

TEST(FlashArray, ShortImageIsExtendedWithErasedBytes) {
  std::string path = TempPath("flash_short_");
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fputs("ABCD", f);
  std::fclose(f);
  sim::FlashArray flash;
  std::string error;
  ASSERT_TRUE(flash.Open({sim::FlashComponentConfig{0xEF4017, 1u << 20, 4096, {}}}, path, &error)) << error;
  EXPECT_EQ(flash.Data()[3], 'D');
  // The four bytes "ABCD" fill offsets 0 to 3; everything from offset 4 up to the 1 MiB end reads
  // as erased.
  EXPECT_EQ(flash.Data()[4], 0xFF);
  EXPECT_EQ(flash.Data()[(1 << 20) - 1], 0xFF);
  flash.Close();
  std::remove(path.c_str());
}

TEST(FlashArray, RefusesUnusableComponents) {
  // Each case must be refused with a message: no components, a size of 1000, 256 in the third
  // field, three components, and a 128 MiB part followed by a 64 MiB part.
  struct Case { std::vector<sim::FlashComponentConfig> chips; } cases[] = {
      {{}},
      {{{0xEF4017, 1000, 4096, {}}}},
      {{{0xEF4017, 1u << 20, 256, {}}}},
      {{{0xEF4017, 1u << 20, 4096, {}}, {0xEF4017, 1u << 20, 4096, {}}, {0xEF4017, 1u << 20, 4096, {}}}},
      {{{0xEF4017, 128u << 20, 4096, {}}, {0xEF4017, 64u << 20, 4096, {}}}},
  };
  for (const Case &c : cases) {
    sim::FlashArray flash;
    std::string error;
    // An empty path is accepted for valid components, as the next test shows, so the failure here
    // comes from the components alone.
    EXPECT_FALSE(flash.Open(c.chips, "", &error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(FlashArray, ComponentsLieEndToEnd) {
  sim::FlashArray flash;
  std::string error;
  ASSERT_TRUE(flash.Open({{0xEF4017, 8u << 20, 4096, {}}, {0xC22016, 4u << 20, 65536, {}}}, "", &error));
  EXPECT_EQ(flash.TotalSize(), 12u << 20);
  EXPECT_EQ(flash.ComponentBase(1), 8u << 20);
  // Component 0 covers 0 up to 8 MiB minus 1, component 1 covers 8 MiB up to 12 MiB, and 12 MiB
  // itself is past the end, which gives -1.
  EXPECT_EQ(flash.ComponentAt((8u << 20) - 1), 0);
  EXPECT_EQ(flash.ComponentAt(8u << 20), 1);
  EXPECT_EQ(flash.ComponentAt(12u << 20), -1);
  uint8_t id[3];
  // 9 MiB falls inside component 1, so the id bytes come from 0xC22016, most significant byte
  // first.
  flash.ReadId(9u << 20, id, 3);
  EXPECT_EQ(id[0], 0xC2);
  EXPECT_EQ(id[2], 0x16);
}

}  // namespace
