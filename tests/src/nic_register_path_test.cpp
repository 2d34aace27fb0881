// The register path end to end: the adapter API's register calls land in the test module's slots,
// which reach the simulated controller's register file through the firmware's PCI I/O protocol
// (memory BAR 0, the I/O BAR pair or the configuration window) and its EEPROM block.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/device_i.h"
#include "tests/support/adapter_board.h"
#include "tests/support/restore.h"

namespace {

namespace fs = std::filesystem;
using adapter_test::AdapterBoard;
using adapter_test::At;
using adapter_test::TestModule;

// Status codes the module's register and EEPROM operations are expected to return.
constexpr AdlStatus kReadFailed = 0xC86A2029u;
constexpr AdlStatus kWriteFailed = 0xC86A200Cu;
constexpr AdlStatus kBadRegister = 0xC86A2006u;
constexpr uint32_t kEepromRead = 0x14;
constexpr uint32_t kRegisterTraces = ADL_DEBUG_MASK_MAC_READ | ADL_DEBUG_MASK_MAC_WRITE;

// Every board uses the small flash layout plus a 256-word nic0 EEPROM. Tests append their own
// keys, and Open appends the image path.
std::string Board(const std::string &nic_keys) {
  return std::string(adapter_test::kSmallFlash) + "[nic0]\npresent = 1\neeprom_words = 256\n" + nic_keys;
}

// A distinct value per word, so a read from the wrong word shows: word 0x2A gives 0xC000 + 294 =
// 0xC126.
uint16_t PatternWord(uint32_t word) { return static_cast<uint16_t>(0xC000 + word * 7); }

// Runs in a directory of its own (the second log, "DEZUD.LOG", is written where the tool runs),
// with an EEPROM image made before the board powers on.
class NicRegisterPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A directory named after the process becomes the working directory, so the second log lands
    // there. TearDown releases the adapter and the board before restoring the path and removing
    // the directory.
    dir_ = fs::temp_directory_path() / ("kiv-regpath-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    previous_ = fs::current_path();
    fs::current_path(dir_);
    std::ofstream out(image_path(), std::ios::binary);
    // Each word is written low byte first, the order Image reads back.
    for (uint32_t w = 0; w < 256; ++w) out.put(static_cast<char>(PatternWord(w) & 0xFF)).put(static_cast<char>(PatternWord(w) >> 8));
  }
  void TearDown() override {
    if (handle_) AdlReleaseAdapter(handle_);
    board_.reset();
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }
  std::string image_path() const { return (dir_ / "eeprom.bin").string(); }
  void Open(const std::string &nic_keys, uint32_t init_flags = 0, bool trace_file = true) {
    board_ = std::make_unique<AdapterBoard>(Board(nic_keys + "eeprom_image = " + image_path() + "\n"), true, trace_file);
    ASSERT_TRUE(board_->ok()) << board_->error();
    ASSERT_EQ(AdlInitializeAdapter(At(1, 0, 0), nullptr, &handle_, init_flags), 0u);
  }
  std::vector<uint16_t> Image() {
    std::ifstream in(image_path(), std::ios::binary);
    std::vector<uint16_t> words;
    // Stops at end of file, so an odd trailing byte is dropped.
    for (int lo, hi; (lo = in.get()) != EOF && (hi = in.get()) != EOF;) words.push_back(static_cast<uint16_t>(lo | hi << 8));
    return words;
  }

  // Restores ZR_DEBUG_LOG after the test, because the log test sets it.
  testing_support::RestoreEnvironment debug_log_{"ZR_DEBUG_LOG"};
  fs::path dir_, previous_;
  std::unique_ptr<AdapterBoard> board_;
  AdlAdapterHandle *handle_ = nullptr;
};

TEST_F(NicRegisterPathTest, OneEepromWordReadsAlikeThroughEveryRegisterPath) {
  struct Path {
    const char *name;
    uint32_t flags;
    const char *counter;  // a firmware call only this path makes
  } paths[] = {
      {"memory BAR 0", 0, "PciIo.Mem.Write"},
      {"I/O BAR pair", ADL_INIT_REGISTERS_BY_IO_BAR, "PciIo.Io.Write"},
      {"configuration window", ADL_INIT_REGISTERS_BY_WINDOW, nullptr},
  };
  for (const Path &p : paths) {
    SCOPED_TRACE(p.name);
    Open("", p.flags);
    // Counts are taken before the read so that only its own firmware calls are compared. The
    // window path has no distinct call and skips that check.
    uint64_t calls = p.counter ? board_->board.firmware().Calls(p.counter) : 0;
    uint64_t reads = board_->Counter("nic0.reg.read");
    uint16_t word = 0;
    EXPECT_EQ(handle_->Operations.ReadEeprom16(handle_, 0x2A, &word), 0u);
    EXPECT_EQ(word, PatternWord(0x2A));
    EXPECT_EQ(board_->Counter("nic0.eeprom.read"), 1u);
    EXPECT_GE(board_->Counter("nic0.reg.read"), reads + 2) << "polled at least once before done";
    if (p.counter) {
      EXPECT_GT(board_->board.firmware().Calls(p.counter), calls);
    }
    EXPECT_EQ(AdlReleaseAdapter(handle_), 0u);
    handle_ = nullptr;
    // The adapter and board are torn down each round, so every path starts from a fresh board.
    board_.reset();
  }
}

TEST_F(NicRegisterPathTest, AWordWrittenThroughTheWriteRegisterIsInTheImageAfterTheBoardIsSaved) {
  Open("");
  // Word addresses wrap at the part's 256 words, so word 256 + 0x30 is word 0x30.
  handle_->EepromInfo.SizeInWords = 512;  // the module asks for words the 256-word part does not have
  EXPECT_EQ(handle_->Operations.WriteEeprom16(handle_, 0x30, 0xD00D), 0u);
  uint16_t word = 0;
  EXPECT_EQ(handle_->Operations.ReadEeprom16(handle_, 256 + 0x30, &word), 0u);
  EXPECT_EQ(word, 0xD00Du) << "word 256 + n answers as word n";
  EXPECT_EQ(handle_->Operations.ReadEeprom16(handle_, 256 + 0x31, &word), 0u);
  EXPECT_EQ(word, PatternWord(0x31));
  // The image file changes only when the board is saved.
  EXPECT_EQ(Image()[0x30], PatternWord(0x30));
  board_->board.Save();
  std::vector<uint16_t> image = Image();
  ASSERT_EQ(image.size(), 256u);
  EXPECT_EQ(image[0x30], 0xD00Du);
  EXPECT_EQ(image[0x31], PatternWord(0x31));
}

TEST_F(NicRegisterPathTest, RegisterTracesReachTheSecondLogOnlyAfterSuccess) {
  // Set before Open, so the board's second log picks up the mask when it is built.
  setenv("ZR_DEBUG_LOG", "0x00000006", 1);
  Open("", 0, false);
  AdlDebugSetMask(0);  // only the second log traces
  EXPECT_EQ(AdlWriteMacRegister32(handle_, 0x102C, 0x12340000u | 5 << 2), 0u);
  uint32_t value = 0;
  EXPECT_EQ(AdlReadMacRegister32(handle_, 0x102C, &value), 0u);
  // 0x12340000 | 5 << 2 is 0x12340014. Reading it back adds 0x2, giving 0x12340016, the value the
  // log must show.
  EXPECT_EQ(value, 0x12340000u | 5 << 2 | 0x2) << "done: no write started";
  // Offset 0x20000 is refused with kBadRegister in both directions and leaves no log line.
  EXPECT_EQ(AdlWriteMacRegister32(handle_, 0x20000, 1), kBadRegister);
  EXPECT_EQ(AdlReadMacRegister32(handle_, 0x20000, &value), kBadRegister);
  EXPECT_EQ(AdlReleaseAdapter(handle_), 0u);
  handle_ = nullptr;
  board_.reset();  // closes the log

  std::ifstream in(dir_ / "DEZUD.LOG");
  std::string log((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(log.find("00000004:"), std::string::npos) << log;
  EXPECT_EQ(adapter_test::Occurrences(log, "offset 0x0000102c"), 2u) << log;
  EXPECT_EQ(adapter_test::Occurrences(log, "offset 0x00020000"), 0u) << "failed calls leave no trace\n" << log;
  EXPECT_NE(log.find("= 0x12340016"), std::string::npos) << log;
}

TEST_F(NicRegisterPathTest, APartThatNeverFinishesGivesTheModulesErrors) {
  // The part is set never to report done, so both calls use up the whole poll.
  Open("fault_eeprom_never_done = 1\n");
  uint16_t word = 0x5555;
  uint64_t started = board_->board.machine().clock().NowUs();
  EXPECT_EQ(handle_->Operations.ReadEeprom16(handle_, 1, &word), kReadFailed);
  EXPECT_EQ(word, 0x5555u) << "untouched on failure";
  // At least 500,000 µs must pass on the virtual clock.
  EXPECT_GE(board_->board.machine().clock().NowUs() - started, 500000u) << "the whole poll budget, in virtual time";
  EXPECT_EQ(handle_->Operations.WriteEeprom16(handle_, 1, 0), kWriteFailed);
  board_->board.Save();
  // The failed write leaves word 1 unchanged in the saved image.
  EXPECT_EQ(Image()[1], PatternWord(1));
}

}  // namespace
