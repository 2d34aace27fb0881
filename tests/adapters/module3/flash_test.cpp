// The 10 GbE module's flash identification and access: the part found through the pins of
// register 0x1001C under the firmware's grant, the usable size the NVM's settings allow, the
// erase opcodes, the window behind the registers, the write enable, and the newest family's
// protected programming mode.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "adapters/module3/xarn_flash.h"
#include "adapters/module3/xarn_i.h"
#include "src/adlflash/adlflash_serial.h"
#include "src/devicegen_i.h"
#include "src/link_eeprom_flash_i.h"
#include "tests/adapters/module3/xarn_eeprom_words.h"
#include "tests/adapters/module3/xarn_flash_board.h"
#include "uefi/cpu.h"

namespace {

using xarn_flash_test::FlashBoard;
using xarn_flash_test::FlashIni;
using xarn_flash_test::kRegisterBar;

// One megabyte, the simulated part's size in these cases and the erase total expected below.
constexpr uint32_t kMegabyte = 0x100000;
constexpr uint32_t kFlashMissing = 0xC86A200Du;

TEST(XarnFlashTest, ASecondFamilyPartIsLimitedByTheSizeCodeAndSeenThroughTheWindow) {
  std::vector<uint8_t> flash(kMegabyte, 0xFF);
  // Only the first 4 KB get the i*7 pattern and the rest stays erased (0xFF), so reads at 0x104
  // and 0xFFF check real content through the window.
  for (uint32_t i = 0; i < 0x1000; ++i) flash[i] = static_cast<uint8_t>(i * 7);
  FlashBoard b(FlashIni("xvbe", 0x10FB, "spi_flash_jedec_id = 0x1F4501\nspi_flash_size = 0x100000\nflash_size_code = 3\n"),
               flash);
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_FLASH), ADL_SUCCESS);
  uint32_t size = 0;
  uint16_t id = 0;
  EXPECT_EQ(AdlGetFlashSize(b.handle, &size), ADL_SUCCESS);
  EXPECT_EQ(AdlGetFlashId(b.handle, &id), ADL_SUCCESS);
  // The identifier is the top 16 bits of the JEDEC id 0x1F4501.
  EXPECT_EQ(id, 0x1F45u);
  // Size code 3 gives 512 KB. Removing 128 KB leaves 393216 bytes, below the 1 MB part, which is
  // why the log line below reports the smaller setting.
  EXPECT_EQ(size, 384u * 1024) << "64 KB << 3, less 128 KB without bit 13";
  EXPECT_EQ(b.handle->FlashInfo.PhysicalFlashSize, kMegabyte);
  EXPECT_TRUE(b.Logged("Physical flash size is larger than EEPROM setting - setting flash size to 393216\n"));
  EXPECT_EQ(b.Bar0(ADL_XARN_REG_FLOP), 0xC7D8u) << "chip erase << 8 | block erase";
  EXPECT_TRUE(b.Logged("Wrote C7D8 to FLOP register\n"));

  uint64_t mapped = 0, physical = 0;
  ASSERT_EQ(AdlGetFlashMapping(b.handle, &mapped, &physical), ADL_SUCCESS);
  // The flash window sits 0x20000 above the register BAR's base.
  EXPECT_EQ(physical, kRegisterBar + 0x20000);
  uint32_t dword = 0;
  uint8_t byte = 0;
  ASSERT_EQ(AdlReadFlash32(b.handle, 0x104, &dword), ADL_SUCCESS);
  // The dword read assembles four window bytes little-endian.
  EXPECT_EQ(dword, uint32_t{flash[0x104]} | flash[0x105] << 8 | flash[0x106] << 16 | uint32_t{flash[0x107]} << 24);
  ASSERT_EQ(AdlReadFlash8(b.handle, 0xFFF, &byte), ADL_SUCCESS);
  EXPECT_EQ(byte, flash[0xFFF]);

  // Bit 6 is set first, so the enable and disable checks below show that only bits 4-5 change.
  b.SetBar0(ADL_XARN_REG_EEC, b.Bar0(ADL_XARN_REG_EEC) | 0x40);  // the EEPROM request, not ours to change
  const uint32_t before = b.Bar0(ADL_XARN_REG_EEC);
  ASSERT_EQ(AdlEnableFlashWrites(b.handle), ADL_SUCCESS);
  // Enabling leaves 10b in bits 4-5.
  EXPECT_EQ(b.Bar0(ADL_XARN_REG_EEC) & 0x30, 0x20u);
  ASSERT_EQ(AdlDisableFlashWrites(b.handle), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(ADL_XARN_REG_EEC), (before & ~0x30u) | 0x10u) << "01b, every other bit as it was";
}

TEST(XarnFlashTest, TheWindowProgramsOnlyWhileWritesAreEnabled) {
  FlashBoard b(FlashIni("xvbe", 0x10FB, "spi_flash_jedec_id = 0x1F4501\nspi_flash_size = 0x100000\nflash_size_code = 4\nflash_full = 1\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_FLASH), ADL_SUCCESS);
  uint32_t size = 0;
  ASSERT_EQ(AdlGetFlashSize(b.handle, &size), ADL_SUCCESS);
  // flash_full with size code 4 gives 64 KB << 4, the whole 1 MB part.
  EXPECT_EQ(size, kMegabyte);
  ASSERT_EQ(AdlDisableFlashWrites(b.handle), ADL_SUCCESS);
  // A write with writes disabled still returns success. The byte stays erased and the board counts
  // one refused write, so only the counter and a read-back reveal the refusal.
  ASSERT_EQ(AdlWriteFlash8(b.handle, 0x10, 0x5A), ADL_SUCCESS);
  uint8_t byte = 0;
  ASSERT_EQ(AdlReadFlash8(b.handle, 0x10, &byte), ADL_SUCCESS);
  EXPECT_EQ(byte, 0xFFu);
  EXPECT_EQ(b.Counter("nic0.flash.refused_writes"), 1u);
  // The library's region write enables writes itself.
  const uint8_t data[4] = {1, 2, 3, 4};
  // The const_cast is needed only to match the call's signature; the 4 bytes read back
  // little-endian as 0x04030201.
  ASSERT_EQ(AdlWriteFlashRegion(b.handle, const_cast<uint8_t *>(data), 4, 0x1000, nullptr), ADL_SUCCESS);
  uint32_t dword = 0;
  ASSERT_EQ(AdlReadFlash32(b.handle, 0x1000, &dword), ADL_SUCCESS);
  EXPECT_EQ(dword, 0x04030201u);
}

TEST(XarnFlashTest, WithoutTheGrantThePartIsNeverClocked) {
  FlashBoard b(FlashIni("xvbe", 0x10FB,
                        "spi_flash_jedec_id = 0x1F4501\nspi_flash_size = 0x100000\nflash_size_code = 4\nflash_full = 1\n"
                        "fault_fla_grant_never = 1\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_FLASH), ADL_SUCCESS);
  uint16_t id = 0;
  uint32_t size = 0;
  (void)AdlGetFlashId(b.handle, &id);
  (void)AdlGetFlashSize(b.handle, &size);
  // Without the firmware's grant, identification falls back to the generic id and the size stays
  // 0.
  EXPECT_EQ(id, ADL_FLASH_GENERIC_ID) << "nothing answered the identification";
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(b.handle->FlashInfo.PartKnown, 0u) << "so nothing writes to it";
  EXPECT_EQ(b.Counter("nic0.spi.frames"), 0u) << "the part saw no command";
  // The access hook alone: without the grant it takes nothing from the firmware.
  _AdlXarnSpiAccessBegin(b.handle);
  // After the access hook, the request bit is clear and chip select is still set.
  EXPECT_EQ(b.Bar0(ADL_XARN_REG_FLA) & (ADL_XARN_FLA_REQUEST | ADL_XARN_FLA_CHIP_SELECT), ADL_XARN_FLA_CHIP_SELECT)
      << "request dropped, chip select high";
}

TEST(XarnFlashTest, TheNewestFamilyInModeZeroHasNoWindow) {
  FlashBoard b(FlashIni("xveu", 0x1563,
                        "spi_flash_jedec_id = 0xEF4014\nspi_flash_size = 0x100000\nflash_size_code = 5\nflash_full = 1\n"
                        "nvm_mode = 0\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_FLASH), ADL_SUCCESS);
  EXPECT_EQ(AdlGetFlashProgrammingMode(b.handle), 0u);
  uint64_t mapped = 0;
  EXPECT_EQ(AdlGetFlashMapping(b.handle, &mapped, nullptr), kFlashMissing);
  uint16_t id = 0;
  uint32_t size = 0;
  EXPECT_EQ(AdlGetFlashId(b.handle, &id), ADL_SUCCESS);
  // The id here comes from a mode-0 part with no window, not from the JEDEC id given to the board.
  EXPECT_EQ(id, 0xFAFAu);
  EXPECT_EQ(AdlGetFlashSize(b.handle, &size), ADL_SUCCESS);
  // Size code 5 gives 2 MB although the simulated part is 1 MB, so in this mode the size follows
  // the code, not the part.
  EXPECT_EQ(size, 2u * kMegabyte) << "64 KB << the size code of FLA";
  EXPECT_EQ(b.handle->Operations.ReadFlash8, _AdlFlswReadFlash8) << "software sequencing takes over";
}

TEST(XarnFlashTest, TheProgrammingModeAndTheEraseByRegister) {
  struct Case {
    const char *lines;
    uint32_t mode;
    AdlStatus erase;
  } cases[] = {
      {"nvm_mode = 0\n", 0, ADL_SUCCESS},
      {"nvm_mode = 1\n", 1, ADL_SUCCESS},
      {"nvm_mode = 2\n", 2, ADL_SUCCESS},
      {"nvm_mode = 1\nfault_spi_stuck_busy = 1\n", 1, 0xC86A2011u},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.lines);
    FlashBoard b(FlashIni("xveu", 0x1563,
                          std::string("spi_flash_jedec_id = 0xEF4014\nspi_flash_size = 0x100000\nflash_size_code = 4\n"
                                      "flash_full = 1\n") + c.lines),
                 std::vector<uint8_t>(kMegabyte, 0x00));
    ASSERT_TRUE(b.ok()) << b.error();
    // The flash starts all 0x00, so the erase counter below reflects a real erase over the full
    // megabyte.
    ASSERT_EQ(b.Open(ADL_INIT_FLASH), ADL_SUCCESS);
    EXPECT_EQ(AdlGetFlashProgrammingMode(b.handle), c.mode);
    const uint32_t eec = b.Bar0(ADL_XARN_REG_EEC);
    // A stuck-busy SPI part makes the erase fail with the error status in the last case, yet EEC
    // must read back unchanged in every case.
    EXPECT_EQ(AdlEraseEntireFlashImage(b.handle), c.erase);
    EXPECT_EQ(b.Bar0(ADL_XARN_REG_EEC), eec) << "EEC is put back";
    if (c.erase == ADL_SUCCESS) {
      EXPECT_EQ(b.Counter("nic0.flash.bytes.erased"), kMegabyte);
    }
  }
}

}  // namespace

namespace {

// The first family's flash is a memory BAR of its own, and its usable size comes from the EEPROM's
// PCIe block (word 7, bits 8-10), or 64 KB when the checksum does not hold.
TEST(XarnFlashTest, TheFirstFamilysSizeComesFromAValidEeprom) {
  struct Case {
    bool valid;
    uint32_t size;
  } cases[] = {{true, 512u * 1024}, {false, 64u * 1024}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.valid);
    // Word 6 points to the block at 0x40, and word 0x47 = 0x0300 puts 3 in bits 8-10, giving 64 KB
    // << 3 = 512 KB.
    std::vector<uint16_t> eeprom(256, 0xFFFF);
    eeprom[6] = 0x40;
    eeprom[0x40] = 0;
    eeprom[0x40 + 7] = 0x0300;
    eeprom[0x3F] = 0;
    // The checksum word is zeroed before the sum is computed over the image and stored back.
    // Flipping its low bit afterwards breaks the checksum, which selects the 64 KB fallback.
    eeprom[0x3F] = xarn_module_test::Checksum(eeprom);
    if (!c.valid) eeprom[0x3F] ^= 1;
    FlashBoard b(FlashIni("xvam", 0x10C6,
                          "eeprom_words = 256\nspi_flash_jedec_id = 0xEF4014\nspi_flash_size = 0x100000\n"
                          "xvam_flash_bar = 0xF6000000\n"),
                 {}, eeprom);
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(ADL_INIT_FLASH | ADL_INIT_EEPROM), ADL_SUCCESS);
    uint32_t size = 0;
    EXPECT_EQ(AdlGetFlashSize(b.handle, &size), ADL_SUCCESS);
    EXPECT_EQ(size, c.size);
    uint64_t mapped = 0, physical = 0;
    ASSERT_EQ(AdlGetFlashMapping(b.handle, &mapped, &physical), ADL_SUCCESS);
    // The mapping's physical address is the flash BAR set by xvam_flash_bar, not an offset in the
    // register BAR.
    EXPECT_EQ(physical, 0xF6000000u);
  }
}

}  // namespace
