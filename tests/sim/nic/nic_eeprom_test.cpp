/*
 * Checks the NIC's EEPROM through two word registers. The read register takes a word address and
 * returns the word with a done bit, and the write register starts a timed write cycle. EepromBoard
 * builds its own board directory so the image file can be inspected, seeds it with little-endian
 * words when given some, and powers the board. Image reads the file as it stands without saving,
 * so tests call board.Save first when they expect writes in it. Poll stands in for a driver's loop
 * on the done bit, moving the clock 5 µs between reads.
 */
#include "sim/nic/nic_eeprom.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/nic/nic_function.h"
#include "uefi/cpu.h"

namespace {

namespace fs = std::filesystem;
using sim::NicEeprom;
using sim::NicFunction;

constexpr uint64_t kBar0 = 0xF7E00000;
constexpr uint16_t kIoBase = 0xE000;
// In both registers, bit 0 starts an operation and bit 1 reports it done.
constexpr uint32_t kStart = 1, kDone = 2;
constexpr const char kBoard[] = "[nic0]\npresent = 1\neeprom_words = 256\n";

// The word address sits from bit 2, so ReadCommand(0x2A) is 0xA9. Writes put the data in bits
// 31:16.
uint32_t ReadCommand(uint32_t word) { return word << 2 | kStart; }
uint32_t WriteCommand(uint32_t word, uint16_t data) { return uint32_t{data} << 16 | word << 2 | kStart; }

// A board directory of its own, so the EEPROM image is a file the test can look at.
class EepromBoard {
 public:
  explicit EepromBoard(const std::string &ini, const std::vector<uint16_t> &image = {}) {
    dir_ = fs::temp_directory_path() / ("kiv-eeprom-" + std::to_string(::getpid()) + "-" + std::to_string(++serial_));
    fs::create_directories(dir_);
    std::ofstream(dir_ / "board.ini") << ini;
    if (!image.empty()) {
      std::ofstream out(dir_ / "nic0-eeprom.bin", std::ios::binary);
      for (uint16_t w : image) out.put(static_cast<char>(w & 0xFF)).put(static_cast<char>(w >> 8));
    }
    ok = board.Load(dir_.string(), &error) && board.PowerOn(&error);
  }
  ~EepromBoard() { fs::remove_all(dir_); }

  std::vector<uint16_t> Image() {
    std::ifstream in(dir_ / "nic0-eeprom.bin", std::ios::binary);
    std::vector<uint16_t> words;
    // There is no Save here, so the file shows only what the board last wrote to it.
    for (int lo, hi; (lo = in.get()) != EOF && (hi = in.get()) != EOF;) words.push_back(static_cast<uint16_t>(lo | hi << 8));
    return words;
  }
  NicFunction &Function(uint8_t f) {
    return *static_cast<NicFunction *>(board.machine().FindPciFunction({0, 1, 0, f}));
  }
  uint64_t Counter(const char *name) { return board.machine().counters()[name]; }
  uint64_t NowUs() { return board.machine().clock().NowUs(); }
  void Stall(uint64_t us) { board.machine().clock().Advance(us * 1000); }

  // Polls the register through BAR 0 as a driver does (5 µs apart), at most limit times.
  uint32_t Poll(uint64_t bar, uint32_t offset, int limit = 100000) {
    uint32_t value = 0;
    for (int i = 0; i < limit; ++i) {
      value = CpuReadPhysical32(bar + offset);
      // The last value read is returned even when done never came, so a caller tells a timeout by
      // the clear done bit.
      if (value & kDone) break;
      Stall(5);
    }
    return value;
  }

  sim::Board board;
  bool ok = false;
  std::string error;

 private:
  static inline int serial_ = 0;
  fs::path dir_;
};

std::vector<uint16_t> Pattern(size_t words) {
  std::vector<uint16_t> image(words);
  // Word i is 0x1000 + 3i, so word 0x2A is 0x107E.
  for (size_t i = 0; i < words; ++i) image[i] = static_cast<uint16_t>(0x1000 + i * 3);
  return image;
}

TEST(NicEepromTest, PartSizesTheBoardAccepts) {
  struct Case {
    const char *name;
    const char *words;
    bool accepted;
  } cases[] = {
      {"none", "0", true},          {"smallest", "64", true},      {"largest", "32768", true},
      {"below smallest", "32", false}, {"not a power of two", "100", false}, {"above largest", "65536", false},
  };
  for (const Case &c : cases) {
    EepromBoard b(std::string("[nic0]\npresent = 1\neeprom_words = ") + c.words + "\n");
    EXPECT_EQ(b.ok, c.accepted) << c.name << ": " << b.error;
    // A refused size must name the section and key in the error.
    if (!c.accepted) {
      EXPECT_NE(b.error.find("[nic0] eeprom_words"), std::string::npos) << b.error;
    }
  }
  EepromBoard none("[nic0]\npresent = 1\n");
  ASSERT_TRUE(none.ok) << none.error;
  // With no eeprom_words key there is no part. The write and the read each count once as
  // unclaimed, giving 2.
  CpuWritePhysical32(kBar0 + NicEeprom::kReadRegister, ReadCommand(0));
  EXPECT_EQ(CpuReadPhysical32(kBar0 + NicEeprom::kReadRegister), 0u) << "without a part the register is unclaimed";
  EXPECT_EQ(none.Counter("nic0.reg.unclaimed"), 2u);
}

TEST(NicEepromTest, EveryControllerHasItsKeysWithItsOwnImageName) {
  // The default board lists an image name for each controller, checked here for nic0 and nic3.
  std::string ini = sim::DefaultBoardIni();
  for (const char *line : {"eeprom_image = nic0-eeprom.bin\n", "eeprom_image = nic3-eeprom.bin\n"})
    EXPECT_NE(ini.find(line), std::string::npos) << line;
  // Only nic1 has a part, so only its image file is created.
  EepromBoard b("[nic1]\npresent = 1\ndevice = 1\neeprom_words = 64\n");
  ASSERT_TRUE(b.ok) << b.error;
  EXPECT_EQ(b.Image().size(), 0u) << "nic0 has none";
  EXPECT_TRUE(fs::exists(fs::path(b.board.StatePath("nic1-eeprom.bin"))));
}

TEST(NicEepromTest, AnImageOfTheWrongSizeStopsThePowerOn) {
  // 128 words are 256 bytes, against the 512 that eeprom_words = 256 needs.
  EepromBoard b(kBoard, Pattern(128));
  EXPECT_FALSE(b.ok);
  EXPECT_NE(b.error.find("holds 256 bytes, not the 512 of eeprom_words"), std::string::npos) << b.error;
}

TEST(NicEepromTest, OneWordReadsAlikeThroughBar0TheIoPairAndTheConfigurationWindow) {
  EepromBoard b(kBoard, Pattern(256));
  ASSERT_TRUE(b.ok) << b.error;
  // Pattern's word 0x2A is 0x107E, so a finished read returns 0x107E00AA: data in bits 31:16, the
  // address back in place, and done set with start cleared.
  const uint32_t expected = uint32_t{Pattern(256)[0x2A]} << 16 | 0x2A << 2 | kDone;

  CpuWritePhysical32(kBar0 + NicEeprom::kReadRegister, ReadCommand(0x2A));
  EXPECT_EQ(CpuReadPhysical32(kBar0 + NicEeprom::kReadRegister) & (kDone | kStart), kStart) << "not done at once";
  EXPECT_EQ(b.Poll(kBar0, NicEeprom::kReadRegister), expected);

  sim::Machine &m = b.board.machine();
  // On the I/O pair, the address port selects the register and the data port at +4 carries the
  // access.
  m.PortWrite(kIoBase, 4, NicEeprom::kReadRegister);
  m.PortWrite(kIoBase + 4, 4, ReadCommand(0x2A));
  b.Stall(5);
  EXPECT_EQ(m.PortRead(kIoBase + 4, 4), expected);

  NicFunction &f = b.Function(0);
  // The configuration window needs its enable bit together with the register offset.
  f.ConfigWrite(NicFunction::kWindowAddress, 4, NicFunction::kWindowEnable | NicEeprom::kReadRegister);
  f.ConfigWrite(NicFunction::kWindowData, 4, ReadCommand(0x2A));
  b.Stall(5);
  EXPECT_EQ(f.ConfigRead(NicFunction::kWindowData, 4), expected);
  // Each path made one read.
  EXPECT_EQ(b.Counter("nic0.eeprom.read"), 3u);
}

TEST(NicEepromTest, AWrittenWordTakesAWriteCycleAndReachesTheImageWhenSaved) {
  EepromBoard b(kBoard);
  ASSERT_TRUE(b.ok) << b.error;
  // Without an image file the board makes one full of 0xFFFF words.
  EXPECT_EQ(b.Image(), std::vector<uint16_t>(256, 0xFFFF)) << "created erased";
  EXPECT_EQ(CpuReadPhysical32(kBar0 + NicEeprom::kWriteRegister) & kDone, kDone) << "idle: ready for a write";

  uint64_t started = b.NowUs();
  CpuWritePhysical32(kBar0 + NicEeprom::kWriteRegister, WriteCommand(0x10, 0xBEEF));
  // At 4 ms the 5 ms cycle is still running.
  b.Stall(4000);
  EXPECT_EQ(CpuReadPhysical32(kBar0 + NicEeprom::kWriteRegister) & kDone, 0u) << "still in its write cycle";
  EXPECT_EQ(b.Poll(kBar0, NicEeprom::kWriteRegister) & kDone, kDone);
  // Poll steps 5 µs, so done is seen within one step after 5000 µs, well under the 5100 bound.
  EXPECT_GE(b.NowUs() - started, 5000u);
  EXPECT_LT(b.NowUs() - started, 5100u);

  // A read started during a write cycle waits for it.
  CpuWritePhysical32(kBar0 + NicEeprom::kWriteRegister, WriteCommand(0x11, 0x1234));
  CpuWritePhysical32(kBar0 + NicEeprom::kReadRegister, ReadCommand(0x11));
  b.Stall(100);
  // At 100 µs the read is still waiting behind the write. Once done, it returns the word just
  // written.
  EXPECT_EQ(CpuReadPhysical32(kBar0 + NicEeprom::kReadRegister) & kDone, 0u);
  EXPECT_EQ(b.Poll(kBar0, NicEeprom::kReadRegister) >> 16, 0x1234u);

  EXPECT_EQ(b.Image()[0x10], 0xFFFFu) << "the file changes when the board is saved";
  b.board.Save();
  std::vector<uint16_t> image = b.Image();
  ASSERT_EQ(image.size(), 256u);
  EXPECT_EQ(image[0x10], 0xBEEFu);
  EXPECT_EQ(image[0x11], 0x1234u);
  // Each accepted write command counts once.
  EXPECT_EQ(b.Counter("nic0.eeprom.write"), 2u);
}

// A part with a write cycle of its own: done after that time, not before.
TEST(NicEepromTest, APartsWriteCycleTimeComesFromTheBoard) {
  // eeprom_write_us replaces the 5 ms cycle with 200 µs.
  EepromBoard b(std::string(kBoard) + "eeprom_write_us = 200\n");
  ASSERT_TRUE(b.ok) << b.error;
  const uint64_t started = b.NowUs();
  CpuWritePhysical32(kBar0 + NicEeprom::kWriteRegister, WriteCommand(0x10, 0xBEEF));
  b.Stall(190);
  EXPECT_EQ(CpuReadPhysical32(kBar0 + NicEeprom::kWriteRegister) & kDone, 0u);
  EXPECT_EQ(b.Poll(kBar0, NicEeprom::kWriteRegister) & kDone, kDone);
  EXPECT_GE(b.NowUs() - started, 200u);
  EXPECT_LT(b.NowUs() - started, 300u);
}

TEST(NicEepromTest, TheAddressWrapsAtThePartsSize) {
  EepromBoard b(kBoard, Pattern(256));
  ASSERT_TRUE(b.ok) << b.error;
  for (uint32_t n : {0u, 5u, 255u}) {
    // Addresses are taken modulo the 256 words, so 256 + n reads word n, up to n = 255.
    CpuWritePhysical32(kBar0 + NicEeprom::kReadRegister, ReadCommand(256 + n));
    EXPECT_EQ(b.Poll(kBar0, NicEeprom::kReadRegister) >> 16, Pattern(256)[n]) << "word " << 256 + n;
  }
  // A write to 263 lands in word 7.
  CpuWritePhysical32(kBar0 + NicEeprom::kWriteRegister, WriteCommand(256 + 7, 0x7777));
  b.Poll(kBar0, NicEeprom::kWriteRegister);
  CpuWritePhysical32(kBar0 + NicEeprom::kReadRegister, ReadCommand(7));
  EXPECT_EQ(b.Poll(kBar0, NicEeprom::kReadRegister) >> 16, 0x7777u);
}

TEST(NicEepromTest, BothFunctionsReachTheOnePart) {
  EepromBoard b(std::string(kBoard) + "functions = 2\n", Pattern(256));
  ASSERT_TRUE(b.ok) << b.error;
  // Function 1's BAR 0 sits 0x40000 above function 0's.
  constexpr uint64_t kBar0Function1 = kBar0 + 0x40000;
  // A word written through function 1 is read back through function 0, so both share one part.
  CpuWritePhysical32(kBar0Function1 + NicEeprom::kWriteRegister, WriteCommand(3, 0xA5A5));
  b.Poll(kBar0Function1, NicEeprom::kWriteRegister);
  CpuWritePhysical32(kBar0 + NicEeprom::kReadRegister, ReadCommand(3));
  EXPECT_EQ(b.Poll(kBar0, NicEeprom::kReadRegister) >> 16, 0xA5A5u);
}

TEST(NicEepromTest, AResetEndsTheOperationsButNotATakenWrite) {
  EepromBoard b(kBoard, Pattern(256));
  ASSERT_TRUE(b.ok) << b.error;
  // The write is taken before the reset, and the read is still pending when the reset comes.
  CpuWritePhysical32(kBar0 + NicEeprom::kWriteRegister, WriteCommand(9, 0x9999));
  CpuWritePhysical32(kBar0 + NicEeprom::kReadRegister, ReadCommand(8));
  b.board.Reset(sim::ResetKind::kWarm);
  // The write register comes back idle, with only done set.
  EXPECT_EQ(CpuReadPhysical32(kBar0 + NicEeprom::kWriteRegister), kDone) << "idle at its reset value";
  b.Stall(10000);
  // The read never completes, and 10 ms later its register reads 0.
  EXPECT_EQ(CpuReadPhysical32(kBar0 + NicEeprom::kReadRegister), 0u) << "the read ended with the reset";
  b.board.Save();
  // The taken write still reaches the image.
  EXPECT_EQ(b.Image()[9], 0x9999u);
}

TEST(NicEepromTest, AFaultyPartNeverFinishes) {
  struct Case {
    const char *fault;
    bool reads_finish;
  } cases[] = {
      {"fault_eeprom_never_done = 1\n", false},
      {"fault_eeprom_write_never_done = 1\n", true},  // only its writes hang; reads go on
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fault);
    EepromBoard b(std::string(kBoard) + c.fault, Pattern(256));
    ASSERT_TRUE(b.ok) << b.error;
    CpuWritePhysical32(kBar0 + NicEeprom::kWriteRegister, WriteCommand(1, 0));
    // 1000 polls add 5 ms of stall, enough for a normal write cycle, so a clear done bit means the
    // write hung.
    EXPECT_EQ(b.Poll(kBar0, NicEeprom::kWriteRegister, 1000) & kDone, 0u);
    CpuWritePhysical32(kBar0 + NicEeprom::kReadRegister, ReadCommand(1));
    const uint32_t read = b.Poll(kBar0, NicEeprom::kReadRegister, 1000);
    EXPECT_EQ((read & kDone) != 0, c.reads_finish);
    if (c.reads_finish) {
      EXPECT_EQ(read >> 16, Pattern(256)[1]) << "the word as it was";
    }
    // Unlike the taken write in the reset test, the hung write does not land at a reset.
    b.board.Reset(sim::ResetKind::kWarm);
    b.board.Save();
    EXPECT_EQ(b.Image()[1], Pattern(256)[1]) << "nothing written, not even at a reset";
  }
}

}  // namespace
