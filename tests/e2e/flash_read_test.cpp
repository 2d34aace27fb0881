// The read-only flash commands run whole through kiv on the default board (an 8 MB chip with a
// 16-region descriptor at 16): part list, image information, blank check and dumps, checked
// against the board's own flash image and descriptor and the SPI model's trace.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <ostream>
#include <thread>

#include "sim/builders/default_flash.h"
#include "sim/builders/descriptor_builder.h"
#include "tests/support/kiv_board.h"

namespace kiv_e2e {
namespace {

constexpr uint32_t kSignature = 16;  // the default chipset generation's descriptor address
const char *const kRegionNames[16] = {"DESC", "BIOS", "QXUNIT", "GbE", "PDR", "", "", "", "EC", "", "YU", "10GBE",
                                      "10GBE UI", "", "", ""};
const char *const kMasterNames[6] = {"CPU/BIOS", "QX", "GbE", "DEV EXP", "EC", "YU"};

std::string Format(const char *format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

using FlashRead = KivBoard;

TEST_F(FlashRead, ImageInformationShowsTheBoardsDescriptor) {
  RunResult run = Kiv("-I");
  ASSERT_EQ(run.exit_code, 0) << run.output;

  // Expected lines worked out from the descriptor bytes of the board's own image.
  const uint32_t flmap0 = FlashWord(kSignature + 4), flmap1 = FlashWord(kSignature + 8);
  EXPECT_EQ(FlashWord(kSignature), 0x0FF0A55Au);
  const uint32_t region_section = (flmap0 >> 16 & 0xFF) * 16, master_section = (flmap1 & 0xFF) * 16;
  std::string expected = "\t--- Flash Image Information --\n\tSignature: VALID\n";
  expected += Format("\tNumber of Flash Components: %u\n", (flmap0 >> 8 & 3) + 1);
  expected += "\t\tComponent 1 - 8192KB (65536Kb)\n\tRegions:\n";
  for (uint32_t n = 0; n < 16; ++n) {
    if (!kRegionNames[n][0]) continue;
    const uint32_t word = FlashWord(region_section + 4 * n);
    const uint32_t base = (word & 0x7FFF) << 12, limit = (word >> 16 & 0x7FFF) << 12;
    expected += Format("\t\t%-8s - ", kRegionNames[n]);
    expected += limit < base ? "Not present\n" : Format("Base: 0x%08X, Limit: 0x%08X\n", base, limit | 0xFFF);
  }
  expected += "\tMaster Region Access:\n";
  for (uint32_t m = 0; m < 6; ++m) {
    const uint32_t word = FlashWord(master_section + 4 * m);
    expected += Format("\t\t%-8s - ID: 0x%02X, Read: 0x%03X, Write: 0x%03X\n", kMasterNames[m], word & 0xFF,
                       word >> 8 & 0xFFF, word >> 20);
  }
  expected += "\nTotal Accessable SPI Memory: 8192KB, Total Installed SPI Memory : 8192KB\n";
  EXPECT_NE(run.output.find(expected), std::string::npos) << run.output;
  // The layout the default board promises.
  EXPECT_NE(run.output.find("\t\tGbE      - Base: 0x00001000, Limit: 0x00002FFF\n"), std::string::npos);
  EXPECT_NE(run.output.find("\t\tQXUNIT   - Base: 0x00005000, Limit: 0x003FFFFF\n"), std::string::npos);
  EXPECT_TRUE(run.output.ends_with("\nKIV Operation Successful.\n\n")) << run.output;
}

TEST_F(FlashRead, VerboseRegionReportFollowsTheDescriptor) {
  RunResult run = Kiv("-I -VERBOSE");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  const uint32_t region_section = (FlashWord(kSignature + 4) >> 16 & 0xFF) * 16;
  std::string limits = "Using hardware sequencing.\n\nRegion Limits as programmed into the SPI Registers \n";
  std::string report = "Reading region information from flash descriptor.\n";
  for (uint32_t n = 0; n < 16; ++n) {
    const uint32_t word = FlashWord(region_section + 4 * n);
    const uint32_t base = (word & 0x7FFF) << 12, limit = (word >> 16 & 0x7FFF) << 12;
    const std::string span = Format("Base: 0x%08X, Limit: 0x%08X\n", base, limit | 0xFFF);
    if (limit >= base) report += span;
    if (!kRegionNames[n][0]) continue;
    limits += Format("    FREG%d -  %-10s Region:", static_cast<int>(n), kRegionNames[n]);
    limits += limit < base ? "Not present\n" : span;
  }
  limits += "Address Limit 0x800000    Maximum Memory 8192kB \n\n";
  EXPECT_NE(run.output.find(limits + report + "\t--- Flash Image Information --\n"), std::string::npos)
      << run.output;
  // The regions cover the whole flash: no warning about addresses outside them.
  EXPECT_EQ(run.output.find("not defined in any regions"), std::string::npos);
}

TEST_F(FlashRead, PartListShowsEveryPartOfThePartFileAndPausesAfterFifteen) {
  // The part names and identifiers as the shipped part file lists them.
  std::vector<std::pair<std::string, uint32_t>> parts;
  std::istringstream in(Read(work + "/chipdefs.txt"));
  std::string line;
  size_t longest = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == ';' || line.find(',') == std::string::npos) continue;
    std::string name = line.substr(0, line.find(','));
    name.erase(0, name.find_first_not_of(" \t"));
    name.erase(name.find_last_not_of(" \t\r") + 1);
    const std::string id = line.substr(line.find(',') + 1);
    parts.push_back({name, 0xE0000000u | (static_cast<uint32_t>(std::stoul(id, nullptr, 0)) & 0xFFFFFF)});
    longest = std::max(longest, name.size());
  }
  ASSERT_GT(parts.size(), 15u);

  RunResult run = Kiv("-LIST", "\n\n\n\n\n");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  const int width = static_cast<int>(std::max<size_t>(longest, 12) + 1);
  const std::string header = Format(" %-*s%*s\n ===============================\n", width, "Device Name", 10, "JEDEC Id");
  std::string expected = header;
  for (size_t i = 0; i < parts.size(); ++i) {
    expected += Format(" %-*s%X\n", static_cast<int>(longest + 3), parts[i].first.c_str(), parts[i].second);
    if ((i + 1) % 15 == 0) expected += "Press ENTER key to continue.. Type 'Q' to quit..\n\n" + header;
  }
  EXPECT_NE(run.output.find(expected), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("W25Q64"), std::string::npos);
}

TEST_F(FlashRead, PartListEndsAtQ) {
  RunResult run = Kiv("-LIST", "q");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(Count(run.output, "Device Name"), 1u) << run.output;
  EXPECT_TRUE(run.output.ends_with("\nKIV Operation Successful.\n\n")) << run.output;
}

TEST_F(FlashRead, BlankCheckOfTheDefaultBoardFindsTheDescriptor) {
  RunResult run = Kiv("-B");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(Count(run.output, "\nError 391: Flash is not blank.\n"), 1u) << run.output;
  EXPECT_EQ(run.output.find("KIV Operation Failed"), std::string::npos) << run.output;
  // A used descriptor fails on the first 64 bytes: nothing more is read.
  EXPECT_EQ(run.output.find("Reading Flash"), std::string::npos);
}

// Dumps into a file: the file holds exactly the flash bytes of the range.
struct DumpCase {
  const char *name;
  const char *args;
  uint32_t address, length;
  uint32_t length_given;  // 0: up to the end of the accessible flash
};

// Test names and failure messages show the case's name, never its bytes.
void PrintTo(const DumpCase &c, std::ostream *out) { *out << c.name; }

// The parameter interface first: the sanitizer's type check wants it near the start of a large fixture.
class DumpToFile : public ::testing::WithParamInterface<DumpCase>, public KivBoard {};

TEST_P(DumpToFile, WritesTheFlashBytesOfTheRange) {
  const DumpCase &c = GetParam();
  RunResult run = Kiv(std::string("-D out.bin ") + c.args);
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find(Format("DumpFlashToFile (out.bin, 0x%x, 0x%x)...\n", c.address, c.length_given)),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("\nWriting flash contents to file \"out.bin\"...\n"), std::string::npos);
  EXPECT_NE(run.output.find("\nMemory Dump Complete\nKIV Operation Successful.\n\n"), std::string::npos)
      << run.output;
  const std::string dumped = Read(work + "/out.bin");
  ASSERT_EQ(dumped.size(), c.length);
  EXPECT_TRUE(dumped == Flash().substr(c.address, c.length));
}

INSTANTIATE_TEST_SUITE_P(
    DefaultBoard, DumpToFile,
    ::testing::Values(DumpCase{"GbeRegion", "-GBE -VERBOSE", 0x1000, 0x2000, 0x2000},
                      DumpCase{"DescriptorRegion", "-DESC -VERBOSE", 0, 0x1000, 0x1000},
                      DumpCase{"PdrRegion", "-PDR -VERBOSE", 0x3000, 0x2000, 0x2000},
                      DumpCase{"AcrossA4KBoundary", "-A 0xFFE0 -L 100 -VERBOSE", 0xFFE0, 100, 100},
                      DumpCase{"AddressToTheEnd", "-A 0x7FFF00 -VERBOSE", 0x7FFF00, 0x100, 0}),
    [](const ::testing::TestParamInfo<DumpCase> &info) { return std::string(info.param.name); });

// The whole flash, on the smallest chip a descriptor describes (the default board's layout on
// 512 KB): the dump runs up to the end of the accessible flash.
TEST_F(FlashRead, DumpOfTheWholeFlashHoldsEveryByte) {
  BoardIni("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n");
  Write(work + "/chipdefs.txt", "W25Q40, 0xEF4013, 4194304, 4096, 0x20, 64, 0\n");
  RunResult run = Kiv("-D out.bin -VERBOSE");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("DumpFlashToFile (out.bin, 0x0, 0x0)...\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("\nMemory Dump Complete\nKIV Operation Successful.\n\n"), std::string::npos);
  const std::string dumped = Read(work + "/out.bin");
  ASSERT_EQ(dumped.size(), 524288u);
  EXPECT_TRUE(dumped == Flash());
}

TEST_F(FlashRead, DumpOverAnExistingFileAnsweredNoKeepsTheFile) {
  Write(work + "/out.bin", "keep me");
  RunResult run = Kiv("-D out.bin -GBE", "n\n");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.output.find("[out.bin] file already exists\nDo you want to overwrite file? Y/<N> or q to quit : "),
            std::string::npos)
      << run.output;
  EXPECT_EQ(Count(run.output, "Error 454: Confirmation is not received from the user to perform operation."), 1u)
      << run.output;
  EXPECT_EQ(run.output.find("KIV Operation Failed"), std::string::npos);
  // The report is the run's last line: only the run's own closing line end follows it.
  EXPECT_TRUE(run.output.ends_with("\nError 454: Confirmation is not received from the user to perform operation.\n"))
      << run.output;
  EXPECT_EQ(Read(work + "/out.bin"), "keep me");
}

TEST_F(FlashRead, DumpOverAnExistingFileAnsweredYesReplacesIt) {
  Write(work + "/out.bin", "old");
  RunResult run = Kiv("-D out.bin -PDR", "y\n");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(Read(work + "/out.bin") == Flash().substr(0x3000, 0x2000));
}

// A named pipe exists, and the dump, told so, goes into it to its reader. The check must not open
// the pipe for reading: that waits for a writer, and the writer is the run itself. Each end gives
// up after kGiveUpSeconds, so that a run that waits ends the test rather than hangs it.
TEST_F(FlashRead, DumpIntoANamedPipeReachesItsReader) {
  constexpr int kGiveUpSeconds = 20;
  BoardIni("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n");
  Write(work + "/chipdefs.txt", "W25Q40, 0xEF4013, 4194304, 4096, 0x20, 64, 0\n");
  ASSERT_EQ(mkfifo((work + "/out.fifo").c_str(), 0600), 0);
  std::string received;
  // Opened without waiting; polled, which waits for the first writer, and read to its end.
  std::thread reader([&] {
    const int fd = open((work + "/out.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kGiveUpSeconds);
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd ready = {fd, POLLIN, 0};
      if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) == 0) break;
      char chunk[65536];
      const ssize_t got = read(fd, chunk, sizeof chunk);
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) break;
      if (got > 0) received.append(chunk, static_cast<size_t>(got));
    }
    close(fd);
  });
  const RunResult run = Kiv("-D out.fifo -Y", "", "exec timeout " + std::to_string(kGiveUpSeconds) + " env");
  reader.join();
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("[out.fifo] file already exists\n"), std::string::npos) << run.output;
  EXPECT_EQ(received.size(), 524288u);
  EXPECT_TRUE(received == Flash());
}

TEST_F(FlashRead, DumpToTheConsolePagesSixteenLines) {
  RunResult run = Kiv("-D STDOUT -A 0x1000 -L 300", "\n");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  const std::string flash = Flash();
  std::string expected;
  for (uint32_t line = 0; line < 19; ++line) {
    if (line == 16) expected += "\nPress ENTER to view next page (or 'q' to exit): ";
    expected += Format("\n0x%06X |", 0x1000 + 16 * line);
    std::string text;
    for (uint32_t i = 16 * line; i < std::min(300u, 16 * line + 16); ++i) {
      const auto byte = static_cast<uint8_t>(flash[0x1000 + i]);
      expected += Format("%s%02X", i % 16 == 8 ? "-" : " ", byte);
      text += byte >= 48 && byte <= 126 ? static_cast<char>(byte) : '.';
    }
    expected += " | " + text;
  }
  expected += "\nMemory Dump Complete\nKIV Operation Successful.\n\n";
  EXPECT_TRUE(run.output.ends_with(expected)) << run.output;
  EXPECT_EQ(Count(run.output, "Press ENTER"), 1u);
}

TEST_F(FlashRead, DumpToTheConsoleEndsAtQ) {
  RunResult run = Kiv("-D STDOUT -A 0x1000 -L 600", "q");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(Count(run.output, "Press ENTER"), 1u);
  EXPECT_EQ(run.output.find("0x001100 |"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("\nMemory Dump Complete"), std::string::npos);
}

TEST_F(FlashRead, ReadsAreCutAtFourKilobytesAndAtTheDataWindow) {
  BoardIni("[flash]\ntrace = 1\n");
  ASSERT_EQ(Kiv("-D f -A 0xFFE0 -L 100").exit_code, 0);
  std::vector<TracedCycle> reads;
  for (const TracedCycle &c : Trace())
    if (c.kind == "read" && c.address >= 0xF000 && c.address < 0x11000) reads.push_back(c);
  const std::vector<TracedCycle> expected = {{"host", "read", 0xFFE0, 32, "done"},
                                             {"host", "read", 0x10000, 64, "done"},
                                             {"host", "read", 0x10040, 4, "done"}};
  EXPECT_EQ(reads, expected);
}

TEST_F(FlashRead, TheProbeForASecondChipReadsAllOnesAndNoCycleFails) {
  // With one chip, the identification cycle at the end of the first chip finds no chip behind
  // that address: the bus reads all ones, no part has that identifier, so there is no second
  // component, and no cycle of the run fails.
  BoardIni("[flash]\ntrace = 1\n");
  ASSERT_EQ(Kiv("-D out.bin -GBE").exit_code, 0);
  std::vector<TracedCycle> jedec;
  for (const TracedCycle &c : Trace())
    if (c.kind == "jedec") jedec.push_back(c);
  const std::vector<TracedCycle> expected = {{"host", "jedec", 0, 5, "done"}, {"host", "jedec", 0x800000, 5, "done"}};
  EXPECT_EQ(jedec, expected);
  EXPECT_EQ(Counter("spi.cycles.failed"), 0);
}

TEST_F(FlashRead, AMissingPartFileIsReportedOnce) {
  std::filesystem::remove(work + "/chipdefs.txt");
  RunResult run = Kiv("-I");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(Count(run.output, "Error 310"), 1u) << run.output;
  EXPECT_NE(run.output.find("\nError 310: \"chipdefs.txt\" file not found.\nKIV Operation Failed.\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("Flash Image Information"), std::string::npos);
}

TEST_F(FlashRead, TheBinaryTableAsPartFileIdentifiesNoChip) {
  // A well-formed table that even lists the board's chip: its entries are VSCC keys, not part
  // identifiers, so no installed chip matches them.
  std::string table(0x4A, '\0');
  std::memcpy(table.data(), "known parts", 11);
  const uint8_t header[] = {0xEF, 0xBE, 0xAD, 0xDE, 2, 0, 0, 0, 2, 0};
  std::memcpy(table.data() + 0x40, header, sizeof header);
  const uint8_t records[] = {0xEF, 0x40, 0x17, 0x05, 0x20, 0, 0, 0xEF, 0, 0, 0x05, 0x20, 0, 0};
  table.append(reinterpret_cast<const char *>(records), sizeof records);
  Write(work + "/vsccommn.bin", table);
  RunResult run = Kiv("-P vsccommn.bin -I");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(Count(run.output, "Error 338"), 1u) << run.output;
  EXPECT_NE(run.output.find("\nError 338: There are no supported SPI flash devices installed. Please check "
                            "connectivity\nKIV Operation Failed.\n"),
            std::string::npos)
      << run.output;
}

// A 16-region board whose region 12 holds data: its FREG lies past the protected ranges, and a
// host granted access reads it like any other region.
TEST_F(FlashRead, RegionTwelveOfASixteenRegionBoardCanBeDumped) {
  sim::DescriptorLayout layout = sim::DefaultDescriptorLayout(8u << 20, kSignature, 16);
  layout.regions[sim::kRegionBios] = {true, 0x400000, 0x7EFFFF};
  layout.regions[12] = {true, 0x7F0000, 0x7FFFFF};
  layout.masters[0] = 0xFFFFFF0F;  // host: read every region, region 12-15 read grants in bits 0-3
  std::string image(8u << 20, '\xFF');
  ASSERT_TRUE(sim::WriteDescriptor(layout, reinterpret_cast<uint8_t *>(image.data()), image.size()));
  for (uint32_t i = 0; i < 0x100; ++i) image[0x7F0000 + i] = static_cast<char>(i);
  Write(board + "/flash.bin", image);

  RunResult info = Kiv("-I");
  ASSERT_EQ(info.exit_code, 0) << info.output;
  EXPECT_NE(info.output.find("\t\t10GBE UI - Base: 0x007F0000, Limit: 0x007FFFFF\n"), std::string::npos)
      << info.output;

  RunResult run = Kiv("-D out.bin -10GBE_UI");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(Read(work + "/out.bin") == image.substr(0x7F0000, 0x10000));
}

}  // namespace
}  // namespace kiv_e2e
