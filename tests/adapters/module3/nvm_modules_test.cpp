// The NVM modules of the integrated-copper (xvdo) and newest (xveu) families: a combo image's
// module written into the free area with the pointer words swapped, read back from its new place;
// the newest family's update through the firmware's authentication; both firmware version texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapters/module3/xarn_eeprom.h"
#include "adapters/module3/xarn_flash.h"
#include "adapters/module3/xarn_i.h"
#include "src/devicegen_i.h"
#include "src/forwarded_operations.h"
#include "src/link_eeprom_flash_i.h"
#include "tests/adapters/module3/xarn_eeprom_words.h"
#include "tests/adapters/module3/xarn_flash_board.h"

namespace {

using xarn_flash_test::FlashBoard;
using xarn_flash_test::FlashIni;
using xarn_module_test::Checksum;

constexpr uint32_t kMegabyte = 0x100000;
constexpr uint32_t kModule9 = 0x80000, kFreeArea = 0x40000, kModuleSize = 0x40000;
constexpr uint32_t kShadowWords = 2048;
constexpr uint16_t kLan0Block = 0x80;
constexpr uint16_t kMac[3] = {0x1B00, 0xAA21, 0xCCBB};

void PutWord(std::vector<uint8_t> &bytes, uint32_t word, uint16_t value) {
  bytes[2 * word] = static_cast<uint8_t>(value);
  bytes[2 * word + 1] = static_cast<uint8_t>(value >> 8);
}
uint16_t GetWord(const uint8_t *bytes, uint32_t word) { return static_cast<uint16_t>(bytes[2 * word] | bytes[2 * word + 1] << 8); }

// A shadow-RAM bank with the given pointer words, the LAN 0 address and a valid checksum.
std::vector<uint16_t> Shadow(uint32_t words, const std::vector<std::pair<uint32_t, uint16_t>> &pointers) {
  std::vector<uint16_t> w(words, 0xFFFF);
  w[0] = 0x0040;  // bits 7:6 = 01b: a valid bank
  w[6] = 0x60;
  w[0x60] = 0;
  w[0x65] = 0;
  w[9] = kLan0Block;
  w[kLan0Block] = 0;
  for (int i = 0; i < 3; ++i) w[kLan0Block + 1 + i] = kMac[i];
  for (const auto &p : pointers) w[p.first] = p.second;
  w[xarn_module_test::kChecksumWord] = Checksum(w);
  return w;
}

void PlaceBank(std::vector<uint8_t> &flash, const std::vector<uint16_t> &bank) {
  for (uint32_t i = 0; i < bank.size(); ++i) PutWord(flash, i, bank[i]);
}

std::string Narrow(const uint16_t *text) {
  std::string out;
  for (; *text != 0; ++text) out.push_back(static_cast<char>(*text));
  return out;
}

std::vector<uint8_t> g_progress;
void Progress(uint8_t percent) { g_progress.push_back(percent); }

// Device 0x1528: module 9 at 0x80000, the free area at 0x40000, the option ROM in the last 256 KB
// (0xC0000), no module 10.
class CopperBoard : public FlashBoard {
 public:
  CopperBoard()
      : FlashBoard(FlashIni("xvdo", 0x1528,
                            "eeprom_words = 2048\nspi_flash_jedec_id = 0x1F4501\nspi_flash_size = 0x100000\n"
                            "flash_size_code = 4\nflash_full = 1\n"),
                   Flash()) {}
  static std::vector<uint8_t> Flash() {
    std::vector<uint8_t> flash(kMegabyte, 0xFF);
    PlaceBank(flash, Shadow(kShadowWords, {{4, 0xFFFF}, {5, 0x80C0}, {0x0F, 0x8080}, {0x3E, 0x8040}}));
    for (uint32_t i = 0; i < kModuleSize; ++i) flash[kModule9 + i] = 0x11;
    return flash;
  }
  // The bank the NVM holds valid now.
  const uint8_t *ValidBank() {
    const uint8_t *cells = Cells();
    return (cells[0] & 0xC0) == 0x40 ? cells : cells + 2 * kShadowWords;
  }
};

TEST(XarnNvmModulesTest, ACopperComboImagesFirmwareLandsInTheFreeAreaAndThePointersSwap) {
  CopperBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_EEPROM | ADL_INIT_FLASH), ADL_SUCCESS);
  // The combo image: no option ROM, no module 10, module 9 at 64 KB (pointer 0x8010).
  std::vector<uint8_t> image(0x10000 + kModuleSize, 0xFF);
  PutWord(image, 4, 0xFFFF);
  PutWord(image, 5, 0xFFFF);
  PutWord(image, 0x0F, 0x8010);
  for (uint32_t i = 0; i < kModuleSize; ++i) image[0x10000 + i] = static_cast<uint8_t>(i * 13 + 1);
  g_progress.clear();
  const uint64_t programmed = b.Counter("nic0.flash.bytes.programmed");
  ASSERT_EQ(AdlWriteFlashImage(b.handle, image.data(), static_cast<uint32_t>(image.size()), Progress), ADL_SUCCESS);
  EXPECT_EQ(g_progress, (std::vector<uint8_t>{0, 75}));
  EXPECT_EQ(b.Counter("nic0.flash.bytes.programmed") - programmed, kModuleSize);

  const uint8_t *cells = b.Cells();
  EXPECT_EQ(cells[kFreeArea + 1], image[0x10001]) << "the module went to the free area";
  EXPECT_EQ(cells[kModule9 + 1], 0x11u) << "the running module was not touched";
  const uint8_t *bank = b.ValidBank();
  EXPECT_EQ(GetWord(bank, 0x0F), 0x8040u) << "the module is where the free area was";
  EXPECT_EQ(GetWord(bank, 0x3E), 0x8080u) << "the old module's area is the new free area";

  uint8_t back[64] = {};
  ASSERT_EQ(AdlReadFlashModule(b.handle, ADL_XARN_MODULE_FIRMWARE, 0x100, back, sizeof(back)), ADL_SUCCESS);
  for (uint32_t i = 0; i < sizeof(back); ++i) ASSERT_EQ(back[i], image[0x10100 + i]) << i;
}

TEST(XarnNvmModulesTest, ACopperModuleLargerThanTheFreeAreaIsRefusedUnwritten) {
  CopperBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_EEPROM | ADL_INIT_FLASH), ADL_SUCCESS);
  std::vector<uint8_t> data(kModuleSize + 1, 0);
  uint32_t length = static_cast<uint32_t>(data.size());
  EXPECT_EQ(_AdlxvdoWriteFlashModule(b.handle, ADL_XARN_MODULE_FIRMWARE, data.data(), &length), 0xC86A203Fu);
  EXPECT_EQ(b.Counter("nic0.flash.bytes.erased"), 0u);
  EXPECT_TRUE(b.Logged("Module too big for provisioning area.\n"));
}

// Module 10's pointer word is erased on this board: the module has no place, and a read of it
// leaves the caller's buffer as the erased value it starts from.
TEST(XarnNvmModulesTest, AModuleWhosePointerIsErasedHasCorruptPointers) {
  CopperBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_EEPROM | ADL_INIT_FLASH), ADL_SUCCESS);
  uint8_t buffer[16] = {};
  EXPECT_EQ(AdlReadFlashModule(b.handle, ADL_XARN_MODULE_FIRMWARE_2, 0, buffer, sizeof(buffer)), 0xC86A2038u);
  EXPECT_TRUE(b.Logged("Shadow RAM pointer corrupted!\n"));
  for (uint8_t byte : buffer) EXPECT_EQ(byte, 0xFFu);
}

TEST(XarnNvmModulesTest, ReadingAModuleStopsBeforeTheFlashsEnd) {
  CopperBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_EEPROM | ADL_INIT_FLASH), ADL_SUCCESS);
  uint8_t buffer[16];
  // The option ROM at 0xC0000 holds what is left of the flash, 0x40000 bytes: its last byte is the
  // flash's last.
  uint32_t size = 0;
  ASSERT_EQ(AdlGetFlashModuleSize(b.handle, ADL_XARN_MODULE_OPTION_ROM, &size), ADL_SUCCESS);
  EXPECT_EQ(size, 0x40000u);
  EXPECT_TRUE(b.Logged("Warning! OROM size decreased to 0x40000"));
  EXPECT_EQ(AdlReadFlashModule(b.handle, ADL_XARN_MODULE_OPTION_ROM, size - 16, buffer, 16), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlReadFlashModule(b.handle, ADL_XARN_MODULE_FIRMWARE, kModuleSize - 16, buffer, 16), ADL_SUCCESS);
  EXPECT_EQ(buffer[0], 0x11u);
  EXPECT_EQ(AdlReadFlashModule(b.handle, 8, 0, buffer, 16), ADL_INVALID_PARAMETER) << "no module 8";
  for (uint32_t module = 0; module <= 16; ++module) {
    const bool known = module == 0 || module == 7 || module == 9 || module == 10 || module == 13;
    EXPECT_EQ(AdlIsFlashModuleSupported(b.handle, module), known) << module;
  }
}

// Device 0x1563 in programming mode 0: module 9 at 0x20000 (version 0x0312 at + 0x290), the free
// area at 0x80000 for 64 KB.
std::vector<uint8_t> NewestFlash() {
  std::vector<uint8_t> flash(kMegabyte, 0xFF);
  PlaceBank(flash, Shadow(0x2000, {{0x3A, 0x8020}, {0x40, 0x8080}, {0x41, 0x0010}}));
  flash[0x20000 + 0x290] = 0x12;
  flash[0x20000 + 0x291] = 0x03;
  return flash;
}

std::string NewestLines(const std::string &more) {
  return "eeprom_words = 8192\nspi_flash_jedec_id = 0xEF4014\nspi_flash_size = 0x100000\nflash_size_code = 4\n"
         "flash_full = 1\nnvm_mode = 0\nfw_auth_ms = 600\n" +
         more;
}

TEST(XarnNvmModulesTest, TheNewestFamilysUpdateEndsInTheFirmwaresVerdict) {
  struct Case {
    const char *name;
    const char *lines;
    const char *head;  // the module's first bytes
    AdlStatus want;
    bool mac_written_back;
  } cases[] = {
      {"accepted", "", "GOOD", ADL_SUCCESS, true},
      {"rejected", "", "BAD!", 0xC86A2039u, false},
      {"no verdict", "fault_fw_auth_never = 1\n", "GOOD", 0xC86A203Bu, false},
      {"previous update unfinished", "fw_update_pending = 1\n", "GOOD", 0xC86A203Au, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FlashBoard b(FlashIni("xveu", 0x1563, NewestLines(c.lines)), NewestFlash());
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(ADL_INIT_EEPROM | ADL_INIT_FLASH), ADL_SUCCESS);
    std::vector<uint8_t> module(0x1000, 0x5A);
    std::copy(c.head, c.head + 4, module.begin());
    uint32_t length = static_cast<uint32_t>(module.size());
    EXPECT_EQ(_AdlxveuWriteFlashModule(b.handle, ADL_XARN_MODULE_FIRMWARE, module.data(), &length), c.want);
    EXPECT_EQ(b.Logged("Reverting MAC Address\n"), c.mac_written_back);
    EXPECT_EQ(b.Counter("nic0.fw.updates"), c.want == 0xC86A203Au ? 0u : 1u);
    if (c.want != 0xC86A203Au) {
      EXPECT_EQ(b.Cells()[0x80000], static_cast<uint8_t>(c.head[0])) << "the module went to the free area";
    }
  }
}

TEST(XarnNvmModulesTest, TheFirmwareVersionTexts) {
  {
    FlashBoard b(FlashIni("xveu", 0x1563, NewestLines("")), NewestFlash());
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(ADL_INIT_EEPROM | ADL_INIT_FLASH), ADL_SUCCESS);
    uint16_t text[ADL_XARN_VERSION_TEXT_CHARACTERS] = {};
    ASSERT_EQ(AdlGetFirmwareVersion(b.handle, text), ADL_SUCCESS);
    EXPECT_EQ(Narrow(text), "REV:3.18");
  }
  {
    // The copper family's header: length word 4 (8 bytes), then date and revision words.
    std::vector<uint8_t> flash = CopperBoard::Flash();
    const uint32_t base = kModule9;
    PutWord(flash, (base + 8) / 2, 4);
    PutWord(flash, (base + 8 + 10) / 2, 0x0C1F);  // month 12, day 31
    PutWord(flash, (base + 8 + 12) / 2, 0x0014);  // year 20
    PutWord(flash, (base + 8 + 14) / 2, 0x0207);  // revision 2.7
    FlashBoard b(FlashIni("xvdo", 0x1528,
                          "eeprom_words = 2048\nspi_flash_jedec_id = 0x1F4501\nspi_flash_size = 0x100000\n"
                          "flash_size_code = 4\nflash_full = 1\n"),
                 flash);
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(ADL_INIT_EEPROM | ADL_INIT_FLASH), ADL_SUCCESS);
    uint16_t text[ADL_XARN_VERSION_TEXT_CHARACTERS];
    for (uint16_t &t : text) t = 0xEEEE;
    ASSERT_EQ(AdlGetFirmwareVersion(b.handle, text), ADL_SUCCESS);
    EXPECT_EQ(Narrow(text), "DATE:12-31-20 REV:2.7");
  }
}

}  // namespace

namespace {

// An EEPROM write that fails for the free area's pointer word.
int32_t (*g_real_write)(xarn_hw *, uint16_t, uint16_t) = nullptr;
int32_t FreeAreaPointerRefused(xarn_hw *hw, uint16_t offset, uint16_t value) {
  if (offset == ADL_XARN_WORD_FREE_AREA_XVDO) return XARN_ERR_EEPROM;
  return g_real_write(hw, offset, value);
}

// Two pointers naming one area would send the next write over the running module: the first
// pointer goes back, and no checksum update commits the half-done swap.
TEST(XarnNvmModulesTest, AFailedSecondPointerWritePutsTheFirstBack) {
  CopperBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_EEPROM | ADL_INIT_FLASH), ADL_SUCCESS);
  g_real_write = b.Hw()->eeprom.ops.write;
  b.Hw()->eeprom.ops.write = FreeAreaPointerRefused;
  std::vector<uint8_t> data(0x1000, 0x77);
  uint32_t length = static_cast<uint32_t>(data.size());
  EXPECT_NE(_AdlxvdoWriteFlashModule(b.handle, ADL_XARN_MODULE_FIRMWARE, data.data(), &length), ADL_SUCCESS);
  b.Hw()->eeprom.ops.write = g_real_write;
  uint16_t module9 = 0, free_area = 0;
  ASSERT_EQ(AdlReadEeprom16(b.handle, 0x0F, &module9), ADL_SUCCESS);
  ASSERT_EQ(AdlReadEeprom16(b.handle, 0x3E, &free_area), ADL_SUCCESS);
  EXPECT_EQ(module9, 0x8080u);
  EXPECT_EQ(free_area, 0x8040u);
  EXPECT_EQ(b.Counter("nic0.nvm.updates"), 0u) << "nothing committed";
}

// Module 10 carries a version word for EEPROM word 0x19 (bytes 0x5FE/0x5FF, high first): it is
// written only after the firmware took the module, and never on a limited platform.
TEST(XarnNvmModulesTest, ModuleTensVersionWordFollowsOnlyAnAuthenticatedModule) {
  struct Case {
    const char *name;
    const char *head;
    bool limited;
    AdlStatus want;
    bool written;
  } cases[] = {
      {"taken", "GOOD", false, ADL_SUCCESS, true},
      {"rejected", "BAD!", false, 0xC86A2039u, false},
      {"limited platform", "GOOD", true, ADL_SUCCESS, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FlashBoard b(FlashIni("xveu", 0x1563, NewestLines("")), NewestFlash());
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(ADL_INIT_EEPROM | ADL_INIT_FLASH), ADL_SUCCESS);
    b.Hw()->mac.limited_platform = c.limited;
    std::vector<uint8_t> module(0x1000, 0x5A);
    std::copy(c.head, c.head + 4, module.begin());
    module[0x5FE] = 0x12;
    module[0x5FF] = 0x34;
    uint32_t length = static_cast<uint32_t>(module.size());
    const uint64_t updates = b.Counter("nic0.fw.updates");
    EXPECT_EQ(_AdlxveuWriteFlashModule(b.handle, ADL_XARN_MODULE_FIRMWARE_2, module.data(), &length), c.want);
    EXPECT_EQ(GetWord(b.Cells(), 0x19), c.written ? 0x1234u : 0xFFFFu);
    if (c.limited) {
      EXPECT_EQ(b.Counter("nic0.fw.updates"), updates) << "nothing touched";
    }
  }
}

// A shadow-RAM read that fails for the free area's pointer and size words.
int32_t (*g_real_read)(xarn_hw *, uint16_t, uint16_t *) = nullptr;
int32_t FreeAreaWordsUnreadable(xarn_hw *hw, uint16_t offset, uint16_t *value) {
  if (offset == ADL_XARN_WORD_FREE_AREA_XVEU || offset == ADL_XARN_WORD_FREE_AREA_SIZE_XVEU) return XARN_ERR_EEPROM;
  return g_real_read(hw, offset, value);
}

// The newest family's shared write puts the device's free-area pointer and size into the new
// shadow-RAM bank; when they cannot be read, the write ends with that error before the bank is
// written, so the free area is not lost behind a pointer of 0.
TEST(XarnNvmModulesTest, TheNewestFamilysSharedWriteEndsWhenTheFreeAreaWordsCannotBeRead) {
  std::vector<uint8_t> flash(kMegabyte, 0xFF);
  PlaceBank(flash, Shadow(0x2000, {{5, 0x8001}, {0x3A, 0x8020}, {0x40, 0x8080}, {0x41, 0x0010}}));
  FlashBoard b(FlashIni("xveu", 0x1563, NewestLines("")), flash);
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_EEPROM | ADL_INIT_FLASH), ADL_SUCCESS);
  // Only module 10 in the image, which this platform does not write: the flash part succeeds
  // without reading the free area's words.
  b.Hw()->mac.limited_platform = true;
  constexpr uint32_t kBankBytes = 0x4000, kModuleBytes = 512000;
  std::vector<uint8_t> image(kBankBytes + kModuleBytes, 0xFF);
  PutWord(image, 0, 0x0040);
  PutWord(image, 4, 0x8004);       // module 10 at 0x4000
  PutWord(image, 0x10, 0x0800);    // byte 33 bit 3: no option ROM
  PutWord(image, 0x40, 0x1111);
  PutWord(image, 0x41, 0x2222);
  g_real_read = b.Hw()->eeprom.ops.read;
  b.Hw()->eeprom.ops.read = FreeAreaWordsUnreadable;
  const uint64_t updates = b.Counter("nic0.nvm.updates");
  EXPECT_EQ(AdlWriteSharedFlashImage(b.handle, image.data(), static_cast<uint32_t>(image.size()), nullptr), 0xC86A2029u);
  b.Hw()->eeprom.ops.read = g_real_read;
  uint16_t pointer = 0, size = 0;
  ASSERT_EQ(AdlReadEeprom16(b.handle, 0x40, &pointer), ADL_SUCCESS);
  ASSERT_EQ(AdlReadEeprom16(b.handle, 0x41, &size), ADL_SUCCESS);
  EXPECT_EQ(pointer, 0x8080u);
  EXPECT_EQ(size, 0x0010u);
  EXPECT_EQ(b.Counter("nic0.nvm.updates"), updates) << "no bank written";
}

}  // namespace
