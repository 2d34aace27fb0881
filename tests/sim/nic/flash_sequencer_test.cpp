// The software-sequencing registers over the serial part of the bit-banged port: cycles written
// and polled as a host does, the part's cells looked at in the board file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sim/nic/nic_test_board.h"

namespace {

constexpr uint32_t kControl = 0x12048, kData = 0x1204C, kCount = 0x12050;
constexpr uint32_t kAccepted = 1u << 28, kRunning = 1u << 29, kDone = 1u << 30, kError = 1u << 31;
constexpr uint32_t kRead = 0, kWrite = 1u << 24, kErase = 2u << 24;
constexpr uint32_t kSize = 0x10000;

std::string Keys(const std::string &extra = "") {
  return "[nic0]\npresent = 1\nspi_flash_jedec_id = 0xEF4014\nspi_flash_size = 0x10000\n" + extra;
}

uint8_t Pattern(uint32_t i) { return static_cast<uint8_t>(i * 7 + 3); }

std::vector<uint8_t> PatternedFlash() {
  std::vector<uint8_t> cells(kSize);
  for (uint32_t i = 0; i < kSize; ++i) cells[i] = Pattern(i);
  return cells;
}

// fill: the part starts with Pattern in every cell; without it the port has no flash file.
class SequencerBoard : public nic_test::NicBoard {
 public:
  explicit SequencerBoard(const std::string &ini, bool fill = true)
      : NicBoard(ini, {{"nic0-flash.bin", fill ? PatternedFlash() : std::vector<uint8_t>{}}}) {}

  sim::NicRegisterFile &Regs() { return Registers(); }
  uint32_t Control() { return Regs().Read(kControl); }
  void Start(uint32_t command, uint32_t address, uint32_t count) {
    Regs().Write(kCount, count);
    Regs().Write(kControl, command | address);
  }
  // Polls 1 µs apart until done, as a driver does; false when it never comes.
  bool WaitDone(int limit = 200000) {
    for (int i = 0; i < limit; ++i) {
      uint32_t c = Control();
      if ((c & kDone) && !(c & kRunning)) return true;
      Advance(1000);
    }
    return false;
  }
  std::vector<uint8_t> File() { return SavedFile("nic0-flash.bin"); }
};

TEST(FlashSequencer, IdleReadsDoneAndAReadCycleStreamsDwords) {
  SequencerBoard b(Keys());
  ASSERT_TRUE(b.ok) << b.error;
  EXPECT_EQ(b.Control(), kDone);
  b.Start(kRead, 0x101, 7);
  EXPECT_EQ(b.Control() & (kAccepted | kRunning | kDone), kAccepted | kRunning);
  ASSERT_TRUE(b.WaitDone());
  auto dword = [](uint32_t at, uint32_t n) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i) v |= uint32_t{Pattern(at + i)} << (8 * i);
    return v;
  };
  EXPECT_EQ(b.Regs().Read(kData), dword(0x101, 4));
  EXPECT_TRUE(b.Control() & kRunning);  // the data read started the next load
  ASSERT_TRUE(b.WaitDone());
  EXPECT_EQ(b.Regs().Read(kData), dword(0x105, 3));
  EXPECT_EQ(b.Control() & kRunning, 0u);  // nothing left to load
}

TEST(FlashSequencer, AWriteCycleProgramsEachDwordAndAnEraseTakesItsSector) {
  SequencerBoard b(Keys());
  ASSERT_TRUE(b.ok) << b.error;
  b.Start(kErase, 0x1234, 0);
  EXPECT_TRUE(b.Control() & kAccepted);
  // The part's sector erase takes milliseconds: the cycle runs until it is over.
  b.Advance(1000000);
  EXPECT_TRUE(b.Control() & kRunning);
  ASSERT_TRUE(b.WaitDone());
  b.Start(kWrite, 0x1FFE, 6);
  ASSERT_TRUE(b.WaitDone());
  b.Regs().Write(kData, 0x44332211);
  ASSERT_TRUE(b.WaitDone());
  b.Regs().Write(kData, 0xAAAA6655);
  ASSERT_TRUE(b.WaitDone());
  std::vector<uint8_t> f = b.File();
  ASSERT_EQ(f.size(), kSize);
  EXPECT_EQ(f[0x0FFF], Pattern(0x0FFF));
  EXPECT_EQ(f[0x1000], 0xFF);
  EXPECT_EQ(f[0x1FFD], 0xFF);
  // Bytes 0x1FFE and 0x1FFF lie in the erased sector, the rest over the pattern: bits only clear.
  EXPECT_EQ(f[0x1FFE], 0x11);
  EXPECT_EQ(f[0x1FFF], 0x22);
  EXPECT_EQ(f[0x2000], 0x33 & Pattern(0x2000));
  EXPECT_EQ(f[0x2003], 0x66 & Pattern(0x2003));
  EXPECT_EQ(f[0x2004], Pattern(0x2004));  // the cycle had no seventh byte
  EXPECT_EQ(b.Counter("nic0.flsw.erases"), 1u);
}

TEST(FlashSequencer, CommandThreeErasesTheWholePart) {
  SequencerBoard b(Keys());
  ASSERT_TRUE(b.ok) << b.error;
  b.Start(3u << 24, 0, 0);
  EXPECT_EQ(b.Control() & (kAccepted | kRunning), kAccepted | kRunning);
  ASSERT_TRUE(b.WaitDone(2000000));
  const std::vector<uint8_t> f = b.File();
  ASSERT_EQ(f.size(), kSize);
  for (uint32_t i = 0; i < kSize; i += 0x7FF) ASSERT_EQ(f[i], 0xFF) << i;
  EXPECT_EQ(f[kSize - 1], 0xFF);
  EXPECT_EQ(b.Counter("nic0.flsw.erases"), 1u);
}

TEST(FlashSequencer, RefusedCommandsAndCyclesPastThePart) {
  SequencerBoard b(Keys());
  ASSERT_TRUE(b.ok) << b.error;
  b.Start(4u << 24, 0, 4);
  EXPECT_EQ(b.Control() & (kAccepted | kRunning), 0u);
  b.Start(kRead, kSize - 2, 4);
  EXPECT_EQ(b.Control() & (kAccepted | kRunning | kDone | kError), kAccepted | kDone | kError);
  b.Start(kErase, 0x3000, 0);
  b.Start(kRead, 0, 4);  // while the erase runs
  EXPECT_EQ(b.Control() & kAccepted, 0u);
  EXPECT_EQ(b.Counter("nic0.flsw.rejected"), 2u);
}

TEST(FlashSequencer, FaultsRejectEveryCommandOrNeverFinish) {
  {
    SequencerBoard b(Keys("fault_flsw_reject = 1\n"));
    ASSERT_TRUE(b.ok) << b.error;
    b.Start(kErase, 0, 0);
    EXPECT_EQ(b.Control() & (kAccepted | kRunning), 0u);
    b.Advance(100000000);
    EXPECT_EQ(b.File()[0], Pattern(0));
  }
  {
    SequencerBoard b(Keys("fault_flsw_never_done = 1\n"));
    ASSERT_TRUE(b.ok) << b.error;
    b.Start(kRead, 0, 4);
    EXPECT_TRUE(b.Control() & kAccepted);
    EXPECT_FALSE(b.WaitDone(1000));
  }
  {
    SequencerBoard b("[nic0]\npresent = 1\n", false);  // no part on the port
    ASSERT_TRUE(b.ok) << b.error;
    b.Start(kRead, 0, 4);
    EXPECT_EQ(b.Control() & kAccepted, 0u);
  }
}

}  // namespace
