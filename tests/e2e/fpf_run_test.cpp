// Whole runs of the fuse commands on the 512 KB board: the list, reads and compares before and
// after the fuses are burnt, the commit before and after end of manufacturing, the names each
// command refuses with its list, and the engine's faults ending in the commands' errors.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/kiv_board.h"

namespace {

using kiv_e2e::KivBoard;
using kiv_e2e::Occurrences;
using kiv_e2e::RunResult;

// Swaps the default 8 MB chip for a single 512 KB component; Board writes a part file that lists
// the same identifier, so the chip is found.
constexpr char kSmallBoard[] = "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n";
// Printed before every fuse list. The refusal tests use where it appears to tell whether a list
// followed the error and where that list begins.
constexpr char kListHead[] = "    FPF Name   \n   --------------------------------- \n";

// Each test first calls Board(), then stages engine files directly on the board and checks whole
// runs. Fuses are staged with SetFuse, end of manufacturing with EndManufacturing, and burnt fuses
// are read back through Burnt.
class FpfRun : public KivBoard {
 protected:
  // The extra text is appended to the small board's ini, so a test can add an [engine] section. A
  // -VER run comes next: it checks that the board file parses before the run under test, because a
  // malformed board stops a run with exit code 3.
  void Board(const std::string &extra = "") {
    BoardIni(std::string(kSmallBoard) + extra);
    std::ofstream(work + "/chipdefs.txt") << "W25Q40, 0xEF4013, 4194304, 4096, 0x20, 64, 0\n";
    ASSERT_EQ(Kiv("-VER").exit_code, 0);
  }
  // The file name is the engine's own name for the fuse, not its display name. VyrEnabled backs
  // VYR, and SbPolicies is read back under the Kestrum name.
  void SetFuse(const std::string &name, const std::string &bytes) { Write(board + "/engine-fs/fpf/" + name, bytes); }
  // A one-byte 0x01 marker. FpfFault writes it directly instead of running -CLOSEMNF.
  void EndManufacturing() { Write(board + "/engine-fs/home/mca/eom", std::string(1, '\x01')); }
  // Holds one engine name per line for each burnt fuse. It is empty while nothing has been
  // committed.
  std::string Burnt() const { return Read(board + "/engine-fs.fuses"); }
  static bool Has(const RunResult &run, const std::string &text) { return run.output.find(text) != std::string::npos; }
};

// The count of 17 matches only entry lines, which start with three spaces and a quote. The header
// line does not match.
TEST_F(FpfRun, TheListShowsEveryReadableFuse) {
  Board();
  RunResult run = Kiv("-FPFS");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(Has(run, std::string(kListHead) + "   \"Kestrum Profile Configuration\" (\"Kestrum\")\n")) << run.output;
  EXPECT_TRUE(Has(run, "   \"Enable Brenz (R) Veyra\" (\"VYR\")\n")) << run.output;
  EXPECT_TRUE(Has(run, "   \"Vexil Encryption Key\" \n\nKIV Operation Successful.\n")) << run.output;
  EXPECT_EQ(Occurrences(run.output, "\n   \""), 17u) << run.output;
}

// Before end of manufacturing nothing is burnt and nothing can be; after it VYR burns once, reads
// with its value names and compares.
TEST_F(FpfRun, AFuseBurntAfterEndOfManufacturingReadsAndComparesOnce) {
  // The steps must run in this order: each step depends on the board state that the steps before
  // it left behind.
  Board();
  // A value staged before end of manufacturing still cannot be read, because it has not been
  // committed.
  SetFuse("VyrEnabled", std::string(1, '\x01'));
  RunResult run = Kiv("-READFPF VYR");
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_TRUE(Has(run, "\nError 74: This FPF cannot be retrieved until it has been committed\n")) << run.output;
  EXPECT_FALSE(Has(run, "Value:")) << run.output;

  run = Kiv("-COMMITFPF VYR");
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_TRUE(Has(run, "\nError 408: FPF's cannot be committed until after EOM.\n")) << run.output;
  EXPECT_EQ(Burnt(), "");

  // Ends manufacturing through the tool itself. -Y answers its question, so no input is needed.
  ASSERT_EQ(Kiv("-CLOSEMNF NO -Y").exit_code, 0);
  run = Kiv("-COMMITFPF VYR");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(Has(run, "\nKIV Operation Successful.\n")) << run.output;
  EXPECT_EQ(Burnt(), "VyrEnabled\n");

  // The lowercase name checks that fuse names match regardless of case.
  run = Kiv("-READFPF vyr");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(Has(run, "\n FPF: \"Enable Brenz (R) Veyra\"\nValue: Enabled / 01\n\n")) << run.output;

  run = Kiv("-COMPAREFPF VYR -V 1");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_FALSE(Has(run, "Data match!")) << run.output;  // shown in verbose mode only
  // The expected value 00 differs from the burnt 01. The mismatch lists both byte strings, and
  // Error 71 is reported once.
  run = Kiv("-COMPAREFPF VYR -V 0");
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_TRUE(Has(run, "Data Mismatch!\n\nExpecting:\n00 \n\nFW Returned:\n01 \n")) << run.output;
  EXPECT_EQ(Occurrences(run.output, "\nError 71: The FPF compare failed\n"), 1u) << run.output;

  run = Kiv("-COMMITFPF VYR");
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_TRUE(Has(run, "\nError 410: The FPF has already been committed.\n")) << run.output;

  // "All" burns what is left; the fuse other than VYR then reads its bytes.
  SetFuse("SbPolicies", std::string("\x34\x12", 2));
  // SbPolicies holds the bytes 34 12, and the read shows them as 0x1234, low byte first.
  ASSERT_EQ(Kiv("-COMMITFPF All").exit_code, 0);
  run = Kiv("-READFPF Kestrum");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(Has(run, "Value: 34 12 (0x1234)\n")) << run.output;
}

// One refused command line, with the list it should print.
struct RefusedCase {
  const char *name;
  const char *args;
  const char *error;   // reported once
  const char *listed;  // a fuse of the list that follows, or null when no list follows
  const char *absent;  // a fuse the list leaves out
};

void PrintTo(const RefusedCase &c, std::ostream *out) { *out << c.name; }

class FpfRefused : public ::testing::WithParamInterface<RefusedCase>, public FpfRun {};

// The error must come once and before the list. The listed and absent fuses are searched only from
// the start of the list, so the echoed name inside the error text cannot satisfy them.
TEST_P(FpfRefused, ReportsOnceAndListsTheFusesOfTheOperation) {
  const RefusedCase &c = GetParam();
  Board();
  RunResult run = Kiv(c.args);
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_EQ(Occurrences(run.output, c.error), 1u) << run.output;
  EXPECT_FALSE(Has(run, "KIV Operation Failed")) << run.output;
  // A null listed field means the command must print no list at all.
  if (c.listed == nullptr) {
    EXPECT_FALSE(Has(run, kListHead)) << run.output;
    return;
  }
  const size_t list = run.output.find(kListHead);
  ASSERT_NE(list, std::string::npos) << run.output;
  EXPECT_GT(list, run.output.find(c.error)) << run.output;
  EXPECT_NE(run.output.find(c.listed, list), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find(c.absent, list), std::string::npos) << run.output;
}

// A read leaves out the commit-only "All", a commit leaves out read-only fuses, and a compare
// leaves out version (SVN) fuses.
INSTANTIATE_TEST_SUITE_P(
    Names, FpfRefused,
    ::testing::Values(
        RefusedCase{"CompareOfAVersionFuse", "-COMPAREFPF \"Kestrum Module SVN\" -V 0",
                    "\nError 73: The FPF requested, \"Kestrum Module SVN\", is not valid \n           for this "
                    "operation. Valid FPFs include:\n",
                    "\"CPU Debugging\"", "SVN"},
        RefusedCase{"ReadOfAnUnknownFuse", "-READFPF Nothing",
                    "\nError 73: The FPF requested, \"Nothing\", is not valid \n", "\"Kestrum Module SVN\"", "\"All\""},
        RefusedCase{"ReadOfTheCommitOnlyRow", "-READFPF All", "\nError 73: The FPF requested, \"All\"",
                    "\"OEM Credential\"", "\"All\""},
        RefusedCase{"CommitOfAReadOnlyFuse", "-COMMITFPF \"CPU Debugging\"",
                    "\nError 406: No committable FPF name provided. Please select from the following:\n",
                    "   \"All\" \n", "CPU Debugging\" \n"}));

// A missing name gives Error 405 with no list, unlike Error 406 for a name that cannot be
// committed.
TEST_F(FpfRun, ACommitWithoutANameHasNoList) {
  Board();
  RunResult run = Kiv("-COMMITFPF");
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_TRUE(Has(run, "\nError 405: A required parameter is missing.\n")) << run.output;
  EXPECT_FALSE(Has(run, kListHead)) << run.output;
}

// The board text from the engine configuration turns on a single fault, and the case names the one
// error that the command should end in.
struct FaultCase {
  const char *name;
  const char *board;
  bool burnt;  // VYR burnt and manufacturing ended before the run
  const char *args;
  const char *error;
};

void PrintTo(const FaultCase &c, std::ostream *out) { *out << c.name; }

class FpfFault : public ::testing::WithParamInterface<FaultCase>, public FpfRun {};

// Burnt cases put the end-of-manufacturing marker and the fuses file in place by hand, so the read
// gets past Error 74 and reaches the faulty engine.
TEST_P(FpfFault, EndsInTheCommandsError) {
  const FaultCase &c = GetParam();
  Board(c.board);
  if (c.burnt) {
    EndManufacturing();
    Write(board + "/engine-fs.fuses", "VyrEnabled\n");
  }
  RunResult run = Kiv(c.args);
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_EQ(Occurrences(run.output, c.error), 1u) << run.output;
  EXPECT_FALSE(Has(run, "Value:")) << run.output;
  EXPECT_FALSE(Has(run, "KIV Operation Successful")) << run.output;
}

constexpr char kCommitFailed[] = "\nError 411: FPF Commit Failed.\n";
constexpr char kRetrieveFailed[] = "\nError 72: Retrieving the FPF Data failed\n";

// Each commit status maps to its own error: 1 gives 411, 2 gives 17 and 21 gives 409. An empty
// reply also gives 411. A read or compare whose reply claims more bits than it carries gives Error
// 72, like a failed file read.
INSTANTIATE_TEST_SUITE_P(
    Faults, FpfFault,
    ::testing::Values(
        FaultCase{"CommitAsksForAReset", "[engine]\nfpf_commit_status = 1\n", false, "-COMMITFPF VYR", kCommitFailed},
        FaultCase{"CommitDenied", "[engine]\nfpf_commit_status = 2\n", false, "-COMMITFPF VYR",
                  "\nError 17: QX Access Denied\n"},
        FaultCase{"CommitNotAllowed", "[engine]\nfpf_commit_status = 21\n", false, "-COMMITFPF VYR",
                  "\nError 409: Committing the FPF is not allowed at this time.\n"},
        FaultCase{"CommitAnsweredEmpty", "[engine]\nfault_empty_reply = 1\n", false, "-COMMITFPF All", kCommitFailed},
        FaultCase{"CommitWithoutTheClient", "[engine]\nabsent_clients = hci\n", false, "-COMMITFPF VYR",
                  "\nError 21: General error\n"},
        FaultCase{"CommitOnADisabledEngine", "[engine]\nfwsts1 = 0x90030255\n", false, "-COMMITFPF VYR",
                  "\nError 369: QX disabled\n"},
        FaultCase{"ReadFails", "[engine]\nfault_file_status = /fpf/VyrEnabled, 5\n", true, "-READFPF VYR",
                  kRetrieveFailed},
        FaultCase{"ReadClaimsMoreBitsThanItCarries", "[engine]\nfault_fpf_bits = 64\n", true, "-READFPF VYR",
                  kRetrieveFailed},
        FaultCase{"CompareClaimsMoreBitsThanItCarries", "[engine]\nfault_fpf_bits = 64\n", true,
                  "-COMPAREFPF VYR -V 1", kRetrieveFailed}));

}  // namespace
