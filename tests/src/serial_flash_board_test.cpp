// The serial flash code end to end: the test module opens the adapter on a board whose
// controller carries a serial flash part behind register 0x1201C, and every bit of the port
// travels AdlWriteMacRegister32 -> module slot -> memory BAR 0 -> register file -> the part.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "src/adlflash/adlflash_serial.h"
#include "src/devicegen_i.h"
#include "src/link_eeprom_flash_i.h"
#include "src/strings/flash_names.h"
#include "tests/support/adapter_board.h"

namespace {

using adapter_test::At;
using adapter_test::TestModule;

constexpr uint32_t kMegabyte = 1u << 20;

std::string BoardWith(const std::string &nic_keys) {
  return "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n"
         "[nic0]\npresent = 1\n" +
         nic_keys + "[firmware]\nnetwork_drivers = 2\n";
}

class SerialFlashBoardTest : public ::testing::Test {
 protected:
  void Open(const std::string &nic_keys) {
    board_ = std::make_unique<adapter_test::AdapterBoard>(BoardWith(nic_keys), true);
    ASSERT_TRUE(board_->ok()) << board_->error();
    TestModule::serial_flash = true;
    ASSERT_EQ(AdlInitializeAdapter(At(1, 0, 0), nullptr, &handle_, 0), ADL_SUCCESS);
  }
  void TearDown() override {
    if (handle_ != nullptr) AdlReleaseAdapter(handle_);
  }
  std::string ImagePath() { return board_->board.StatePath("nic0-flash.bin"); }
  std::vector<uint8_t> Image() {
    board_->board.Save();
    std::ifstream in(ImagePath(), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
  }

  std::unique_ptr<adapter_test::AdapterBoard> board_;
  AdlAdapterHandle *handle_ = nullptr;
};

uint8_t Pattern(uint32_t offset) { return static_cast<uint8_t>(offset * 13 + 5) & 0x7E; }

TEST_F(SerialFlashBoardTest, DetectsErasesProgramsAcrossPagesAndKeepsTheRest) {
  Open("spi_flash_jedec_id = 0xEF4014\nspi_flash_size = 0x100000\n");
  // The part's cells live in the board's file, mapped: what is written there the part holds.
  {
    std::vector<uint8_t> old(kMegabyte);
    for (uint32_t i = 0; i < kMegabyte; ++i) old[i] = Pattern(i);
    FILE *f = std::fopen(ImagePath().c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(old.data(), 1, old.size(), f), old.size());
    std::fclose(f);
  }
  char name[32] = {};
  uint32_t length = sizeof(name);
  EXPECT_EQ(AdlGetFlashName(handle_, name, &length), ADL_SUCCESS);
  EXPECT_STREQ(name, "Winbond W25Q Family");
  uint32_t size = 0;
  EXPECT_EQ(AdlGetFlashSize(handle_, &size), ADL_SUCCESS);
  EXPECT_EQ(size, kMegabyte);

  EXPECT_EQ(AdlEraseFlashSector(handle_, 0x1000, 0x1000), ADL_SUCCESS);
  std::vector<uint8_t> data(700);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0x80 | (i * 7));
  EXPECT_EQ(_AdlWriteSerialFlashImage(handle_, data.data(), 700, 0x1000, nullptr), ADL_SUCCESS);
  // Read back through the port where the pages meet and at both ends; the file shows the rest.
  for (uint32_t i : {0u, 255u, 256u, 511u, 512u, 699u}) {
    uint8_t back = 0;
    ASSERT_EQ(AdlReadFlash8(handle_, 0x1000 + i, &back), ADL_SUCCESS);
    EXPECT_EQ(back, data[i]) << "offset " << i;
  }
  EXPECT_EQ(TestModule::calls["flash_pre_access"], TestModule::calls["flash_post_access"]);

  std::vector<uint8_t> image = Image();
  ASSERT_EQ(image.size(), kMegabyte);
  std::vector<uint8_t> want(kMegabyte);
  for (uint32_t i = 0; i < kMegabyte; ++i) want[i] = Pattern(i);
  std::copy(data.begin(), data.end(), want.begin() + 0x1000);
  std::fill(want.begin() + 0x1000 + 700, want.begin() + 0x2000, 0xFF);
  auto differ = std::mismatch(image.begin(), image.end(), want.begin());
  EXPECT_TRUE(differ.first == image.end()) << "first difference at " << (differ.first - image.begin());
  EXPECT_EQ(board_->Counter("nic0.flash.bytes.erased"), 4096u);
  EXPECT_EQ(board_->Counter("nic0.flash.bytes.programmed"), 700u);
}

TEST_F(SerialFlashBoardTest, StuckBusyChipEraseAnswersTimeout) {
  Open("spi_flash_jedec_id = 0xEF4014\nfault_spi_stuck_busy = 1\n");
  EXPECT_EQ(AdlEraseEntireFlashImage(handle_), 0xC86A0004u);
  EXPECT_STREQ(AdlGetStatusText(0xC86A0004u), "Timeout Error");
}

// The chip erase of a part with no chip-erase opcode goes through the sector choice, which for an
// unknown part calls the chip erase slot again: it must end at once, with nothing on the port.
TEST_F(SerialFlashBoardTest, AChipEraseOfAnUnknownPartSendsNothing) {
  Open("spi_flash_jedec_id = 0x123456\n");
  ASSERT_EQ(handle_->FlashInfo.PartKnown, 0);
  ASSERT_EQ(handle_->Operations.EraseEntireFlashImage, _AdlSpiEraseFlashChip);
  const uint64_t frames = board_->Counter("nic0.spi.frames");
  const int hooks = TestModule::calls["flash_pre_access"];
  constexpr AdlStatus kIdUnknown = 0x086A200Eu;
  EXPECT_EQ(AdlEraseEntireFlashImage(handle_), kIdUnknown);
  EXPECT_EQ(_AdlEraseFlashBySectorChoice(handle_, 0x1000), kIdUnknown);
  EXPECT_STREQ(AdlGetStatusText(kIdUnknown), "Flash ID is unknown");
  EXPECT_EQ(board_->Counter("nic0.spi.frames"), frames);
  EXPECT_EQ(TestModule::calls["flash_pre_access"], hooks);
  EXPECT_EQ(board_->Counter("nic0.flash.bytes.erased"), 0u);
}

TEST_F(SerialFlashBoardTest, APartWithoutEraseUnitsIsErasedWhole) {
  Open("spi_flash_jedec_id = 0x202018\nspi_flash_size = 0x10000\n");
  EXPECT_EQ(handle_->FlashInfo.FlashId, 0x2020u);
  EXPECT_EQ(_AdlEraseFlashBySectorChoice(handle_, 0x2000), ADL_SUCCESS);
  EXPECT_EQ(board_->Counter("nic0.flash.bytes.erased"), 0x10000u);
}

// The byte writer programs through the module's write enabling and reads every byte back, so a
// part whose programs do nothing fails it with the write failure rather than passing.
AdlStatus EnableWrites(AdlAdapterHandle *h) {
  _AdlSpiWriteEnable(h);
  return ADL_SUCCESS;
}

TEST_F(SerialFlashBoardTest, ByteWriterVerifiesEveryByte) {
  Open("spi_flash_jedec_id = 0xEF4014\n");
  handle_->Operations.EnableFlashWrites = EnableWrites;
  const uint8_t data[2] = {0x5A, 0xA5};
  EXPECT_EQ(_AdlSerialFlashUsingBarsWriteImage(handle_, data, 2, 0x20, nullptr), ADL_SUCCESS);
  uint16_t back = 0;
  EXPECT_EQ(AdlReadFlash16(handle_, 0x20, &back), ADL_SUCCESS);
  EXPECT_EQ(back, 0xA55Au);
}

TEST_F(SerialFlashBoardTest, NoEffectFaultFailsTheByteWriter) {
  Open("spi_flash_jedec_id = 0xEF4014\nfault_spi_no_effect = 1\n");
  handle_->Operations.EnableFlashWrites = EnableWrites;
  const uint8_t data[1] = {0x5A};
  EXPECT_EQ(_AdlSerialFlashUsingBarsWriteImage(handle_, data, 1, 0x20, nullptr), 0xC86A2011u);
}

TEST_F(SerialFlashBoardTest, WithoutAPartTheDetectionSaysNoFlash) {
  Open("");
  EXPECT_EQ(handle_->FlashInfo.FlashId, 0xFDFDu);
  EXPECT_EQ(handle_->FlashInfo.PartKnown, 0);
  EXPECT_EQ(_AdlDetectSerialFlash(handle_), 0xC86A200Du);
  handle_->FlashInfo.FlashId = 0xFFFF;
  char name[16] = {};
  uint32_t length = sizeof(name);
  EXPECT_EQ(AdlGetFlashName(handle_, name, &length), 0xC86A200Du);
  EXPECT_STREQ(name, "No FLASH");
}

TEST_F(SerialFlashBoardTest, ProtectedPartIsOpenedAtDetection) {
  Open("spi_flash_legacy_id = 0xBF8E\nspi_flash_protected = 1\nspi_flash_size = 0x100000\n");
  EXPECT_STREQ(handle_->FlashInfo.PartName, "SST 25VF080B");
  const uint8_t data[3] = {1, 2, 3};
  EXPECT_EQ(_AdlSstSerialFlashWriteImage(handle_, data, 3, 0x100, nullptr), ADL_SUCCESS);
  uint32_t back = 0;
  EXPECT_EQ(AdlReadFlash32(handle_, 0x100, &back), ADL_SUCCESS);
  EXPECT_EQ(back, 0xFF030201u);
}

}  // namespace
