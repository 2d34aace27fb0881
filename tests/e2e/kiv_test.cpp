// Whole runs of the host program kiv on boards made for the test.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct RunResult {
  int exit_code;
  std::string output;
};

class KivRun : public ::testing::Test {
 protected:
  KivRun() {
    char pattern[] = "/tmp/kiv-e2e-XXXXXX";
    work = mkdtemp(pattern);
    board = work + "/board";
  }
  ~KivRun() override { std::filesystem::remove_all(work); }

  // Runs kiv in the work directory on the test's board; stderr joins stdout.
  RunResult Kiv(const std::string &args) {
    std::string command = "cd '" + work + "' && KIV_BOARD='" + board + "' '" KIV_BINARY_DIR "/kiv' " + args +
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

  std::string Read(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string work, board;
};

TEST_F(KivRun, FirstRunCreatesTheDefaultBoardAndRecordsTheRun) {
  RunResult run = Kiv("-?");
  EXPECT_TRUE(std::filesystem::exists(board + "/board.ini"));
  EXPECT_NE(Read(board + "/board.ini").find("[firmware]"), std::string::npos);
  EXPECT_NE(Read(board + "/last-run.txt").find("clock.virtual_us = "), std::string::npos);
  EXPECT_EQ(run.output.find("Please start this image"), std::string::npos);
}

TEST_F(KivRun, OldFirmwareIsRefusedWithTheRefusalTextAndAFailingExitCode) {
  std::filesystem::create_directories(board);
  std::ofstream(board + "/board.ini") << "[firmware]\nrevision = 0x00010002\n";
  RunResult run = Kiv("-F image.bin -BIOS");
  EXPECT_EQ(run.output, "Please start this image in EFI higher version \r\n");
  EXPECT_NE(run.exit_code, 0);
}

TEST_F(KivRun, AMalformedBoardStopsBeforeTheToolRuns) {
  std::filesystem::create_directories(board);
  std::ofstream(board + "/board.ini") << "[firmware]\nrevision = 0x0001000A\nrevisoin = 1\n";
  RunResult run = Kiv("-?");
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_NE(run.output.find(board + "/board.ini:3: unknown key \"revisoin\" in [firmware]"), std::string::npos)
      << run.output;
  EXPECT_FALSE(std::filesystem::exists(board + "/last-run.txt"));
}

}  // namespace
