// The flash on a whole simulated board: built from board.ini, at the SPI function's base,
// persisted in the board directory, latched again by platform resets.
#include "sim/chipset/spi/spi_flash_board.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "sim/builders/gbe_builder.h"
#include "sim/chipset/chipset_board.h"
#include "uefi/cpu.h"

namespace {

// Offsets from the SPI register base: HSFSTS has status in its low half and cycle control in its
// high half, FDATA starts the data window, and FRACC holds the host's region grants.
constexpr uint32_t HSFSTS = 0x04, FADDR = 0x08, FDATA = 0x10, FRACC = 0x50;
// DONE, FCERR and AEL latch until they are written with ones. SCIP is set while a cycle runs, FDV
// means a valid descriptor was latched, and GO starts a cycle.
constexpr uint32_t DONE = 1, FCERR = 2, AEL = 4, SCIP = 1u << 5, FDV = 1u << 14, GO = 1u << 16;

class FlashBoard : public ::testing::Test {
 protected:
  // mkdtemp fills in the XXXXXX and dir_ copies the result, so each test has its own board
  // directory and its own board.ini.
  FlashBoard() {
    char pattern[] = "/tmp/kiv-flash-board-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  ~FlashBoard() override { std::filesystem::remove_all(dir_); }

  void WriteIni(const std::string &text) { std::ofstream(dir_ + "/board.ini") << text; }

  // Using EXPECT rather than ASSERT still returns the board after a failed step, so the test goes
  // on and reports whatever else differs.
  std::unique_ptr<sim::Board> Boot() {
    auto board = std::make_unique<sim::Board>();
    std::string error;
    EXPECT_TRUE(board->Load(dir_, &error)) << error;
    EXPECT_TRUE(board->PowerOn(&error)) << error;
    return board;
  }

  // The type sits at bit 17 and count - 1 at bit 24, written together with GO; type 6 with count 3
  // gives 0x020D0000. Polling stops after 100 reads, so the returned word can still show SCIP.
  static uint32_t Cycle(uint64_t base, uint32_t type, uint32_t address, uint32_t count) {
    // Clears results from earlier cycles, which a go alone leaves set.
    CpuWritePhysical32(base + HSFSTS, DONE | FCERR | AEL);
    CpuWritePhysical32(base + FADDR, address);
    CpuWritePhysical32(base + HSFSTS, type << 17 | (count - 1) << 24 | GO);
    // Wait while the cycle is in progress.
    uint32_t word = CpuReadPhysical32(base + HSFSTS);
    for (int polls = 0; polls < 100 && (word & SCIP); ++polls) word = CpuReadPhysical32(base + HSFSTS);
    return word;
  }

  std::string dir_;
};

TEST_F(FlashBoard, DefaultBoardHasADescriptorModeFlashWithAValidGbeBank) {
  auto board = Boot();
  sim::SpiFlash *spi = sim::SpiFlashOf(*board);
  ASSERT_TRUE(spi);
  uint64_t base = sim::ChipsetOf(*board)->spi().Base();
  EXPECT_EQ(spi->spi_base(), base);
  EXPECT_TRUE(CpuReadPhysical32(base + HSFSTS) & FDV);
  // The default chipset generation has 16 region words, signature at 16.
  EXPECT_EQ(spi->controller().RegionCount(), 16u);
  EXPECT_EQ(spi->controller().SignatureAddress(), 16u);
  // Regions 0-4 are present: each base (bits 0-14) is at most its limit (bits 16-30).
  for (unsigned n : {0u, 1u, 2u, 3u, 4u}) EXPECT_LE(spi->controller().Freg(n) & 0x7FFF, spi->controller().Freg(n) >> 16) << n;
  // A base of 0x7FFF above a limit of 0 marks region 5 absent.
  EXPECT_EQ(spi->controller().Freg(5), 0x00007FFFu);
  EXPECT_EQ(CpuReadPhysical32(base + FRACC), 0xFFFFu);
  // Region bases are in 4 KB units, hence the shift by 12.
  uint32_t gbe = (spi->controller().Freg(3) & 0x7FFF) << 12;
  EXPECT_EQ(sim::GbeWordSum(spi->flash().Data() + gbe), 0xBABA);
  // Type 6 reads the 3-byte chip ID, which lands in FDATA with the manufacturer byte lowest.
  ASSERT_EQ(Cycle(base, 6, 0, 3) & (DONE | FCERR), DONE);
  EXPECT_EQ(CpuReadPhysical32(base + FDATA) & 0xFFFFFF, 0x1740EFu);
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/flash.bin"));
}

TEST_F(FlashBoard, WritesPersistAcrossRunsAndCountersReachLastRun) {
  {
    auto board = Boot();
    uint64_t base = sim::SpiFlashOf(*board)->spi_base();
    // Bit 0 of BIOS control enables host programs of the BIOS region, and 0x700000 lies in that
    // region.
    board->machine().ConfigWrite(sim::Chipset::kSpi, sim::SpiFunction::kBiosControl, 4, 1);
    CpuWritePhysical32(base + FDATA, 0x12345678);
    ASSERT_EQ(Cycle(base, 2, 0x700000, 4) & (DONE | FCERR | AEL), DONE);
    // Save writes the image and last-run.txt, so the next Boot starts from those files alone.
    board->Save();
  }
  std::ifstream in(dir_ + "/last-run.txt");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("spi.cycles.write = 1\n"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("flash.bytes.programmed = 4\n"), std::string::npos);

  auto board = Boot();
  uint64_t base = sim::SpiFlashOf(*board)->spi_base();
  ASSERT_EQ(Cycle(base, 0, 0x700000, 4) & (DONE | FCERR | AEL), DONE);
  EXPECT_EQ(CpuReadPhysical32(base + FDATA), 0x12345678u);
}

TEST_F(FlashBoard, ColdResetLatchesTheDescriptorAgainButWarmResetDoesNot) {
  auto board = Boot();
  uint64_t base = sim::SpiFlashOf(*board)->spi_base();
  ASSERT_EQ(Cycle(base, 3, 0, 1) & (DONE | FCERR | AEL), DONE);  // erase the descriptor
  // Erasing sector 0 wiped the signature. A warm reset keeps the latched view, while a cold reset
  // latches the erased flash.
  board->Reset(sim::ResetKind::kWarm);
  EXPECT_TRUE(CpuReadPhysical32(base + HSFSTS) & FDV);
  board->Reset(sim::ResetKind::kCold);
  EXPECT_FALSE(CpuReadPhysical32(base + HSFSTS) & FDV);
}

TEST_F(FlashBoard, FlashKeysReachTheModel) {
  // Per the checks below: lpc_device_id picks a chipset with 10 region words, image renames the
  // flash file, component0 gives ID, size and erase size, jedec#2 fails the second ID cycle, and
  // trace writes spi-trace.txt.
  WriteIni(
      "[chipset]\nlpc_device_id = 0x9D48\n"
      "[flash]\nimage = other.bin\ncomponent0 = 0xC22016, 4194304, 4096\nfracc = 0x0202\n"
      "fault_fcerr = jedec#2\ntrace = 1\n");
  {
    auto board = Boot();
    sim::SpiFlash *spi = sim::SpiFlashOf(*board);
    ASSERT_TRUE(spi);
    EXPECT_EQ(spi->flash().TotalSize(), 4u << 20);
    EXPECT_EQ(spi->controller().RegionCount(), 10u);
    uint64_t base = spi->spi_base();
    EXPECT_EQ(CpuReadPhysical32(base + FRACC), 0x0202u);
    EXPECT_EQ(Cycle(base, 6, 0, 3) & (DONE | FCERR), DONE);
    EXPECT_EQ(Cycle(base, 6, 0, 3) & (DONE | FCERR), DONE | FCERR);
    board->Save();
  }
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/other.bin"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/flash.bin"));
  std::ifstream in(dir_ + "/spi-trace.txt");
  std::string first, second;
  std::getline(in, first);
  std::getline(in, second);
  EXPECT_NE(second.find("jedec 0x0000000 3 fcerr"), std::string::npos) << second;
}

TEST_F(FlashBoard, BiosWriteEnableGatesTheHostsProgramsAndErasesOfTheBiosRegion) {
  auto board = Boot();
  sim::SpiFlash *spi = sim::SpiFlashOf(*board);
  uint64_t base = spi->spi_base();
  const uint8_t *data = spi->flash().Data();
  // The 4 KB-unit region bases of FREG1 and FREG4, turned into byte offsets.
  uint32_t bios = (spi->controller().Freg(1) & 0x7FFF) << 12;
  uint32_t pdr = (spi->controller().Freg(4) & 0x7FFF) << 12;
  auto write_enable = [&](uint32_t value) {
    board->machine().ConfigWrite(sim::Chipset::kSpi, sim::SpiFunction::kBiosControl, 4, value);
  };
  // Programs write zeros, so a byte that is still 0xFF shows nothing was written.
  CpuWritePhysical32(base + FDATA, 0);

  // Power-on: write protected. Programs and erases of the BIOS region fail and touch nothing.
  EXPECT_EQ(Cycle(base, 2, bios, 4) & (DONE | FCERR | AEL), DONE | FCERR);
  EXPECT_EQ(Cycle(base, 3, bios, 1) & (DONE | FCERR | AEL), DONE | FCERR);
  EXPECT_EQ(data[bios], 0xFF);
  EXPECT_EQ(Cycle(base, 0, bios, 4) & (DONE | FCERR | AEL), DONE);
  EXPECT_EQ(Cycle(base, 2, pdr, 4) & (DONE | FCERR | AEL), DONE);  // other regions are not guarded

  write_enable(1);
  CpuWritePhysical32(base + FDATA, 0);  // the read refilled the window
  EXPECT_EQ(Cycle(base, 2, bios, 4) & (DONE | FCERR | AEL), DONE);
  EXPECT_EQ(data[bios], 0x00);

  // A platform reset closes it again; with the lock set, turning it on does not hold.
  board->Reset(sim::ResetKind::kCold);
  EXPECT_EQ(Cycle(base, 2, bios + 4, 4) & (DONE | FCERR | AEL), DONE | FCERR);
  // Writing 2 sets the lock bit alone. Writing 3 then asks for write enable under the lock, and
  // reading back 2 shows the request was refused.
  write_enable(2);
  write_enable(3);
  EXPECT_EQ(board->machine().ConfigRead(sim::Chipset::kSpi, sim::SpiFunction::kBiosControl, 4), 2u);
  EXPECT_EQ(Cycle(base, 2, bios + 4, 4) & (DONE | FCERR | AEL), DONE | FCERR);
  EXPECT_EQ(data[bios + 4], 0xFF);
}

TEST_F(FlashBoard, BadFlashValuesStopThePowerOn) {
  struct Case {
    const char *ini;
    const char *message;
  } cases[] = {
      {"[flash]\ncomponent0 = 0xEF4017, 1000, 4096\n", "[flash] "},
      {"[flash]\ntiming = 1\n\nfracc = 0x1FFFFFFFF\n", "board.ini:4: bad value for [flash] fracc"},
  };
  for (const Case &c : cases) {
    WriteIni(c.ini);
    sim::Board board;
    std::string error;
    ASSERT_TRUE(board.Load(dir_, &error)) << error;
    EXPECT_FALSE(board.PowerOn(&error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST_F(FlashBoard, RegisterWindowFollowsTheSpiFunctionsBase) {
  auto board = Boot();
  // Config offset 0x10 of the SPI function is its base register, and writing it moves the register
  // window at once.
  board->machine().ConfigWrite(sim::Chipset::kSpi, 0x10, 4, 0xFE020000);
  EXPECT_EQ(sim::SpiFlashOf(*board)->spi_base(), 0xFE020000u);
  EXPECT_TRUE(CpuReadPhysical32(0xFE020000 + HSFSTS) & FDV);
  // The firmware puts it back where it keeps it at the next boot.
  board->Reset(sim::ResetKind::kCold);
  EXPECT_EQ(sim::SpiFlashOf(*board)->spi_base(), 0xFE010000u);
  EXPECT_TRUE(CpuReadPhysical32(0xFE010000 + HSFSTS) & FDV);
}

}  // namespace
