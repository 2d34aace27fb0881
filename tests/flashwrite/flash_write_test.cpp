/*
 * Tests the block write and erase path on the write board, where the GbE banks and the first 64 KB
 * of BIOS hold patterns that no other range repeats. Each test calls one entry point
 * (WriteBufferToFlash, EraseAddress, EraseWholeFlash, CheckPdrOverlap or ReadFlashData) and then
 * checks three things: the flash bytes, the console text, and the controller trace. In the trace,
 * type 0 is a read, 2 a program and 3 a 4 KB erase. Fault rules on the simulated controller make
 * chosen erase or program cycles fail, or report done without changing the flash.
 */
#include "flash/flash_write.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/flashwrite/fixture.h"

namespace writetest {
namespace {

using spitest::ConsoleText;

// Each test starts from the patterned GbE and BIOS blocks; Init then loads the board's part file,
// runs the controller set-up and empties the trace and console, so each test sees only its own
// cycles.
class BlockWrite : public WriteBoard {
 protected:
  void SetUp() override {
    WriteBoard::SetUp();
    Pattern(kGbeBank1, 0x2000, 1);
    Pattern(kBiosBase, 0x10000, 2);
    Init();
  }
};

// 8064 is 0x1F80, so the 256 bytes run from 0x1F80 to 0x207F and cross into the block at 0x2000;
// both GbE blocks are erased, and every byte of theirs outside the range comes back unchanged.
TEST_F(BlockWrite, AnUnalignedWriteKeepsEveryOtherByteOfItsTwoBlocks) {
  const std::vector<uint8_t> Before = FlashRange(0x1000, 0x2000);
  const std::vector<uint8_t> Data(256, 0x5A);
  ASSERT_EQ(WriteBufferToFlash(Data.data(), 8064, 256, 0), 0);
  for (uint32_t A = 0x1000; A < 0x3000; ++A) {
    const bool Written = A >= 8064 && A < 8064 + 256;
    ASSERT_EQ(Spi.Flash[A], Written ? 0x5A : Before[A - 0x1000]) << std::hex << A;
  }
  EXPECT_EQ(CyclesOf(Spi.Trace, 3), (std::vector<Cycle>{{3, 0x1000, 4096}, {3, 0x2000, 4096}}));
}

TEST_F(BlockWrite, IdenticalDataIssuesNoEraseOrProgramCycle) {
  // Unaligned head, four whole blocks and a tail: every path compares before it changes anything.
  const uint32_t Address = kBiosBase + 0x100;
  const uint32_t Length = 0x4000 + 0x200;
  const std::vector<uint8_t> Same = FlashRange(Address, Length);
  ASSERT_EQ(WriteBufferToFlash(Same.data(), Address, Length, 1), 0);
  EXPECT_EQ(Changes(), 0u);
  // When no byte differs, the "Programming Flash" line is not printed either.
  EXPECT_EQ(ConsoleText().find("Programming Flash"), std::string::npos);
}

// With Rewrite set, the block at 0x82000 lies wholly inside 0x81100-0x830FF and is erased even
// though its data is identical, while the partial head 0x81100-0x81FFF and the tail
// 0x83000-0x830FF are still compared and skipped.
TEST_F(BlockWrite, RewriteProgramsWholeBlocksButStillSkipsAnIdenticalHeadAndTail) {
  GlobalContext.Rewrite = 1;
  const uint32_t Address = kBiosBase + 0x100;
  const uint32_t Length = 0x2000;  // head 0xF00, one whole block, tail 0x100
  const std::vector<uint8_t> Same = FlashRange(Address, Length);
  ASSERT_EQ(WriteBufferToFlash(Same.data(), Address, Length, 0), 0);
  EXPECT_EQ(CyclesOf(Spi.Trace, 3), (std::vector<Cycle>{{3, kBiosBase + 0x1000, 4096}}));
  EXPECT_EQ(FlashRange(Address, Length), Same);
}

TEST_F(BlockWrite, OnlyChangedBlocksAreErasedAndProgrammedInOneRun) {
  std::vector<uint8_t> Data = FlashRange(kBiosBase, 0x5000);
  Data[0x1000] ^= 0xFF;
  // Offset 0x1000 is the first byte of block 1 and 0x2FFF the last byte of block 2, so exactly the
  // blocks at 0x82000 and 0x83000 are erased, and program cycles stay inside 0x82000-0x83FFF.
  Data[0x2FFF] ^= 0xFF;  // blocks 1 and 2 differ, 0, 3 and 4 do not
  ASSERT_EQ(WriteBufferToFlash(Data.data(), kBiosBase, 0x5000, 0), 0);
  EXPECT_EQ(FlashRange(kBiosBase, 0x5000), Data);
  EXPECT_EQ(CyclesOf(Spi.Trace, 3), (std::vector<Cycle>{{3, kBiosBase + 0x1000, 4096}, {3, kBiosBase + 0x2000, 4096}}));
  for (const Cycle &C : CyclesOf(Spi.Trace, 2)) {
    EXPECT_TRUE(C.Address >= kBiosBase + 0x1000 && C.Address < kBiosBase + 0x3000) << std::hex << C.Address;
  }
}

TEST_F(BlockWrite, AlignedShortAndExactBlockWrites) {
  // Shorter than a block at an aligned address: the head path, which reads the block first.
  std::vector<uint8_t> Data(0x10, 0);
  ASSERT_EQ(WriteBufferToFlash(Data.data(), kBiosBase, 0x10, 0), 0);
  EXPECT_EQ(FlashRange(kBiosBase, 0x10), Data);
  // The first cycle is a 64-byte read at the block start, which shows the head path reading the
  // block before it changes anything.
  EXPECT_EQ(Spi.Trace.front(), (Cycle{0, kBiosBase, 64}));
  // Exactly one aligned block: the whole-block path.
  Spi.Trace.clear();
  Data.assign(0x1000, 0x11);
  ASSERT_EQ(WriteBufferToFlash(Data.data(), kBiosBase + 0x1000, 0x1000, 0), 0);
  EXPECT_EQ(FlashRange(kBiosBase + 0x1000, 0x1000), Data);
  EXPECT_EQ(Count(3), 1u);
}

TEST_F(BlockWrite, WithEraseOffBlocksAreProgrammedWithoutErasing) {
  GlobalContext.EraseBeforeWrite = 0;
  const std::vector<uint8_t> Data(0x1000, 0x0F);
  ASSERT_EQ(WriteBufferToFlash(Data.data(), kBiosBase, 0x1000, 1), 0);
  // With erasing off, the console reports the skipped erase instead.
  EXPECT_NE(ConsoleText().find("\n- Erase Skipped\n"), std::string::npos);
  EXPECT_EQ(Count(3), 0u);
  // Programming only clears bits: the old pattern shows through.
  EXPECT_EQ(Spi.Flash[kBiosBase + 1], static_cast<uint8_t>(((kBiosBase + 1) * 13 + 2) & 0x0F));
}

// Two failed erases, then success on the third attempt: the write succeeds, and each failure
// prints error 317 followed by the next iteration number.
TEST_F(BlockWrite, AFailingEraseIsRetriedUpToThreeTimes) {
  Spi.FailErases(2);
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

  // Three failures in a row exhaust the attempts: the write returns 317, issues three erase cycles
  // and no program cycle, and records 317 as the last error.
  Spi.FailErases(3);
  spitest::ResetConsole();
  Spi.Trace.clear();
  const std::vector<uint8_t> Other(0x1000, 0x33);
  EXPECT_EQ(WriteBufferToFlash(Other.data(), kBiosBase + 0x1000, 0x1000, 0), 317);
  EXPECT_NE(ConsoleText().find("Failed to erase this block 3 times!!\n"), std::string::npos);
  EXPECT_EQ(Count(2), 0u);
  EXPECT_EQ(Count(3), 3u);
  EXPECT_EQ(GlobalContext.LastError, 317);
}

// An erase that reports done but leaves the data in place counts as a failed attempt with error
// 332; after three of them the block is left untouched and never programmed.
TEST_F(BlockWrite, AnEraseThatLeavesDataBehindIsAFailedAttempt) {
  // The controller reports every 4 KB erase done, and erases nothing.
  Spi.Controller().faults().rules.push_back({sim::SpiCycleKind::kErase4k, 0, {}, sim::SpiFaultAction::kNoEffect});
  const std::vector<uint8_t> Before = FlashRange(kBiosBase, 0x1000);
  const std::vector<uint8_t> Data(0x1000, 0x22);
  EXPECT_EQ(WriteBufferToFlash(Data.data(), kBiosBase, 0x1000, 0), 332);
  const std::string Text = ConsoleText();
  EXPECT_EQ(spitest::Occurrences(Text, "\nError 332: General Erase failure.\n"), 3u) << Text;
  EXPECT_NE(Text.find("Failed to erase this block 3 times!!\n"), std::string::npos);
  EXPECT_EQ(Count(2), 0u);  // nothing is programmed over data that was not erased
  EXPECT_EQ(FlashRange(kBiosBase, 0x1000), Before);
}

TEST_F(BlockWrite, AFailedProgramPutsBackTheBytesOutsideTheRange) {
  // A 0x100-byte write inside a patterned block: the block is erased, and its third program
  // cycle fails. The run fails; every byte outside the range is as it was.
  const uint32_t Address = kBiosBase + 0x800;
  const std::vector<uint8_t> Before = FlashRange(kBiosBase, 0x1000);
  Spi.Controller().faults().rules.push_back(
      {sim::SpiCycleKind::kWrite, Spi.Controller().CycleCount(sim::SpiCycleKind::kWrite) + 3, {},
       sim::SpiFaultAction::kFcerr});
  const std::vector<uint8_t> Data(0x100, 0x5A);
  // The failing cycle prints its 317, but the write as a whole returns 380, naming the range's
  // start 0x81800; bytes 0x800-0x8FF of the block are the range itself and are not compared.
  EXPECT_EQ(WriteBufferToFlash(Data.data(), Address, 0x100, 0), 380);
  const std::string Text = ConsoleText();
  EXPECT_NE(Text.find("\nError 317: "), std::string::npos) << Text;
  EXPECT_NE(Text.find("\nError 380: Unable to write data to flash. Address 0x81800.\n"), std::string::npos) << Text;
  const std::vector<uint8_t> After = FlashRange(kBiosBase, 0x1000);
  EXPECT_TRUE(std::equal(After.begin(), After.begin() + 0x800, Before.begin()));
  EXPECT_TRUE(std::equal(After.begin() + 0x900, After.end(), Before.begin() + 0x900));
}

// The second program cycle of this write reports done but changes nothing.
TEST_F(BlockWrite, AProgramThatDoesNotStickIsFoundByTheBlocksReadBack) {
  Spi.Controller().faults().rules.push_back(
      {sim::SpiCycleKind::kWrite, Spi.Controller().CycleCount(sim::SpiCycleKind::kWrite) + 2, {},
       sim::SpiFaultAction::kNoEffect});
  const std::vector<uint8_t> Before = FlashRange(kBiosBase, 0x1000);
  const std::vector<uint8_t> Data(4, 0x00);
  // Writing 4 bytes at 0x81F00 fails with 380 because the read-back of the block finds error 381.
  EXPECT_EQ(WriteBufferToFlash(Data.data(), kBiosBase + 0xF00, 4, 0), 380);
  EXPECT_NE(ConsoleText().find("\nError 381: Data verify mismatch found.\n"), std::string::npos) << ConsoleText();
  // The lost cycle was outside the range: put back and read back.
  const std::vector<uint8_t> After = FlashRange(kBiosBase, 0x1000);
  EXPECT_TRUE(std::equal(After.begin(), After.begin() + 0xF00, Before.begin()));
}

TEST_F(BlockWrite, AProtectedRangeOrAMissingAccessBitStopsTheWriteBeforeAnyCycle) {
  const std::vector<uint8_t> Data(0x100, 0);
  // Base and limit 0x81 with the write-protect bit cover the block at 0x81000; the write spans
  // 0x81F80-0x8207F and so overlaps it, giving 316.
  Spi.SetProtectedRange(2, kProtectWrite | 0x00810081);  // the first BIOS block
  EXPECT_EQ(WriteBufferToFlash(Data.data(), kBiosBase + 0xF80, 0x100, 1), 316);
  EXPECT_TRUE(Spi.Trace.empty());
  Spi.SetProtectedRange(2, 0);
  // The descriptor region has no host write bit.
  EXPECT_EQ(WriteBufferToFlash(Data.data(), 0x100, 0x100, 1), 451);
  EXPECT_TRUE(Spi.Trace.empty());
  EXPECT_EQ(ConsoleText().find("Error"), std::string::npos);  // reported by the caller, not here
}

TEST_F(BlockWrite, ErasingPartOfABlockKeepsItsNeighbours) {
  const std::vector<uint8_t> Before = FlashRange(kGbeBank1, 0x2000);
  // Erasing 0x1800-0x1FFF blanks only the second half of GbE bank 1; its first half and bank 2
  // keep their pattern, and a partial erase ends with "Erase Successful".
  ASSERT_EQ(EraseAddress(kGbeBank1 + 0x800, 0x800), 0);
  EXPECT_EQ(FlashRange(kGbeBank1, 0x800), std::vector<uint8_t>(Before.begin(), Before.begin() + 0x800));
  EXPECT_EQ(FlashRange(kGbeBank1 + 0x800, 0x800), std::vector<uint8_t>(0x800, 0xFF));
  EXPECT_EQ(FlashRange(kGbeBank2, 0x1000), std::vector<uint8_t>(Before.begin() + 0x1000, Before.end()));
  EXPECT_NE(ConsoleText().find("\nErase Successful\n"), std::string::npos);

  // An erase across a block boundary keeps the head of the first and the tail of the second.
  ASSERT_EQ(EraseAddress(kBiosBase + 0xF00, 0x1200), 0);
  EXPECT_EQ(Spi.Flash[kBiosBase + 0xEFF], static_cast<uint8_t>((kBiosBase + 0xEFF) * 13 + 2));
  EXPECT_EQ(FlashRange(kBiosBase + 0xF00, 0x1200), std::vector<uint8_t>(0x1200, 0xFF));
  EXPECT_EQ(Spi.Flash[kBiosBase + 0x2100], static_cast<uint8_t>((kBiosBase + 0x2100) * 13 + 2));
}

TEST_F(BlockWrite, ErasingWholeBlocksShowsThePercentLine) {
  ASSERT_EQ(EraseAddress(kBiosBase, 0x2000), 0);
  EXPECT_EQ(FlashRange(kBiosBase, 0x2000), std::vector<uint8_t>(0x2000, 0xFF));
  const std::string Text = ConsoleText();
  // Two whole blocks from 0x81000 end at 0x83000, the address the final progress line shows; a
  // whole-block erase prints no "Erase Successful".
  EXPECT_NE(Text.find("- Erasing Flash Block [0x083000] - 100 percent complete.\r"), std::string::npos) << Text;
  EXPECT_EQ(Text.find("Erase Successful"), std::string::npos);
  // Erasing blank blocks again costs no erase cycle.
  Spi.Trace.clear();
  ASSERT_EQ(EraseAddress(kBiosBase, 0x2000), 0);
  EXPECT_EQ(Count(3), 0u);
}

TEST_F(BlockWrite, AnEraseEndingPastTheHostsFlashFailsBeforeAnyCycle) {
  // The host flash is one 1 MiB chip, and 0xFF000 + 0x2000 = 0x101000 runs past 0x100000, so the
  // erase fails with 379.
  EXPECT_EQ(EraseAddress(0xFF000, 0x2000), 379);
  EXPECT_EQ(Changes(), 0u);
  EXPECT_NE(ConsoleText().find("\nError 379: The address is outside the boundaries of the flash area.\n"),
            std::string::npos);
  // 0xFFFFF000 + 0x2000 wraps to 0x1000 in 32 bits, yet the erase is still refused.
  EXPECT_EQ(EraseAddress(0xFFFFF000, 0x2000), 379);  // the end wraps 32 bits
}

TEST_F(BlockWrite, TouchingThePdrRegionAsksFirst) {
  Pattern(kPdrBase, 0x1000, 3);
  Keyboard("n\n");
  // The range 0x80F00-0x810FF overlaps the PDR at 0x80000-0x80FFF; answering "n" returns 454 with
  // no cycle run.
  EXPECT_EQ(EraseAddress(kPdrBase + 0xF00, 0x200), 454);
  EXPECT_EQ(Changes(), 0u);
  EXPECT_NE(ConsoleText().find("\nThe PDR region exists in flash. \nContinuing will cause the loss of any "
                               "pre-existing data.\n"),
            std::string::npos);
  spitest::ResetConsole();
  // A BIOS-only range does not touch the PDR, so the check returns 0 without asking.
  EXPECT_EQ(CheckPdrOverlap(kBiosBase, 0x100), 0);
  EXPECT_EQ(ConsoleText().find("PDR region exists"), std::string::npos);
}

TEST_F(BlockWrite, WholeFlashEraseIsRefusedBeforeItsFirstCycle) {
  // A write-protected range at the top of flash, or no host write access to the descriptor.
  Spi.SetFracc(0x1F1F);
  Spi.SetProtectedRange(0, kProtectWrite | 0x00FF00F0);
  EXPECT_EQ(EraseWholeFlash(), 316);
  EXPECT_EQ(Changes(), 0u);
  Spi.SetProtectedRange(0, 0);
  Spi.SetFracc(kFracc);
  // With the board's FRACC the descriptor is not host-writable, which gives 451.
  EXPECT_EQ(EraseWholeFlash(), 451);
  EXPECT_EQ(Changes(), 0u);
}

TEST_F(BlockWrite, WholeFlashEraseSkipsBlankBlocks) {
  // With the descriptor writable, the whole 1 MiB ends up as 0xFF.
  Spi.SetFracc(0x1F1F);
  ASSERT_EQ(EraseWholeFlash(), 0);
  EXPECT_EQ(Spi.Flash, std::vector<uint8_t>(kMiB, 0xFF));
  // The descriptor block, the two GbE blocks and the sixteen patterned BIOS blocks.
  EXPECT_EQ(Count(3), 1u + 2u + 16u);
}

TEST_F(BlockWrite, ReadingPastTheFlashEndAsksBeforeTruncating) {
  std::vector<uint8_t> Buffer(0x200, 0);
  Keyboard("n\n");
  // The range 0xFFF00 + 0x200 ends past 0x100000; with prompting on, the answer "n" returns 454
  // and records it as the last error.
  EXPECT_EQ(ReadFlashData(0xFFF00, Buffer.data(), 0x200, 0), 454);
  EXPECT_EQ(GlobalContext.LastError, 454);
  GlobalContext.Prompt = 0;
  // With prompting off the read is cut to the 0x100 bytes up to the flash end and succeeds.
  ASSERT_EQ(ReadFlashData(0xFFF00, Buffer.data(), 0x200, 0), 0);
  EXPECT_EQ(std::vector<uint8_t>(Buffer.begin(), Buffer.begin() + 0x100), FlashRange(0xFFF00, 0x100));
}

}  // namespace
}  // namespace writetest
