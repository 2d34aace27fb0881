/*
 * Drives block writes, erases, the whole-flash erase, the PDR check and reads through the
 * WriteBoard fixture's fake controller. Each test then checks flash bytes, the cycle Trace (type 0
 * reads, type 2 programs, type 3 block erases) and console text. Regions are patterned before
 * Init, so an untouched byte keeps its pattern value and can be told apart from erased 0xFF. Tests
 * with a second step clear Trace or the console first, so counts and searches see only that step.
 */
#include "flash/flash_write.h"

#include <gtest/gtest.h>

#include "tests/flash/flash_write_fixture.h"

namespace writetest {
namespace {

using spitest::ConsoleText;

// The GbE pair and sixteen BIOS blocks get patterns before Init, so none of them starts blank.
class BlockWrite : public WriteBoard {
 protected:
  void SetUp() override {
    WriteBoard::SetUp();
    Pattern(kGbeBank1, 0x2000, 1);
    Pattern(kBiosBase, 0x10000, 2);
    Init();
  }
};

// 8064 is 0x1F80, so 256 bytes end at 0x2080 and straddle the 0x2000 boundary. Both 4 KB blocks
// are erased, and all their bytes outside the write are restored.
TEST_F(BlockWrite, AnUnalignedWriteKeepsEveryOtherByteOfItsTwoBlocks) {
  const std::vector<uint8_t> Before = FlashRange(0x1000, 0x2000);
  const std::vector<uint8_t> Data(256, 0x5A);
  ASSERT_EQ(WriteBufferToFlash(Data.data(), 8064, 256, 0), 0);
  for (uint32_t A = 0x1000; A < 0x3000; ++A) {
    const bool Written = A >= 8064 && A < 8064 + 256;
    ASSERT_EQ(Fake.Flash[A], Written ? 0x5A : Before[A - 0x1000]) << std::hex << A;
  }
  // Erase cycles are traced with a byte count of 1.
  EXPECT_EQ(CyclesOf(Fake.Trace, 3), (std::vector<Cycle>{{3, 0x1000, 1}, {3, 0x2000, 1}}));
}

TEST_F(BlockWrite, IdenticalDataIssuesNoEraseOrProgramCycle) {
  // Unaligned head, four whole blocks and a tail: every path compares before it changes anything.
  const uint32_t Address = kBiosBase + 0x100;
  const uint32_t Length = 0x4000 + 0x200;
  const std::vector<uint8_t> Same = FlashRange(Address, Length);
  ASSERT_EQ(WriteBufferToFlash(Same.data(), Address, Length, 1), 0);
  EXPECT_EQ(Changes(), 0u);
  EXPECT_EQ(ConsoleText().find("Programming Flash"), std::string::npos);
}

// From offset 0x100, a 0x2000 write splits into a 0xF00 head, the block at 0x1000 and a 0x100
// tail. Only that whole block is erased, even though the data is identical.
TEST_F(BlockWrite, RewriteProgramsWholeBlocksButStillSkipsAnIdenticalHeadAndTail) {
  GlobalContext.Rewrite = 1;
  const uint32_t Address = kBiosBase + 0x100;
  const uint32_t Length = 0x2000;  // head 0xF00, one whole block, tail 0x100
  const std::vector<uint8_t> Same = FlashRange(Address, Length);
  ASSERT_EQ(WriteBufferToFlash(Same.data(), Address, Length, 0), 0);
  EXPECT_EQ(CyclesOf(Fake.Trace, 3), (std::vector<Cycle>{{3, kBiosBase + 0x1000, 1}}));
  EXPECT_EQ(FlashRange(Address, Length), Same);
}

TEST_F(BlockWrite, OnlyChangedBlocksAreErasedAndProgrammedInOneRun) {
  std::vector<uint8_t> Data = FlashRange(kBiosBase, 0x5000);
  Data[0x1000] ^= 0xFF;
  // Data[0x1000] is the first byte of block 1, and 0x2FFF is the last byte of block 2.
  Data[0x2FFF] ^= 0xFF;  // blocks 1 and 2 differ, 0, 3 and 4 do not
  ASSERT_EQ(WriteBufferToFlash(Data.data(), kBiosBase, 0x5000, 0), 0);
  EXPECT_EQ(FlashRange(kBiosBase, 0x5000), Data);
  EXPECT_EQ(CyclesOf(Fake.Trace, 3), (std::vector<Cycle>{{3, kBiosBase + 0x1000, 1}, {3, kBiosBase + 0x2000, 1}}));
  for (const Cycle &C : CyclesOf(Fake.Trace, 2)) {
    EXPECT_TRUE(C.Address >= kBiosBase + 0x1000 && C.Address < kBiosBase + 0x3000) << std::hex << C.Address;
  }
}

TEST_F(BlockWrite, AlignedShortAndExactBlockWrites) {
  // Shorter than a block at an aligned address: the head path, which reads the block first.
  std::vector<uint8_t> Data(0x10, 0);
  ASSERT_EQ(WriteBufferToFlash(Data.data(), kBiosBase, 0x10, 0), 0);
  EXPECT_EQ(FlashRange(kBiosBase, 0x10), Data);
  // The first cycle reads the block in 64-byte chunks, the largest a cycle carries.
  EXPECT_EQ(Fake.Trace.front(), (Cycle{0, kBiosBase, 64}));
  // Exactly one aligned block: the whole-block path.
  Fake.Trace.clear();
  Data.assign(0x1000, 0x11);
  ASSERT_EQ(WriteBufferToFlash(Data.data(), kBiosBase + 0x1000, 0x1000, 0), 0);
  EXPECT_EQ(FlashRange(kBiosBase + 0x1000, 0x1000), Data);
  EXPECT_EQ(Count(3), 1u);
}

TEST_F(BlockWrite, WithEraseOffBlocksAreProgrammedWithoutErasing) {
  GlobalContext.EraseBeforeWrite = 0;
  const std::vector<uint8_t> Data(0x1000, 0x0F);
  ASSERT_EQ(WriteBufferToFlash(Data.data(), kBiosBase, 0x1000, 1), 0);
  EXPECT_NE(ConsoleText().find("\n- Erase Skipped\n"), std::string::npos);
  // Each flash byte becomes its pattern value ANDed with 0x0F.
  EXPECT_EQ(Count(3), 0u);
  // Programming only clears bits: the old pattern shows through.
  EXPECT_EQ(Fake.Flash[kBiosBase + 1], static_cast<uint8_t>(((kBiosBase + 1) * 13 + 2) & 0x0F));
}

TEST_F(BlockWrite, AFailingEraseIsRetriedUpToThreeTimes) {
  // The expected log shows two failures before the third attempt succeeds.
  Flaky.FailErases = 2;
  const std::vector<uint8_t> Data(0x1000, 0x22);
  ASSERT_EQ(WriteBufferToFlash(Data.data(), kBiosBase, 0x1000, 0), 0);
  EXPECT_EQ(FlashRange(kBiosBase, 0x1000), Data);
  const std::string Text = ConsoleText();
  const std::string Failed = "\nError 317: Hardware sequencing failed. Make sure that you have access to target "
                             "flash area!\n";
  EXPECT_NE(Text.find(Failed + "Trying to erase the same block (iteration: 2)\n" + Failed +
                      "Trying to erase the same block (iteration: 3)\n"),
            std::string::npos)
      << Text;

  // Console and trace are cleared so the checks see only the second write.
  Flaky.FailErases = 3;
  spitest::ResetConsole();
  Fake.Trace.clear();
  const std::vector<uint8_t> Other(0x1000, 0x33);
  // All three attempts fail: 317 is returned, LastError is set and no program cycle follows.
  EXPECT_EQ(WriteBufferToFlash(Other.data(), kBiosBase + 0x1000, 0x1000, 0), 317);
  EXPECT_NE(ConsoleText().find("Failed to erase this block 3 times!!\n"), std::string::npos);
  EXPECT_EQ(Count(2), 0u);
  EXPECT_EQ(Count(3), 3u);
  EXPECT_EQ(GlobalContext.LastError, 317);
}

TEST_F(BlockWrite, AProtectedRangeOrAMissingAccessBitStopsTheWriteBeforeAnyCycle) {
  const std::vector<uint8_t> Data(0x100, 0);
  // The write at 0xF80 only partly overlaps that block, yet it is refused with 316 before any
  // cycle runs.
  Fake.ProtectedRange[2] = kProtectWrite | 0x00810081;  // the first BIOS block
  EXPECT_EQ(WriteBufferToFlash(Data.data(), kBiosBase + 0xF80, 0x100, 1), 316);
  EXPECT_TRUE(Fake.Trace.empty());
  Fake.ProtectedRange[2] = 0;
  // The descriptor region has no host write bit.
  EXPECT_EQ(WriteBufferToFlash(Data.data(), 0x100, 0x100, 1), 451);
  EXPECT_TRUE(Fake.Trace.empty());
  EXPECT_EQ(ConsoleText().find("Error"), std::string::npos);  // reported by the caller, not here
}

TEST_F(BlockWrite, ErasingPartOfABlockKeepsItsNeighbours) {
  const std::vector<uint8_t> Before = FlashRange(kGbeBank1, 0x2000);
  // Erasing the upper half of bank 1 keeps its lower half and all of bank 2, which follows at
  // 0x1000.
  ASSERT_EQ(EraseAddress(kGbeBank1 + 0x800, 0x800), 0);
  EXPECT_EQ(FlashRange(kGbeBank1, 0x800), std::vector<uint8_t>(Before.begin(), Before.begin() + 0x800));
  EXPECT_EQ(FlashRange(kGbeBank1 + 0x800, 0x800), std::vector<uint8_t>(0x800, 0xFF));
  EXPECT_EQ(FlashRange(kGbeBank2, 0x1000), std::vector<uint8_t>(Before.begin() + 0x1000, Before.end()));
  EXPECT_NE(ConsoleText().find("\nErase Successful\n"), std::string::npos);

  // An erase across a block boundary keeps the head of the first and the tail of the second.
  ASSERT_EQ(EraseAddress(kBiosBase + 0xF00, 0x1200), 0);
  // 0xF00 plus 0x1200 ends at 0x2100, so the bytes at 0xEFF and 0x2100 keep their pattern.
  EXPECT_EQ(Fake.Flash[kBiosBase + 0xEFF], static_cast<uint8_t>((kBiosBase + 0xEFF) * 13 + 2));
  EXPECT_EQ(FlashRange(kBiosBase + 0xF00, 0x1200), std::vector<uint8_t>(0x1200, 0xFF));
  EXPECT_EQ(Fake.Flash[kBiosBase + 0x2100], static_cast<uint8_t>((kBiosBase + 0x2100) * 13 + 2));
}

TEST_F(BlockWrite, ErasingWholeBlocksShowsThePercentLine) {
  ASSERT_EQ(EraseAddress(kBiosBase, 0x2000), 0);
  EXPECT_EQ(FlashRange(kBiosBase, 0x2000), std::vector<uint8_t>(0x2000, 0xFF));
  const std::string Text = ConsoleText();
  EXPECT_NE(Text.find("- Erasing Flash Block [0x083000] - 100 percent complete.\r"), std::string::npos) << Text;
  // Unlike a partial erase, whole blocks report through the percent line, which ends in a carriage
  // return.
  EXPECT_EQ(Text.find("Erase Successful"), std::string::npos);
  // Erasing blank blocks again costs no erase cycle.
  Fake.Trace.clear();
  ASSERT_EQ(EraseAddress(kBiosBase, 0x2000), 0);
  EXPECT_EQ(Count(3), 0u);
}

TEST_F(BlockWrite, AnEraseEndingPastTheHostsFlashFailsBeforeAnyCycle) {
  // 0xFF000 plus 0x2000 ends at 0x101000, past the host's flash.
  EXPECT_EQ(EraseAddress(0xFF000, 0x2000), 379);
  EXPECT_EQ(Changes(), 0u);
  EXPECT_NE(ConsoleText().find("\nError 379: The address is outside the boundaries of the flash area.\n"),
            std::string::npos);
  // 0xFFFFF000 plus 0x2000 wraps to 0x1000 in 32 bits, and the refusal still holds.
  EXPECT_EQ(EraseAddress(0xFFFFF000, 0x2000), 379);  // the end wraps 32 bits
}

TEST_F(BlockWrite, TouchingThePdrRegionAsksFirst) {
  Pattern(kPdrBase, 0x1000, 3);
  Keyboard("n\n");
  // Answered "n", the PDR question yields 454 and nothing is changed.
  EXPECT_EQ(EraseAddress(kPdrBase + 0xF00, 0x200), 454);
  EXPECT_EQ(Changes(), 0u);
  EXPECT_NE(ConsoleText().find("\nThe PDR region exists in flash. \nContinuing will cause the loss of any "
                               "pre-existing data.\n"),
            std::string::npos);
  spitest::ResetConsole();
  // A BIOS range does not touch the PDR region, so no question is asked.
  EXPECT_EQ(CheckPdrOverlap(kBiosBase, 0x100), 0);
  EXPECT_EQ(ConsoleText().find("PDR region exists"), std::string::npos);
}

TEST_F(BlockWrite, WholeFlashEraseSkipsBlankBlocks) {
  Fake.Fracc = 0x1F1F;
  // Blank blocks get no erase cycle, so only the nineteen non-blank blocks are erased.
  ASSERT_EQ(EraseWholeFlash(), 0);
  EXPECT_EQ(Fake.Flash, std::vector<uint8_t>(kMiB, 0xFF));
  // The descriptor block, the two GbE blocks and the sixteen patterned BIOS blocks.
  EXPECT_EQ(Count(3), 1u + 2u + 16u);
}

TEST_F(BlockWrite, ReadingPastTheFlashEndAsksBeforeTruncating) {
  std::vector<uint8_t> Buffer(0x200, 0);
  Keyboard("n\n");
  // 0xFFF00 plus 0x200 runs 0x100 past the end, and the "n" answer stops the read with 454.
  EXPECT_EQ(ReadFlashData(0xFFF00, Buffer.data(), 0x200, 0), 454);
  EXPECT_EQ(GlobalContext.LastError, 454);
  // With Prompt off the read goes ahead, truncated to the 0x100 bytes that exist.
  GlobalContext.Prompt = 0;
  ASSERT_EQ(ReadFlashData(0xFFF00, Buffer.data(), 0x200, 0), 0);
  EXPECT_EQ(std::vector<uint8_t>(Buffer.begin(), Buffer.begin() + 0x100), FlashRange(0xFFF00, 0x100));
}

}  // namespace
}  // namespace writetest
