// Whole runs of kiv on boards whose chipset and engine come from board.ini.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/kiv_run.h"

namespace {

using kiv_e2e::RunResult;

// Each run first rewrites board.ini, so every case starts from its own board file and not the
// previous one's.
class BoardRuns : public kiv_e2e::KivRun {
 protected:
  RunResult Kiv(const std::string &board_ini, const std::string &args) {
    WriteBoard(board_ini);
    return KivRun::Kiv(args);
  }
};

constexpr char kBanner[] = "Brenz (R) Kivern.";
// For an unserved chipset the whole output must equal this line, with no banner before it.
constexpr char kRegionCountError[] = "\nError 2: Failure. Unexpected error occurred\n";

TEST_F(BoardRuns, ServedChipsetsStartAndReadTheFirmwareStatus) {
  // The board sets only fwsts2. The 0x90000255 printed for register 1 is the simulator's default,
  // as the next check shows.
  for (const char *lpc_id : {"0x3B00", "0x8C41", "0x9CC7", "0xA140", "0xA1C1"}) {
    RunResult run = Kiv(std::string("[chipset]\nlpc_device_id = ") + lpc_id + "\n[engine]\nfwsts2 = 0x30470000\n",
                        "-F image.bin -BIOS -VERBOSE");
    EXPECT_NE(run.output.find(kBanner), std::string::npos) << lpc_id << "\n" << run.output;
    EXPECT_NE(run.output.find("FW Status Register1: 0x90000255\nFW Status Register2: 0x30470000\n"),
              std::string::npos)
        << lpc_id << "\n" << run.output;
    EXPECT_EQ(run.output.find("Error 2:"), std::string::npos) << lpc_id;
  }
}

TEST_F(BoardRuns, OlderOrUnknownChipsetsEndWithError2BeforeTheBanner) {
  for (const char *board_ini : {"[chipset]\nlpc_device_id = 0x3A14\n", "[chipset]\nlpc_device_id = 0xA2D0\n",
                                // The LPC bridge sits beyond the buses the configuration window decodes.
                                "[chipset]\nlpc_device_id = 0xA1C1\nlpc_bus = 100\npciex_buses = 64\n"}) {
    RunResult run = Kiv(board_ini, "-F image.bin -BIOS");
    // The output must match exactly, so nothing may be printed before the error.
    EXPECT_EQ(run.output, kRegionCountError) << board_ini;
    EXPECT_EQ(run.exit_code, 1) << board_ini;
  }
}

TEST_F(BoardRuns, UnreadableFirmwareStatusEndsTheRun) {
  // A status register that reads as 0 counts as a failed read. It is reported after the banner and
  // ends the run with exit code 1.
  RunResult run = Kiv("[engine]\nfwsts1 = 0\n", "-F image.bin -BIOS");
  EXPECT_NE(run.output.find(kBanner), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Reading FW Status failed!\n"), std::string::npos) << run.output;
  EXPECT_EQ(run.exit_code, 1);
}

}  // namespace
