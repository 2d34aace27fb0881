// The generic adapter flash code end to end on a parallel part: the test module maps the flash
// window (BAR 4), identifies the part and installs the window and parallel routines; every byte
// travels AdlWriteFlash8 -> slot -> memory accessor -> the window -> the simulated part.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "src/adlflash/adlflash_generic.h"
#include "src/adlflash/adlflash_serial.h"
#include "src/devicegen_i.h"
#include "src/link_eeprom_flash_i.h"
#include "tests/support/adapter_board.h"

namespace {

using adapter_test::At;
using adapter_test::TestModule;

// The statuses the writers are expected to return, compared as whole values; kWarnings is added to
// the trace mask in Open so the warning lines the tests search for are kept.
constexpr AdlStatus kImageBad = 0xC86A2010, kWriteFailed = 0xC86A2011, kIoFailure = 0xC86A8002;
constexpr AdlStatus kTimeout = 0xC86A0004, kIdUnknown = 0x086A200E;
constexpr uint32_t kWarnings = 0x80000;

// Board text for one run: a serial component in [flash], then nic0 with its flash window address,
// which IdentifiesThePartAndItsSize reads back, and the parallel part's ID and size. extra is
// placed right after those keys, so any fault or flash_image key it carries lands in the nic0
// section, before [firmware].
std::string Board(const std::string &id, uint32_t size, const std::string &extra = "") {
  return "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\nflash_bar = 0xF7D00000\n"
         "parallel_flash_id = " + id + "\nparallel_flash_size = " + std::to_string(size) + "\n" + extra +
         "[firmware]\nnetwork_drivers = 2\n";
}

// A byte that changes with the offset and with its 256-byte block: Pattern(0) is 7 while
// Pattern(0x100) is 6, because 0x100 * 31 + 7 keeps the low byte 7 and the i >> 8 term flips bit
// 0.
uint8_t Pattern(uint32_t i) { return static_cast<uint8_t>((i * 31 + 7) ^ (i >> 8)); }

std::vector<uint8_t> Filled(uint32_t size, uint8_t value) { return std::vector<uint8_t>(size, value); }

std::vector<uint8_t> Patterned(uint32_t size) {
  std::vector<uint8_t> v(size);
  for (uint32_t i = 0; i < size; ++i) v[i] = Pattern(i);
  return v;
}

// Progress callbacks are plain functions with no context argument, so the percentages go to this
// global; Open clears it after initialization, leaving only the calls made by the test's own
// writes.
std::vector<int> progress;
void Record(uint8_t percent) { progress.push_back(percent); }

class ParallelFlashTest : public ::testing::Test {
 protected:
  // cells: the part's contents before power-on, kept in a file of the test's own (an absolute
  // flash_image); without them the part starts erased in the board's nic0-flash.bin.
  void Open(const std::string &id, uint32_t size, const std::vector<uint8_t> &cells = {},
            const std::string &extra = "") {
    // Cleared first so that a later Open without cells makes Cells() read the board's own state
    // file rather than the previous round's file.
    cells_path_.clear();
    std::string keys = extra;
    if (!cells.empty()) {
      // The process ID and the per-fixture counter keep the file apart from other test processes
      // and from earlier Opens in the same process.
      cells_path_ = ::testing::TempDir() + "kiv-parallel-" + std::to_string(::getpid()) + "-" + std::to_string(++opened_) + ".bin";
      std::ofstream(cells_path_, std::ios::binary)
          .write(reinterpret_cast<const char *>(cells.data()), static_cast<std::streamsize>(cells.size()));
      keys += "flash_image = " + cells_path_ + "\n";
    }
    board_ = std::make_unique<adapter_test::AdapterBoard>(Board(id, size, keys), true);
    ASSERT_TRUE(board_->ok()) << board_->error();
    // Set before AdlInitializeAdapter, so the identification done during initialization is already
    // traced.
    AdlDebugSetMask(adapter_test::kTraceMask | kWarnings);
    TestModule::parallel_flash = true;
    ASSERT_EQ(AdlInitializeAdapter(At(1, 0, 0), nullptr, &handle_, 0), ADL_SUCCESS);
    progress.clear();
  }
  void TearDown() override {
    // handle_ is nulled so that an explicit TearDown inside a loop and gtest's own later call
    // release the adapter only once.
    if (handle_ != nullptr) AdlReleaseAdapter(handle_);
    handle_ = nullptr;
    board_.reset();
    if (!cells_path_.empty()) std::remove(cells_path_.c_str());
  }
  std::vector<uint8_t> Cells() {
    // Save writes the part's current cells out, so the file read below shows every write made so
    // far.
    board_->board.Save();
    std::ifstream in(cells_path_.empty() ? board_->board.StatePath("nic0-flash.bin") : cells_path_, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
  }
  // How many command cycles the part has seen; tests compare it before and after a call to prove
  // that no cycle reached the part.
  uint64_t Commands() { return board_->Counter("nic0.parallel.commands"); }

  static inline int opened_ = 0;
  std::string cells_path_;
  std::unique_ptr<adapter_test::AdapterBoard> board_;
  AdlAdapterHandle *handle_ = nullptr;
};

TEST_F(ParallelFlashTest, IdentifiesThePartAndItsSize) {
  Open("0xBFB4", 0x10000);
  EXPECT_EQ(handle_->FlashInfo.FlashId, 0xBFB4);
  EXPECT_EQ(handle_->FlashInfo.FlashSize, 0x10000u);
  EXPECT_EQ(handle_->FlashInfo.FlashBarPhysicalAddress, 0xF7D00000u);
  // The size table, one ID of each size and one it does not hold.
  struct Row {
    uint16_t id;
    uint32_t size;
  };
  // Five IDs covering the sizes from 32 KB to 512 KB, and 0x1234, which maps to size 0 and
  // produces the not-recognized line checked below.
  for (Row r : {Row{0x1FDC, 0x8000}, Row{0xBFB4, 0x10000}, Row{0x89B4, 0x20000}, Row{0x1FBA, 0x40000},
                Row{0xBFD7, 0x80000}, Row{0x1234, 0}}) {
    EXPECT_EQ(_AdlGetParallelFlashSize(r.id), r.size) << std::hex << r.id;
  }
  EXPECT_NE(board_->TakeTrace().find("Flash ID 0x1234 not recognized\n"), std::string::npos);
}

TEST_F(ParallelFlashTest, AnImageAsLargeAsTheFlashIsWrittenByteForByte) {
  std::vector<uint8_t> image = Patterned(0x10000);
  image[0x100] = 0xFF;  // erased bytes are skipped, and must still read 0xFF
  Open("0xBFB4", 0x10000);
  // A first image leaves every cell programmed, so the second one needs the chip erase.
  std::vector<uint8_t> zeros = Filled(0x10000, 0x00);
  ASSERT_EQ(AdlWriteFlashImage(handle_, zeros.data(), 0x10000, nullptr), ADL_SUCCESS);
  EXPECT_EQ(Cells(), zeros);
  EXPECT_EQ(AdlWriteFlashImage(handle_, image.data(), 0x10000, Record), ADL_SUCCESS);
  EXPECT_EQ(Cells(), image);
  ASSERT_EQ(progress.size(), 65u);  // one call per KB, then 100
  EXPECT_EQ(progress.front(), 0);
  // 64 KB gives calls at 0 through 63 KB plus the final one; the call at 32 KB is half way, hence
  // 50.
  EXPECT_EQ(progress[32], 50);
  EXPECT_EQ(progress.back(), 100);
  // One erase in total: the zeros image found the part already erased and issued none.
  EXPECT_EQ(board_->Counter("nic0.parallel.erases"), 1u);

  const uint64_t before = Commands();
  std::vector<uint8_t> larger(0x10001, 0);
  // An image one byte longer than the part is refused as a bad image before any command is sent.
  EXPECT_EQ(AdlWriteFlashImage(handle_, larger.data(), 0x10001, nullptr), kImageBad);
  EXPECT_EQ(Commands(), before);
}

TEST_F(ParallelFlashTest, AnErasedPartIsNotErasedAgainAndAnAllFfImageProgramsNothing) {
  Open("0xBFB4", 0x10000);
  const uint64_t before = Commands();
  // The part is already all 0xFF, so the erase succeeds without sending a command.
  EXPECT_EQ(AdlEraseEntireFlashImage(handle_), ADL_SUCCESS);
  EXPECT_EQ(Commands(), before);
  std::vector<uint8_t> erased = Filled(0x800, 0xFF);
  EXPECT_EQ(AdlWriteFlashImage(handle_, erased.data(), 0x800, Record), ADL_SUCCESS);
  EXPECT_EQ(Commands(), before);
  // 0x800 bytes is 2 KB: calls at 0 KB and 1 KB, then 100, even though no byte was programmed.
  EXPECT_EQ(progress, (std::vector<int>{0, 50, 100}));
}

TEST_F(ParallelFlashTest, PageWritersUseThePageSizeOfTheirPart) {
  struct Case {
    const char *id;
    uint32_t size, page;
  };
  for (Case c : {Case{"0x1FBA", 0x40000, 256}, Case{"0x1FDC", 0x8000, 64}, Case{"0x1F35", 0x20000, 128}}) {
    SCOPED_TRACE(c.id);
    Open(c.id, c.size);
    std::vector<uint8_t> image = Patterned(0x1000 + 5);  // the last page is short
    EXPECT_EQ(AdlWriteFlashImage(handle_, image.data(), static_cast<uint32_t>(image.size()), nullptr), ADL_SUCCESS);
    // 0x1000 / page full pages plus one for the 5-byte tail: 17 loads for 256-byte pages, 65 for
    // 64-byte pages.
    EXPECT_EQ(board_->Counter("nic0.parallel.pages"), 0x1000 / c.page + 1);
    std::vector<uint8_t> cells = Cells();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), cells.begin()));
    // The cell right after the image stays erased, so the short last page wrote only its 5 bytes.
    EXPECT_EQ(cells[image.size()], 0xFF);
    TearDown();
  }
}

// The window's wider writes are byte writes in address order, least significant byte first: a
// page load takes them as its next bytes.
TEST_F(ParallelFlashTest, WordAndDwordWritesThroughTheWindowLoadAPageInByteOrder) {
  Open("0xBF3D", 0x10000);
  // The three command writes that open a page load on this part; the bytes written next are taken
  // as page data.
  for (auto [offset, value] : {std::pair{0x5555u, 0xAA}, std::pair{0x2AAAu, 0x55}, std::pair{0x5555u, 0xA0}}) {
    ASSERT_EQ(AdlWriteFlash8(handle_, offset, static_cast<uint8_t>(value)), ADL_SUCCESS);
  }
  // The dword at 0x100 and the word at 0x104 put 11 22 33 44 at 0x100..0x103 and 55 66 at
  // 0x104..0x105.
  EXPECT_EQ(AdlWriteFlash32(handle_, 0x100, 0x44332211), ADL_SUCCESS);
  EXPECT_EQ(AdlWriteFlash16(handle_, 0x104, 0x6655), ADL_SUCCESS);
  uint8_t status = 0;
  EXPECT_EQ(AdlReadFlash8(handle_, 0, &status), ADL_SUCCESS);  // a read ends the load: the page programs
  EXPECT_EQ(board_->Counter("nic0.parallel.pages"), 1u);
  const std::vector<uint8_t> cells = Cells();
  // The erased 0xFF at 0xFF and at 0x106 show that the load wrote exactly these six bytes.
  EXPECT_EQ(std::vector<uint8_t>(cells.begin() + 0xFF, cells.begin() + 0x107),
            (std::vector<uint8_t>{0xFF, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xFF}));
}

TEST_F(ParallelFlashTest, ProgramVerifyPartsEraseByVerifyAndProgramByteByByte) {
  // The part starts with every cell 0x00, so the write has to erase it first.
  Open("0x2002", 0x10000, Filled(0x10000, 0x00));
  std::vector<uint8_t> image = Patterned(0x400);
  EXPECT_EQ(AdlWriteFlashImage(handle_, image.data(), 0x400, nullptr), ADL_SUCCESS);
  std::vector<uint8_t> cells = Cells();
  EXPECT_TRUE(std::equal(image.begin(), image.end(), cells.begin()));
  EXPECT_EQ(cells[0x400], 0xFF);
  // 0xFFFF lies far past the image, so the erase covered the whole part, not only the written
  // range.
  EXPECT_EQ(cells[0xFFFF], 0xFF);
}

TEST_F(ParallelFlashTest, FaultsEndInTheWritersErrors) {
  struct Case {
    const char *name, *id, *fault;
    // erased: the part starts erased; otherwise it starts all 0x00, so a part that ignores writes
    // keeps cells that the image would change.
    bool erased;
    AdlStatus expected;
  };
  // A program-verify part whose cells do not change ends in kIoFailure; every other case ends in
  // kWriteFailed.
  for (Case c : {Case{"jedec part stays busy", "0xBFB4", "fault_parallel_busy_forever = 1\n", true, kWriteFailed},
                 Case{"page part stays busy", "0xBF3D", "fault_parallel_busy_forever = 1\n", true, kWriteFailed},
                 Case{"jedec cells unchanged", "0xBFB4", "fault_parallel_no_effect = 1\n", false, kWriteFailed},
                 Case{"program-verify cells unchanged", "0x2002", "fault_parallel_no_effect = 1\n", false, kIoFailure},
                 Case{"program-verify part stays busy", "0x2002", "fault_parallel_busy_forever = 1\n", true, kWriteFailed}}) {
    SCOPED_TRACE(c.name);
    Open(c.id, 0x10000, c.erased ? std::vector<uint8_t>{} : Filled(0x10000, 0x00), c.fault);
    std::vector<uint8_t> image = Filled(0x100, 0x5A);
    EXPECT_EQ(AdlWriteFlashImage(handle_, image.data(), 0x100, nullptr), c.expected);
    // A busy part may have taken the first byte or page; the writer stopped there.
    EXPECT_NE(Cells()[0xFF], 0x5A);
    TearDown();
  }
}

TEST_F(ParallelFlashTest, WindowAccessRefusesWhatLiesOutsideTheFlash) {
  Open("0xBFB4", 0x10000, Patterned(0x10000));
  uint32_t v32 = 0;
  uint16_t v16 = 0;
  uint8_t v8 = 0;
  // Accesses that end exactly at the last byte, 0xFFFF, are allowed; the dword is assembled least
  // significant byte first.
  EXPECT_EQ(AdlReadFlash32(handle_, 0xFFFC, &v32), ADL_SUCCESS);
  EXPECT_EQ(v32, uint32_t{Pattern(0xFFFC)} | uint32_t{Pattern(0xFFFD)} << 8 | uint32_t{Pattern(0xFFFE)} << 16 |
                     uint32_t{Pattern(0xFFFF)} << 24);
  EXPECT_EQ(AdlReadFlash16(handle_, 0xFFFE, &v16), ADL_SUCCESS);
  EXPECT_EQ(AdlReadFlash8(handle_, 0xFFFF, &v8), ADL_SUCCESS);
  struct Case {
    const char *name;
    AdlStatus status;
  };
  // Each status is taken, in order, while the list is built. Offsets just past the end are
  // refused, as are 0xFFFFFFFE and 0xFFFFFFFF, whose end wraps past 32 bits to a small value, and
  // so is a null output.
  for (Case c : {Case{"dword across the end", _AdlReadFlashBar32(handle_, 0xFFFD, &v32)},
                 Case{"word across the end", _AdlReadFlashBar16(handle_, 0xFFFF, &v16)},
                 Case{"byte past the end", _AdlReadFlashBar8(handle_, 0x10000, &v8)},
                 Case{"dword wrapping 32 bits", _AdlReadFlashBar32(handle_, 0xFFFFFFFE, &v32)},
                 Case{"write wrapping 32 bits", _AdlWriteFlashBar16(handle_, 0xFFFFFFFF, 0)},
                 Case{"dword write across the end", _AdlWriteFlashBar32(handle_, 0xFFFD, 0)},
                 Case{"no output", _AdlReadFlashBar8(handle_, 0, nullptr)}}) {
    EXPECT_EQ(c.status, ADL_INVALID_PARAMETER) << c.name;
  }
  // With no mapping, the window accessors refuse every access, and a sector erase through the
  // library ends in kTimeout.
  handle_->FlashInfo.FlashBarMapping = nullptr;
  EXPECT_EQ(_AdlReadFlashBar8(handle_, 0, &v8), ADL_INVALID_PARAMETER);
  EXPECT_EQ(_AdlWriteFlashBar8(handle_, 0, 0), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlEraseFlashSector(handle_, 0, 0x1000), kTimeout);
}

// The generic flash routines are reached through the library, which checks the handle first;
// called with a handle the library does not know, each refuses it before the window is touched.
TEST_F(ParallelFlashTest, AHandleTheLibraryDoesNotKnowIsRefusedBeforeAnyCycle) {
  const std::vector<uint8_t> cells = Patterned(0x10000);
  Open("0xBFB4", 0x10000, cells);
  // A byte-for-byte copy of a valid handle at another address, which the library does not know.
  AdlAdapterHandle stranger = *handle_;
  const uint64_t commands = Commands();
  uint8_t byte = 0x77;
  uint16_t half = 0x7777;
  std::vector<uint8_t> image = Filled(0x100, 0x5A);
  // 1 MB of 0x40, checked afterwards to show that the shared-image writer left the caller's buffer
  // unchanged.
  std::vector<uint8_t> shared = Filled(0x100000, 0x40);
  struct Case {
    const char *name;
    AdlStatus status;
  } cases[] = {
      {"byte read", _AdlReadFlashBar8(&stranger, 0, &byte)},
      {"word read", _AdlReadFlashBar16(&stranger, 0, &half)},
      {"byte write", _AdlWriteFlashBar8(&stranger, 0, 0)},
      {"chip erase", _AdlGenericEraseFlash(&stranger)},
      {"image", AdlGenericWriteFlashImage(&stranger, image.data(), 0x100, nullptr)},
      {"region", AdlGenericWriteFlashRegion(&stranger, image.data(), 0x100, 0, nullptr)},
      {"shared image", AdlGenericWriteSharedFlashImage(&stranger, shared.data(), shared.size(), nullptr)},
  };
  // Every call gives the same status, 0xC86A2001.
  for (const Case &c : cases) EXPECT_EQ(c.status, 0xC86A2001u) << c.name;
  // No command cycle was sent, no output was written and no cell changed.
  EXPECT_EQ(Commands(), commands);
  EXPECT_EQ(byte, 0x77);
  EXPECT_EQ(half, 0x7777);
  EXPECT_EQ(shared, Filled(0x100000, 0x40)) << "the caller's image as it came";
  EXPECT_EQ(Cells(), cells);
}

TEST_F(ParallelFlashTest, AnIdOfNoParallelFamilyGoesToTheSerialWriter) {
  Open("0xBFB4", 0x10000);
  // Changed after initialization, so the write chooses its writer from this ID alone.
  handle_->FlashInfo.FlashId = 0x1234;
  uint8_t byte = 0;
  EXPECT_EQ(AdlWriteFlashImage(handle_, &byte, 1, nullptr), kIdUnknown);
}

}  // namespace
