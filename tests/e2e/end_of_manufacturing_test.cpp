// Whole runs of "-CLOSEMNF" on the 512 KB board (platform code 15, three masters open to every
// region): the mode-done byte, the region lock written at the master section, the closing global
// reset and the lock holding after it, the "NO" and "PDR" words, and each fault ending in the
// command's error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/kiv_board.h"

namespace {

using kiv_e2e::KivBoard;
using kiv_e2e::RunResult;

constexpr char kSmallBoard[] = "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n";
constexpr uint32_t kMasterSection = 0x80;
const std::vector<uint32_t> kPlatform15Words = {0x04A0CB00, 0x00C02D00, 0x00800800,
                                                0xA20A2000, 0x10010000, 0x40040000};
constexpr char kByteSet[] = "Setting the QX Manufacturing Mode Done bit was successful.\n";
constexpr char kWordsSet[] = "Region Access Permissions were set successfully.\n";
constexpr char kByteAlreadySet[] = "The QX Manufacturing Mode Done bit had already been set.  No updated needed. \n";
constexpr char kWordsAlreadySet[] = "Region Access Permissions were already set.  No update needed. \n";

class CloseManufacturingRun : public KivBoard {
 protected:
  void Board(const std::string &extra = "") {
    BoardIni(std::string(kSmallBoard) + extra);
    std::ofstream(work + "/chipdefs.txt") << "W25Q40, 0xEF4013, 4194304, 4096, 0x20, 64, 0\n";
  }
  std::vector<uint32_t> MasterWords(uint32_t count = 6) const {
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < count; ++i) words.push_back(FlashWord(kMasterSection + 4 * i));
    return words;
  }
  std::string EngineFile(const std::string &path) const { return Read(board + "/engine-fs" + path); }
  void SetEngineFile(const std::string &path, const std::string &bytes) {
    Write(board + "/engine-fs" + path, bytes);
  }
  // Patches one little-endian word of the board's flash.
  void PatchFlash(uint32_t at, uint32_t word) {
    std::fstream file(board + "/flash.bin", std::ios::binary | std::ios::in | std::ios::out);
    const char bytes[4] = {static_cast<char>(word), static_cast<char>(word >> 8), static_cast<char>(word >> 16),
                           static_cast<char>(word >> 24)};
    file.seekp(at);
    file.write(bytes, 4);
  }
  static bool Has(const RunResult &run, const std::string &text) { return run.output.find(text) != std::string::npos; }
};

// The first run sets the byte and the words and resets the board; the lock holds from then on,
// and a second run finds everything set and changes nothing.
TEST_F(CloseManufacturingRun, LocksTheRegionsAndResetsThenHasNothingLeftToDo) {
  Board();
  RunResult run = Kiv("-CLOSEMNF -Y");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(Has(run, kByteSet)) << run.output;
  EXPECT_TRUE(Has(run, kWordsSet)) << run.output;
  EXPECT_TRUE(Has(run, "Successfully set the Global Reset bit\n")) << run.output;
  EXPECT_EQ(Counter("board.resets.global"), 1);
  EXPECT_EQ(MasterWords(), kPlatform15Words);
  EXPECT_EQ(FlashWord(kMasterSection + 24), 0xFFFFFFFFu);  // nothing past the six masters
  EXPECT_EQ(EngineFile("/home/mca/eom"), std::string(1, '\x01'));

  run = Kiv("-CLOSEMNF -Y -VERBOSE");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(Has(run, "QX Manufacturer Mode Byte already locked. \n")) << run.output;
  EXPECT_TRUE(Has(run, kByteAlreadySet)) << run.output;
  EXPECT_TRUE(Has(run, kWordsAlreadySet)) << run.output;
  EXPECT_TRUE(Has(run, "\nKIV Operation Successful.\n")) << run.output;
  // After the reset the engine reports its manufacturing mode off.
  EXPECT_TRUE(Has(run, "FW Status Register1: 0x90000245\n")) << run.output;
  EXPECT_LE(Counter("board.resets.global"), 0);
  EXPECT_LE(Counter("spi.cycles.write"), 0);
  EXPECT_LE(Counter("spi.cycles.erase4k"), 0);

  // The host lost its write access to the descriptor and the PDR region.
  for (const char *args : {"-ERASE -A 0 -L 0x1000 -Y", "-ERASE -PDR -Y"}) {
    run = Kiv(args);
    EXPECT_EQ(run.exit_code, 1) << args << run.output;
    EXPECT_TRUE(Has(run, "\nError 451: The host CPU does not have write access")) << args << run.output;
    EXPECT_LE(Counter("spi.cycles.erase4k"), 0) << args;
  }
  EXPECT_EQ(MasterWords(), kPlatform15Words);
  // The engine's variables stay as they were after end of manufacturing.
  run = Kiv("-U -N QXManufacturingModeDone -V 0");
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_EQ(EngineFile("/home/mca/eom"), std::string(1, '\x01'));
}

TEST_F(CloseManufacturingRun, NoLeavesTheResetToTheUser) {
  Board();
  RunResult run = Kiv("-CLOSEMNF NO -Y -VERBOSE");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(Has(run,
                  "\nChanges were made to the QX Manufacturing Mode Done Bit \nand/or the Region Access Permissions.  \n"
                  "No reset was done, but is needed.\n"))
      << run.output;
  EXPECT_LE(Counter("board.resets.global"), 0);
  EXPECT_LE(Counter("board.resets"), 0);
  EXPECT_TRUE(Has(run, "HOST    Region Lock settings found: FFFFFF00    Expected: 04A0CB00\n"
                       "QX      Region Lock settings found: FFFFFF00    Expected: 00C02D00\n"))
      << run.output;
  EXPECT_TRUE(Has(run, "YU      Region Lock settings found: FFFFFFFF    Expected: 40040000\n")) << run.output;
  EXPECT_EQ(MasterWords(), kPlatform15Words);
  EXPECT_EQ(Read(board + "/engine-state.txt"), "disabled = 0\n");  // no reset: manufacturing mode still reads on
}

// With "PDR" the host keeps access to the PDR region.
TEST_F(CloseManufacturingRun, PdrOpensThePdrRegionToTheHost) {
  Board();
  RunResult run = Kiv("-CLOSEMNF PDR NO -Y");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  std::vector<uint32_t> expected = kPlatform15Words;
  expected[0] = 0x05A0DB00;
  EXPECT_EQ(MasterWords(), expected);
  run = Kiv("-ERASE -PDR -Y");
  EXPECT_EQ(run.exit_code, 0) << run.output;
}

// Other platforms have five masters; "PDR" changes the host's word there too.
TEST_F(CloseManufacturingRun, OtherPlatformsLockFiveMasters) {
  Board("[chipset]\nlpc_device_id = 0x9C43\n");
  RunResult run = Kiv("-CLOSEMNF PDR -Y");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(Counter("board.resets.global"), 1);
  EXPECT_EQ(MasterWords(7),
            (std::vector<uint32_t>{0x11A11B00, 0x10C10D00, 0x00800900, 0x00000000, 0x10010000, 0xFFFFFFFF, 0xFFFFFFFF}));
}

// Master words of 0 count as set: with the host's word locked and the others 0 nothing is written.
// (A host word of 0 would leave the host no read access to the descriptor at all.)
TEST_F(CloseManufacturingRun, ZeroWordsCountAsSet) {
  Board();
  ASSERT_EQ(Kiv("-VER").exit_code, 0);
  for (uint32_t i = 1; i < 6; ++i) PatchFlash(kMasterSection + 4 * i, i == 2 ? 0x12345600 : 0);
  RunResult run = Kiv("-CLOSEMNF NO -Y");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(MasterWords(), kPlatform15Words);

  for (uint32_t i = 1; i < 6; ++i) PatchFlash(kMasterSection + 4 * i, 0);
  run = Kiv("-CLOSEMNF NO -Y");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(Has(run, kWordsAlreadySet)) << run.output;
  EXPECT_LE(Counter("spi.cycles.write"), 0);
}

// The lock's question comes before the first change: answered no, or met by the end of the
// input, it leaves the engine's byte and the flash as they were.
TEST_F(CloseManufacturingRun, DecliningTheLockChangesNothing) {
  struct Case {
    const char *args, *input;
  } cases[] = {{"-CLOSEMNF", "n\n"}, {"-CLOSEMNF", "q\n"}, {"-CLOSEMNF NO PDR", ""}, {"-CLOSEMNF NO", "n\n"}};
  for (const Case &c : cases) {
    Board();
    ASSERT_EQ(Kiv("-VER").exit_code, 0);
    const std::string flash_before = Flash();
    const std::string eom_before = EngineFile("/home/mca/eom");
    RunResult run = Kiv(c.args, c.input);
    EXPECT_EQ(run.exit_code, 1) << c.args << run.output;
    EXPECT_TRUE(Has(run, "Warning: Do you really want to lock the flash regions?")) << run.output;
    EXPECT_TRUE(Has(run, "\nThe user declined to set the Region Access Permissions!\n\n")) << run.output;
    EXPECT_EQ(kiv_e2e::Occurrences(run.output, "\nError 392: The Close Manufacturing process failed.\n"), 1u)
        << run.output;
    EXPECT_FALSE(Has(run, kByteSet)) << run.output;
    EXPECT_LE(Counter("board.resets"), 0);
    EXPECT_TRUE(Flash() == flash_before) << c.args;
    EXPECT_EQ(EngineFile("/home/mca/eom"), eom_before) << c.args;
  }
}

// Answered yes, the question is not asked a second time at the lock.
TEST_F(CloseManufacturingRun, TheLockIsAskedOnce) {
  Board();
  RunResult run = Kiv("-CLOSEMNF NO", "y\n");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(kiv_e2e::Occurrences(run.output, "Do you really want to lock the flash regions?"), 1u) << run.output;
  EXPECT_TRUE(Has(run, kByteSet)) << run.output;
  EXPECT_EQ(MasterWords(), kPlatform15Words);
}

struct FaultCase {
  const char *name;
  const char *board;   // keys after the small board's
  uint32_t patch_at;   // a flash word changed before the run (0: none)
  uint32_t patch_word;
  const char *eom;     // content of the mode-done file before the run (null: as created)
  const char *args;
  const char *lines;   // what the command prints about it
  const char *error;   // the closing error line
  bool flash_kept = true;
};

void PrintTo(const FaultCase &c, std::ostream *out) { *out << c.name; }

class CloseManufacturingFault : public ::testing::WithParamInterface<FaultCase>, public CloseManufacturingRun {};

TEST_P(CloseManufacturingFault, EndsInTheCommandsError) {
  const FaultCase &c = GetParam();
  Board(c.board);
  ASSERT_EQ(Kiv("-VER").exit_code, 0);
  if (c.patch_at != 0) PatchFlash(c.patch_at, c.patch_word);
  if (c.eom != nullptr) SetEngineFile("/home/mca/eom", c.eom);
  const std::string flash_before = Flash();
  RunResult run = Kiv(c.args);
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_TRUE(Has(run, c.lines)) << run.output;
  EXPECT_EQ(kiv_e2e::Occurrences(run.output, c.error), 1u) << run.output;
  EXPECT_FALSE(Has(run, "KIV Operation Successful")) << run.output;
  EXPECT_LE(Counter("board.resets.global"), 0);
  if (c.flash_kept) {
    EXPECT_TRUE(Flash() == flash_before);
  }
}

constexpr char kClosed[] = "\nError 392: The Close Manufacturing process failed.\n";
constexpr char kLockFailed[] = "\nSetting the Regional Access permissions failed.\n\n";
constexpr char kNotSet[] = "\nThe Manufacturing Mode Done Bit was not set successfully.\n\n";

INSTANTIATE_TEST_SUITE_P(
    Faults, CloseManufacturingFault,
    ::testing::Values(
        FaultCase{"EngineDisabled", "[engine]\nfwsts1 = 0x90030255\n", 0, 0, nullptr, "-CLOSEMNF -Y",
                  "The QX is not in a functional state.  Cannot execute Commit. \n", "\nError 369: QX disabled\n"},
        FaultCase{"ModeDoneUnreadable", "[engine]\nfault_file_status = /home/mca/eom, 5\n", 0, 0, nullptr,
                  "-CLOSEMNF -Y", "Unknown QX Manufacturing Mode Done Bit condition.\n", kClosed},
        FaultCase{"ModeDoneInvalid", "", 0, 0, "\x05", "-CLOSEMNF -Y",
                  "Unknown QX Manufacturing Mode Done Bit condition.\n", kClosed},
        FaultCase{"ModeDoneCommitRefused", "[engine]\nfault_commit_status = 5\n", 0, 0, nullptr, "-CLOSEMNF -Y",
                  kNotSet, kClosed},
        // A byte of 0xFF counts as set, yet the command ends with the set's verdict.
        FaultCase{"ModeDoneAllOnes", "", 0, 0, "\xFF", "-CLOSEMNF -Y", kByteAlreadySet,
                  "\nError 360: End Of Manufacturing Operation failure - Verification failure on QX Manufacturing "
                  "Mode Done settings.\n"},
        FaultCase{"NoEngineRegionInTheCopy", "", 0x48, 0x00007FFF, nullptr, "-CLOSEMNF -Y", kLockFailed, kClosed},
        // A master section whose six words would run past the descriptor is never written.
        FaultCase{"MasterSectionPastTheDescriptor", "", 0x18, 0x000000FF, nullptr, "-CLOSEMNF -Y", kLockFailed,
                  kClosed},
        // The block holding the master section was erased before the program failed: it is
        // written back from the copy read before.
        FaultCase{"LockWriteFails", "[flash]\nfault_fcerr = write#2@0x80\n", 0, 0, nullptr, "-CLOSEMNF -Y",
                  kLockFailed, kClosed},
        // When even that fails, the run says the descriptor may be lost.
        FaultCase{"LockWriteAndWriteBackFail", "[flash]\nfault_fcerr = write@0x80\n", 0, 0, nullptr, "-CLOSEMNF -Y",
                  "\nThe flash descriptor could not be written back as it was: its first 4 KB may be erased.\n",
                  kClosed, false}));

}  // namespace
