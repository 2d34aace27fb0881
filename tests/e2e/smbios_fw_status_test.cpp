// Whole runs on a board whose engine function is hidden: the firmware status registers come from
// the firmware's SMBIOS copy.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/e2e/kiv_run.h"

namespace {

using kiv_e2e::RunResult;

// The chip id also appears in the chipdefs.txt line the constructor writes, so the tool finds a
// definition for this flash.
constexpr char kSmallFlash[] = "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n";
constexpr char kFwStatusFailed[] = "Reading FW Status failed!\n";

class HiddenEngine : public kiv_e2e::KivRun {
 protected:
  // Written at construction, before any run, so every run of the fixture sees the chip definition.
  HiddenEngine() { std::ofstream(work + "/chipdefs.txt") << "W25Q40, 0xEF4013, 4194304, 4096, 0x20, 64, 0\n"; }

  // extra follows the [engine] section, so it may add engine keys or open a section of its own.
  RunResult Run(const std::string &extra, const std::string &args = "-VERBOSE -I") {
    // Every board hides the engine function; extra is appended after hidden = 1.
    WriteBoard(std::string(kSmallFlash) + "[engine]\nhidden = 1\n" + extra);
    return Kiv(args);
  }
};

TEST_F(HiddenEngine, StatusRegistersComeFromTheSmbiosCopy) {
  // With no register keys, the SMBIOS copy gives 0x90000255 as register 1. The second run sets
  // registers 1 and 2 and expects registers 3 to 6 with the values shown.
  RunResult run = Run("");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("FW Status Register1: 0x90000255\n"), std::string::npos) << run.output;

  run = Run("fwsts1 = 0x90000245\nfwsts2 = 0x30470000\n");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("FW Status Register1: 0x90000245\nFW Status Register2: 0x30470000\n"
                            "FW Status Register3: 0x00000020\nFW Status Register4: 0x00004000\n"
                            "FW Status Register5: 0x00000000\nFW Status Register6: 0x40000000\n\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find(kFwStatusFailed), std::string::npos);
  EXPECT_NE(Read(board + "/last-run.txt").find("pool.live_blocks = 0\n"), std::string::npos);
}

TEST_F(HiddenEngine, WithoutVerboseTheRegistersAreReadQuietly) {
  // Plain -I still succeeds but prints neither the registers nor the SMBIOS table dump.
  RunResult run = Run("", "-I");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output.find("FW Status Register1"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("Table Type"), std::string::npos);
}

TEST_F(HiddenEngine, WithoutTheCopyTheRunEndsBeforeItsCommand) {
  struct Case {
    const char *name;
    const char *keys;
    const char *shown;  // a verbose line the reader prints on the way
  } cases[] = {
      {"no engine record", "[smbios]\nqxi_record = 0\n", "SM BIOS table entry point structure not found\n"},
      {"no SMBIOS table", "[smbios]\npresent = 0\n", "Underline SM BIOS infrastructure is not available\n"},
      {"unterminated first structure", "[smbios]\nfault_unterminated = 1\n", "Incorrect SM BIOS table format found\n"},
  };
  // Each broken copy ends the run with exit code 1 before -I prints anything. The verbose line
  // shows where the reader stopped, and neither the registers nor the flash image section appear.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RunResult run = Run(c.keys);
    EXPECT_EQ(run.exit_code, 1) << run.output;
    EXPECT_NE(run.output.find(kFwStatusFailed), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(c.shown), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("FW Status Register1"), std::string::npos);
    EXPECT_EQ(run.output.find("Flash Image Information"), std::string::npos);
  }
}

}  // namespace
