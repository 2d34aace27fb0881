// The SPI trace of a board: kept (and written to spi-trace.txt) only when [flash] trace asks, as a
// record per cycle costs every run that does not want it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include "sim/board/board.h"
#include "sim/chipset/spi/spi_flash_board.h"
#include "uefi/cpu.h"

namespace {

// The count field holds the byte count minus one, so 3 asks for four bytes; 7 in the status
// register clears its status bits.
constexpr uint32_t kHsfsts = 0x04, kFaddr = 0x08;
constexpr uint32_t kClearStatus = 7, kGo = 1u << 16, kReadFourBytes = 3u << 24;

struct TraceCase {
  const char *name;
  const char *board_ini;
  size_t entries;  // in the model after two read cycles
  bool file;
};

class SpiTrace : public ::testing::TestWithParam<TraceCase> {
 protected:
  // mkdtemp changes the pattern in place, so it must be a writable array and not a literal.
  SpiTrace() {
    char pattern[] = "/tmp/kiv-spi-trace-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  ~SpiTrace() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

TEST_P(SpiTrace, KeptOnlyWhenTheBoardAsks) {
  // The Default case writes an empty board.ini, which leaves tracing at its default.
  std::ofstream(dir_ + "/board.ini") << GetParam().board_ini;
  {
    sim::Board board;
    std::string error;
    ASSERT_TRUE(board.Load(dir_, &error)) << error;
    ASSERT_TRUE(board.PowerOn(&error)) << error;
    sim::SpiFlash *spi = sim::SpiFlashOf(board);
    ASSERT_NE(spi, nullptr);
    const uint64_t base = spi->spi_base();
    for (uint32_t address : {0x400000u, 0x401000u}) {
      // Each read clears the status bits, sets the flash address, then starts a 4-byte read.
      CpuWritePhysical32(base + kHsfsts, kClearStatus);
      CpuWritePhysical32(base + kFaddr, address);
      CpuWritePhysical32(base + kHsfsts, kReadFourBytes | kGo);
      CpuReadPhysical32(base + kHsfsts);  // waits the cycle out
    }
    EXPECT_EQ(board.machine().counters()["spi.cycles.read"], 2u);
    EXPECT_EQ(spi->controller().trace().size(), GetParam().entries);
    // When tracing is on, Save writes spi-trace.txt into the board directory.
    board.Save();
  }
  // The board's scope has closed by now, so the file is checked only after the board is gone.
  std::ifstream in(dir_ + "/spi-trace.txt");
  EXPECT_EQ(in.good(), GetParam().file);
  std::stringstream text;
  text << in.rdbuf();
  if (GetParam().file) {
    // Looks for the entry of the second read, where the address appears as seven hex digits.
    EXPECT_NE(text.str().find(" host read 0x0401000 4 "), std::string::npos) << text.str();
  }
}

// Lets gtest print a case by its name.
void PrintTo(const TraceCase &c, std::ostream *out) { *out << c.name; }

const TraceCase kCases[] = {
    {"Default", "", 0, false},
    {"Off", "[flash]\ntrace = 0\n", 0, false},
    {"On", "[flash]\ntrace = 1\n", 2, true},
};
// Each instance is named after the name field of its case.
INSTANTIATE_TEST_SUITE_P(Boards, SpiTrace, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TraceCase> &info) { return std::string(info.param.name); });

}  // namespace
