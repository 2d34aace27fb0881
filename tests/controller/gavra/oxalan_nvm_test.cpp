// The chipset LAN's NVM in the GbE region of the board's shared SPI flash, reached through the
// controller's flash window (the chipset SPI controller as its GbE master): bank detection, the
// shadow copy, the commit to the other bank and the flash cycles' error paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "controller/gavra/gavra_api.h"
#include "controller/gavra/gavra_nvm.h"
#include "controller/gavra/gavra_oxalan.h"
#include "platform/adl_os.h"
#include "src/efi/efidevice_i.h"
#include "tests/controller/gavra/gavra_board.h"
#include "tests/controller/gavra/oxalan_board.h"

namespace {

using gavra_test::GavraBoard;
using oxalan_test::kLanBus;
using oxalan_test::kLanDevice;
using oxalan_test::LanBoard;

constexpr uint32_t kBank0 = 0x1000, kBank1 = 0x2000, kBankBytes = 0x1000;

// The record as the family's NVM set-up leaves it.
int32_t SetUpNvm(GavraBoard &b, gavra_mac_type type = gavra_sx_dorn) {
  oxalan_test::FindFlashWindow(b);
  b.hw->mac.type = type;
  gavra_init_nvm_ops_generic(b.hw.get());
  return gavra_init_nvm_params_oxalan(b.hw.get());
}

std::vector<uint8_t> FlashFile(GavraBoard &b) {
  b.board.Save();
  std::vector<uint8_t> image(std::filesystem::file_size("flash.bin"));
  std::ifstream("flash.bin", std::ios::binary).read(reinterpret_cast<char *>(image.data()), image.size());
  return image;
}

size_t Occurrences(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

uint16_t Word(const std::vector<uint8_t> &image, uint32_t byte) {
  return static_cast<uint16_t>(image[byte] | image[byte + 1] << 8);
}

TEST(OxalanNvm, SetUpTakesTheGbeRegionAndReadsTheValidBank) {
  GavraBoard b(LanBoard(), {}, 0, kLanBus, kLanDevice);
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(SetUpNvm(b), GAVRA_SUCCESS);
  EXPECT_EQ(b.hw->nvm.flash_base_addr, kBank0);
  EXPECT_EQ(b.hw->nvm.flash_bank_size, 2048u);
  EXPECT_EQ(b.hw->nvm.word_size, 2048u);
  EXPECT_EQ(b.hw->nvm.type, GAVRA_NVM_TYPE_FLASH_SW);

  std::vector<uint8_t> image = FlashFile(b);
  uint16_t words[3] = {};
  ASSERT_EQ(b.hw->nvm.ops.read(b.hw.get(), 0, 3, words), GAVRA_SUCCESS);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(words[i], Word(image, kBank0 + 2 * i)) << i;
  EXPECT_EQ(gavra_validate_nvm_checksum_generic(b.hw.get()), GAVRA_SUCCESS);
  EXPECT_GT(b.Counter("spi.cycles.read"), 0u);
}

TEST(OxalanNvm, WrittenWordsComeFromTheShadowUntilCommitted) {
  GavraBoard b(LanBoard(), {}, 0, kLanBus, kLanDevice);
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(SetUpNvm(b), GAVRA_SUCCESS);
  uint16_t word = 0x5A5A;
  ASSERT_EQ(b.hw->nvm.ops.write(b.hw.get(), 3, 1, &word), GAVRA_SUCCESS);
  uint64_t reads = b.Counter("spi.cycles.read");
  uint32_t bank = 0;
  ASSERT_EQ(gavra_valid_nvm_bank_detect_oxalan(b.hw.get(), &bank), GAVRA_SUCCESS);
  uint64_t detect = b.Counter("spi.cycles.read") - reads;
  word = 0;
  ASSERT_EQ(b.hw->nvm.ops.read(b.hw.get(), 3, 1, &word), GAVRA_SUCCESS);
  EXPECT_EQ(word, 0x5A5A);
  // Only the bank detection touched the flash; word 3 itself came from the shadow.
  EXPECT_EQ(b.Counter("spi.cycles.read") - reads, 2 * detect);
  EXPECT_EQ(b.Counter("spi.cycles.write"), 0u);
  EXPECT_EQ(FlashFile(b)[kBank1 + 6], 0xFF);
}

TEST(OxalanNvm, BoundsOfReadsAndWrites) {
  GavraBoard b(LanBoard(), {}, 0, kLanBus, kLanDevice);
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(SetUpNvm(b), GAVRA_SUCCESS);
  uint16_t words[8] = {};
  struct Case {
    const char *name;
    uint16_t offset, count;
    int32_t want;
  } cases[] = {
      {"last eight words", 0x7F8, 8, GAVRA_SUCCESS},
      {"one past the end", 0x7F9, 8, GAVRA_ERR_NVM},
      {"offset 0x800", 0x800, 1, GAVRA_ERR_NVM},
      {"no words", 0, 0, GAVRA_ERR_NVM},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(gavra_read_nvm_oxalan(b.hw.get(), c.offset, c.count, words), c.want) << c.name;
    EXPECT_EQ(gavra_write_nvm_oxalan(b.hw.get(), c.offset, c.count, words), c.want) << c.name;
  }
  EXPECT_NE(b.Log().find("nvm parameter(s) out of bounds"), std::string::npos);
}

// A commit copies the image with the changed word into the other bank, signs it, invalidates the
// old one; the next commit comes back.
TEST(OxalanNvm, CommitsAlternateBetweenTheBanks) {
  GavraBoard b(LanBoard(), {}, 0, kLanBus, kLanDevice);
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(SetUpNvm(b), GAVRA_SUCCESS);
  std::vector<uint8_t> before = FlashFile(b);
  uint16_t word = 0x1234;
  ASSERT_EQ(b.hw->nvm.ops.write(b.hw.get(), 3, 1, &word), GAVRA_SUCCESS);
  ASSERT_EQ(b.hw->nvm.ops.update_nvm_checksum(b.hw.get()), GAVRA_SUCCESS);

  std::vector<uint8_t> after = FlashFile(b);
  EXPECT_EQ(Word(after, kBank1 + 6), 0x1234);
  uint16_t sum = 0;
  for (uint32_t i = 0; i < 0x40; ++i) sum = static_cast<uint16_t>(sum + Word(after, kBank1 + 2 * i));
  EXPECT_EQ(sum, 0xBABA);
  EXPECT_EQ(after[kBank1 + 0x27] & 0xC0, 0x80);
  EXPECT_EQ(after[kBank0 + 0x27], 0x00);
  for (uint32_t i = 0; i < kBankBytes; ++i) {
    if (i == 6 || i == 7 || i == 0x7E || i == 0x7F || i == 0x27) continue;
    ASSERT_EQ(after[kBank1 + i], before[kBank0 + i]) << "byte " << i;
  }
  for (uint32_t i = 0; i < 2048; ++i) EXPECT_FALSE(b.hw->family_data.oxalan.shadow_ram[i].modified);

  ASSERT_EQ(b.hw->nvm.ops.update_nvm_checksum(b.hw.get()), GAVRA_SUCCESS);
  std::vector<uint8_t> again = FlashFile(b);
  EXPECT_EQ(again[kBank0 + 0x27] & 0xC0, 0x80);
  EXPECT_EQ(again[kBank1 + 0x27], 0x00);
  EXPECT_EQ(Word(again, kBank0 + 6), 0x1234);
  uint16_t read = 0;
  ASSERT_EQ(b.hw->nvm.ops.read(b.hw.get(), 3, 1, &read), GAVRA_SUCCESS);
  EXPECT_EQ(read, 0x1234);
}

// The tool's own SPI driver, as the host master, reads back the bank the LAN's master wrote.
TEST(OxalanNvm, TheToolDumpsTheCommittedGbeRegion) {
  GavraBoard b(LanBoard(), {}, 0, kLanBus, kLanDevice);
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(SetUpNvm(b), GAVRA_SUCCESS);
  uint16_t word = 0x1234;
  ASSERT_EQ(b.hw->nvm.ops.write(b.hw.get(), 3, 1, &word), GAVRA_SUCCESS);
  ASSERT_EQ(b.hw->nvm.ops.update_nvm_checksum(b.hw.get()), GAVRA_SUCCESS);
  std::vector<uint8_t> image = FlashFile(b);

  std::filesystem::path board = std::filesystem::current_path();
  std::filesystem::create_directories(board / "run");
  std::filesystem::copy_file(std::string(KIV_SOURCE_DIR) + "/chipdefs.txt", board / "run" / "chipdefs.txt");
  std::string command = "cd '" + (board / "run").string() + "' && KIV_BOARD='" + board.string() + "' '" +
                        KIV_BINARY_DIR "/kiv' -D out.bin -GBE </dev/null >kiv.log 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << "kiv -D failed; see its log";
  std::ifstream in(board / "run" / "out.bin", std::ios::binary);
  std::vector<uint8_t> dumped((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(dumped.size(), 2 * kBankBytes);
  EXPECT_TRUE(std::equal(dumped.begin(), dumped.end(), image.begin() + kBank0));
  EXPECT_EQ(dumped[kBank1 - kBank0 + 6], 0x34);
  EXPECT_EQ(dumped[0x27], 0x00);
}

// One failed cycle is absorbed by the eleven attempts of a flash write; a byte whose eleven
// attempts all fail is written again by the byte retry, and the commit completes.
TEST(OxalanNvm, AFailedByteWriteIsRetriedAndTheCommitCompletes) {
  std::string failing = "fault_fcerr = write#300";
  for (int n = 301; n <= 310; ++n) failing += ", write#" + std::to_string(n);
  GavraBoard b(LanBoard("", failing + "\n"), {}, 0, kLanBus, kLanDevice);
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(SetUpNvm(b), GAVRA_SUCCESS);
  uint16_t word = 0x1234;
  ASSERT_EQ(b.hw->nvm.ops.write(b.hw.get(), 3, 1, &word), GAVRA_SUCCESS);
  ASSERT_EQ(b.hw->nvm.ops.update_nvm_checksum(b.hw.get()), GAVRA_SUCCESS);
  EXPECT_NE(b.Log().find("gavra_retry_write_flash_byte_oxalan: Retrying Byte"), std::string::npos);
  std::vector<uint8_t> after = FlashFile(b);
  EXPECT_EQ(Word(after, kBank1 + 6), 0x1234);
  EXPECT_EQ(after[kBank1 + 0x27] & 0xC0, 0x80);
  EXPECT_EQ(b.Counter("spi.cycles.failed"), 11u);
  EXPECT_EQ(Occurrences(b.Log(), "Retrying Byte"), 1u);
}

// The flash window reached straight through the CPU rather than the firmware's PCI I/O protocol,
// and the microsecond waits moving the virtual clock without the firmware's service
// bookkeeping: the same registers and the same time, cheap enough for the ten million polls a
// controller that never finishes gets.
class DirectFlashWindow {
 public:
  explicit DirectFlashWindow(GavraBoard &b) : saved_(AdlDeviceAccessors), saved_stall_(BootServices()->Stall) {
    clock_ = &b.board.machine().clock();
    AdlDeviceAccessors.ReadMemory16 = _AdlDirectReadMemory16;
    AdlDeviceAccessors.ReadMemory32 = _AdlDirectReadMemory32;
    AdlDeviceAccessors.WriteMemory16 = _AdlDirectWriteMemory16;
    AdlDeviceAccessors.WriteMemory32 = _AdlDirectWriteMemory32;
    BootServices()->Stall = Stall;
  }
  ~DirectFlashWindow() {
    AdlDeviceAccessors = saved_;
    BootServices()->Stall = saved_stall_;
    clock_ = nullptr;
  }

 private:
  static EFI_BOOT_SERVICES *BootServices() { return AdlOsGlobals.BootServices; }
  static EFI_STATUS EFIAPI Stall(UINTN microseconds) {
    clock_->Advance(static_cast<uint64_t>(microseconds) * 1000);
    return EFI_SUCCESS;
  }
  static inline sim::Clock *clock_ = nullptr;
  AdlDeviceAccessorTable saved_;
  EFI_STALL saved_stall_;
};

// A controller that stops answering in the middle of the commit (its first erase never ends):
// nothing of the new bank is written, the old bank stays the valid one and the pending word stays
// in the shadow.
TEST(OxalanNvm, AStuckControllerLeavesTheOldBankValid) {
  GavraBoard b(LanBoard("", "fault_stuck_busy = erase4k#1\n"), {}, 0, kLanBus, kLanDevice);
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(SetUpNvm(b), GAVRA_SUCCESS);
  std::vector<uint8_t> before = FlashFile(b);
  uint16_t word = 0x1234;
  ASSERT_EQ(b.hw->nvm.ops.write(b.hw.get(), 3, 1, &word), GAVRA_SUCCESS);
  {
    DirectFlashWindow direct(b);
    EXPECT_EQ(b.hw->nvm.ops.update_nvm_checksum(b.hw.get()), GAVRA_ERR_NVM);
  }
  EXPECT_EQ(FlashFile(b), before);
  EXPECT_TRUE(b.hw->family_data.oxalan.shadow_ram[3].modified);
  EXPECT_EQ(b.Counter("spi.cycles.write"), 0u);
  EXPECT_NE(b.Log().find("gavra_update_nvm_checksum_oxalan: NVM update error: -1"), std::string::npos);
}

// A controller busy from the start: the cycle preparation gives up after its polls.
TEST(OxalanNvm, ABusyControllerRefusesTheCycle) {
  GavraBoard b(LanBoard("", "fault_stuck_busy = 1\n"), {}, 0, kLanBus, kLanDevice);
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(SetUpNvm(b), GAVRA_SUCCESS);
  uint8_t byte = 0;
  {
    DirectFlashWindow direct(b);
    EXPECT_EQ(gavra_read_flash_byte_oxalan(b.hw.get(), 0x27, &byte), GAVRA_ERR_NVM);
  }
  EXPECT_EQ(b.Counter("spi.cycles.read"), 0u);
  EXPECT_NE(b.Log().find("gavra_flash_cycle_init_oxalan: Flash controller busy, cannot get access"),
            std::string::npos);
}

TEST(OxalanNvm, AnAbsentOrSmallGbeRegionIsRefused) {
  struct Case {
    const char *name;
    const char *flash;
  } cases[] = {
      {"absent", "freg3 = 0x00001FFF\n"},
      {"one sector", "freg3 = 0x00010001\n"},
  };
  for (const Case &c : cases) {
    GavraBoard b(LanBoard("", c.flash), {}, 0, kLanBus, kLanDevice);
    ASSERT_TRUE(b.ok()) << b.error();
    EXPECT_EQ(SetUpNvm(b), GAVRA_ERR_CONFIG) << c.name;
    EXPECT_NE(b.Log().find("cannot hold two NVM banks"), std::string::npos) << c.name;
  }
}

TEST(OxalanNvm, WithoutTheWindowSetUpFails) {
  GavraBoard b(LanBoard("lan_flash_window = 0\n"), {}, 0, kLanBus, kLanDevice);
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_EQ(SetUpNvm(b), GAVRA_ERR_CONFIG);
  EXPECT_NE(b.Log().find("ERROR: Flash registers not mapped"), std::string::npos);
}

TEST(OxalanNvm, BankOneIsTakenWhenBankZeroIsUnsigned) {
  GavraBoard b(LanBoard(), {}, 0, kLanBus, kLanDevice);
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(SetUpNvm(b), GAVRA_SUCCESS);
  // Move the image to bank 1 by a commit, then check the detection and a word read from there.
  ASSERT_EQ(b.hw->nvm.ops.update_nvm_checksum(b.hw.get()), GAVRA_SUCCESS);
  uint32_t bank = 0;
  ASSERT_EQ(gavra_valid_nvm_bank_detect_oxalan(b.hw.get(), &bank), GAVRA_SUCCESS);
  EXPECT_EQ(bank, 1u);
  // Neither bank signed: -1, and reads fall back to bank 0.
  ASSERT_EQ(gavra_write_flash_byte_oxalan(b.hw.get(), kBankBytes + 0x27, 0x00), GAVRA_SUCCESS);
  EXPECT_EQ(gavra_valid_nvm_bank_detect_oxalan(b.hw.get(), &bank), GAVRA_ERR_NVM);
  uint16_t word = 0;
  EXPECT_EQ(b.hw->nvm.ops.read(b.hw.get(), 0, 1, &word), GAVRA_SUCCESS);
  EXPECT_NE(b.Log().find("Could not detect valid bank, assuming bank 0"), std::string::npos);
}

TEST(OxalanNvm, AWordIsOneTwoByteCycleLowByteFirst) {
  GavraBoard b(LanBoard(), {}, 0, kLanBus, kLanDevice);
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(SetUpNvm(b), GAVRA_SUCCESS);
  ASSERT_EQ(gavra_erase_flash_bank_oxalan(b.hw.get(), 1), GAVRA_SUCCESS);
  uint64_t writes = b.Counter("spi.cycles.write");
  ASSERT_EQ(gavra_write_flash_word_oxalan(b.hw.get(), 2048 + 5, 0xA1B2), GAVRA_SUCCESS);
  EXPECT_EQ(b.Counter("spi.cycles.write") - writes, 1u);
  std::vector<uint8_t> image = FlashFile(b);
  EXPECT_EQ(image[kBank1 + 10], 0xB2);
  EXPECT_EQ(image[kBank1 + 11], 0xA1);
  uint16_t word = 0;
  ASSERT_EQ(gavra_read_flash_word_oxalan(b.hw.get(), 2048 + 5, &word), GAVRA_SUCCESS);
  EXPECT_EQ(word, 0xA1B2);
  // A value wider than the size, a size of 3 and an offset past 24 bits are refused.
  EXPECT_EQ(gavra_write_flash_data_oxalan(b.hw.get(), 0, 1, 0x100), GAVRA_ERR_NVM);
  EXPECT_EQ(gavra_read_flash_data_oxalan(b.hw.get(), 0, 3, &word), GAVRA_ERR_NVM);
  EXPECT_EQ(gavra_read_flash_data_oxalan(b.hw.get(), 0x1000000, 1, &word), GAVRA_ERR_NVM);
}

// A bank is erased block by block, as many blocks as it spans; blocks that would reach past the
// bank (into the valid one or the descriptor) are refused before any erase cycle.
TEST(OxalanNvm, TheBankEraseTakesExactlyTheBanksBlocks) {
  constexpr char kBlocks64k[] = "component0 = 0xEF4017, 8388608, 65536\n";
  struct Case {
    const char *name;
    std::string flash;
    uint32_t bank1;  // the flash address of bank 1
    int32_t status;
    uint64_t erase4k, erase64k;
  } cases[] = {
      {"4 KB blocks, 4 KB banks", "", kBank1, GAVRA_SUCCESS, 1, 0},
      {"4 KB blocks, 8 KB banks", "freg3 = 0x00040001\n", 0x3000, GAVRA_SUCCESS, 2, 0},
      {"64 KB blocks, 4 KB banks", kBlocks64k, kBank1, GAVRA_ERR_NVM, 0, 0},
      {"64 KB blocks, 64 KB banks", std::string(kBlocks64k) + "freg3 = 0x002F0010\n", 0x20000, GAVRA_SUCCESS, 0, 1},
      {"64 KB blocks, 64 KB banks off a block", std::string(kBlocks64k) + "freg3 = 0x00300011\n", 0x21000,
       GAVRA_ERR_NVM, 0, 0},
  };
  for (const Case &c : cases) {
    GavraBoard b(LanBoard("", c.flash), {}, 0, kLanBus, kLanDevice);
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(SetUpNvm(b), GAVRA_SUCCESS) << c.name;
    uint32_t bank_bytes = b.hw->nvm.flash_bank_size * 2;
    // A mark in the last byte of bank 1, which only an erase of the whole bank takes away.
    ASSERT_EQ(gavra_write_flash_byte_oxalan(b.hw.get(), 2 * bank_bytes - 1, 0x00), GAVRA_SUCCESS) << c.name;
    std::vector<uint8_t> before = FlashFile(b);
    EXPECT_EQ(gavra_erase_flash_bank_oxalan(b.hw.get(), 1), c.status) << c.name;
    EXPECT_EQ(b.Counter("spi.cycles.erase4k"), c.erase4k) << c.name;
    EXPECT_EQ(b.Counter("spi.cycles.erase64k"), c.erase64k) << c.name;
    std::vector<uint8_t> after = FlashFile(b);
    if (c.status == GAVRA_SUCCESS) {
      auto bank = after.begin() + c.bank1, end = bank + bank_bytes;
      EXPECT_EQ(std::count(bank, end, 0xFF), bank_bytes) << c.name;
      EXPECT_TRUE(std::equal(after.begin(), bank, before.begin())) << c.name << ": below bank 1";
      EXPECT_TRUE(std::equal(end, after.end(), before.begin() + (end - after.begin()))) << c.name << ": above bank 1";
    } else {
      EXPECT_EQ(after, before) << c.name;
      EXPECT_NE(b.Log().find("gavra_erase_flash_bank_oxalan: ERROR: 65536-byte erase blocks do not fit the NVM bank"),
                std::string::npos)
          << c.name;
    }
  }
}

// On a part whose erase blocks are larger than a bank the commit fails before erasing anything:
// the descriptor and the valid bank stay, and the pending word waits in the shadow.
TEST(OxalanNvm, ACommitOnBlocksLargerThanABankKeepsTheImage) {
  GavraBoard b(LanBoard("", "component0 = 0xEF4017, 8388608, 65536\n"), {}, 0, kLanBus, kLanDevice);
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(SetUpNvm(b), GAVRA_SUCCESS);
  std::vector<uint8_t> before = FlashFile(b);
  uint16_t word = 0x1234;
  ASSERT_EQ(b.hw->nvm.ops.write(b.hw.get(), 3, 1, &word), GAVRA_SUCCESS);
  EXPECT_EQ(b.hw->nvm.ops.update_nvm_checksum(b.hw.get()), GAVRA_ERR_NVM);
  EXPECT_EQ(FlashFile(b), before);
  EXPECT_EQ(b.Counter("spi.cycles.erase64k"), 0u);
  EXPECT_TRUE(b.hw->family_data.oxalan.shadow_ram[3].modified);
  b.hw->family_data.oxalan.shadow_ram[3].modified = false;
  uint16_t words[3] = {};
  ASSERT_EQ(b.hw->nvm.ops.read(b.hw.get(), 0, 3, words), GAVRA_SUCCESS);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(words[i], Word(before, kBank0 + 2 * i)) << i;
}

TEST(OxalanNvm, TheValidationSetsTheMarkerAndCommits) {
  struct Case {
    const char *name;
    gavra_mac_type type;
    uint16_t word, bit;
  } cases[] = {
      {"type 24 marks word 3 bit 0", gavra_sx_dorn, 0x03, 0x0001},
      {"type 22 marks word 0x19 bit 6", gavra_sxalan, 0x19, 0x0040},
  };
  for (const Case &c : cases) {
    GavraBoard b(LanBoard(), {}, 0, kLanBus, kLanDevice);
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(SetUpNvm(b, c.type), GAVRA_SUCCESS);
    uint16_t value = 0;
    ASSERT_EQ(b.hw->nvm.ops.read(b.hw.get(), c.word, 1, &value), GAVRA_SUCCESS);
    value = static_cast<uint16_t>(value & ~c.bit);
    ASSERT_EQ(b.hw->nvm.ops.write(b.hw.get(), c.word, 1, &value), GAVRA_SUCCESS);
    ASSERT_EQ(b.hw->nvm.ops.update_nvm_checksum(b.hw.get()), GAVRA_SUCCESS) << c.name;
    ASSERT_EQ(gavra_validate_nvm_checksum_oxalan(b.hw.get()), GAVRA_SUCCESS) << c.name;
    std::vector<uint8_t> image = FlashFile(b);
    // Two commits: the image is back in bank 0 with the marker set.
    EXPECT_TRUE(Word(image, kBank0 + 2 * c.word) & c.bit) << c.name;
    EXPECT_EQ(image[kBank0 + 0x27] & 0xC0, 0x80) << c.name;
  }
}

TEST(OxalanNvm, LedDefault) {
  GavraBoard b(LanBoard(), {}, 0, kLanBus, kLanDevice);
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(SetUpNvm(b), GAVRA_SUCCESS);
  for (uint16_t stored : {uint16_t{0x0000}, uint16_t{0xFFFF}, uint16_t{0x1234}}) {
    uint16_t value = stored, led = 0;
    ASSERT_EQ(b.hw->nvm.ops.write(b.hw.get(), 4, 1, &value), GAVRA_SUCCESS);
    EXPECT_EQ(gavra_valid_led_default_oxalan(b.hw.get(), &led), GAVRA_SUCCESS);
    EXPECT_EQ(led, stored == 0x1234 ? 0x1234 : 0x1981) << stored;
  }
}

}  // namespace
