#include "flash/image_write.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "flash/regions.h"
#include "tests/flash/flash_write_fixture.h"

namespace writetest {
namespace {

using spitest::ConsoleText;

constexpr uint32_t kBiosSize = kMiB - kBiosBase;

class ImageWrite : public WriteBoard {
 protected:
  void SetUp() override {
    WriteBoard::SetUp();
    Pattern(kBiosBase, kBiosSize, 2);
    Init();
  }

  // A full flash image: the board's descriptor, a pattern elsewhere, no valid GbE bank.
  std::vector<uint8_t> FullImage(uint32_t Signature = 16) {
    std::vector<uint8_t> Image(kMiB);
    for (uint32_t A = 0; A < kMiB; ++A) Image[A] = static_cast<uint8_t>(A * 7 + 5);
    spitest::WriteDescriptor(Image, Signature, 0x01, 1, kRegions, 5);
    Image[kGbeBank1 + 39] = 0xFF;
    Image[kGbeBank2 + 39] = 0xFF;
    return Image;
  }

  std::vector<uint8_t> Slice(const std::vector<uint8_t> &Bytes, uint32_t Address, uint32_t Length) {
    return {Bytes.begin() + Address, Bytes.begin() + Address + Length};
  }

  void SelectRegion(uint32_t Bit) {
    GlobalContext.Region = Bit;
    ASSERT_EQ(SpiGetRegionLocation(Bit, &GlobalContext.StartAddress, &GlobalContext.Length), 0);
  }

  ToolStatus Write(const std::string &Name) {
    return WriteFileToFlash(Name.c_str(), GlobalContext.StartAddress, GlobalContext.Length);
  }
};

TEST_F(ImageWrite, AFullImageIsWrittenAndVerified) {
  Spi.SetFracc(0x1F1F);
  SetEngine(kEngineDisabled);  // the engine is already disabled
  GlobalContext.Prompt = 0;  // the image covers the PDR region, which asks
  const std::vector<uint8_t> Image = FullImage();
  WriteBytes("full.bin", Image);
  ASSERT_EQ(Write("full.bin"), 0);
  EXPECT_EQ(Spi.Flash, Image);
  EXPECT_NE(ConsoleText().find("\nRESULT: The data is identical.\n"), std::string::npos);

  // The same image again changes nothing.
  Spi.Trace.clear();
  ASSERT_EQ(Write("full.bin"), 0);
  EXPECT_EQ(Changes(), 0u);
}

TEST_F(ImageWrite, ARegionIsCutOutOfAFullImage) {
  const std::vector<uint8_t> Before = Spi.Flash;
  const std::vector<uint8_t> Image = FullImage();
  WriteBytes("full.bin", Image);
  SelectRegion(FlashRegionBios);
  ASSERT_EQ(Write("full.bin"), 0);
  EXPECT_EQ(FlashRange(kBiosBase, kBiosSize), Slice(Image, kBiosBase, kBiosSize));
  EXPECT_EQ(FlashRange(0, kBiosBase), Slice(Before, 0, kBiosBase));
  EXPECT_NE(ConsoleText().find("\nRESULT: The data is identical.\n"), std::string::npos);

  // A file that is only the region's content is written whole.
  const std::vector<uint8_t> Content(kBiosSize, 0x3C);
  WriteBytes("bios.bin", Content);
  ASSERT_EQ(Write("bios.bin"), 0);
  EXPECT_EQ(FlashRange(kBiosBase, kBiosSize), Content);
}

TEST_F(ImageWrite, TheCutOutFindsTheSignatureWhereThePlatformPutsIt) {
  // A chipset generation whose descriptor signature sits at 0.
  sim::ChipsetConfig Older;
  Older.lpc_device_id = 0x3B00;
  Chipset.reset();
  Chipset = sim::AttachChipset(Machine, Older);
  spitest::UsePlatform(6, 0, 5);
  spitest::WriteDescriptor(Spi.Flash, 0, 0x01, 1, kRegions, 5);
  Init(spitest::kBoardPartLine, 0);
  std::vector<uint8_t> Image = FullImage(0);
  Image[16] = 0;  // nothing that looks like a signature at 16
  WriteBytes("full.bin", Image);
  SelectRegion(FlashRegionGbe);
  ASSERT_EQ(Write("full.bin"), 0);
  EXPECT_EQ(FlashRange(kGbeBank1, 0x2000), Slice(Image, kGbeBank1, 0x2000));
  EXPECT_EQ(ConsoleText().find("Warning: Not all of the file data"), std::string::npos);
}

TEST_F(ImageWrite, ADamagedOrShortImageIsRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char *What;
    uint32_t Size;
    uint32_t Flmap0;  // 0: the board's
    uint32_t BiosWord;  // 0: the board's
  };
  const Case Cases[] = {
      {"region words past the file", 0x40, 0, 0},
      {"map word points past the file", kMiB, 0x00FF0000, 0},
      {"region absent from the image", kMiB, 0, 0x00007FFF},
      {"image shorter than the region's end", kMiB - 0x1000, 0, 0},
  };
  SelectRegion(FlashRegionBios);
  for (const Case &C : Cases) {
    std::vector<uint8_t> Image = FullImage();
    if (C.Flmap0 != 0) spitest::Put32(Image, 20, C.Flmap0);
    if (C.BiosWord != 0) spitest::Put32(Image, 0x44, C.BiosWord);
    Image.resize(C.Size);
    WriteBytes("bad.bin", Image);
    Spi.Trace.clear();
    EXPECT_EQ(Write("bad.bin"), 2) << C.What;
    EXPECT_EQ(Changes(), 0u) << C.What;
  }
}

TEST_F(ImageWrite, TheWriteLengthIsSettledWithTheUser) {
  const std::vector<uint8_t> Long(0x2000, 0x44);
  WriteBytes("long.bin", Long);
  Keyboard("n\n");
  EXPECT_EQ(WriteFileToFlash("long.bin", kBiosBase, 0x1000), 454);
  EXPECT_EQ(Changes(), 0u);
  EXPECT_NE(ConsoleText().find("the file is longer than the flash area to be written to!"), std::string::npos);
  EXPECT_NE(ConsoleText().find("\nError 454: Confirmation is not received from the user to perform operation.\n"),
            std::string::npos);

  GlobalContext.Prompt = 0;
  const std::vector<uint8_t> After = FlashRange(kBiosBase + 0x1000, 0x1000);
  ASSERT_EQ(WriteFileToFlash("long.bin", kBiosBase, 0x1000), 0);
  EXPECT_EQ(FlashRange(kBiosBase, 0x1000), std::vector<uint8_t>(0x1000, 0x44));
  EXPECT_EQ(FlashRange(kBiosBase + 0x1000, 0x1000), After);

  // A short file shrinks the write to its own length.
  WriteBytes("short.bin", std::vector<uint8_t>(0x800, 0x55));
  ASSERT_EQ(WriteFileToFlash("short.bin", kBiosBase + 0x2000, 0x2000), 0);
  EXPECT_EQ(FlashRange(kBiosBase + 0x2000, 0x800), std::vector<uint8_t>(0x800, 0x55));
  EXPECT_EQ(Spi.Flash[kBiosBase + 0x2800], static_cast<uint8_t>((kBiosBase + 0x2800) * 13 + 2));

  // A start past the host's flash.
  EXPECT_EQ(WriteFileToFlash("short.bin", kMiB, 0), 379);
}

TEST_F(ImageWrite, SkippingTheVerifyIsAskedAfterTheWrite) {
  GlobalContext.NoVerify = 1;
  WriteBytes("a.bin", std::vector<uint8_t>(0x1000, 0x66));
  struct Case {
    const char *Answer;
    ToolStatus Status;
    bool Verified;
  };
  const Case Cases[] = {{"y\n", 0, false}, {"n\n", 0, true}, {"q\n", 454, false}};
  for (const Case &C : Cases) {
    spitest::ResetConsole();
    Keyboard(C.Answer);
    EXPECT_EQ(WriteFileToFlash("a.bin", kBiosBase, 0), C.Status) << C.Answer;
    EXPECT_EQ(ConsoleText().find("RESULT: The data is identical.") != std::string::npos, C.Verified) << C.Answer;
    EXPECT_NE(ConsoleText().find("\nWarning: Skipping the verify step"), std::string::npos);
  }
  EXPECT_EQ(FlashRange(kBiosBase, 0x1000), std::vector<uint8_t>(0x1000, 0x66));
}

TEST_F(ImageWrite, VerifyComparesTheStartOfTheFile) {
  std::vector<uint8_t> Same = FlashRange(kBiosBase, 0x3000);
  WriteBytes("same.bin", Same);
  EXPECT_EQ(VerifyFlash("same.bin", kBiosBase, 0), 0);
  EXPECT_NE(ConsoleText().find("\nRESULT: The data is identical.\n"), std::string::npos);

  Same[0x1234] ^= 1;
  WriteBytes("flipped.bin", Same);
  EXPECT_EQ(VerifyFlash("flipped.bin", kBiosBase, 0), 381);
  EXPECT_NE(ConsoleText().find("\nError 381: Data verify mismatch found.\n"), std::string::npos);
  EXPECT_EQ(GlobalContext.LastError, 381);
  // Only the first 0x1000 bytes are compared when the length says so, after a yes.
  GlobalContext.Prompt = 0;
  EXPECT_EQ(VerifyFlash("flipped.bin", kBiosBase, 0x1000), 0);
  EXPECT_EQ(Changes(), 0u);
}

TEST_F(ImageWrite, EmptyAndMissingFiles) {
  WriteBytes("empty.bin", {});
  EXPECT_EQ(WriteFileToFlash("empty.bin", kBiosBase, 0), 0);
  EXPECT_TRUE(Spi.Trace.empty());
  EXPECT_EQ(VerifyFlash("empty.bin", kBiosBase, 0), 3);
  EXPECT_EQ(WriteFileToFlash("absent.bin", kBiosBase, 0), 376);
  EXPECT_NE(ConsoleText().find("\nError 376: Image file \"absent.bin\" not found.\n"), std::string::npos);
  // An empty name is no name at all, reported here once.
  EXPECT_EQ(WriteFileToFlash("", kBiosBase, 0), 375);
  EXPECT_NE(ConsoleText().find("\nError 375: \"\" is not a valid file name.\n"), std::string::npos);
  EXPECT_EQ(GlobalContext.LastError, 375);
}

TEST_F(ImageWrite, ADirectoryOrAnImageOf4GiBIsRefusedBeforeReading) {
  // Opened as a file, a directory tells a length of 0 (tmpfs) or of the largest long (ext4) and
  // reads nothing: either way the file cannot be read into memory.
  std::filesystem::create_directories(Dir / "images");
  EXPECT_EQ(WriteFileToFlash("images", kBiosBase, 0), 378);
  EXPECT_NE(ConsoleText().find("\nError 378: Failed to read the entire file into memory. File: images\n"),
            std::string::npos)
      << ConsoleText();
  EXPECT_EQ(VerifyFlash("images", kBiosBase, 0), 378);
  // An image of 4 GiB (sparse, so it costs no disk) would have its length cut to 32 bits.
  WriteBytes("huge.bin", {0x00});
  std::filesystem::resize_file(Dir / "huge.bin", 1ull << 32);
  EXPECT_EQ(WriteFileToFlash("huge.bin", kBiosBase, 0), 378);
  std::filesystem::remove(Dir / "huge.bin");
  EXPECT_EQ(Changes(), 0u);
}

// Nothing from the end of the flash the host reaches on is compared: at the end of the chip, and,
// when the regions end below it, at their end and past it.
TEST_F(ImageWrite, VerifyAtTheEndOfTheAccessibleFlashIsRefused) {
  struct Case {
    uint32_t BiosWord;  // 0: the board's, up to the end of the chip
    uint32_t Address;
  } Cases[] = {
      {0, kMiB},
      {0x00EF0081, 0xF0000},  // the BIOS region ends at 0xEFFFF
      {0x00EF0081, 0xFF000},
  };
  WriteBytes("one.bin", {0x00});
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Address);
    if (C.BiosWord != 0) {
      spitest::Put32(Spi.Flash, 0x44, C.BiosWord);
      Init();
    }
    spitest::ResetConsole();
    GlobalContext.LastError = -1;
    GlobalContext.Prompt = 0;  // a truncation question would be answered yes
    EXPECT_EQ(VerifyFlash("one.bin", C.Address, 0), 379);
    EXPECT_NE(ConsoleText().find("\nError 379: The address is outside the boundaries of the flash area.\n"),
              std::string::npos)
        << ConsoleText();
    EXPECT_EQ(ConsoleText().find("RESULT: The data is identical."), std::string::npos);
  }
}

TEST_F(ImageWrite, AWriteReachingTheEngineRegionNeedsADisabledEngine) {
  WriteBytes("qx.bin", std::vector<uint8_t>(0x1000, 0x77));
  // This machine offers no engine interface: the disable cannot reach the engine, and the user,
  // asked whether to go on all the same, gives no answer.
  EXPECT_EQ(WriteFileToFlash("qx.bin", kQxBase, 0), 397);
  EXPECT_EQ(Changes(), 0u);

  GlobalContext.Region = FlashRegionGbe;  // a region option other than the engine's never disables it
  EXPECT_EQ(WriteFileToFlash("qx.bin", kBiosBase, 0), 0);

  GlobalContext.Region = 0;
  SetEngine(kEngineDisabled);
  ASSERT_EQ(WriteFileToFlash("qx.bin", kQxBase, 0), 0);
  EXPECT_EQ(FlashRange(kQxBase, 0x1000), std::vector<uint8_t>(0x1000, 0x77));
}

}  // namespace
}  // namespace writetest
