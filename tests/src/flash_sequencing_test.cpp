// Flash software sequencing end to end: the test module finds the serial part through the
// bit-banged port, then reaches it only through the three sequencing registers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "src/adlflash/adlflash_flsw.h"
#include "src/devicegen_i.h"
#include "src/link_eeprom_flash_i.h"
#include "tests/support/adapter_board.h"

namespace {

using adapter_test::At;
using adapter_test::TestModule;

constexpr uint32_t kFlashSize = 0x100000;
constexpr uint32_t kWarnings = 0x80000;
constexpr AdlStatus kNotEnoughSpace = 0xC86A0002, kImageBad = 0xC86A2010, kTimeout = 0xC86A0004;

// Fills each cell with a byte derived from its offset, so any cell can later be checked for being
// left alone. For example, 0x2FFF gives 0xFC and 0x5000 gives 0x01. The value is 0xFF only at
// offsets that are 102 modulo 256, so the checks below never mistake an untouched cell for an
// erased one.
uint8_t Pattern(uint32_t i) { return static_cast<uint8_t>(i * 5 + 1); }

// Collects every percentage that Record is handed by the progress callbacks. Open clears it, and
// so does any test that needs a fresh count.
std::vector<int> progress;
void Record(uint8_t percent) { progress.push_back(percent); }

// Virtual times of the ownership calls, which bracket each erase pass.
std::vector<uint64_t> owned, released;
// Open points this at the current board's machine before each test. Acquire and Release read its
// virtual clock, so they are only valid after Open.
sim::Machine *machine = nullptr;
// Installed in place of the handle's ownership slots. It stamps each acquisition with virtual time
// and always reports success, so the erase never waits on real ownership.
AdlStatus Acquire(AdlAdapterHandle *, uint8_t) {
  owned.push_back(machine->clock().NowUs());
  return ADL_SUCCESS;
}
AdlStatus Release(AdlAdapterHandle *) {
  released.push_back(machine->clock().NowUs());
  return ADL_SUCCESS;
}

class FlashSequencingTest : public ::testing::Test {
 protected:
  // Builds a board whose nic0 part reads its cells from a temp file, then initializes the adapter
  // through the test module. The extra text is spliced into the nic0 section just before
  // [firmware], which is how the fault switches reach the port. With fill false, no cell file is
  // written.
  void Open(const std::string &extra = "", bool fill = true) {
    // The name carries the pid and a per-process counter, so parallel test processes and repeated
    // Opens never share a cell file.
    cells_path_ = ::testing::TempDir() + "kiv-flsw-" + std::to_string(::getpid()) + "-" + std::to_string(++opened_) + ".bin";
    // Removes any leftover file, so that a call with fill false really starts without one.
    std::remove(cells_path_.c_str());
    if (fill) {
      std::vector<uint8_t> cells(kFlashSize);
      for (uint32_t i = 0; i < kFlashSize; ++i) cells[i] = Pattern(i);
      std::ofstream(cells_path_, std::ios::binary)
          .write(reinterpret_cast<const char *>(cells.data()), static_cast<std::streamsize>(cells.size()));
    }
    board_ = std::make_unique<adapter_test::AdapterBoard>(
        "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\nspi_flash_jedec_id = 0xEF4014\n"
        "spi_flash_size = 0x100000\nflash_image = " + cells_path_ + "\n" + extra + "[firmware]\nnetwork_drivers = 2\n",
        true);
    ASSERT_TRUE(board_->ok()) << board_->error();
    AdlDebugSetMask(adapter_test::kTraceMask | kWarnings);
    // Set before AdlInitializeAdapter, so the adapter is brought up with the module reaching the
    // flash through the sequencing registers.
    TestModule::flsw_flash = true;
    ASSERT_EQ(AdlInitializeAdapter(At(1, 0, 0), nullptr, &handle_, 0), ADL_SUCCESS);
    // A 1 MB size shows the module identified the part that the nic0 section describes.
    ASSERT_EQ(handle_->FlashInfo.FlashSize, kFlashSize);
    // These recorders are globals that outlive each test. They are cleared after initialization so
    // each test counts only its own calls.
    progress.clear();
    owned.clear();
    released.clear();
    // Refreshed on every Open, because the previous test's board, and its machine, were destroyed
    // in TearDown.
    machine = &board_->board.machine();
  }
  // Releases the handle while its board still exists, then drops the board before deleting the
  // cell file it may still write.
  void TearDown() override {
    if (handle_ != nullptr) AdlReleaseAdapter(handle_);
    handle_ = nullptr;
    board_.reset();
    std::remove(cells_path_.c_str());
  }
  // Save flushes the simulated flash to the cell file first, so the bytes read back reflect every
  // cycle issued so far.
  std::vector<uint8_t> Cells() {
    board_->board.Save();
    std::ifstream in(cells_path_, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
  }
  uint64_t Erases() { return board_->Counter("nic0.flsw.erases"); }

  static inline int opened_ = 0;
  std::string cells_path_;
  std::unique_ptr<adapter_test::AdapterBoard> board_;
  AdlAdapterHandle *handle_ = nullptr;
};

TEST_F(FlashSequencingTest, ARegionWriteErasesTheSectorsItTouchesAndProgramsExactlyTheData) {
  Open();
  std::vector<uint8_t> data(6002);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0xA0 ^ i);
  EXPECT_EQ(AdlWriteFlashRegion(handle_, data.data(), 6002, 0x3800, Record), ADL_SUCCESS);
  // The region 0x3800..0x5171 touches the 4 KB sectors at 0x3000 and 0x4000, so there are exactly
  // two erases. The cells of those sectors outside the data stay erased rather than being
  // restored.
  EXPECT_EQ(Erases(), 2u);
  std::vector<uint8_t> cells = Cells();
  ASSERT_EQ(cells.size(), kFlashSize);
  EXPECT_EQ(cells[0x2FFF], Pattern(0x2FFF));
  for (uint32_t i = 0x3000; i < 0x3800; ++i) ASSERT_EQ(cells[i], 0xFF) << std::hex << i;
  EXPECT_TRUE(std::equal(data.begin(), data.end(), cells.begin() + 0x3800));
  for (uint32_t i = 0x3800 + 6002; i < 0x5000; ++i) ASSERT_EQ(cells[i], 0xFF) << std::hex << i;
  EXPECT_EQ(cells[0x5000], Pattern(0x5000));
  // 1500 dwords in chunks of 64, then the two last bytes one by one.
  ASSERT_EQ(progress.size(), 24u + 1);
  // 6002 bytes are 1500 dwords plus 2 bytes. That makes 23 chunks of 64 dwords, one chunk of 28,
  // then the byte tail. The first share is 6400/1500 = 4 and the 23rd is 147200/1500 = 98.
  EXPECT_EQ(progress[0], 64 * 100 / 1500);
  EXPECT_EQ(progress[22], 23 * 64 * 100 / 1500);
  // The 28-dword chunk reports the same 98 as the chunk before it. Only the byte tail reports 100.
  EXPECT_EQ(progress[23], progress[22]);
  EXPECT_EQ(progress.back(), 100);
}

TEST_F(FlashSequencingTest, ATwentyKilobyteEraseTakesTwoPassesTenMillisecondsApart) {
  Open();
  handle_->Operations.AcquireFlashOwnership = Acquire;
  handle_->Operations.ReleaseFlashOwnership = Release;
  // 0x5000 bytes are five 4 KB sectors, and the erase is expected to take them in two
  // ownership-bracketed passes.
  EXPECT_EQ(AdlEraseFlashSector(handle_, 0x20000, 0x5000), ADL_SUCCESS);
  EXPECT_EQ(Erases(), 5u);
  ASSERT_EQ(owned.size(), 2u);
  ASSERT_EQ(released.size(), 2u);
  // The gap between releasing after the first pass and acquiring for the second must be at least
  // 10 ms of virtual time, with under 100 µs of slack.
  EXPECT_GE(owned[1] - released[0], 10000u);
  EXPECT_LT(owned[1] - released[0], 10100u);
  std::vector<uint8_t> cells = Cells();
  EXPECT_EQ(cells[0x1FFFF], Pattern(0x1FFFF));
  EXPECT_EQ(cells[0x20000], 0xFF);
  EXPECT_EQ(cells[0x24FFF], 0xFF);
  EXPECT_EQ(cells[0x25000], Pattern(0x25000));
}

TEST_F(FlashSequencingTest, EraseRangesCoverEveryTouchedSectorAndStayInsideTheFlash) {
  Open();
  // 0x800..0x17FF straddles sectors 0 and 1, so both are erased.
  EXPECT_EQ(AdlFlswEraseFlashRegion(handle_, 0x800, 0x1000), ADL_SUCCESS);
  EXPECT_EQ(Erases(), 2u);
  // One byte past the end of the flash is refused.
  EXPECT_EQ(AdlFlswEraseFlashRegion(handle_, kFlashSize - 0x1000, 0x1001), ADL_INVALID_PARAMETER);
  // An end past 4 GB must not wrap into the flash.
  EXPECT_EQ(AdlFlswEraseFlashRegion(handle_, 0xFFFFF000, 0x2000), ADL_INVALID_PARAMETER);
  // Neither refused range issued an erase.
  EXPECT_EQ(Erases(), 2u);
  EXPECT_NE(board_->TakeTrace().find("Region offset: fffff000 + Region Size: 00002000 exceeded FlashSize: 00100000\n"),
            std::string::npos);
}

TEST_F(FlashSequencingTest, SingleTransfersOfEachWidthAndTheirLimits) {
  Open();
  // Erases sector 0 first, so each write programs erased cells and the untouched byte at 0x31
  // reads back as 0xFF.
  EXPECT_EQ(AdlEraseFlashSector(handle_, 0, 0x1000), ADL_SUCCESS);
  EXPECT_EQ(AdlWriteFlash32(handle_, 0x10, 0x12345678), ADL_SUCCESS);
  EXPECT_EQ(AdlWriteFlash16(handle_, 0x20, 0xBEEF), ADL_SUCCESS);
  EXPECT_EQ(AdlWriteFlash8(handle_, 0x30, 0x5A), ADL_SUCCESS);
  uint32_t v32 = 0;
  uint16_t v16 = 0;
  uint8_t v8 = 0;
  EXPECT_EQ(AdlReadFlash32(handle_, 0x10, &v32), ADL_SUCCESS);
  EXPECT_EQ(v32, 0x12345678u);
  EXPECT_EQ(AdlReadFlash16(handle_, 0x20, &v16), ADL_SUCCESS);
  EXPECT_EQ(v16, 0xBEEF);
  EXPECT_EQ(AdlReadFlash8(handle_, 0x30, &v8), ADL_SUCCESS);
  EXPECT_EQ(v8, 0x5A);
  EXPECT_EQ(AdlReadFlash8(handle_, 0x31, &v8), ADL_SUCCESS);
  EXPECT_EQ(v8, 0xFF);
  struct Case {
    const char *name;
    uint32_t offset, count;
    AdlStatus expected;
  };
  // Each case goes through both the write and the read primitive. A transfer may be 1 to 4 bytes,
  // must end at or before the flash end, and must not wrap past 32 bits.
  for (Case c : {Case{"four bytes at the end", kFlashSize - 4, 4, ADL_SUCCESS},
                 Case{"four bytes across the end", kFlashSize - 3, 4, ADL_INVALID_PARAMETER},
                 Case{"five bytes", 0x100, 5, ADL_INVALID_PARAMETER},
                 Case{"wrapping 32 bits", 0xFFFFFFFE, 4, ADL_INVALID_PARAMETER}}) {
    EXPECT_EQ(_AdlFlswWriteBytes(handle_, c.offset, c.count, 0xFFFFFFFF), c.expected) << c.name;
    uint32_t value = 0;
    EXPECT_EQ(_AdlFlswReadBytes(handle_, c.offset, c.count, &value), c.expected) << c.name;
  }
  // An opcode value the sequencer entry refuses, and an address far past the 1 MB flash.
  EXPECT_EQ(_AdlFlswIssueCommand(handle_, 0x10000000, 0), ADL_INVALID_PARAMETER);
  EXPECT_EQ(_AdlFlswIssueCommand(handle_, ADL_FLSW_COMMAND_READ, 0x1000000), ADL_INVALID_PARAMETER);
  // A byte count of 4096 is refused by the setter.
  EXPECT_EQ(_AdlFlswSetByteCount(handle_, 4096), ADL_INVALID_PARAMETER);
}

// The slots are reached through the library, which checks the handle first; called with a handle
// the library does not know, each refuses it before any cycle.
TEST_F(FlashSequencingTest, AHandleTheLibraryDoesNotKnowIsRefusedBeforeAnyCycle) {
  Open();
  // The copy has identical contents and differs only in address, so each refusal shows that the
  // check goes by address.
  AdlAdapterHandle stranger = *handle_;
  const uint64_t commands = board_->Counter("nic0.flsw.commands");
  uint32_t value = 0x77, size = kFlashSize;
  uint8_t byte = 0;
  std::vector<uint8_t> buffer(kFlashSize, 0xEE);
  struct Case {
    const char *name;
    AdlStatus status;
  } cases[] = {
      {"write", _AdlFlswWriteBytes(&stranger, 0x10, 4, 0)},
      {"read", _AdlFlswReadBytes(&stranger, 0x10, 4, &value)},
      {"byte read", _AdlFlswReadFlash8(&stranger, 0x10, &byte)},
      {"erase", AdlFlswEraseFlashRegion(&stranger, 0, 0x1000)},
      {"image read", _AdlFlswReadFlashImage(&stranger, buffer.data(), &size, nullptr)},
  };
  for (const Case &c : cases) EXPECT_EQ(c.status, 0xC86A2001u) << c.name;
  // No sequencing command was counted, the out-parameters were left as seeded, and sector 0 is
  // still the pattern, so the erase did not run.
  EXPECT_EQ(board_->Counter("nic0.flsw.commands"), commands);
  EXPECT_EQ(value, 0x77u);
  EXPECT_EQ(buffer, std::vector<uint8_t>(kFlashSize, 0xEE));
  const std::vector<uint8_t> cells = Cells();
  ASSERT_EQ(cells.size(), kFlashSize);
  for (uint32_t i = 0; i < 0x1000; ++i) ASSERT_EQ(cells[i], Pattern(i)) << std::hex << i;
}

TEST_F(FlashSequencingTest, ReadsGoInChunksAndTheImageReadWantsRoomForTheWholeFlash) {
  Open();
  std::vector<uint8_t> buffer(4096);
  // 4096 bytes are 1024 dwords, read as one chunk of 1023 and one of 1. Both report 1023*100/1024
  // = 99.
  EXPECT_EQ(_AdlFlswReadFlashData(handle_, 0x1000, 4096, buffer.data(), Record), ADL_SUCCESS);
  for (uint32_t i = 0; i < 4096; ++i) ASSERT_EQ(buffer[i], Pattern(0x1000 + i)) << i;
  // 1023 dwords, then one: the last chunk repeats the share before it.
  EXPECT_EQ(progress, (std::vector<int>{99, 99}));
  // A length of 6, not a whole number of dwords, is expected to be refused.
  EXPECT_EQ(_AdlFlswReadFlashData(handle_, 0, 6, buffer.data(), nullptr), ADL_INVALID_PARAMETER);

  // The module limits the flash the operations use to its first 64 KB.
  constexpr uint32_t kUsed = 0x10000;
  // Shrinking the handle's size makes the image read use 64 KB. The board itself still holds 1 MB.
  handle_->FlashInfo.FlashSize = kUsed;
  uint32_t size = kUsed - 1;
  // One byte short returns kNotEnoughSpace and writes the needed size back. A buffer 4 bytes too
  // big is refused as well, so the size must equal the flash size exactly.
  EXPECT_EQ(_AdlFlswReadFlashImage(handle_, buffer.data(), &size, nullptr), kNotEnoughSpace);
  EXPECT_EQ(size, kUsed);
  size = kUsed + 4;
  std::vector<uint8_t> whole(kUsed + 4);
  EXPECT_EQ(_AdlFlswReadFlashImage(handle_, whole.data(), &size, nullptr), ADL_INVALID_PARAMETER);
  size = kUsed;
  progress.clear();
  EXPECT_EQ(_AdlFlswReadFlashImage(handle_, whole.data(), &size, Record), ADL_SUCCESS);
  for (uint32_t i : {0u, 0x7FFFu, kUsed - 1}) EXPECT_EQ(whole[i], Pattern(i)) << i;
  // 16384 dwords: 16 chunks of 1023 and one of 16.
  ASSERT_EQ(progress.size(), 17u);
  // 15 chunks of 1023 dwords give 1534500/16384 = 93. The final 16-dword chunk repeats the share
  // of the chunk before it.
  EXPECT_EQ(progress[14], 15 * 1023 * 100 / 16384);
  EXPECT_EQ(progress[16], progress[15]);
}

TEST_F(FlashSequencingTest, ARegionThatDoesNotFitIsRefusedBeforeAnyErase) {
  Open();
  uint8_t data[8] = {};
  // Crossing the end, a zero length, and wrapping past 32 bits are all answered with kImageBad,
  // and no erase is issued.
  EXPECT_EQ(AdlWriteFlashRegion(handle_, data, 8, kFlashSize - 4, nullptr), kImageBad);
  EXPECT_EQ(AdlWriteFlashRegion(handle_, data, 0, 0, nullptr), kImageBad);
  EXPECT_EQ(AdlWriteFlashRegion(handle_, data, 8, 0xFFFFFFFC, nullptr), kImageBad);
  EXPECT_EQ(Erases(), 0u);
  EXPECT_NE(board_->TakeTrace().find("Flash image doesn't fit flash device\n"), std::string::npos);
}

TEST_F(FlashSequencingTest, ARejectedCommandChangesNothing) {
  // With the fault switch on, the port rejects every command. The region write fails at the erase
  // of its first sector, and the single-byte write fails too.
  Open("fault_flsw_reject = 1\n");
  std::vector<uint8_t> before = Cells();
  std::vector<uint8_t> data(0x100, 0x00);
  EXPECT_EQ(AdlWriteFlashRegion(handle_, data.data(), 0x100, 0x3000, nullptr), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlWriteFlash8(handle_, 0x10, 0x00), ADL_INVALID_PARAMETER);
  // The cells are byte-for-byte the same as before either call.
  EXPECT_EQ(Cells(), before);
  const std::string trace = board_->TakeTrace();
  EXPECT_NE(trace.find("Hardware rejected opcode=2000000, addr=3000\n"), std::string::npos);
  EXPECT_NE(trace.find("Cannot erase sector 00003000\n"), std::string::npos);
  EXPECT_NE(trace.find("Flash region cannot be erased\n"), std::string::npos);
}

// The wait polls 10,000,000 times, 1 microsecond apart; through the whole memory path and the
// firmware's bookkept Stall that takes longer than a test may under the sanitizers. Here the
// register slot reads the register file directly and Stall only moves the clock.
sim::NicRegisterFile *registers = nullptr;
// Reads the register file directly, with no bus cycle, so that millions of polls stay fast.
AdlStatus ReadDirect(AdlAdapterHandle *, uint32_t offset, uint32_t *value) {
  *value = registers->Read(offset);
  return ADL_SUCCESS;
}
// Advances only the virtual clock, by the requested microseconds times 1000, with no bookkeeping.
EFI_STATUS EFIAPI PlainStall(UINTN microseconds) {
  machine->clock().Advance(static_cast<uint64_t>(microseconds) * 1000);
  return EFI_SUCCESS;
}

TEST_F(FlashSequencingTest, ACycleThatNeverEndsTimesOut) {
  Open("fault_flsw_never_done = 1\n");
  registers = &board_->Registers(1, 0, 0);
  handle_->Operations.ReadMacRegister32 = ReadDirect;
  EFI_BOOT_SERVICES *services = board_->board.firmware().SystemTable()->BootServices;
  // The real Stall is put back with EXPECT rather than ASSERT in between, so the restore always
  // runs before the board is torn down.
  const EFI_STALL saved = services->Stall;
  services->Stall = PlainStall;
  std::vector<uint8_t> data(0x10, 0x00);
  // The status register never reports the cycle done, so the erase of 0x3000 is expected to give
  // up with kTimeout.
  EXPECT_EQ(AdlWriteFlashRegion(handle_, data.data(), 0x10, 0x3000, nullptr), kTimeout);
  services->Stall = saved;
  EXPECT_NE(board_->TakeTrace().find("Sector erase timed out for sector 00003000\n"), std::string::npos);
}

}  // namespace
