// The flash-less family's NVM on the simulated flash-less controller: iNVM word lookup and
// reads with their defaults, the iNVM version, the shadow RAM with and without its flash
// update, the software/firmware semaphore and the LED default.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "controller/gavra/gavra_api.h"
#include "controller/gavra/gavra_gvxa.h"
#include "controller/gavra/gavra_mac.h"
#include "controller/gavra/gavra_nvm.h"
#include "controller/gavra/gavra_regs.h"
#include "sim/nic/gigabit/gigabit_flashless.h"
#include "tests/controller/gavra/gavra_board.h"

namespace {

using gavra_test::Access;
using gavra_test::GavraBoard;
using gavra_test::NicBoard;

constexpr uint16_t kFlashWords = 2048;

// Builds one iNVM dword that sets a single NVM word: the low bits hold record type 1, the word
// address starts at bit 9 and the value at bit 16. For example, WordRecord(0x01, 0x3322) = 1 |
// 0x200 | 0x33220000 = 0x33220201.
uint32_t WordRecord(uint32_t address, uint32_t value) { return 1u | address << 9 | value << 16; }

// Fixture that makes a fresh simulated flash-less board per Open call. The loop tests call
// TearDown between Opens because every Open in one process reuses the same iNVM file path.
class FlashlessTest : public ::testing::Test {
 protected:
  // invm: the iNVM's dwords (written to a file of their own); eeprom: the flash's NVM words.
  void Open(const std::string &lines, const std::vector<uint32_t> &invm = {}, const std::vector<uint16_t> &eeprom = {}) {
    // The process ID keeps test processes running side by side from sharing an image file. Each
    // dword is stored low byte first, and the inner block closes the stream before the board reads
    // the file.
    invm_path_ = std::filesystem::temp_directory_path() / ("kiv-invm-" + std::to_string(::getpid()) + ".bin");
    {
      std::ofstream out(invm_path_, std::ios::binary);
      for (uint32_t d : invm)
        for (int b = 0; b < 4; ++b) out.put(static_cast<char>(d >> (8 * b)));
    }
    // The board's configuration names the image as its otp_image, followed by the test's own
    // lines. The eeprom words seed the simulated flash and are empty for a flash-less board.
    board_ = std::make_unique<GavraBoard>(NicBoard("flashless", "otp_image = " + invm_path_.string() + "\n" + lines),
                                          eeprom);
    ASSERT_TRUE(board_->ok()) << board_->error();
    // The MAC type and subsystem IDs are set before the NVM set-up runs. Defaults served later for
    // NVM words 0x0B and 0x0C come from these subsystem IDs.
    hw = board_->hw.get();
    hw->mac.type = gavra_gvxa;
    hw->subsystem_device_id = 0x0A0B;
    hw->subsystem_vendor_id = 0x0C0C;
    // Kept for the test to check instead of asserted here, so a test can also open a board whose
    // set-up fails.
    set_up_status_ = gavra_init_nvm_params_gvxa(hw);
  }
  // Seeds flash word i with 0x4000 + i, so an untouched word 0x10 reads 0x4010. Every flash test
  // compares against these values.
  void OpenWithFlash(const std::string &lines = "") {
    std::vector<uint16_t> words(kFlashWords);
    for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>(0x4000 + i);
    Open("flash_present = 1\neeprom_words = 2048\n" + lines, {}, words);
  }
  // Safe to run twice, as the loop tests do when they call it before the framework does: resetting
  // an empty pointer does nothing, and removing a missing file only returns false.
  void TearDown() override {
    board_.reset();
    std::filesystem::remove(invm_path_);
  }
  std::unique_ptr<GavraBoard> board_;
  gavra_hw *hw = nullptr;
  std::filesystem::path invm_path_;
  // Starts as a failure, so a test whose Open stopped at the ASSERT before the set-up call does
  // not see success.
  int32_t set_up_status_ = GAVRA_ERR_CONFIG;
};

TEST_F(FlashlessTest, TheNvmIsTheInvmWithoutAFlashAndTheShadowRamWithOne) {
  Open("");
  EXPECT_EQ(set_up_status_, GAVRA_SUCCESS);
  EXPECT_FALSE(gavra_get_flash_presence_gvxa(hw));
  EXPECT_EQ(hw->nvm.type, GAVRA_NVM_TYPE_INVM);
  EXPECT_EQ(hw->nvm.ops.read, gavra_read_invm_gvxa);
  EXPECT_EQ(hw->nvm.ops.write, gavra_null_write_nvm);
  EXPECT_EQ(hw->nvm.ops.acquire, gavra_acquire_nvm_gvxa);
  // Drops the flash-less board so the same fixture can reopen with a flash.
  TearDown();
  OpenWithFlash();
  EXPECT_EQ(set_up_status_, GAVRA_SUCCESS);
  EXPECT_EQ(hw->nvm.word_size, kFlashWords) << "the server family's set-up sizes the NVM from EECD";
  EXPECT_TRUE(gavra_get_flash_presence_gvxa(hw));
  EXPECT_EQ(hw->nvm.type, GAVRA_NVM_TYPE_FLASH);
  EXPECT_EQ(hw->nvm.ops.read, gavra_read_nvm_srrd_gvxa);
  EXPECT_EQ(hw->nvm.ops.write, gavra_write_nvm_srwr_gvxa);
  EXPECT_EQ(hw->nvm.ops.update_nvm_checksum, gavra_update_nvm_checksum_gvxa);
}

TEST_F(FlashlessTest, AnEmptyInvmAnswersOnlyDefaults) {
  Open("");
  // A direct word lookup on an empty iNVM fails, while the mapped reader below still answers
  // defaults for the same word.
  uint16_t word = 0;
  EXPECT_EQ(gavra_read_invm_word_gvxa(hw, 0x05, &word), GAVRA_ERR_INVM_VALUE_NOT_FOUND);
  EXPECT_NE(board_->Log().find("gavra_read_invm_word_gvxa: Requested word 0x05 not found in OTP\n"), std::string::npos);
  uint16_t address[3] = {};
  EXPECT_EQ(gavra_read_invm_gvxa(hw, 0, 3, address), GAVRA_ERR_INVM_VALUE_NOT_FOUND);
  EXPECT_NE(board_->Log().find("gavra_read_invm_gvxa: MAC Addr not found in iNVM\n"), std::string::npos);
  struct Case {
    uint16_t offset, value;
  };
  // Word 0x05 fails as a direct lookup yet reads 0xFFFF here. Unmapped word 0x20 also answers
  // 0xFFFF, but logs that it is not mapped.
  for (Case c : {Case{0x04, 0xFFFF}, Case{0x0F, 0x7243}, Case{0x13, 0x00C1}, Case{0x1C, 0x0184}, Case{0x1F, 0x200C},
                 Case{0x0B, 0x0A0B}, Case{0x0C, 0x0C0C}, Case{0x0D, hw->device_id}, Case{0x0E, hw->vendor_id},
                 Case{0x20, 0xFFFF}, Case{0x05, 0xFFFF}}) {
    // Refilled before each read so that a routine which reports success but writes nothing shows
    // up as 0x5A5A.
    word = 0x5A5A;
    EXPECT_EQ(gavra_read_invm_gvxa(hw, c.offset, 1, &word), GAVRA_SUCCESS) << std::hex << c.offset;
    EXPECT_EQ(word, c.value) << std::hex << c.offset;
  }
  EXPECT_NE(board_->Log().find("gavra_read_invm_gvxa: NVM word 0x20 is not mapped.\n"), std::string::npos);
}

TEST_F(FlashlessTest, RecordsAreWalkedByTheirLengths) {
  // The 0x4 record's eight following dwords are data and must be skipped, even though they look
  // like word records for word 1. If they were read as records, word 1 would come back 0xDEAD.
  std::vector<uint32_t> invm = {WordRecord(0x00, 0x1100), 0x4};
  for (int i = 0; i < 8; ++i) invm.push_back(WordRecord(0x01, 0xDEAD));  // the type 4 record's data
  invm.push_back(0x2);
  invm.push_back(WordRecord(0x02, 0xBEEF));  // the type 2 record's data
  invm.push_back(0x7);                       // an unknown record of one dword
  invm.push_back(WordRecord(0x01, 0x3322));
  invm.push_back(WordRecord(0x02, 0x5544));
  invm.push_back(WordRecord(0x01, 0x9999));  // a later record for the same word
  // A zero dword ends the walk, so the two records after it are never seen. Word 0x0F keeps its
  // default 0x7243.
  invm.push_back(0);
  invm.push_back(WordRecord(0x0F, 0x1234));  // past the end of the records
  invm.push_back(WordRecord(0x0D, 0x1234));
  Open("", invm);
  uint16_t address[3] = {};
  EXPECT_EQ(gavra_read_invm_gvxa(hw, 0, 3, address), GAVRA_SUCCESS);
  EXPECT_EQ(address[0], 0x1100);
  // Word 1 reads 0x3322 and not the later 0x9999, so the first record found for a word wins.
  EXPECT_EQ(address[1], 0x3322);
  EXPECT_EQ(address[2], 0x5544);
  EXPECT_NE(board_->Log().find("gavra_read_invm_word_gvxa: Read INVM Word 0x01 = 3322"), std::string::npos);
  uint16_t word = 0;
  EXPECT_EQ(gavra_read_invm_gvxa(hw, 0x0F, 1, &word), GAVRA_SUCCESS);
  EXPECT_EQ(word, 0x7243);
  EXPECT_EQ(gavra_read_invm_gvxa(hw, 0x0D, 1, &word), GAVRA_SUCCESS);
  EXPECT_EQ(word, hw->device_id) << "the identity words come from the PCI IDs, whatever the iNVM holds";
}

TEST_F(FlashlessTest, AOneWordReadOfTheAddressLeavesTheCallersNextWords) {
  Open("", {WordRecord(0, 0x1100), WordRecord(1, 0x3322), WordRecord(2, 0x5544)});
  // Filled with markers that must survive a one-word read of the station address.
  uint16_t buffer[3] = {0xAAAA, 0xBBBB, 0xCCCC};
  EXPECT_EQ(gavra_read_invm_gvxa(hw, 0, 1, buffer), GAVRA_SUCCESS);
  EXPECT_EQ(buffer[0], 0x1100);
  EXPECT_EQ(buffer[1], 0xBBBB);
  EXPECT_EQ(buffer[2], 0xCCCC);
}

TEST_F(FlashlessTest, InvmVersionScansBackwards) {
  // A dword with a bit set in each of the three version fields, so no field reads as empty.
  constexpr uint32_t kAllFieldsSet = 1u << 3 | 1u << 13 | 1u << 23;
  struct Case {
    const char *name;
    uint32_t d60, d61;
    int32_t status;
    uint8_t major, minor, image_type;
  };
  for (Case c : {Case{"empty", 0, 0, GAVRA_SUCCESS, 0, 0, 0},
                 Case{"field one only", 0, 0x25u << 3, GAVRA_SUCCESS, 2, 5, 0},
                 Case{"tagged record before", 0x1, 1u << 3 | 0x13u << 13 | 5u << 23, GAVRA_SUCCESS, 1, 3, 5},
                 Case{"nothing matches", kAllFieldsSet, kAllFieldsSet, GAVRA_ERR_INVM_VALUE_NOT_FOUND, 0, 0, 0}}) {
    // Dwords 60 and 61 are the ones the cases vary. Only the "nothing matches" case fills the
    // other 62 dwords with the all-fields pattern, so no dword anywhere can match.
    std::vector<uint32_t> invm(64, std::string(c.name) == "nothing matches" ? kAllFieldsSet : 0);
    invm[60] = c.d60;
    invm[61] = c.d61;
    Open("", invm);
    gavra_fw_version version{};
    EXPECT_EQ(gavra_read_invm_version(hw, &version), c.status) << c.name;
    EXPECT_EQ(version.invm_major, c.major) << c.name;
    EXPECT_EQ(version.invm_minor, c.minor) << c.name;
    EXPECT_EQ(version.invm_image_type, c.image_type) << c.name;
    TearDown();
  }
}

TEST_F(FlashlessTest, ShadowRamReadsGoInChunksOf512) {
  OpenWithFlash();
  std::vector<size_t> acquired;
  // The acquire slot takes a plain function pointer, so the lambda cannot capture anything. These
  // statics carry the mark list and the board into it.
  static std::vector<size_t> *marks;
  static GavraBoard *current;
  marks = &acquired;
  current = board_.get();
  // Each acquisition records how long the access log is at that moment, which splits the log into
  // one stretch per chunk.
  hw->nvm.ops.acquire = [](gavra_hw *h) {
    marks->push_back(current->accesses.size());
    return gavra_acquire_nvm_gvxa(h);
  };
  std::vector<uint16_t> words(1300);
  // Empties the log so the recorded indexes count from the start of this read.
  board_->TakeAccesses();
  ASSERT_EQ(hw->nvm.ops.read(hw, 100, 1300, words.data()), GAVRA_SUCCESS);
  for (size_t i = 0; i < words.size(); ++i) ASSERT_EQ(words[i], 0x4000 + 100 + i) << i;
  ASSERT_EQ(acquired.size(), 3u);
  std::vector<uint32_t> sizes, starts;
  for (size_t chunk = 0; chunk < 3; ++chunk) {
    // A chunk's accesses run from its own mark to the next chunk's mark, and the last chunk runs
    // to the end of the log.
    size_t end = chunk + 1 < 3 ? acquired[chunk + 1] : board_->accesses.size();
    uint32_t count = 0;
    for (size_t i = acquired[chunk]; i < end; ++i) {
      const Access &a = board_->accesses[i];
      // Only writes to EERD count, one per word requested. The address field of a chunk's first
      // EERD write is its starting word.
      if (!a.write || a.offset != GAVRA_EERD) continue;
      if (count++ == 0) starts.push_back(a.value >> GAVRA_NVM_RW_ADDR_SHIFT);
    }
    sizes.push_back(count);
  }
  // 1300 words from word 100 make two full chunks of 512 and a remainder of 1300 - 1024 = 276. The
  // chunks start at 100, 612 and 1124.
  EXPECT_EQ(sizes, (std::vector<uint32_t>{512, 512, 276}));
  EXPECT_EQ(starts, (std::vector<uint32_t>{100, 612, 1124}));
}

TEST_F(FlashlessTest, AWrittenWordReachesTheFlashOnlyThroughTheUpdate) {
  OpenWithFlash();
  uint16_t value = 0x1234;
  ASSERT_EQ(hw->nvm.ops.write(hw, 0x10, 1, &value), GAVRA_SUCCESS);
  uint16_t read = 0;
  ASSERT_EQ(hw->nvm.ops.read(hw, 0x10, 1, &read), GAVRA_SUCCESS);
  EXPECT_EQ(read, 0x1234) << "the shadow RAM answers reads";
  // The flash file still holds the seeded 0x4000 + 0x10.
  EXPECT_EQ(board_->EepromFile()[0x10], 0x4010) << "not in the flash before the update";
  ASSERT_EQ(hw->nvm.ops.update_nvm_checksum(hw), GAVRA_SUCCESS);
  EXPECT_NE(board_->Log().find("gavra_update_flash_gvxa: Flash update complete\n"), std::string::npos);
  std::vector<uint16_t> file = board_->EepromFile();
  EXPECT_EQ(file[0x10], 0x1234);
  uint16_t sum = 0;
  // After the update, words 0x00 through 0x3F of the flash file must add up, modulo 2^16, to
  // GAVRA_NVM_SUM, so the update also wrote a checksum word.
  for (int i = 0; i <= 0x3F; ++i) sum = static_cast<uint16_t>(sum + file[i]);
  EXPECT_EQ(sum, GAVRA_NVM_SUM);
  EXPECT_EQ(hw->nvm.ops.validate_nvm_checksum(hw), GAVRA_SUCCESS);
  EXPECT_EQ(board_->Counter("nic0.flash.updates"), 1u);
}

TEST_F(FlashlessTest, FaultsEndInTheirFailures) {
  struct Case {
    const char *fault;
    int32_t status;
    const char *text;
  };
  for (Case c : {Case{"fault_srwr_never_done", GAVRA_ERR_NVM, "gavra_write_nvm_srwr: Shadow RAM write EEWR timed out\n"},
                 Case{"fault_flash_update_never_done", GAVRA_ERR_NVM, "gavra_update_flash_gvxa: Flash update time out\n"},
                 Case{"fault_smbi_stuck", GAVRA_ERR_SWFW_SYNC_NOT_OBTAINED,
                      "gavra_get_hw_semaphore_gvxa: Driver can't access device - SMBI bit is set.\n"},
                 Case{"fault_swesmbi_held", GAVRA_ERR_SWFW_SYNC_NOT_OBTAINED,
                      "gavra_get_hw_semaphore_gvxa: Driver can't access the NVM\n"}}) {
    // Each fault line turns on one failure in the simulated board before the checksum update runs.
    OpenWithFlash(std::string(c.fault) + " = 1\n");
    EXPECT_EQ(hw->nvm.ops.update_nvm_checksum(hw), c.status) << c.fault;
    EXPECT_NE(board_->Log().find(c.text), std::string::npos) << c.fault;
    // The flash's word 0x3F keeps its seeded 0x403F, so none of the failed updates wrote anything
    // to the flash.
    EXPECT_EQ(board_->EepromFile()[0x3F], 0x403F) << c.fault;
    TearDown();
  }
}

TEST_F(FlashlessTest, AResourceTheFirmwareHoldsTimesOut) {
  OpenWithFlash();
  // Makes SW_FW_SYNC always read as the firmware holding the EEPROM semaphore, so the driver can
  // never take it.
  board_->answers[GAVRA_SW_FW_SYNC] = GAVRA_SWFW_EEP_SM << GAVRA_SWFW_FIRMWARE_SHIFT;
  uint64_t start = board_->NowUs();
  EXPECT_EQ(gavra_acquire_swfw_sync_gvxa(hw, GAVRA_SWFW_EEP_SM), GAVRA_ERR_SWFW_SYNC);
  // At least 200 attempts of 5000 µs each must pass on the simulated clock before the acquire
  // gives up.
  EXPECT_GE(board_->NowUs() - start, 200u * 5000u);
  EXPECT_NE(board_->Log().find("gavra_acquire_swfw_sync_gvxa: Driver can't access resource, SW_FW_SYNC timeout.\n"),
            std::string::npos);
  uint16_t word = 0;
  // NVM routines that need the same resource fail with a different code from the acquire's own.
  EXPECT_EQ(hw->nvm.ops.read(hw, 0, 1, &word), GAVRA_ERR_SWFW_SYNC_NOT_OBTAINED);
  EXPECT_EQ(hw->nvm.ops.validate_nvm_checksum(hw), GAVRA_ERR_SWFW_SYNC_NOT_OBTAINED);
}

TEST_F(FlashlessTest, ASemaphoreLeftHeldIsForcedFreeOnlyOnce) {
  for (bool clear_once : {true, false}) {
    // smbi_held makes the board start with SMBI already set. The two passes differ only in whether
    // a single forced release is allowed.
    OpenWithFlash("smbi_held = 1\n");
    hw->family_data.gvni.smbi_clear_once = clear_once;
    uint16_t word = 0;
    if (clear_once) {
      EXPECT_EQ(hw->nvm.ops.read(hw, 0x20, 1, &word), GAVRA_SUCCESS);
      EXPECT_EQ(word, 0x4020);
      // The forced release is allowed only once: after it is used, the next set SMBI is treated as
      // held again.
      EXPECT_FALSE(hw->family_data.gvni.smbi_clear_once) << "the flag is used up";
    } else {
      EXPECT_EQ(hw->nvm.ops.read(hw, 0x20, 1, &word), GAVRA_ERR_SWFW_SYNC_NOT_OBTAINED);
      EXPECT_NE(board_->Log().find("gavra_get_hw_semaphore_gvxa: Driver can't access device - SMBI bit is set.\n"),
                std::string::npos);
    }
    TearDown();
  }
}

TEST_F(FlashlessTest, ASemaphoreStuckAfterTheForcedFreeingIsNotForcedAgain) {
  OpenWithFlash("fault_smbi_stuck = 1\n");
  // The station address words (0 and 1) sit below 0x4000, so the out-of-range cases below must
  // leave them untouched.
  hw->nvm.word_size = 64;  // fewer SMBI polls per attempt
  hw->family_data.gvni.smbi_clear_once = true;
  // The first call spends the forced release and fails anyway, because the fault keeps SMBI set.
  EXPECT_EQ(gavra_get_hw_semaphore_gvxa(hw), GAVRA_ERR_NVM);
  EXPECT_FALSE(hw->family_data.gvni.smbi_clear_once);
  board_->TakeAccesses();
  EXPECT_EQ(gavra_get_hw_semaphore_gvxa(hw), GAVRA_ERR_NVM);
  // With the forced release spent, the second call only polls SMBI and writes no register.
  for (const Access &a : board_->TakeAccesses()) EXPECT_FALSE(a.write) << "SMBI is left to its holder";
}

TEST_F(FlashlessTest, ReleaseGivesUpOnASemaphoreThatNeverFrees) {
  OpenWithFlash("fault_smbi_stuck = 1\n");
  hw->nvm.word_size = 64;  // fewer SMBI polls per attempt
  uint64_t start = board_->NowUs();
  gavra_release_swfw_sync_gvxa(hw, GAVRA_SWFW_EEP_SM);
  // The release must give up within 60 s of simulated time, logging the failure instead of
  // hanging.
  EXPECT_LT(board_->NowUs() - start, 60u * 1000u * 1000u) << "the release ends";
  EXPECT_NE(board_->Log().find("gavra_release_swfw_sync_gvxa: Driver can't access resource, semaphore not released.\n"),
            std::string::npos);
}

TEST_F(FlashlessTest, ShadowRamWriteBounds) {
  OpenWithFlash();
  struct Case {
    uint16_t offset, words;
    int32_t status;
  };
  uint16_t data[2] = {1, 2};
  // The cases are: an offset equal to the size, a zero-word count, a range one word past the end,
  // and the last two words, which fit.
  for (Case c : {Case{kFlashWords, 1, GAVRA_ERR_NVM}, Case{0, 0, GAVRA_ERR_NVM}, Case{kFlashWords - 1, 2, GAVRA_ERR_NVM},
                 Case{kFlashWords - 2, 2, GAVRA_SUCCESS}}) {
    board_->TakeAccesses();
    EXPECT_EQ(gavra_write_nvm_srwr(hw, c.offset, c.words, data), c.status) << c.offset << "+" << c.words;
    if (c.status != GAVRA_SUCCESS) {
      // A refused range must write no register.
      EXPECT_EQ(board_->Writes(), 0u);
    }
  }
  EXPECT_NE(board_->Log().find("gavra_write_nvm_srwr: nvm parameter(s) out of bounds\n"), std::string::npos);
}

// A 32768-word NVM: the shadow-RAM registers' address field ends at word 0x3FFF, so a range
// past it is refused before any register write instead of landing on the words 0x4000 below, by
// the word writer and by the NVM's read and write slots.
TEST_F(FlashlessTest, TheShadowRamRegistersReachWordsBelow0x4000) {
  // Word i holds (i * 7) mod 2^16, so any wrapped write over words 0 or 1 would change their
  // values.
  std::vector<uint16_t> image(32768);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint16_t>(i * 7);
  Open("flash_present = 1\neeprom_words = 32768\n", {}, image);
  ASSERT_EQ(hw->nvm.word_size, 32768u);
  using Access = int32_t (*)(gavra_hw *, uint16_t, uint16_t, uint16_t *);
  struct Routine {
    const char *name;
    Access call;
    bool write;
  } routines[] = {{"gavra_write_nvm_srwr", gavra_write_nvm_srwr, true},
                  {"gavra_write_nvm_srwr_gvxa", hw->nvm.ops.write, true},
                  {"gavra_read_nvm_srrd_gvxa", hw->nvm.ops.read, false}};
  struct Case {
    uint16_t offset, words;
    int32_t status;
  };
  for (const Routine &r : routines) {
    // The cases are: the last two reachable words, which succeed; the first word past the field; a
    // range crossing into it; and the NVM's last word.
    for (Case c : {Case{0x3FFE, 2, GAVRA_SUCCESS}, Case{0x4000, 1, GAVRA_ERR_NVM}, Case{0x3FFF, 2, GAVRA_ERR_NVM},
                   Case{0x7FFF, 1, GAVRA_ERR_NVM}}) {
      uint16_t data[2] = {0x1235, 0x1236};
      // A read starts from zeros so the expected values can only come from the device.
      if (!r.write) data[0] = data[1] = 0;
      board_->TakeAccesses();
      EXPECT_EQ(r.call(hw, c.offset, c.words, data), c.status) << r.name << " " << c.offset << "+" << c.words;
      if (c.status != GAVRA_SUCCESS) {
        EXPECT_EQ(board_->Writes(), 0u) << r.name << " " << c.offset;
      } else if (!r.write) {
        EXPECT_EQ(data[0], 0x1235) << r.name;
        EXPECT_EQ(data[1], 0x1236) << r.name;
      }
    }
    EXPECT_NE(board_->Log().find(std::string(r.name) + ": nvm parameter(s) out of bounds\n"), std::string::npos)
        << r.name;
  }
  // Words 0 and 1 are where an address over 0x3FFF would wrap to. They must still hold the image,
  // as read back straight from the simulated shadow RAM.
  for (uint32_t word : {0u, 1u}) {
    uint16_t value = 0;
    ASSERT_TRUE(sim::GigabitFlashlessShadowWord(board_->board.machine(), 0, word, &value));
    EXPECT_EQ(value, image[word]) << "the station address word " << word;
  }
}

TEST_F(FlashlessTest, LedDefaultReplacesTheReservedWords) {
  struct Case {
    // 0x10000 does not fit in 16 bits and stands for a board with no word 4 record.
    uint32_t led_word;  // a word record for NVM word 4, or none
    uint32_t media;
    uint16_t expected;
  };
  // With no record, or a record of 0x0000 or 0xFFFF, the default for the PHY media type is used.
  // Any other value, such as 0x1234, is returned as stored.
  for (Case c : {Case{0x10000, GAVRA_MEDIA_COPPER, 0x0819}, Case{0x10000, GAVRA_MEDIA_INTERNAL_SERDES, 0x0118},
                 Case{0x0000, GAVRA_MEDIA_COPPER, 0x0819}, Case{0xFFFF, GAVRA_MEDIA_INTERNAL_SERDES, 0x0118},
                 Case{0x1234, GAVRA_MEDIA_COPPER, 0x1234}}) {
    std::vector<uint32_t> invm;
    if (c.led_word <= 0xFFFF) invm.push_back(WordRecord(0x04, c.led_word));
    Open("", invm);
    hw->phy.media_type = c.media;
    uint16_t data = 0;
    EXPECT_EQ(hw->nvm.ops.valid_led_default(hw, &data), GAVRA_SUCCESS);
    EXPECT_EQ(data, c.expected) << std::hex << c.led_word << " media " << c.media;
    TearDown();
  }
}

}  // namespace

namespace {

TEST(FlashlessSetUpTest, SetUpRunsTheServerFamilysThenTheFlashlessNvm) {
  // No explicit iNVM image is given; the PHY ID and address lines let the server family's set-up
  // run.
  GavraBoard board(NicBoard("flashless", "phy_id = 0x01410C00\nphy_addr = 1\n"));
  ASSERT_TRUE(board.ok()) << board.error();
  gavra_hw *hw = board.hw.get();
  // Device ID 0x1533 selects the flash-less MAC type, as the next check confirms.
  hw->device_id = 0x1533;
  int32_t status = gavra_setup_init_funcs(hw, true);
  EXPECT_EQ(hw->mac.type, gavra_gvxa);
  EXPECT_EQ(hw->nvm.ops.init_nvm_params, gavra_init_nvm_params_gvxa);
  EXPECT_EQ(hw->mac.ops.acquire_swfw_sync, gavra_acquire_swfw_sync_gvxa);
  EXPECT_EQ(hw->nvm.type, GAVRA_NVM_TYPE_INVM);
  // Set-up turns on the one-time SMBI release that the semaphore tests above use up.
  EXPECT_TRUE(hw->family_data.gvni.smbi_clear_once);
  EXPECT_EQ(status, GAVRA_SUCCESS) << board.Log();
}

}  // namespace
