// Whole runs of the CVAR commands: one variable from the command line, an input file, the FOV
// base file, and what of it reached the engine, read back and committed, on a 512 KB board.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/kiv_run.h"

namespace {

using kiv_e2e::KivRun;
using kiv_e2e::RunResult;

constexpr char kPassword[] = "Kv#7pass";

class CvarRun : public KivRun {
 protected:
  // Each test starts on a board with a 512 KB chip and an empty [engine] section, so the engine
  // uses its defaults.
  void SetUp() override { WriteBoard("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[engine]\n"); }
  void Put(const std::string &name, const std::string &content) { std::ofstream(work + "/" + name) << content; }
  // Each run leaves a record in the board directory; it is used to check which connections a run
  // made.
  std::string LastRun() { return Read(board + "/last-run.txt"); }
  static bool Has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }
  // Every file under the directory whose bytes hold the text.
  std::string FilesHolding(const std::string &directory, const std::string &text) {
    std::string found;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(directory)) {
      if (entry.is_regular_file() && Has(Read(entry.path().string()), text)) found += entry.path().string() + " ";
    }
    return found;
  }
};

TEST_F(CvarRun, OneVariableReachesTheEngineWithoutTheFirmwareUpdateClient) {
  const RunResult update = Kiv("-U -N OEM_TAG -V 0x12345678");
  EXPECT_EQ(update.exit_code, 0) << update.output;
  // The record must not mention the firmware-update client's connection, so the variable reached
  // the engine by another path.
  EXPECT_FALSE(Has(LastRun(), "zubi.connects.fwu")) << LastRun();
  const RunResult read = Kiv("-R \"OEM Tag\"");
  // The value is shown as its bytes in memory order, least significant first, then as the number.
  EXPECT_TRUE(Has(read.output, "Value: 78 56 34 12 (0x12345678)\n")) << read.output;
  const RunResult commit = Kiv("-COMMIT");
  EXPECT_EQ(commit.exit_code, 0) << commit.output;
  // After a commit there is nothing left to commit, so a second one ends in Error 514 and exit
  // code 1.
  const RunResult again = Kiv("-COMMIT");
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_TRUE(Has(again.output, "Error 514: ")) << again.output;
}

TEST_F(CvarRun, AShortWordIsRefusedWithItsLength) {
  // OEMSkuRule takes four bytes, and this value is refused for its length, not its value.
  const RunResult run = Kiv("-U -N OEMSkuRule -V 0x1F");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(Has(run.output, "\nCould not update [OEMSkuRule]..\n")) << run.output;
  EXPECT_TRUE(Has(run.output, "The value entered is too short.  It needs to be 4 bytes.\n")) << run.output;
  EXPECT_TRUE(Has(run.output, "Error 356: ")) << run.output;
  EXPECT_FALSE(Has(run.output, "Operation Successful")) << run.output;
}

TEST_F(CvarRun, AnUnknownNameIsReportedOnce) {
  const RunResult run = Kiv("-U -N NoSuchCvar -V 1");
  EXPECT_EQ(run.exit_code, 1);
  // The unknown name must give Error 347 exactly once, not once per stage that looks it up.
  EXPECT_EQ(kiv_e2e::Occurrences(run.output, "Error 347: "), 1u) << run.output;
  EXPECT_TRUE(Has(run.output, "\"NoSuchCvar\"")) << run.output;
}

TEST_F(CvarRun, TheServerAddressIsReadBack) {
  const RunResult run = Kiv("-U -N CfgSrvAdr -V 10.0.0.1");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  const RunResult read = Kiv("-R CfgSrvAdr");
  EXPECT_TRUE(Has(read.output, "Value: 10.0.0.1")) << read.output;
}

TEST_F(CvarRun, TheBaseFileStartsWithItsHeader) {
  // kiv runs in the work directory, so the base file is written there as KIV.cfg.
  const RunResult run = Kiv("-ZADARO");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  const std::string file = Read("KIV.cfg");
  EXPECT_EQ(file.rfind(";\t\n;   Kivern FOV Programming File              \n", 0), 0u) << file.substr(0, 200);
  EXPECT_TRUE(Has(file, "OEM_TAG = 0x00000000\n")) << file;
  // A second run asks before it overwrites; a no keeps the file.
  Put("KIV.cfg", "kept");
  // "n" answers the overwrite question, so the run ends in Error 454 and the planted contents
  // stay.
  const RunResult declined = Kiv("-ZADARO", "n\n");
  EXPECT_TRUE(Has(declined.output, "The file KIV.cfg already exists. \n")) << declined.output;
  EXPECT_TRUE(Has(declined.output, "Do you want to overwrite it?")) << declined.output;
  EXPECT_TRUE(Has(declined.output, "Error 454: ")) << declined.output;
  EXPECT_EQ(Read("KIV.cfg"), "kept");
  // -Y answers the question in advance, and -O writes to a new name, so no question arises.
  EXPECT_EQ(Kiv("-ZADARO -Y -O base.cfg").exit_code, 0);
  EXPECT_TRUE(Exists("base.cfg"));
}

TEST_F(CvarRun, AnInputFileIsAppliedOrRefusedWhole) {
  Put("tag.cfg", "OEM_TAG = 0xCAFEF00D\n");
  const RunResult run = Kiv("-U -IN tag.cfg");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(Has(Kiv("-R \"OEM Tag\"").output, "Value: 0D F0 FE CA (0xCAFEF00D)\n"));

  Put("bogus.cfg", "OEM_TAG = 0x11111111\nBogus = 1\n");
  // One unknown line refuses the whole file: OEM_TAG, on the valid line before it, keeps
  // 0xCAFEF00D.
  const RunResult bogus = Kiv("-U -IN bogus.cfg");
  EXPECT_EQ(bogus.exit_code, 1);
  EXPECT_TRUE(Has(bogus.output, "The following line was invalid: \n")) << bogus.output;
  EXPECT_TRUE(Has(bogus.output, "Error 347: ")) << bogus.output;
  EXPECT_TRUE(Has(Kiv("-R \"OEM Tag\"").output, "(0xCAFEF00D)\n"));

  const RunResult missing = Kiv("-U -IN absent.cfg");
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_TRUE(Has(missing.output, "\"absent.cfg\" file does not exist.")) << missing.output;
}

TEST_F(CvarRun, ABitLineSetsItsBit) {
  // An indented line under a variable names one of its bits. Enabling this one gives bit 0, read
  // back as 0x00000001.
  Put("bits.cfg", "OEMSkuRule =\n    Brenz(R) RDV Supported = enable\n");
  const RunResult run = Kiv("-U -IN bits.cfg");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  const RunResult read = Kiv("-R OEMSkuRule");
  EXPECT_TRUE(Has(read.output, "Value: 01 00 00 00 (0x00000001)\n")) << read.output;
}

// Engine faults end the commands in their errors, never in success.
TEST_F(CvarRun, EngineFaultsEndInAnError) {
  // Each fault makes the engine report a failing status for one file: cfg_rules for the update,
  // and the mode-done file for the base file.
  WriteBoard("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[engine]\nfault_file_status = /home/policy/cfgmgr/cfg_rules, 2\n");
  const RunResult update = Kiv("-U -N OEM_TAG -V 0x12345678");
  EXPECT_EQ(update.exit_code, 1) << update.output;
  EXPECT_FALSE(Has(update.output, "Operation Successful")) << update.output;
  WriteBoard("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[engine]\nfault_file_status = /home/mca/eom, 3\n");
  const RunResult base = Kiv("-ZADARO");
  EXPECT_EQ(base.exit_code, 1) << base.output;
  // The base-file command fails before anything is written, so no partial KIV.cfg is left.
  EXPECT_FALSE(Exists("KIV.cfg"));
}

TEST_F(CvarRun, ThePasswordIsNeverShownOrStored) {
  // The password goes on the command line with a verbose log, the place it would most likely leak.
  const RunResult given = Kiv(std::string("-U -N QXBxPassword -V ") + kPassword + " -VERBOSE given.log");
  EXPECT_EQ(given.exit_code, 0) << given.output;
  Put("pw.cfg", std::string("QXBxPassword = ") + kPassword + "\n");
  const RunResult file = Kiv("-U -IN pw.cfg -VERBOSE file.log");
  EXPECT_EQ(file.exit_code, 0) << file.output;
  EXPECT_TRUE(Has(file.output, "\"QXBxPassword\" will be updated with value: \"********\" \n")) << file.output;
  // A refused password shows the mask in its invalid-value line.
  const RunResult refused = Kiv("-U -N QXBxPassword -V abcdef12 -VERBOSE refused.log");
  // Even a refused value is shown masked, in the output and in its log.
  EXPECT_TRUE(Has(refused.output, "\"********\" is an invalid value for this CVAR. \n")) << refused.output;
  EXPECT_FALSE(Has(refused.output, "abcdef12")) << refused.output;
  EXPECT_FALSE(Has(Read("refused.log"), "abcdef12"));
  const RunResult base = Kiv("-ZADARO -VERBOSE base.log");
  EXPECT_EQ(base.exit_code, 0) << base.output;
  for (const RunResult &run : {given, file, base}) EXPECT_FALSE(Has(run.output, kPassword)) << run.output;
  // Of the logs and anything else under the work directory, only the test's own input file may
  // hold the password.
  EXPECT_EQ(FilesHolding(work, kPassword), work + "/pw.cfg ");
}

}  // namespace
