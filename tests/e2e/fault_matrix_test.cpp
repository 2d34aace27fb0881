// Whole runs of kiv under the SPI controller's injected faults, on a 512 KB board whose flash is
// filled with data that is not 0xFF, so a byte lost to an erase shows. Every run must end either
// with an error and exit code 1, with every byte outside what the command asked for as it was
// (where the controller can still put it back), or with success and the flash exactly as asked.
//
// Layout of the default board on 512 KB: descriptor 0x0000, GbE 0x1000 (banks at 0x1000 and
// 0x2000), PDR 0x3000, QX 0x5000-0x3FFFF, BIOS 0x40000-0x7FFFF.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/kiv_run.h"

namespace {

using kiv_e2e::RunResult;

constexpr uint32_t kFlashSize = 1u << 19;
constexpr uint32_t kGbeBase = 0x1000;
constexpr uint32_t kGbeSize = 0x2000;
constexpr uint32_t kBiosBase = kFlashSize / 2;
constexpr uint32_t kQxAltDisableWord = 0x128;
// FWSTS1 of an engine already disabled: no disable request is needed to touch its region.
constexpr const char *kEngineDisabled = "0x00030002";

constexpr const char *kChip4k = "W25Q40, 0xEF4013, 4194304, 4096, 0x20, 64, 0\n";
// The same chip described with 256-byte erase blocks, which the controller serves 4 KB at a time.
constexpr const char *kChip256 = "W25Q40, 0xEF4013, 4194304, 256, 0x20, 64, 0\n";
// A chip that has only 64 KB block erase.
constexpr const char *kChip64k = "M25P40, 0x202013, 4194304, 65536, 0xD8, 64, 0\n";

enum class Command { kRangeWrite, kRangeErase, kSmallErase, kWholeWrite, kBiosWrite, kGbeSaveMac, kWholeErase, kVerify, kQxAltDisable };

struct CommandInfo {
  const char *arguments;
  uint32_t first, length;  // the bytes the command asks to change
};

const std::map<Command, CommandInfo> kCommands = {
    {Command::kRangeWrite, {"-F part.bin -A 0x40800 -L 0x2000 -Y", 0x40800, 0x2000}},
    {Command::kRangeErase, {"-ERASE -A 0x40800 -L 0x2000 -Y", 0x40800, 0x2000}},
    {Command::kSmallErase, {"-ERASE -A 0x40200 -L 0x100 -Y", 0x40200, 0x100}},
    {Command::kWholeWrite, {"-F full.bin -Y", 0, kFlashSize}},
    {Command::kBiosWrite, {"-F full.bin -BIOS -Y", kBiosBase, kFlashSize - kBiosBase}},
    {Command::kGbeSaveMac, {"-F full.bin -GBE -SAVEMAC -Y", kGbeBase, kGbeSize}},
    {Command::kWholeErase, {"-ERASE -Y", 0, kFlashSize}},
    {Command::kVerify, {"-VERIFY full.bin -Y", 0, 0}},
    {Command::kQxAltDisable, {"-QXALTDISABLE 0", kQxAltDisableWord, 4}},
};

struct Row {
  const char *name;
  const char *fault;  // [flash] lines of board.ini
  const char *chip;   // part file line
  const char *component;  // [flash] component0, or null for the default chip
  Command command;
  int exit_code;
  const char *error;  // a line the run must print
  bool outside_kept;  // the controller still works afterwards, so nothing outside may be lost
};

const Row kRows[] = {
    // A program cycle that reports done but does not stick, in the head block outside the range.
    {"NoEffectWrite3RangeWrite", "fault_no_effect = write#3\n", kChip4k, nullptr, Command::kRangeWrite, 1,
     "\nError 381: Data verify mismatch found.\n", true},
    {"NoEffectWrite3RangeErase", "fault_no_effect = write#3\n", kChip4k, nullptr, Command::kRangeErase, 1,
     "\nError 381: Data verify mismatch found.\n", true},
    {"NoEffectWrite2QxAltDisable", "fault_no_effect = write#2\n", kChip4k, nullptr, Command::kQxAltDisable, 1,
     "\nError 381: Data verify mismatch found.\n", true},
    {"NoEffectWrite3WholeWrite", "fault_no_effect = write#3\n", kChip4k, nullptr, Command::kWholeWrite, 1,
     "\nError 381: Data verify mismatch found.\n", true},
    // Erases that report done and leave the block as it was.
    {"NoEffectEraseWholeErase", "fault_no_effect = erase4k\n", kChip4k, nullptr, Command::kWholeErase, 1,
     "Failed to erase this block 3 times!!\n", true},
    {"NoEffectEraseRangeErase", "fault_no_effect = erase4k\n", kChip4k, nullptr, Command::kRangeErase, 1,
     "\nError 332: General Erase failure.\n", true},
    {"NoEffectEraseWholeWrite", "fault_no_effect = erase4k\n", kChip4k, nullptr, Command::kWholeWrite, 1,
     "\nError 332: General Erase failure.\n", true},
    {"NoEffectEraseBiosWrite", "fault_no_effect = erase4k\n", kChip4k, nullptr, Command::kBiosWrite, 1,
     "\nError 332: General Erase failure.\n", true},
    // A program cycle that fails with FCERR after its block was erased.
    {"FcerrWrite3RangeWrite", "fault_fcerr = write#3\n", kChip4k, nullptr, Command::kRangeWrite, 1,
     "\nError 317: Hardware sequencing failed.", true},
    {"FcerrWrite3RangeErase", "fault_fcerr = write#3\n", kChip4k, nullptr, Command::kRangeErase, 1,
     "\nError 317: Hardware sequencing failed.", true},
    {"FcerrWrite3WholeWrite", "fault_fcerr = write#3\n", kChip4k, nullptr, Command::kWholeWrite, 1,
     "\nError 317: Hardware sequencing failed.", true},
    {"FcerrWrite3BiosWrite", "fault_fcerr = write#3\n", kChip4k, nullptr, Command::kBiosWrite, 1,
     "\nError 317: Hardware sequencing failed.", true},
    {"FcerrWrite3GbeSaveMac", "fault_fcerr = write#3\n", kChip4k, nullptr, Command::kGbeSaveMac, 1,
     "\nError 317: Hardware sequencing failed.", true},
    {"FcerrWrite2QxAltDisable", "fault_fcerr = write#2\n", kChip4k, nullptr, Command::kQxAltDisable, 1,
     "\nError 317: Hardware sequencing failed.", true},
    {"FcerrRead40Verify", "fault_fcerr = read#40\n", kChip4k, nullptr, Command::kVerify, 1,
     "\nError 317: Hardware sequencing failed.", true},
    // The write-back of a 256-byte block's 4 KB unit fails once: the retry puts back the copy
    // read before the first erase, and the run succeeds with the flash exactly as asked.
    {"FcerrWrite2SmallErase", "fault_fcerr = write#2\n", kChip256, nullptr, Command::kSmallErase, 0,
     "Trying to erase the same block (iteration: 2)\n", true},
    // An erase that fails once is retried, as the block write path always did.
    {"FcerrErase1WholeErase", "fault_fcerr = erase4k#1\n", kChip4k, nullptr, Command::kWholeErase, 0,
     "Trying to erase the same block (iteration: 2)\n", true},
    {"AelErase2RangeErase", "fault_ael = erase4k#2\n", kChip4k, nullptr, Command::kRangeErase, 0,
     "\nError 317: Hardware sequencing failed.", true},
    // A controller stuck busy mid-write: the time-out, and nothing can be put back.
    {"StuckBusyWrite3RangeWrite", "fault_stuck_busy = write#3\n", kChip4k, nullptr, Command::kRangeWrite, 1,
     "\nError 317: Hardware sequencing failed.", false},
    // An erase whose done never comes times out; the controller answers again and the retry erases.
    {"DoneNeverSetsErase1RangeErase", "fault_done_never_sets = erase4k#1\n", kChip4k, nullptr, Command::kRangeErase,
     0, "Trying to erase the same block (iteration: 2)\n", true},
    // FCERR without done: the driver waits for done and times out; the bytes outside go back.
    {"FcerrWithoutDoneWrite3RangeWrite", "fault_fcerr_without_done = write#3\n", kChip4k, nullptr,
     Command::kRangeWrite, 1, "\nError 317: Hardware sequencing failed.", true},
    // Refusals of the whole-flash erase come before its first cycle.
    {"ProtectedTopWholeErase", "pr0 = 0x807F0070\n", kChip4k, nullptr, Command::kWholeErase, 1, "\nError 316: ",
     true},
    {"NoDescriptorWriteWholeErase", "fracc = 0x00001E1F\n", kChip4k, nullptr, Command::kWholeErase, 1,
     "\nError 451: ", true},
    // A chip that erases only 64 KB blocks: the controller erases the chip's block.
    {"Chip64kBiosWrite", "", kChip64k, "0x202013, 524288, 65536", Command::kBiosWrite, 0,
     "\nRESULT: The data is identical.\n", true},
    {"Chip64kRangeErase", "", kChip64k, "0x202013, 524288, 65536", Command::kRangeErase, 0,
     "\nErase Successful\n", true},
};

void PrintTo(const Row &R, std::ostream *Out) { *Out << R.name; }

uint8_t Pattern(uint32_t Address, uint32_t Seed) { return static_cast<uint8_t>((Address * 7 + (Address >> 11) + Seed) % 255); }

// The parameter interface first: the sanitizer's type check wants it near the start of a large fixture.
class FaultMatrix : public ::testing::WithParamInterface<Row>, public kiv_e2e::KivRun {
 protected:
  std::string FlashPath() const { return board + "/flash.bin"; }
  std::vector<uint8_t> Flash() const {
    std::ifstream In(FlashPath(), std::ios::binary);
    return {std::istreambuf_iterator<char>(In), {}};
  }
  void Save(const std::string &Path, const std::vector<uint8_t> &Bytes) const {
    std::ofstream(Path, std::ios::binary)
        .write(reinterpret_cast<const char *>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
  }
  void Board(const Row &R, bool WithFault) {
    std::string Ini = "[flash]\nimage = " + FlashPath() + "\ncomponent0 = " +
                      (R.component ? R.component : "0xEF4013, 524288, 4096") + "\n";
    if (WithFault) Ini += R.fault;
    WriteBoard(Ini + "[engine]\nfwsts1 = " + kEngineDisabled + "\n");
  }
};

TEST_P(FaultMatrix, EndsInAnErrorOrWithTheFlashExactlyAsAsked) {
  const Row &R = GetParam();
  const CommandInfo &C = kCommands.at(R.command);
  std::ofstream(work + "/chipdefs.txt") << R.chip;
  Board(R, false);
  ASSERT_EQ(Kiv("-I").exit_code, 0);

  // Data everywhere but the descriptor itself and the GbE banks' headers.
  std::vector<uint8_t> Before = Flash();
  ASSERT_EQ(Before.size(), kFlashSize);
  for (uint32_t A = 0x800; A < kFlashSize; ++A) {
    const bool Header = (A >= kGbeBase && A < kGbeBase + 0x80) || (A >= kGbeBase + kGbeSize / 2 && A < kGbeBase + kGbeSize / 2 + 0x80);
    if (!Header) Before[A] = Pattern(A, 1);
  }
  Before[kQxAltDisableWord] |= 0x80;  // so that -QXALTDISABLE 0 has a bit to clear
  Save(FlashPath(), Before);

  // What each command asks for.
  std::vector<uint8_t> Asked = Before;
  std::vector<uint8_t> Full = Before;
  // A new image differs in a few blocks of the QX and BIOS regions (the others compare equal and
  // cost no erase or program cycle), so each whole run stays short.
  for (uint32_t A = 0x5000; A < kFlashSize; ++A) {
    if (A < 0x9000 || (A >= kBiosBase && A < kBiosBase + 0x4000) || A >= kFlashSize - 0x1000) Full[A] = Pattern(A, 2);
  }
  if (R.command == Command::kGbeSaveMac) {
    // A generic GbE image: another MAC address, other data after the bank's header.
    const uint8_t GenericMac[6] = {0x02, 0, 0, 0, 0, 0x01};
    std::copy(GenericMac, GenericMac + 6, Full.begin() + kGbeBase);
    for (uint32_t A = kGbeBase + 0x80; A < kGbeBase + 0x1000; ++A) Full[A] = Pattern(A, 3);
  }
  Save(work + "/full.bin", Full);
  std::vector<uint8_t> Part(C.length);
  for (uint32_t I = 0; I < C.length; ++I) Part[I] = Pattern(C.first + I, 4);
  Save(work + "/part.bin", Part);
  switch (R.command) {
    case Command::kRangeWrite: std::copy(Part.begin(), Part.end(), Asked.begin() + C.first); break;
    case Command::kRangeErase:
    case Command::kSmallErase:
    case Command::kWholeErase: std::fill(Asked.begin() + C.first, Asked.begin() + C.first + C.length, 0xFF); break;
    case Command::kWholeWrite: Asked = Full; break;
    case Command::kBiosWrite: std::copy(Full.begin() + kBiosBase, Full.end(), Asked.begin() + kBiosBase); break;
    case Command::kQxAltDisable: Asked[kQxAltDisableWord] &= 0x7F; break;
    case Command::kGbeSaveMac: break;  // checked only where it fails
    case Command::kVerify: Save(work + "/full.bin", Before); break;
  }

  Board(R, true);
  const RunResult Run = Kiv(C.arguments);
  const std::vector<uint8_t> After = Flash();
  ASSERT_EQ(After.size(), kFlashSize);
  uint32_t Lost = 0;
  for (uint32_t A = 0; A < kFlashSize; ++A) {
    if ((A < C.first || A >= C.first + C.length) && After[A] != Before[A]) ++Lost;
  }
  std::printf("fault matrix: %-34s exit %d  outside changed %u\n", R.name, Run.exit_code, Lost);

  EXPECT_EQ(Run.exit_code, R.exit_code) << Run.output;
  EXPECT_NE(Run.output.find(R.error), std::string::npos) << Run.output;
  if (R.exit_code == 0) {
    EXPECT_EQ(Lost, 0u);
    if (R.command != Command::kGbeSaveMac) {
      EXPECT_TRUE(After == Asked) << "the flash is not as asked";
    }
  } else {
    EXPECT_EQ(Run.output.find("KIV Operation Successful."), std::string::npos) << Run.output;
    EXPECT_EQ(Run.output.find("RESULT: The data is identical."), std::string::npos) << Run.output;
    if (R.outside_kept) {
      EXPECT_EQ(Lost, 0u) << Run.output;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, FaultMatrix, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row> &Info) { return std::string(Info.param.name); });

}  // namespace
