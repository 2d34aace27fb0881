// Whole runs of kiv writing, verifying and erasing the flash of boards made for the test: the
// default board's layout on a 512 KB chip, the smallest a descriptor describes, so whole-image runs
// stay quick: descriptor 0x0000, GbE 0x1000 (banks at 0x1000 and 0x2000), PDR 0x3000, QX 0x5000 up to
// the middle (0x3FFFF), BIOS the upper half (0x40000-0x7FFFF).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kFlashSize = 1u << 19;
constexpr uint32_t kGbeBank1 = 0x1000;
constexpr uint32_t kQxBase = 0x5000;
constexpr uint32_t kBiosBase = kFlashSize / 2;
// FWSTS1 of an engine already disabled (mode 3, state 2): no disable request is needed.
constexpr const char *kEngineDisabled = "0x00030002";

struct RunResult {
  int ExitCode;
  std::string Output;
};

class KivWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    char Pattern[] = "/tmp/kiv-write-XXXXXX";
    ASSERT_NE(mkdtemp(Pattern), nullptr);
    Work = Pattern;
    Board = Work + "/board";
    std::filesystem::create_directories(Board);
    std::ofstream(Work + "/chipdefs.txt") << "W25Q40, 0xEF4013, 4194304, 4096, 0x20, 64, 0\n";
  }
  void TearDown() override {
    if (!Work.empty()) std::filesystem::remove_all(Work);
  }

  // board.ini with the flash image named, plus the given lines; the first run builds the flash.
  void MakeBoard(const std::string &Extra = "", const std::string &Engine = kEngineDisabled) {
    std::ofstream(Board + "/board.ini") << "[flash]\nimage = " << FlashPath() << "\ncomponent0 = 0xEF4013, "
                                        << kFlashSize << ", 4096\n"
                                        << Extra << "[engine]\nfwsts1 = " << Engine << "\n";
    const RunResult First = Kiv("-I");
    ASSERT_EQ(First.ExitCode, 0) << First.Output;
    ASSERT_EQ(Flash().size(), kFlashSize);
  }

  RunResult Kiv(const std::string &Arguments) {
    const std::string Command = "cd '" + Work + "' && KIV_BOARD='" + Board + "' '" KIV_BINARY_DIR "/kiv' " +
                                Arguments + " </dev/null 2>&1";
    RunResult Run{-1, ""};
    FILE *Pipe = popen(Command.c_str(), "r");
    if (Pipe == nullptr) return Run;
    char Buffer[4096];
    size_t Count;
    while ((Count = fread(Buffer, 1, sizeof Buffer, Pipe)) > 0) Run.Output.append(Buffer, Count);
    const int Status = pclose(Pipe);
    Run.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    return Run;
  }

  std::string FlashPath() const { return Board + "/flash.bin"; }
  std::vector<uint8_t> Flash() const { return Read(FlashPath()); }
  static std::vector<uint8_t> Read(const std::string &Path) {
    std::ifstream In(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(In), {}};
  }
  void Write(const std::string &Name, const std::vector<uint8_t> &Bytes) {
    std::ofstream(Work + "/" + Name, std::ios::binary)
        .write(reinterpret_cast<const char *>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
  }

  std::map<std::string, uint64_t> Counters() const {
    std::map<std::string, uint64_t> Values;
    std::ifstream In(Board + "/last-run.txt");
    std::string Line;
    while (std::getline(In, Line)) {
      const size_t Equal = Line.find(" = ");
      if (Equal != std::string::npos) Values[Line.substr(0, Equal)] = std::strtoull(Line.c_str() + Equal + 3, nullptr, 0);
    }
    return Values;
  }
  uint64_t Changes() const {
    auto Values = Counters();
    return Values["spi.cycles.write"] + Values["spi.cycles.erase4k"] + Values["spi.cycles.erase64k"];
  }

  // The board's flash with a pattern from the QX region on.
  std::vector<uint8_t> FullImage() const {
    std::vector<uint8_t> Image = Flash();
    for (uint32_t A = kQxBase; A < kFlashSize; ++A) Image[A] = static_cast<uint8_t>(A * 7 + (A >> 13));
    return Image;
  }

  static std::vector<uint8_t> Slice(const std::vector<uint8_t> &Bytes, uint32_t Address, uint32_t Length) {
    return {Bytes.begin() + Address, Bytes.begin() + Address + Length};
  }

  std::string Work;
  std::string Board;
};

bool Has(const RunResult &Run, const std::string &Text) { return Run.Output.find(Text) != std::string::npos; }

TEST_F(KivWrite, AFullImageIsWrittenVerifiedAndAnIdenticalRewriteChangesNothing) {
  MakeBoard();
  const std::vector<uint8_t> Image = FullImage();
  Write("full.bin", Image);
  RunResult Run = Kiv("-F full.bin -Y");
  ASSERT_EQ(Run.ExitCode, 0) << Run.Output;
  EXPECT_TRUE(Has(Run, "\nRESULT: The data is identical.\n")) << Run.Output;
  EXPECT_TRUE(Has(Run, "\nKIV Operation Successful.\n"));
  EXPECT_EQ(Flash(), Image);
  EXPECT_EQ(Counters()["spi.cycles.erase4k"], 0u);  // the board was blank where the image differs

  Run = Kiv("-F full.bin -Y");
  ASSERT_EQ(Run.ExitCode, 0) << Run.Output;
  EXPECT_EQ(Changes(), 0u);
}

TEST_F(KivWrite, OneRegionIsCutOutOfAFullImage) {
  MakeBoard();
  const std::vector<uint8_t> Before = Flash();
  const std::vector<uint8_t> Image = FullImage();
  Write("full.bin", Image);
  const RunResult Run = Kiv("-F full.bin -BIOS");
  ASSERT_EQ(Run.ExitCode, 0) << Run.Output;
  EXPECT_TRUE(Has(Run, "\nRESULT: The data is identical.\n"));
  const std::vector<uint8_t> After = Flash();
  EXPECT_EQ(Slice(After, kBiosBase, kFlashSize - kBiosBase), Slice(Image, kBiosBase, kFlashSize - kBiosBase));
  EXPECT_EQ(Slice(After, 0, kBiosBase), Slice(Before, 0, kBiosBase));
}

TEST_F(KivWrite, AGbeWriteKeepsTheBoardsMacAndIds) {
  MakeBoard();
  const std::vector<uint8_t> Before = Flash();
  // A generic GbE image: the board's region with another MAC address and other IDs.
  std::vector<uint8_t> Gbe = Slice(Before, kGbeBank1, 0x2000);
  const uint8_t GenericMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
  memcpy(Gbe.data(), GenericMac, 6);
  memset(Gbe.data() + 22, 0x99, 4);
  Write("gbe.bin", Gbe);
  const RunResult Run = Kiv("-F gbe.bin -GBE -SAVEMAC -SAVESXID");
  ASSERT_EQ(Run.ExitCode, 0) << Run.Output;
  const std::vector<uint8_t> After = Flash();
  EXPECT_EQ(Slice(After, kGbeBank1, 6), Slice(Before, kGbeBank1, 6));
  EXPECT_EQ(Slice(After, kGbeBank1 + 22, 4), Slice(Before, kGbeBank1 + 22, 4));
  uint16_t Sum = 0;
  for (uint32_t W = 0; W < 64; ++W) Sum = static_cast<uint16_t>(Sum + (After[kGbeBank1 + 2 * W] | After[kGbeBank1 + 2 * W + 1] << 8));
  EXPECT_EQ(Sum, 0xBABA);
}

TEST_F(KivWrite, VerifyFindsAFlippedByte) {
  MakeBoard();
  std::vector<uint8_t> Same = Slice(Flash(), 0, 0x10000);
  Write("same.bin", Same);
  RunResult Run = Kiv("-VERIFY same.bin");
  EXPECT_EQ(Run.ExitCode, 0) << Run.Output;
  EXPECT_TRUE(Has(Run, "\nRESULT: The data is identical.\n"));
  Same[0x1234] ^= 0x10;
  Write("flipped.bin", Same);
  Run = Kiv("-VERIFY flipped.bin");
  EXPECT_EQ(Run.ExitCode, 1) << Run.Output;
  EXPECT_TRUE(Has(Run, "\nError 381: Data verify mismatch found.\n")) << Run.Output;
  EXPECT_FALSE(Has(Run, "KIV Operation Failed"));  // reported once, by the verify itself
}

// With the BIOS region ending at 0x6FFFF, the flash above it cannot be reached by the host: a
// verify there is refused as a dump there is, never called identical after comparing nothing.
TEST_F(KivWrite, NothingPastTheRegionsIsVerified) {
  MakeBoard();
  std::vector<uint8_t> Image = Flash();
  const uint32_t Flmap0 = Image[20] | Image[21] << 8 | Image[22] << 16 | static_cast<uint32_t>(Image[23]) << 24;
  const uint32_t BiosWord = ((Flmap0 >> 16) & 0xFF) * 16 + 4;
  const uint32_t LoweredBios = 0x006F0040;
  for (uint32_t Byte = 0; Byte < 4; ++Byte) Image[BiosWord + Byte] = static_cast<uint8_t>(LoweredBios >> (8 * Byte));
  std::ofstream(FlashPath(), std::ios::binary | std::ios::in)
      .write(reinterpret_cast<const char *>(Image.data()), static_cast<std::streamsize>(Image.size()));
  Write("top.bin", Slice(Image, 0x70000, 0x1000));
  for (const char *Arguments : {"-VERIFY top.bin -A 0x70000 -Y", "-D top.bin -A 0x70000 -Y"}) {
    const RunResult Run = Kiv(Arguments);
    EXPECT_EQ(Run.ExitCode, 1) << Run.Output;
    EXPECT_TRUE(Has(Run, "\nError 379: The address is outside the boundaries of the flash area.\n")) << Run.Output;
    EXPECT_FALSE(Has(Run, "identical")) << Run.Output;
  }
}

TEST_F(KivWrite, ErasingARangeAPartialBlockAndThenBlankChecking) {
  MakeBoard();
  // Patterned blocks where the erases land and around them; the rest of the flash stays as built.
  Write("part.bin", Slice(FullImage(), kBiosBase, 0x3000));
  ASSERT_EQ(Kiv("-F part.bin -A 0x40000").ExitCode, 0);
  ASSERT_EQ(Kiv("-F part.bin -A 0x60000").ExitCode, 0);
  const std::vector<uint8_t> Before = Flash();

  // An address without a length names no range: refused, with nothing erased.
  for (const char *Arguments : {"-ERASE -A 0x40000 -Y", "-ERASE -A 0x40800 -Y"}) {
    const RunResult Refused = Kiv(Arguments);
    EXPECT_EQ(Refused.ExitCode, 1) << Refused.Output;
    EXPECT_TRUE(Has(Refused, "\nError 365: Invalid parameter value specified by user. Use -? option to see help."
                             "\nKIV Operation Failed.\n"))
        << Refused.Output;
    EXPECT_FALSE(Has(Refused, "Erase Successful")) << Refused.Output;
    EXPECT_EQ(Changes(), 0u) << Arguments;
    EXPECT_EQ(Flash(), Before) << Arguments;
  }

  RunResult Run = Kiv("-ERASE -A 0x40800 -L 0x800");
  ASSERT_EQ(Run.ExitCode, 0) << Run.Output;
  EXPECT_TRUE(Has(Run, "\nErase Successful\n")) << Run.Output;
  std::vector<uint8_t> After = Flash();
  EXPECT_EQ(Slice(After, 0x40000, 0x800), Slice(Before, 0x40000, 0x800));
  EXPECT_EQ(Slice(After, 0x40800, 0x800), std::vector<uint8_t>(0x800, 0xFF));
  EXPECT_EQ(Slice(After, 0x41000, 0x1000), Slice(Before, 0x41000, 0x1000));

  Run = Kiv("-ERASE -A 0x60000 -L 0x2000");
  ASSERT_EQ(Run.ExitCode, 0) << Run.Output;
  After = Flash();
  EXPECT_EQ(Slice(After, 0x60000, 0x2000), std::vector<uint8_t>(0x2000, 0xFF));
  EXPECT_EQ(Slice(After, 0x62000, 0x1000), Slice(Before, 0x62000, 0x1000));

  Run = Kiv("-B");
  EXPECT_EQ(Run.ExitCode, 1) << Run.Output;
  EXPECT_TRUE(Has(Run, "Flash is not blank.")) << Run.Output;
}

TEST_F(KivWrite, TheWholeFlashIsErased) {
  MakeBoard();
  // Besides the built descriptor and GbE bank, a used block at the very top of the flash.
  Write("top.bin", Slice(FullImage(), kFlashSize - 0x1000, 0x1000));
  ASSERT_EQ(Kiv("-F top.bin -A 0x7F000").ExitCode, 0);
  RunResult Run = Kiv("-ERASE -Y");
  ASSERT_EQ(Run.ExitCode, 0) << Run.Output;
  EXPECT_TRUE(Has(Run, "- Erasing Flash Block [0x080000] - 100 percent complete.\r")) << Run.Output;
  EXPECT_EQ(Flash(), std::vector<uint8_t>(kFlashSize, 0xFF));
  // With the descriptor gone the controller has no hardware sequencing: nothing can be read.
  Run = Kiv("-B");
  EXPECT_EQ(Run.ExitCode, 1) << Run.Output;
  EXPECT_TRUE(Has(Run, "\nError 386: An error occurred reading the flash mapping data.\n")) << Run.Output;
}

TEST_F(KivWrite, AProtectedRangeOrAMissingAccessBitStopsTheWriteBeforeAnyCycle) {
  const std::vector<uint8_t> Data(0x1000, 0x5A);
  // Protected range 0 covers the first 64 KB of the BIOS region for writes.
  MakeBoard("pr0 = 0x804F0040\n");
  Write("data.bin", Data);
  RunResult Run = Kiv("-F data.bin -A 0x40000");
  EXPECT_EQ(Run.ExitCode, 1) << Run.Output;
  EXPECT_TRUE(Has(Run, "Error 316: ")) << Run.Output;
  EXPECT_EQ(Changes(), 0u);

  // The host may read but not write the GbE region.
  MakeBoard("fracc = 0x0000061F\n");
  Run = Kiv("-F data.bin -A 0x1000");
  EXPECT_EQ(Run.ExitCode, 1) << Run.Output;
  EXPECT_TRUE(Has(Run, "Error 451: ")) << Run.Output;
  EXPECT_EQ(Changes(), 0u);
}

TEST_F(KivWrite, AWriteIntoARunningEnginesRegionDisablesTheEngineFirst) {
  MakeBoard("", "0x90000255");
  Write("data.bin", std::vector<uint8_t>(0x1000, 0x5A));
  const RunResult Run = Kiv("-F data.bin -A 0x5000 -Y");
  EXPECT_EQ(Run.ExitCode, 0) << Run.Output;
  EXPECT_EQ(Counters()["engine.disable_requests"], 1u);
  EXPECT_EQ(Slice(Flash(), kQxBase, 0x1000), std::vector<uint8_t>(0x1000, 0x5A));
}

}  // namespace
