// The parallel flash behind the controller's flash window, driven by byte cycles on the window as
// a host does, with virtual time advanced by hand.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/board/board.h"
#include "uefi/cpu.h"

namespace {

namespace fs = std::filesystem;

// kWindow must equal the flash_bar that Keys writes, and kSize the parallel_flash_size, so that W
// and R offsets are flash addresses and kSize - 1 is the last cell of the part.
constexpr uint64_t kWindow = 0xF7D00000;
constexpr uint32_t kSize = 0x10000;

// Extra lines go after the flash keys, so a fault key passed here lands in the same [nic0]
// section.
std::string Keys(const std::string &id, const std::string &extra = "") {
  return "[nic0]\npresent = 1\nflash_bar = 0xF7D00000\nparallel_flash_id = " + id + "\nparallel_flash_size = 0x10000\n" +
         extra;
}

// Each board gets its own scratch directory, named from the process id and a counter raised on
// every construction. A non-empty cells vector becomes nic0-flash.bin, the part's contents.
// Without it the part reads 0xFF everywhere, as the first test expects.
class ParallelBoard {
 public:
  explicit ParallelBoard(const std::string &ini, const std::vector<uint8_t> &cells = {}) {
    dir_ = fs::temp_directory_path() / ("kiv-parallel-" + std::to_string(::getpid()) + "-" + std::to_string(++serial_));
    fs::create_directories(dir_);
    std::ofstream(dir_ / "board.ini") << ini;
    if (!cells.empty()) std::ofstream(dir_ / "nic0-flash.bin", std::ios::binary).write(
        reinterpret_cast<const char *>(cells.data()), static_cast<std::streamsize>(cells.size()));
    // ok is true only when both Load and PowerOn succeed, and error then says which failed; every
    // test asserts ok before touching the window.
    ok = board.Load(dir_.string(), &error) && board.PowerOn(&error);
  }
  // Removing the directory also removes any saved image, so File must be read while the board
  // still exists.
  ~ParallelBoard() { fs::remove_all(dir_); }

  // W and R go through the CPU's physical byte accesses, as host software would, so the board's
  // decode of the window is exercised too.
  void W(uint32_t offset, uint8_t value) { CpuWritePhysical8(kWindow + offset, value); }
  uint8_t R(uint32_t offset) { return CpuReadPhysical8(kWindow + offset); }
  // This is the three-cycle unlock: 0xAA at 0x5555, 0x55 at 0x2AAA, then the command at 0x5555. A
  // wrong address in any cycle leaves the part in read mode.
  void Jedec(uint8_t command) {
    W(0x5555, 0xAA);
    W(0x2AAA, 0x55);
    W(0x5555, command);
  }
  // The clock counts nanoseconds, so 20 us advances it by 20000.
  void AdvanceUs(uint64_t us) { board.machine().clock().Advance(us * 1000); }
  // Two back-to-back reads of a busy part differ in bit 6, and the XOR keeps only changed bits. An
  // idle part returns the same byte twice, so the result is false.
  bool Toggling() { return ((R(0) ^ R(0)) & 0x40) != 0; }
  uint64_t Counter(const char *name) { return board.machine().counters()[name]; }
  // Save comes first because the model's cells reach nic0-flash.bin only then; the whole file is
  // read back.
  std::vector<uint8_t> File() {
    board.Save();
    std::ifstream in(dir_ / "nic0-flash.bin", std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
  }

  sim::Board board;
  bool ok = false;
  std::string error;

 private:
  static inline int serial_ = 0;
  fs::path dir_;
};

// After 0x90, offsets 0 and 1 return the id's high and low bytes (0xBFB4 gives 0xBF, 0xB4), and
// 0xF0 returns to reading cells.
TEST(ParallelFlash, AutoselectAnswersTheIdUntilReadArray) {
  ParallelBoard b(Keys("0xBFB4"));
  ASSERT_TRUE(b.ok) << b.error;
  EXPECT_EQ(b.R(0), 0xFF);
  b.Jedec(0x90);
  EXPECT_EQ(b.R(0), 0xBF);
  EXPECT_EQ(b.R(1), 0xB4);
  b.Jedec(0xF0);
  EXPECT_EQ(b.R(0), 0xFF);
  // A broken unlock sequence is no command.
  b.W(0x5555, 0xAA);
  // 0x2AAB instead of 0x2AAA breaks the second cycle.
  b.W(0x2AAB, 0x55);
  b.W(0x5555, 0x90);
  EXPECT_EQ(b.R(0), 0xFF);
}

TEST(ParallelFlash, ByteProgramClearsBitsAndTogglesWhileBusy) {
  ParallelBoard b(Keys("0xBFB4"));
  ASSERT_TRUE(b.ok) << b.error;
  b.Jedec(0xA0);
  b.W(0x10, 0x0F);
  EXPECT_TRUE(b.Toggling());
  b.AdvanceUs(20);
  EXPECT_FALSE(b.Toggling());
  EXPECT_EQ(b.R(0x10), 0x0F);
  b.Jedec(0xA0);
  b.W(0x10, 0xF5);
  // Programming can only clear bits: the cell holds 0x0F, and 0x0F & 0xF5 = 0x05.
  b.AdvanceUs(20);
  EXPECT_EQ(b.R(0x10), 0x05);  // only cleared bits
  // Without the unlock cycles a write programs nothing.
  b.W(0x20, 0x00);
  EXPECT_EQ(b.R(0x20), 0xFF);
  // The bare write at 0x20 is not counted.
  EXPECT_EQ(b.Counter("nic0.parallel.programs"), 2u);
}

TEST(ParallelFlash, ChipEraseTakesItsTimeAndIgnoresCommandsMeanwhile) {
  // Cells start at 0x00 so that erased 0xFF cells show the erase reached them.
  std::vector<uint8_t> cells(kSize, 0x00);
  ParallelBoard b(Keys("0xBFB4"), cells);
  ASSERT_TRUE(b.ok) << b.error;
  EXPECT_EQ(b.R(0x1234), 0x00);
  b.Jedec(0x80);
  b.Jedec(0x10);
  b.AdvanceUs(60000);
  EXPECT_TRUE(b.Toggling());
  // If this were taken, R(0) would give 0xBF rather than the erased 0xFF checked below.
  b.Jedec(0x90);  // ignored while busy
  b.AdvanceUs(20000);
  EXPECT_FALSE(b.Toggling());
  EXPECT_EQ(b.R(0), 0xFF);
  EXPECT_EQ(b.R(kSize - 1), 0xFF);
  EXPECT_EQ(b.Counter("nic0.parallel.erases"), 1u);
}

TEST(ParallelFlash, PageWritePartsProgramALoadedPageWhenWritesPause) {
  struct Case {
    const char *id;
    uint32_t page;
  };
  for (Case c : {Case{"0x1FBA", 256}, Case{"0x1FDC", 64}, Case{"0xBF3D", 128}}) {
    SCOPED_TRACE(c.id);
    ParallelBoard b(Keys(c.id));
    ASSERT_TRUE(b.ok) << b.error;
    b.Jedec(0xA0);
    // One byte more than the page: the last one lies in the next page and is not loaded.
    for (uint32_t i = 0; i <= c.page; ++i) b.W(c.page + i, static_cast<uint8_t>(i));
    EXPECT_TRUE(b.Toggling());  // the read ended the load
    b.AdvanceUs(10000);
    EXPECT_FALSE(b.Toggling());
    EXPECT_EQ(b.R(c.page), 0x00);
    EXPECT_EQ(b.R(2 * c.page - 1), static_cast<uint8_t>(c.page - 1));
    EXPECT_EQ(b.R(2 * c.page), 0xFF);
    EXPECT_EQ(b.Counter("nic0.parallel.pages"), 1u);
    // A pause of the writes alone ends a load too.
    b.Jedec(0xA0);
    b.W(0, 0x12);
    b.AdvanceUs(200);
    b.W(1, 0x34);  // after the load ended: no command
    b.AdvanceUs(10000);
    EXPECT_EQ(b.R(0), 0x12);
    EXPECT_EQ(b.R(1), 0xFF);
  }
}

// This part takes single-byte commands with no unlock: 0x90 reads the id, 0x00 reads cells, 0x20
// twice erases, 0x40 then a data write programs, and 0xC0 reads back for verify. Offset 0x301
// reading 0xFF shows the erase reached beyond 0x300.
TEST(ParallelFlash, ProgramVerifyPartsTakeOneByteCommands) {
  std::vector<uint8_t> cells(kSize, 0x5A);
  ParallelBoard b(Keys("0x2002"), cells);
  ASSERT_TRUE(b.ok) << b.error;
  b.W(0, 0x90);
  EXPECT_EQ(b.R(0), 0x20);
  EXPECT_EQ(b.R(1), 0x02);
  b.W(0, 0x00);
  EXPECT_EQ(b.R(7), 0x5A);
  b.W(0, 0x20);
  b.W(0, 0x20);
  b.AdvanceUs(20000);
  b.W(0x300, 0xA0);  // erase verify shows the cell once
  EXPECT_EQ(b.R(0x300), 0xFF);
  b.W(0, 0x40);
  b.W(0x300, 0x3C);
  b.AdvanceUs(20);
  b.W(0, 0xC0);
  EXPECT_EQ(b.R(0x300), 0x3C);
  EXPECT_EQ(b.R(0x301), 0xFF);
}

TEST(ParallelFlash, ContentsComeFromAndGoToTheBoardFile) {
  std::vector<uint8_t> cells(kSize, 0xFF);
  cells[0x4000] = 0x11;
  ParallelBoard b(Keys("0xBFB4"), cells);
  ASSERT_TRUE(b.ok) << b.error;
  EXPECT_EQ(b.R(0x4000), 0x11);
  b.Jedec(0xA0);
  b.W(0x4001, 0x22);
  b.AdvanceUs(20);
  std::vector<uint8_t> file = b.File();
  // The saved image keeps the part's full size.
  ASSERT_EQ(file.size(), kSize);
  EXPECT_EQ(file[0x4000], 0x11);
  EXPECT_EQ(file[0x4001], 0x22);
}

TEST(ParallelFlash, FaultsKeepThePartBusyOrLeaveTheCells) {
  {
    ParallelBoard b(Keys("0xBFB4", "fault_parallel_busy_forever = 1\n"));
    ASSERT_TRUE(b.ok) << b.error;
    b.Jedec(0xA0);
    b.W(0x10, 0x00);
    // A whole second of virtual time does not end the operation under this fault.
    b.AdvanceUs(1000000);
    EXPECT_TRUE(b.Toggling());
  }
  {
    ParallelBoard b(Keys("0xBFB4", "fault_parallel_no_effect = 1\n"));
    ASSERT_TRUE(b.ok) << b.error;
    b.Jedec(0xA0);
    b.W(0x10, 0x00);
    b.AdvanceUs(20);
    EXPECT_EQ(b.R(0x10), 0xFF);
  }
}

// The first ini differs from Keys only in its size. The second uses another window address and
// gives no size. The third adds an SPI flash id beside the parallel one. Each must fail to load or
// power on.
TEST(ParallelFlash, BoardKeysAreChecked) {
  for (const char *ini : {"[nic0]\npresent = 1\nflash_bar = 0xF7D00000\nparallel_flash_id = 0xBFB4\nparallel_flash_size = 0x9000\n",
                          "[nic0]\npresent = 1\nflash_bar = 0xF7D08000\nparallel_flash_id = 0xBFB4\n",
                          "[nic0]\npresent = 1\nflash_bar = 0xF7D00000\nparallel_flash_id = 0xBFB4\nspi_flash_jedec_id = 0xEF4014\n"}) {
    ParallelBoard b(ini);
    EXPECT_FALSE(b.ok) << ini;
  }
}

}  // namespace
