// Whole runs of the variable commands: the lists, reading one variable or all of them (with the
// output file and hashed), and commit, on a small board whose engine files the tests write.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/kiv_run.h"

namespace {

using kiv_e2e::KivRun;
using kiv_e2e::Occurrences;
using kiv_e2e::RunResult;

// Path inside the board's engine file tree; SetOemTag writes into it, and the fault tests name it
// so that reads of this file fail.
constexpr char kRuleFile[] = "/home/policy/cfgmgr/cfg_rules";
// The value bytes SetOemTag writes are listed in file order (78 56 34 12), and the number in
// brackets reads them little-endian as 0x12345678.
constexpr char kOemTagValue[] = "Value: 78 56 34 12 (0x12345678)\n";
// Summary lines that end every read run; the tests look for whichever one the outcome should give.
constexpr char kRetrieveOk[] = "Retrieve Operation: Successful\n";
constexpr char kRetrieveFailed[] = "Retrieve Operation: Failed\n";

// Adds the board and engine-file helpers the variable tests share; board, work, Kiv, Read and
// WriteBoard come from KivRun.
class NvarRun : public KivRun {
 protected:
  // A 512 KB flash; the engine keys given are added to [engine].
  void MakeBoard(const std::string &engine_keys = "") {
    // The component is 524288 bytes (512 KB). engine_keys is appended after the [engine] header as
    // given, so each key line must end in a newline, as every caller's does.
    WriteBoard("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[engine]\n" + engine_keys);
  }
  // The engine files exist after the first run; the tests change them afterwards.
  void PowerOnce() {
    // Any run that exits 0 will do; later helpers rely on the engine files this first run leaves
    // on the board.
    const RunResult first = Kiv("-VER");
    ASSERT_EQ(first.exit_code, 0) << first.output;
  }
  // Maps the engine path onto the host under board + root. The default root is the live tree; the
  // commit tests pass "/engine-fs.staged" to place a staged file instead.
  void WriteEngineBytes(const std::string &path, long offset, const std::vector<uint8_t> &bytes,
                        const std::string &root = "/engine-fs") {
    const std::string host = board + root + path;
    std::filesystem::create_directories(std::filesystem::path(host).parent_path());
    // An fstream opened with in|out fails on a missing file, so an empty one is created first.
    if (!std::filesystem::exists(host)) std::ofstream(host, std::ios::binary);
    std::fstream file(host, std::ios::binary | std::ios::in | std::ios::out);
    // Seeking past the end of a new or short file leaves a gap that reads back as zero bytes, so
    // only the given bytes need writing.
    file.seekp(offset);
    file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Twelve bytes at offset 516; the last four (offsets 524 to 527) are the value that kOemTagValue
  // and the -O line show.
  void SetOemTag() { WriteEngineBytes(kRuleFile, 516, {0x2B, 0, 0, 0, 0, 0, 0, 4, 0x78, 0x56, 0x34, 0x12}); }
};

// -VARS prints every visible name, one per line after a blank and a quote, then the notes, with no
// summary line.
TEST_F(NvarRun, VariableListIsSortedAndEndsWithTheNotes) {
  MakeBoard();
  const RunResult run = Kiv("-VARS");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.output.find("\nSupported Variables:\n====================\n\n \"Automatic Built in Self Test\" \n"),
            std::string::npos)
      << run.output;
  // The closing quote sorts after the blank.
  const size_t second = run.output.find(" \"OEM Default Certificate 2\" \n");
  const size_t first = run.output.find(" \"OEM Default Certificate\" \n");
  ASSERT_NE(second, std::string::npos);
  // After "OEM Default Certificate" the next byte is a blank (0x20) in the second entry and the
  // closing quote (0x22) in the first, so the numbered entry comes first.
  EXPECT_LT(second, first);
  EXPECT_NE(run.output.find(" \"OEM Customizable Certificate 1\" (same as \"OEMCustomCert1\") \n"), std::string::npos);
  EXPECT_EQ(run.output.find("NFC Reset GPIO Select"), std::string::npos);  // hidden
  // Only entry lines start with a newline, a blank and a quote; the note lines start "\n Note", so
  // this counts exactly the 90 entries, the first one included.
  EXPECT_EQ(Occurrences(run.output, "\n \""), 90u);
  const std::string notes =
      " \"WLAN Power Well\" (same as \"SetWLANPowerWell\") \n"
      "\n Note: Some of these variables are not supported when running with \n"
      "       1.5MB QX FW on the target system.\n"
      "\n Note: The '#' for hash variables should be replaced with an entry index.\n"
      "       The valid range is 0 to 31. Variables \"OEM Default Certificate\",\n"
      "       \"OEMCustomCert1\", \"OEMCustomCert2\", and \"OEMCustomCert3\"\n"
      "       correspond to all three fields for Hash Entries: \"Active\",\n"
      "       \"Friendly Name\", and \"Stream\" for Hash entries 19-22\n";
  // The notes must follow "WLAN Power Well", the last entry, as one unbroken block.
  EXPECT_NE(run.output.find(notes), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("KIV Operation"), std::string::npos);
}

TEST_F(NvarRun, ConfigurableListHasOnlyConfigurableVariablesAndSucceeds) {
  MakeBoard();
  const RunResult run = Kiv("-CVARS");
  EXPECT_EQ(run.exit_code, 0);
  // Unlike -VARS, -CVARS ends with the success summary, and non-configurable names such as the
  // self-test entry are left out.
  EXPECT_NE(run.output.find(" \"OEMSkuRule\" \n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(" \"OEM Tag\" (same as \"OEM_TAG\") \n"), std::string::npos);
  EXPECT_EQ(run.output.find("\"Automatic Built in Self Test\""), std::string::npos);
  EXPECT_NE(run.output.find("\nKIV Operation Successful.\n"), std::string::npos);
}

TEST_F(NvarRun, ReadsARuleByNameOrAliasWithoutRegardToCase) {
  MakeBoard();
  PowerOnce();
  SetOemTag();
  // Both the quoted full name and the lowercase alias must find the same rule and print the same
  // value.
  for (const char *name : {"\"OEM Tag\"", "oem_tag"}) {
    const RunResult run = Kiv(std::string("-R ") + name);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(run.output.find(kOemTagValue), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(kRetrieveOk), std::string::npos);
  }
}

TEST_F(NvarRun, HashedShowsTheDigestOfTheValue) {
  MakeBoard();
  PowerOnce();
  SetOemTag();
  const RunResult run = Kiv("-R \"OEM Tag\" -HASHED");
  EXPECT_EQ(run.exit_code, 0);
  // With -HASHED the value is replaced by its digest, printed in rows of 16 bytes with their
  // offsets.
  EXPECT_NE(run.output.find("Value: \n\n  0x0000 : 1A 2D E6 90 56 85 87 E6 CD 9A DB D7 D9 F6 5E F2 \n"
                            "  0x0010 : 69 BE CD 2F 89 FB 89 C2 24 97 5B 0C 59 44 B9 73 \n"),
            std::string::npos)
      << run.output;
  // The raw value must not appear anywhere alongside the digest.
  EXPECT_EQ(run.output.find("78 56 34 12"), std::string::npos);
}

TEST_F(NvarRun, OutputFileGetsTheLineAndIsOverwrittenOnlyAfterYes) {
  MakeBoard();
  PowerOnce();
  SetOemTag();
  RunResult run = Kiv("-R \"OEM Tag\" -O tag.txt");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  // With -O the "name = bytes" line goes to the file, and the Value line is not printed.
  EXPECT_EQ(Read("tag.txt"), "\"OEM Tag\" = 78 56 34 12 \n");
  EXPECT_EQ(run.output.find("Value:"), std::string::npos);

  std::ofstream(work + "/tag.txt") << "keep";
  // The second argument is the run's input and answers the overwrite prompt; "n" refuses, so the
  // run fails with Error 454 and the file keeps its text.
  run = Kiv("-R \"OEM Tag\" -O tag.txt", "n\n");
  EXPECT_NE(run.exit_code, 0);
  EXPECT_NE(run.output.find("[tag.txt] file already exists\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Do you want to overwrite the file?"), std::string::npos);
  EXPECT_NE(run.output.find("Error 454: "), std::string::npos);
  EXPECT_EQ(Read("tag.txt"), "keep");

  // Answering "y" overwrites the file; the hashed form tags the name with (HASHED) and writes the
  // digest bytes on one line.
  run = Kiv("-R \"OEM Tag\" -O tag.txt -HASHED", "y\n");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(Read("tag.txt"),
            "\"OEM Tag\" (HASHED) = 1A 2D E6 90 56 85 87 E6 CD 9A DB D7 D9 F6 5E F2 69 BE CD 2F 89 FB 89 C2 24 97 5B 0C "
            "59 44 B9 73 \n");
}

TEST_F(NvarRun, ReadAllOnTheDefaultEngineSucceeds) {
  MakeBoard();
  // No PowerOnce or SetOemTag: ALL reads the values the engine starts with.
  const RunResult run = Kiv("-R ALL");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("Variable: \"OEM Default Certificate\" \nActive Value: False / Not Active / 00\n"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("Variable: \"NFC SMBus Address\" \nValue: 00 / Not Available\n"), std::string::npos);
  // Rows without the display bit are not read.
  EXPECT_EQ(run.output.find("QXManufacturingModeDone"), std::string::npos);
  // RCFG/ZTC is skipped by ALL, although naming it directly gives Error 551 (see
  // VariableFoundButNotReadableByDesign).
  EXPECT_EQ(run.output.find("Variable: \"RCFG/ZTC\""), std::string::npos);
  EXPECT_EQ(run.output.find("Error"), std::string::npos);
  EXPECT_NE(run.output.find(kRetrieveOk), std::string::npos);
}

TEST_F(NvarRun, ReadAllIntoAFileTakesTheFileRowsOnly) {
  MakeBoard();
  const RunResult run = Kiv("-R all -O all.txt");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  const std::string lines = Read("all.txt");
  // The file gets the "Active" row on its own; the composite "OEM Default Certificate" row is left
  // out.
  EXPECT_NE(lines.find("\"OEM Default Certificate Active\" = False\n"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("QXManufacturingModeDone"), std::string::npos);  // hidden
  EXPECT_EQ(lines.find("\"OEM Default Certificate\" ="), std::string::npos);
  EXPECT_NE(lines.find("\"OEMSkuRule\" = 00 00 00 00 \n"), std::string::npos);
}

TEST_F(NvarRun, ReadAllGoesOnAfterAFailingVariableAndFails) {
  // Faulting the file behind "MCTP PCIe Enabled" makes that one variable fail while the others
  // still read.
  MakeBoard("fault_file_status = /home/pmt/pmt_en, 22\n");
  const RunResult run = Kiv("-R ALL");
  EXPECT_NE(run.exit_code, 0);
  const size_t failed = run.output.find("Error 57: Failed getting variable \"MCTP PCIe Enabled\" value");
  ASSERT_NE(failed, std::string::npos) << run.output;
  // Searching from the failure's position proves that reading went on after the error.
  EXPECT_NE(run.output.find("Variable: \"Vexil Encryption Key\" \nValue:", failed), std::string::npos);
  EXPECT_NE(run.output.find(kRetrieveFailed), std::string::npos);
}

// Every engine status of the read fails the read; none of them counts as success.
// The parameter interface first: the sanitizer's type check wants it near the start of a large fixture.
class NvarFaultRun : public ::testing::WithParamInterface<int>, public NvarRun {};

TEST_P(NvarFaultRun, EngineStatusFailsTheRead) {
  // The fault line gives the file path and the status to return, separated by a comma.
  MakeBoard(std::string("fault_file_status = ") + kRuleFile + ", " + std::to_string(GetParam()) + "\n");
  const RunResult run = Kiv("-R \"OEM Tag\"");
  EXPECT_NE(run.exit_code, 0);
  EXPECT_NE(run.output.find("\nError 57: Failed getting variable \"OEM Tag\" value\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(kRetrieveFailed), std::string::npos);
  EXPECT_EQ(run.output.find("Value:"), std::string::npos);
}

// The name generator gives each case a test name such as "Status22".
INSTANTIATE_TEST_SUITE_P(Statuses, NvarFaultRun, ::testing::Values(2, 3, 5, 7, 11, 22, 99),
                         [](const ::testing::TestParamInfo<int> &info) { return "Status" + std::to_string(info.param); });

TEST_F(NvarRun, VariableFoundButNotReadableByDesign) {
  MakeBoard();
  // The short name "Rcfg" still resolves to "RCFG/ZTC", which is then refused with its own error
  // rather than as unknown.
  const RunResult run = Kiv("-R Rcfg");
  EXPECT_NE(run.exit_code, 0);
  EXPECT_NE(run.output.find("\nError 551: Variable \"RCFG/ZTC\" found, but unable to display by design.\n"),
            std::string::npos)
      << run.output;
}

TEST_F(NvarRun, UnknownVariableFails) {
  MakeBoard();
  const RunResult run = Kiv("-R Nonesuch");
  EXPECT_NE(run.exit_code, 0);
  EXPECT_NE(run.output.find("\nError 57: Failed getting variable \"Nonesuch\" value\n"), std::string::npos);
}

TEST_F(NvarRun, WithoutTheHciClientTheReadReportsTheCommunicationError) {
  // Without the HCI client the read reports Error 83 instead of a value.
  MakeBoard("absent_clients = hci\n");
  const RunResult run = Kiv("-R \"OEM Tag\"");
  EXPECT_NE(run.exit_code, 0);
  EXPECT_NE(run.output.find("\nError 83: Communication error between application and Brenz(R) QX module (HCI client)"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find(kRetrieveFailed), std::string::npos);
}

TEST_F(NvarRun, CommitWithNothingStagedFails) {
  MakeBoard();
  const RunResult run = Kiv("-COMMIT");
  // The exit code must be exactly 1, not just nonzero.
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.output.find("\nError 514: Cannot access the CVAR file; No CVAR files to commit.\n"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("\nCommit Operation: Failed \n"), std::string::npos);
  EXPECT_EQ(run.output.find("Variables committed successfully."), std::string::npos);
}

// Commit statuses other than done and reset fail the commit with their mapped error.
TEST_F(NvarRun, CommitRefusedByTheEngineFails) {
  // Each commit status is paired with the error text it must print.
  const struct {
    int status;
    const char *error;
  } cases[] = {{10, "\nError 516: Cannot access the CVAR file; file is not allowed to be changed after EOM.\n"},
               {3, "\nError 529: NVAR access in the system caused a general error.\n"}};
  for (const auto &c : cases) {
    MakeBoard("fault_commit_status = " + std::to_string(c.status) + "\n");
    const RunResult run = Kiv("-COMMIT");
    EXPECT_EQ(run.exit_code, 1) << c.status;
    EXPECT_NE(run.output.find(c.error), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\nCommit Operation: Failed \n"), std::string::npos);
  }
}

TEST_F(NvarRun, CommitTakesOverStagedFiles) {
  MakeBoard();
  PowerOnce();
  // The staged byte is placed under the staged root; a successful commit must move it into the
  // live tree.
  WriteEngineBytes("/home/mca/eom", 0, {1}, "/engine-fs.staged");
  const RunResult run = Kiv("-COMMIT");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("Variables committed successfully.\n"), std::string::npos);
  EXPECT_NE(run.output.find("\nCommit Operation: Successful \n"), std::string::npos);
  EXPECT_EQ(Read(board + "/engine-fs/home/mca/eom"), std::string(1, '\1'));
  // After the commit the staged tree must be gone entirely.
  EXPECT_FALSE(std::filesystem::exists(board + "/engine-fs.staged"));
}

TEST_F(NvarRun, CommitThatAsksForAResetResetsThePlatform) {
  MakeBoard("commit_needs_reset = 1\n");
  PowerOnce();
  WriteEngineBytes("/home/mca/eom", 0, {1}, "/engine-fs.staged");
  const RunResult run = Kiv("-COMMIT");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  const size_t committed = run.output.find("Variables committed successfully.\n");
  ASSERT_NE(committed, std::string::npos) << run.output;
  // Searching from the commit message requires the reset to be reported after it.
  EXPECT_NE(run.output.find("Successfully set the Global Reset bit", committed), std::string::npos);
  EXPECT_EQ(Read(board + "/engine-fs/home/mca/eom"), std::string(1, '\1'));
}

TEST_F(NvarRun, CommitOnADisabledEngineSaysItCannot) {
  // An engine status at which commit is refused before anything is attempted.
  MakeBoard("fwsts1 = 0x90030255\n");
  const RunResult run = Kiv("-COMMIT");
  EXPECT_NE(run.exit_code, 0);
  EXPECT_NE(run.output.find("The QX is not in a functional state.  Cannot execute Commit. \n"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("\nCommit Operation: Failed \n"), std::string::npos);
}

TEST_F(NvarRun, PasswordIsShownAsTheEngineDigest) {
  MakeBoard();
  // The password is read like any variable, but its value is shown as a digest row.
  const RunResult run = Kiv("-R QXBxPassword");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  // No password set: the digest of the empty text.
  EXPECT_NE(run.output.find("0x0000 : E3 B0 C4 42 98 FC 1C 14 9A FB F4 C8 99 6F B9 24 \n"), std::string::npos)
      << run.output;
}

}  // namespace
