// The board file is the simulation's own input: a chip no controller can address stops kiv before
// anything is built for it, with the file, the line and the key.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/kiv_run.h"

namespace {

using kiv_e2e::KivRun;
using kiv_e2e::RunResult;

TEST_F(KivRun, AChipSizeNoBoardCanHoldStopsWithFileLineAndKey) {
  const char *const Sizes[] = {"0xFFFFFFFF", "0", "0x10000000"};
  for (const char *Size : Sizes) {
    WriteBoard(std::string("[flash]\nimage = flash.bin\ncomponent0 = 0xEF4017, ") + Size + ", 4096\n");
    RunResult run = Kiv("-I");
    EXPECT_EQ(run.exit_code, 3) << Size;
    EXPECT_NE(run.output.find(board + "/board.ini:3: "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("component0"), std::string::npos) << run.output;
    EXPECT_FALSE(std::filesystem::exists(board + "/flash.bin")) << Size;
  }
}

}  // namespace
