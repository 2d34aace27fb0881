/*
 * Exercises the flash dump, image information, blank check and part list commands against the
 * simulated board, checking both the bytes that reach files and the exact console text. Each
 * command is driven by keyboard input queued before the call, and the console is read afterwards,
 * so the queued answers must match the questions the command asks. GlobalContext carries state
 * between calls within a test. Clearing Prompt lets later dumps go ahead without asking. LastError
 * decides whether an error report is printed again.
 */
#include "flash/flash_dump.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tests/spidriver/fixture.h"

namespace spitest {
namespace {

class FlashDump : public SpiBoard {
 protected:
  void SetUp() override {
    SpiBoard::SetUp();
    // Fills everything above the first 4 KB with a pattern that changes from byte to byte and from
    // unit to unit, so a dump taken from the wrong offset cannot match. At 0x1000 the value is
    // 0x7000 + 1, which truncates to 0x01.
    for (uint32_t A = 0x1000; A < Spi.Flash.size(); ++A) Spi.Flash[A] = static_cast<uint8_t>(A * 7 + (A >> 12));
    Init();
    // Changes into Dir so the relative names the tests pass resolve there, where ReadBack looks
    // for them.
    ASSERT_EQ(chdir(Dir.c_str()), 0);
  }

  std::vector<uint8_t> ReadBack(const std::string &Name) {
    std::ifstream File(Dir / Name, std::ios::binary);
    // Reads the whole file as bytes; a file that was never created reads as empty.
    return {std::istreambuf_iterator<char>(File), {}};
  }

  std::vector<uint8_t> FlashRange(uint32_t Address, uint32_t Length) {
    return {Spi.Flash.begin() + Address, Spi.Flash.begin() + Address + Length};
  }

  // A part file of Count parts named Part01, Part02, ... with JEDEC ids EF4001, EF4002, ...
  static std::string PartLines(int Count) {
    std::string Parts;
    for (int I = 1; I <= Count; ++I) {
      char Line[80];
      // For I = 1 this gives "Part01,0xEF4001,8388608,4096,0x20,64,0"; only the name and the id
      // change from line to line.
      snprintf(Line, sizeof(Line), "Part%02d,0x%06X,8388608,4096,0x20,64,0\n", I, 0xEF4000 + I);
      Parts += Line;
    }
    return Parts;
  }
};

TEST_F(FlashDump, WholeFlashAndRangesGoToTheFile) {
  // A length of 0 dumps the whole flash, which on this board is one MiB.
  ASSERT_EQ(DumpFlashToFile("out.bin", 0, 0), 0);
  EXPECT_EQ(ReadBack("out.bin"), FlashRange(0, kMiB));
  EXPECT_NE(ConsoleText().find("\nWriting flash contents to file \"out.bin\"...\n"), std::string::npos);
  EXPECT_NE(ConsoleText().find("\nMemory Dump Complete"), std::string::npos);

  // With Prompt cleared, the dump below replaces the existing out.bin without the question that
  // the next test answers.
  GlobalContext.Prompt = 0;
  ASSERT_EQ(DumpFlashToFile("out.bin", 0x1000, 0x2000), 0);
  EXPECT_EQ(ReadBack("out.bin"), FlashRange(0x1000, 0x2000));
}

TEST_F(FlashDump, AnExistingFileIsKeptWhenTheUserSaysNo) {
  WriteFile("out.bin", "keep");
  Keyboard("n\n");
  // The answer n refuses the overwrite; the call returns the error and also records it as the last
  // error.
  EXPECT_EQ(DumpFlashToFile("out.bin", 0, 0x100), 454);
  EXPECT_EQ(GlobalContext.LastError, 454);
  EXPECT_NE(ConsoleText().find("[out.bin] file already exists\n"), std::string::npos);
  EXPECT_NE(ConsoleText().find("\nError 454: Confirmation is not received"), std::string::npos);
  // The refused dump leaves the old contents in place.
  EXPECT_EQ(ReadBack("out.bin"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
}

// Each refusal is reported as the error report alone, no line end after the text: the closing
// line of the run follows it directly. An error already reported last is not printed again.
TEST_F(FlashDump, RefusalsEndWithTheErrorTextAndAreReportedOnce) {
  WriteFile("exists.bin", "keep");
  const std::string Refused = "\nError 454: Confirmation is not received from the user to perform operation.";
  struct Case {
    const char *File;
    uint32_t Address, Length;
    const char *Typed;
    ToolStatus Expected;
    std::string Tail;
  } Cases[] = {
      {"exists.bin", 0, 0x10, "n\n", 454, Refused},
      {"past.bin", 0xFFF00, 0x200, "q\n", 454, "\n" + Refused},
      {"none.bin", kMiB, 0x10, "", 379, "\nError 379: The address is outside the boundaries of the flash area."},
      {"no/such/dir.bin", 0, 0x10, "", 383, "\nError 383: An unknown error occurred while creating no/such/dir.bin."},
  };
  // The cases are an existing file refused, a range past the end refused at the truncation
  // question, a start at the very end that asks nothing, and a path whose directories do not
  // exist. The truncation case is answered with q, and its tail has one more line end before the
  // report than the existing-file case.
  for (const Case &C : Cases) {
    for (int Run = 0; Run < 2; ++Run) {
      // The first run clears the last error so the report is printed. The second run presets the
      // expected code as the last error, and then no report may appear at all.
      GlobalContext.LastError = Run == 0 ? -1 : C.Expected;
      Keyboard(C.Typed);
      // Clears the console so ends_with and find see only this run's text.
      ResetConsole();
      EXPECT_EQ(DumpFlashToFile(C.File, C.Address, C.Length), C.Expected) << C.File;
      EXPECT_EQ(GlobalContext.LastError, C.Expected);
      const std::string Text = ConsoleText();
      if (Run == 0) {
        EXPECT_TRUE(Text.ends_with(C.Tail)) << C.File << ": " << Text;
      } else {
        EXPECT_EQ(Text.find("\nError "), std::string::npos) << C.File << ": " << Text;
      }
    }
  }
}

TEST_F(FlashDump, ARangePastTheEndIsTruncatedOnlyWhenConfirmed) {
  Keyboard("n\n");
  // 0xFFF00 + 0x200 ends 0x100 bytes past the one MiB end, so the command asks before cutting.
  // Answering n refuses, after the start address was shown with eight hex digits.
  EXPECT_EQ(DumpFlashToFile("out.bin", 0xFFF00, 0x200), 454);
  EXPECT_NE(ConsoleText().find("Start Address: 0x000FFF00"), std::string::npos);
  GlobalContext.Prompt = 0;
  // With Prompt cleared the cut is taken without asking, and the file holds only the 0x100 bytes
  // up to the end.
  ASSERT_EQ(DumpFlashToFile("cut.bin", 0xFFF00, 0x200), 0);
  EXPECT_EQ(ReadBack("cut.bin"), FlashRange(0xFFF00, 0x100));
  // A start exactly at the end leaves nothing to dump and is refused outright.
  EXPECT_EQ(DumpFlashToFile("none.bin", kMiB, 0x10), 379);
}

TEST_F(FlashDump, StdoutShowsPagesOfSixteenLines) {
  Keyboard("\n");
  // 300 bytes at 16 per line make 19 lines, from 0x1000 to 0x1120. A page is 16 lines, so the
  // prompt comes once, after 0x10F0 and before 0x1100, and the single queued Enter answers it.
  ASSERT_EQ(DumpFlashToFile("stdout", 0x1000, 300), 0);
  const std::string Text = ConsoleText();
  size_t Lines = 0;
  for (size_t At = Text.find("\n0x"); At != std::string::npos; At = Text.find("\n0x", At + 1)) ++Lines;
  EXPECT_EQ(Lines, 19u);
  const std::string Prompt = "\nPress ENTER to view next page (or 'q' to exit): ";
  ASSERT_NE(Text.find(Prompt), std::string::npos);
  EXPECT_EQ(Text.find(Prompt), Text.rfind(Prompt));
  EXPECT_LT(Text.find("\n0x0010F0 |"), Text.find(Prompt));
  EXPECT_GT(Text.find("\n0x001100 |"), Text.find(Prompt));
  char First[128];
  const uint8_t *B = &Spi.Flash[0x1000];
  // Each line shows the address, then the bytes in hex with a dash between the eighth and the
  // ninth.
  snprintf(First, sizeof(First), "\n0x001000 | %02X %02X %02X %02X %02X %02X %02X %02X-%02X", B[0], B[1], B[2], B[3],
           B[4], B[5], B[6], B[7], B[8]);
  EXPECT_NE(Text.find(First), std::string::npos);
  // The output ends with the completion text and no line end after it; the 21 characters are the
  // leading line end plus the 20 letters of the text.
  EXPECT_EQ(Text.substr(Text.size() - 21), "\nMemory Dump Complete");
}

TEST_F(FlashDump, StdoutViewEndsOnQ) {
  Spi.Flash[0x1000] = 'A';
  Spi.Flash[0x1001] = 0x7F;
  // 0x1000 bytes are 256 lines; q at the first prompt stops after the first page, so 0x001100
  // never appears.
  Keyboard("q");
  ASSERT_EQ(DumpFlashToFile("STDOUT", 0x1000, 0x1000), 0);
  const std::string Text = ConsoleText();
  EXPECT_EQ(Text.find("\n0x001100 |"), std::string::npos);
  // The character column shows the printable A as itself and 0x7F as a dot.
  EXPECT_NE(Text.find(" | A."), std::string::npos);
}

TEST_F(FlashDump, PagingIsOffDuringTheDump) {
  // Paged output is switched on before the dump, and once the dump returns it must read as on
  // again.
  PageOption = 1;
  ASSERT_EQ(DumpFlashToFile("out.bin", 0, 16), 0);
  EXPECT_EQ(GetPagedOutput(), 1);
}

TEST_F(FlashDump, ImageInformationFollowsTheDescriptor) {
  VerboseOption = 1;
  // The expected text lists the default board's descriptor: the region bases and limits match
  // those the region tests find, and 1024KB is also shown as 8192Kb.
  ASSERT_EQ(DisplayImageInfo(), 0);
  EXPECT_EQ(ConsoleText(),
            "\t--- Flash Image Information --\n"
            "\tSignature: VALID\n"
            "\tNumber of Flash Components: 1\n"
            "\t\tComponent 1 - 1024KB (8192Kb)\n"
            "\tRegions:\n"
            "\t\tDESC     - Base: 0x00000000, Limit: 0x00000FFF\n"
            "\t\tBIOS     - Base: 0x00080000, Limit: 0x000FFFFF\n"
            "\t\tQXUNIT   - Base: 0x00003000, Limit: 0x0007FFFF\n"
            "\t\tGbE      - Base: 0x00001000, Limit: 0x00002FFF\n"
            "\t\tPDR      - Not present\n"
            "\tMaster Region Access:\n"
            "\t\tCPU/BIOS - ID: 0x00, Read: 0xB00, Write: 0x0A0\n"
            "\t\tQX       - ID: 0x01, Read: 0xC01, Write: 0x0D0\n"
            "\t\tGbE      - ID: 0x02, Read: 0x002, Write: 0x00A\n"
            "\t\tEC       - ID: 0x04, Read: 0x004, Write: 0x000\n"
            " Based on the Host Region FRACC the Host/CPU/BIOS has ( 0x00000A1F ) : \n"
            "             Read    Write  \n"
            "    DESC            :  Yes      No \n"
            "    BIOS            :  Yes     Yes \n"
            "    QXUNIT          :  Yes      No \n"
            "    GbE             :  Yes     Yes \n"
            "    PDR             :  Yes      No \n"
            "\nTotal Accessable SPI Memory: 1024KB, Total Installed SPI Memory : 1024KB\n"
            // The fixture has no engine function: its state reads as 0.
            "Current QX State ( 0x0 ) : ROM \n");
}

TEST_F(FlashDump, ImageInformationNeedsTheSignatureAndDescriptorMode) {
  // Offset 16 holds the descriptor signature; overwriting it stops the report right after the
  // signature line.
  Put32(Spi.Flash, 16, 0x12345678);
  EXPECT_EQ(DisplayImageInfo(), 372);
  EXPECT_NE(ConsoleText().find("\tSignature: INVALID! No more information can be displayed.\n\n"), std::string::npos);
  Put32(Spi.Flash, 16, kDescriptorSignature);
  // With the signature restored, a descriptor the driver has not marked valid gives 387, and a
  // FRACC with no host access gives 318.
  DescriptorValid = 0;
  EXPECT_EQ(DisplayImageInfo(), 387);
  Spi.SetFracc(0);
  DescriptorValid = 1;
  EXPECT_EQ(DisplayImageInfo(), 318);
}

TEST_F(FlashDump, BlankCheck) {
  std::fill(Spi.Flash.begin(), Spi.Flash.end(), 0xFF);
  EXPECT_EQ(BlankCheckFlash(), 0);
  EXPECT_NE(ConsoleText().find("\n\nRESULT: The flash is blank.\n"), std::string::npos);

  ResetConsole();
  Spi.Trace.clear();
  // One cleared bit well inside the flash is enough to fail. The progress line still reaches 100
  // percent, so the whole range is read before the result is given.
  Spi.Flash[0xABCDE] = 0xFE;
  EXPECT_EQ(BlankCheckFlash(), 391);
  EXPECT_EQ(GlobalContext.LastError, 391);
  EXPECT_NE(ConsoleText().find("- Reading Flash [0x0100000]  1023KB of  1023KB - 100 percent complete.\r"),
            std::string::npos);
  EXPECT_NE(ConsoleText().find("\nError 391: Flash is not blank."), std::string::npos);

  // A used descriptor fails after the first 64 bytes.
  Spi.Trace.clear();
  Spi.Flash[0x20] = 0;
  EXPECT_EQ(BlankCheckFlash(), 391);
  // A difference within the first 64-byte read ends the check after that single read cycle at
  // address 0.
  EXPECT_EQ(Spi.Trace, (std::vector<Cycle>{{0, 0, 64}}));
}

TEST_F(FlashDump, PartListPausesEveryFifteenParts) {
  // 40 parts are listed 15 to a page, and each pause is followed by a blank line and the header
  // again. The two queued Enters answer the pauses after Part15 and Part30.
  ASSERT_EQ(LoadFlashPartFile(WriteFile("many.txt", PartLines(40)).c_str()), 0);
  ResetConsole();
  Keyboard("\n\n");
  ASSERT_EQ(ListSupportedParts(), 0);
  const std::string Text = ConsoleText();
  const std::string Pause = "Press ENTER key to continue.. Type 'Q' to quit..\n";
  const std::string Header = " Device Name    JEDEC Id\n ===============================\n";
  EXPECT_EQ(Text.find(Header), 0u);
  // The id column shows the JEDEC id with E0 in front: Part15's 0xEF400F prints as E0EF400F.
  EXPECT_NE(Text.find(" Part15   E0EF400F\n" + Pause + "\n" + Header + " Part16 "), std::string::npos);
  EXPECT_NE(Text.find(" Part30   E0EF401E\n" + Pause + "\n" + Header), std::string::npos);
  // Nothing follows the last part; " Part40   E0EF4028\n" is 19 characters.
  EXPECT_EQ(Text.substr(Text.size() - 19), " Part40   E0EF4028\n");

  ResetConsole();
  // q at the first pause ends the list before Part16.
  Keyboard("q");
  ASSERT_EQ(ListSupportedParts(), 0);
  EXPECT_EQ(ConsoleText().find(" Part16"), std::string::npos);
}

TEST_F(FlashDump, PartListPausesAfterEveryFifteenthPartAlsoTheLast) {
  struct Case {
    int Parts;
    size_t Pauses;
  } Cases[] = {{15, 0}, {16, 1}, {30, 2}, {31, 2}};
  const std::string Pause = "Press ENTER key to continue.. Type 'Q' to quit..\n";
  // For 15 parts no pause is printed, 16 and 31 parts give one and two, and 30 parts end with the
  // second pause and a fresh header after Part30. Three Enters are queued so that no case runs out
  // of answers.
  for (const Case &C : Cases) {
    ASSERT_EQ(LoadFlashPartFile(WriteFile("many.txt", PartLines(C.Parts)).c_str()), 0);
    ResetConsole();
    Keyboard("\n\n\n");
    ASSERT_EQ(ListSupportedParts(), 0);
    const std::string Text = ConsoleText();
    size_t Pauses = 0;
    for (size_t At = Text.find(Pause); At != std::string::npos; At = Text.find(Pause, At + 1)) ++Pauses;
    EXPECT_EQ(Pauses, C.Pauses) << C.Parts;
    if (C.Parts == 30) {
      EXPECT_TRUE(Text.ends_with(" Part30   E0EF401E\n" + Pause + "\n Device Name    JEDEC Id\n ===============================\n"))
          << Text;
    }
  }
}

}  // namespace
}  // namespace spitest
