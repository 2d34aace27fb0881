// Whole runs of kiv on boards whose chipset and engine come from board.ini.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// exit_code is -1 when the pipe cannot be opened or the process does not exit normally. output
// holds stdout and stderr together.
struct RunResult {
  int exit_code;
  std::string output;
};

class BoardRuns : public ::testing::Test {
 protected:
  // mkdtemp fills in the XXXXXX of the local pattern in place, and work_ keeps a copy. board.ini
  // goes in its board subdirectory.
  BoardRuns() {
    char pattern[] = "/tmp/kiv-identity-XXXXXX";
    work_ = mkdtemp(pattern);
    board_ = work_ + "/board";
    std::filesystem::create_directories(board_);
  }
  // Removes the whole scratch tree after each test, board.ini included.
  ~BoardRuns() override { std::filesystem::remove_all(work_); }

  RunResult Kiv(const std::string &board_ini, const std::string &args) {
    std::ofstream(board_ + "/board.ini") << board_ini;
    // Runs from the scratch directory with KIV_BOARD naming the board directory. stdin comes from
    // /dev/null so no prompt can wait for input, and stderr joins stdout. KIV_BINARY_DIR must be a
    // string literal, since it is joined by adjacent-literal concatenation.
    std::string command = "cd '" + work_ + "' && KIV_BOARD='" + board_ + "' '" KIV_BINARY_DIR "/kiv' " + args +
                          " </dev/null 2>&1";
    RunResult run{-1, ""};
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    int status = pclose(pipe);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }

 private:
  std::string work_, board_;
};

constexpr char kBanner[] = "Brenz (R) Kivern.";
constexpr char kRegionCountError[] = "\nError 2: Failure. Unexpected error occurred\n";

TEST_F(BoardRuns, ServedChipsetsStartAndReadTheFirmwareStatus) {
  // Each of these LPC device ids must reach the banner and print both status registers. The ini
  // sets only fwsts2, yet register 1 must read 0x90000255.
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
    // The whole output is the error line alone: the run stops before the banner and exits with 1.
    EXPECT_EQ(run.output, kRegionCountError) << board_ini;
    EXPECT_EQ(run.exit_code, 1) << board_ini;
  }
}

TEST_F(BoardRuns, UnreadableFirmwareStatusEndsTheRun) {
  // A first status register of 0 cannot be read as a status. The banner still prints, then the run
  // fails with exit code 1.
  RunResult run = Kiv("[engine]\nfwsts1 = 0\n", "-F image.bin -BIOS");
  EXPECT_NE(run.output.find(kBanner), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Reading FW Status failed!\n"), std::string::npos) << run.output;
  EXPECT_EQ(run.exit_code, 1);
}

}  // namespace
