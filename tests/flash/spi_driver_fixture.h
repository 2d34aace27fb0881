// The driver's test board: a simulated machine with the fake controller at the SPI base, a flash
// with a descriptor, and a part file in a temporary directory. The few hooks into the stand-ins
// of unbuilt neighbours (console capture, platform identity) are kept here, in one place.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "flash/global_context.h"
#include "flash/part_file.h"
#include "flash/spi_driver.h"
#include "runtime/console.h"
#include "runtime/platform_detect.h"
#include "sim/core/machine.h"
#include "tests/support/console_capture.h"
#include "tests/flash/fake_spi.h"

namespace spitest {

// Console text since the last ResetConsole.
inline testing_support::ConsoleCapture *&Console() {
  static testing_support::ConsoleCapture *Capture = nullptr;
  return Capture;
}
inline size_t &ConsoleMark() {
  static size_t Mark = 0;
  return Mark;
}
inline std::string ConsoleText() { return Console()->Output().substr(ConsoleMark()); }
inline void ResetConsole() { ConsoleMark() = Console()->Output().size(); }

// A platform already in the detection record is answered without looking at the hardware.
inline void UsePlatform(uint8_t Code, uint8_t Signature, uint8_t Regions) {
  PlatformInfo.PlatformCode = Code;
  PlatformInfo.SignatureAddress = Signature;
  PlatformInfo.RegionCount = Regions;
}

constexpr uint32_t kSpiBar = 0xFE010000;
constexpr uint32_t kMiB = 1024 * 1024;
// Region words 0-4 of the board: descriptor, BIOS, QX, GbE, and an absent PDR.
constexpr uint32_t kBoardRegions[5] = {0x00000000, 0x00FF0080, 0x007F0003, 0x00020001, 0x00007FFF};
constexpr uint32_t kBoardMasters[6] = {0x0A0B0000, 0x0D0C0101, 0x00A00202, 0, 0x00000404, 0};
constexpr uint32_t kBoardFracc = 0x00000A1F;  // host reads regions 0-4, writes BIOS and GbE
constexpr const char *kBoardPartLine = "W25Q80,0xEF4014,8388608,4096,0x20,64,0\n";

inline void Put32(std::vector<uint8_t> &Flash, uint32_t Address, uint32_t Value) {
  memcpy(&Flash[Address], &Value, 4);
}

// A descriptor at Signature: map words, component word at 0x30, region words at 0x40, masters at 0x80.
inline void WriteDescriptor(std::vector<uint8_t> &Flash, uint32_t Signature, uint32_t ComponentWord,
                            uint32_t ComponentCount, const uint32_t *Regions, uint32_t RegionCount) {
  Put32(Flash, Signature, 0x0FF0A55A);
  Put32(Flash, Signature + 4, 0x03 | (ComponentCount - 1) << 8 | 0x04 << 16 | 4u << 24);
  Put32(Flash, Signature + 8, 0x08);
  Put32(Flash, Signature + 12, 0);
  Put32(Flash, 0x30, ComponentWord);
  for (uint32_t N = 0; N < 16; ++N) Put32(Flash, 0x40 + 4 * N, N < RegionCount ? Regions[N] : 0x00007FFF);
  for (uint32_t N = 0; N < 6; ++N) Put32(Flash, 0x80 + 4 * N, kBoardMasters[N]);
}

inline std::vector<Cycle> CyclesOf(const std::vector<Cycle> &Trace, uint32_t Type) {
  std::vector<Cycle> Out;
  for (const Cycle &C : Trace) {
    if (C.Type == Type) Out.push_back(C);
  }
  return Out;
}

class SpiBoard : public ::testing::Test {
 protected:
  explicit SpiBoard(std::vector<Chip> Chips = {{0xEF, 0x40, 0x14, kMiB}}) : Fake(Machine, std::move(Chips)) {}

  void SetUp() override {
    Console() = &Capture;
    SetVerboseOutput(1);  // the driver's detail lines are part of what these tests check
    ResetConsole();
    Dir = std::filesystem::temp_directory_path() / ("kiv_spidriver_" + std::to_string(getpid()));
    std::filesystem::create_directories(Dir);
    Machine.MapMmio(kSpiBar, 0x1000, &Fake);
    UsePlatform(12, 16, 5);
    GlobalContext.LastError = -1;
    GlobalContext.Prompt = 1;
    WriteDescriptor(Fake.Flash, 16, 0x01, 1, kBoardRegions, 5);
    for (uint32_t N = 0; N < 5; ++N) Fake.Freg[N] = kBoardRegions[N];
    Fake.Fracc = kBoardFracc;
  }

  void TearDown() override {
    FreeFlashPartList();
    std::filesystem::remove_all(Dir);
  }

  std::string WriteFile(const std::string &Name, const std::string &Content) {
    const std::string Path = (Dir / Name).string();
    std::ofstream(Path, std::ios::binary) << Content;
    return Path;
  }

  // Loads the part file and runs the controller set-up; the trace starts empty afterwards.
  void Init(const std::string &Parts = kBoardPartLine, uint32_t Signature = 16) {
    ASSERT_EQ(LoadFlashPartFile(WriteFile("chipdefs.txt", Parts).c_str()), 0);
    ASSERT_EQ(SpiControllerInit(kSpiBar, Signature), 0);
    Fake.Trace.clear();
    ResetConsole();
  }

  // Answers the next console questions from Text.
  void Keyboard(const std::string &Text) {
    ASSERT_NE(freopen(WriteFile("stdin.txt", Text).c_str(), "r", stdin), nullptr);
  }

  testing_support::ConsoleCapture Capture;
  std::filesystem::path Dir;
  sim::Machine Machine;
  FakeSpiController Fake;
};

}  // namespace spitest
