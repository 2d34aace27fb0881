// The driver's test board: a simulated machine with the SPI controller model of the simulated
// chipset at the SPI base, a flash with a descriptor, and a part file in a temporary directory.
// The few hooks into the stand-ins of unbuilt neighbours (console capture, platform identity) are
// kept here, in one place.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "flash/global_context.h"
#include "flash/part_file.h"
#include "flash/spi_driver.h"
#include "runtime/console.h"
#include "runtime/platform_detect.h"
#include "sim/chipset/spi/spi_flash.h"
#include "sim/core/machine.h"
#include "tests/support/console_capture.h"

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
inline size_t Occurrences(const std::string &Text, const std::string &Part) {
  size_t Count = 0;
  for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + Part.size())) ++Count;
  return Count;
}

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

inline void Put32(std::span<uint8_t> Flash, uint32_t Address, uint32_t Value) {
  memcpy(&Flash[Address], &Value, 4);
}

// A descriptor at Signature: map words, component word at 0x30, region words at 0x40, masters at 0x80.
inline void WriteDescriptor(std::span<uint8_t> Flash, uint32_t Signature, uint32_t ComponentWord,
                            uint32_t ComponentCount, const uint32_t *Regions, uint32_t RegionCount) {
  Put32(Flash, Signature, 0x0FF0A55A);
  Put32(Flash, Signature + 4, 0x03 | (ComponentCount - 1) << 8 | 0x04 << 16 | 4u << 24);
  Put32(Flash, Signature + 8, 0x08);
  Put32(Flash, Signature + 12, 0);
  Put32(Flash, 0x30, ComponentWord);
  for (uint32_t N = 0; N < 16; ++N) Put32(Flash, 0x40 + 4 * N, N < RegionCount ? Regions[N] : 0x00007FFF);
  for (uint32_t N = 0; N < 6; ++N) Put32(Flash, 0x80 + 4 * N, kBoardMasters[N]);
}

// One chip behind the controller.
struct Chip {
  uint8_t Manufacturer, MemoryType, Capacity;
  uint32_t Size;
  uint32_t EraseSize = 4096;  // the smallest erase the chip has: 4096 or 65536
};

// One cycle as the driver started it: cycle type, flash address, bytes (erases: the bytes erased).
struct Cycle {
  uint32_t Type;
  uint32_t Address;
  uint32_t Bytes;
  bool operator==(const Cycle &) const = default;
};

inline std::ostream &operator<<(std::ostream &Out, const Cycle &C) {
  return Out << "{" << C.Type << ", 0x" << std::hex << C.Address << std::dec << ", " << C.Bytes << "}";
}

// The flash contents, raw (not through the bus): for building descriptors and comparing.
struct FlashBytes : std::span<uint8_t> {
  using std::span<uint8_t>::span;
  operator std::vector<uint8_t>() const { return {begin(), end()}; }
  friend bool operator==(const FlashBytes &A, const std::vector<uint8_t> &B) {
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin());
  }
};

// The controller's trace, in cycle types as HSFSTS names them.
class CycleTrace {
 public:
  explicit CycleTrace(sim::SpiController *Core = nullptr) : Core_(Core) {}
  std::vector<Cycle> Cycles() const {
    std::vector<Cycle> Out;
    for (const sim::SpiTraceEntry &E : Core_->trace()) Out.push_back({TypeOf(E.kind), E.address, E.length});
    return Out;
  }
  size_t size() const { return Core_->trace().size(); }
  bool empty() const { return Core_->trace().empty(); }
  void clear() { Core_->ClearTrace(); }
  Cycle front() const { return Cycles().front(); }
  Cycle operator[](size_t Index) const { return Cycles()[Index]; }
  friend bool operator==(const CycleTrace &A, const std::vector<Cycle> &B) { return A.Cycles() == B; }
  friend std::ostream &operator<<(std::ostream &Out, const CycleTrace &T) {
    for (const Cycle &C : T.Cycles()) Out << C << " ";
    return Out;
  }

 private:
  static uint32_t TypeOf(sim::SpiCycleKind Kind) {
    switch (Kind) {
      case sim::SpiCycleKind::kRead: return 0;
      case sim::SpiCycleKind::kWrite: return 2;
      case sim::SpiCycleKind::kErase4k: return 3;
      case sim::SpiCycleKind::kErase64k: return 4;
      case sim::SpiCycleKind::kJedecId: return 6;
      case sim::SpiCycleKind::kInvalid: break;
    }
    return 0xF;
  }
  sim::SpiController *Core_;
};

inline std::vector<Cycle> CyclesOf(const CycleTrace &Trace, uint32_t Type) {
  std::vector<Cycle> Out;
  for (const Cycle &C : Trace.Cycles()) {
    if (C.Type == Type) Out.push_back(C);
  }
  return Out;
}

// The simulated machine's SPI controller and chips, with the settings the driver tests change.
// Settings that the controller latches (FRACC, the descriptor-valid latch) take effect through a
// power-on, as on the board.
class SpiModel {
 public:
  SpiModel(sim::Machine &Machine, const std::vector<Chip> &Chips, uint64_t Base) {
    sim::SpiFlashConfig Config;
    Config.spi_base = Base;
    Config.components.clear();
    for (const Chip &C : Chips) {
      Config.components.push_back(
          {static_cast<uint32_t>(C.Manufacturer) << 16 | C.MemoryType << 8 | C.Capacity, C.Size, C.EraseSize, {}});
    }
    std::string Error;
    Device_ = sim::SpiFlash::Attach(Machine, Config, &Error);
    EXPECT_TRUE(Device_) << Error;
    Flash = FlashBytes(Device_->flash().Data(), Device_->flash().TotalSize());
    Trace = CycleTrace(&Device_->controller());
  }

  sim::SpiController &Controller() { return Device_->controller(); }
  // Latches the descriptor in the flash again, with the overrides set.
  void PowerOn() {
    Device_->controller().SetOverrides(Overrides_);
    Device_->PowerOn();
  }
  void SetFracc(uint32_t Value) {
    Overrides_.fracc = Value;
    PowerOn();
  }
  uint32_t Fracc() { return Controller().Fracc(); }
  void SetDescriptorValid(bool Valid) {
    Overrides_.descriptor_valid = Valid;
    PowerOn();
  }
  void SetProtectedRange(unsigned Index, uint32_t Value) { Controller().SetProtectedRange(Index, Value); }
  uint32_t ProtectedRange(unsigned Index) { return Controller().ProtectedRange(Index); }
  void SetStuckBusy(bool On) { Controller().faults().stuck_busy = On; }
  void SetDoneNeverSets(bool On) { Controller().faults().done_never_sets = On; }
  void SetCycleTypeReadback(std::optional<uint8_t> Value) { Controller().faults().cycle_type_readback = Value; }
  // The next cycle of any kind ends with FCERR (2) or AEL (4).
  void FailNextCycle(uint32_t StatusBits) {
    if (StatusBits == 0) return;
    Controller().faults().rules.push_back({{}, Controller().CycleCount() + 1, {},
                                           StatusBits == 4 ? sim::SpiFaultAction::kAel : sim::SpiFaultAction::kFcerr});
  }
  // The next Count 4 KB erases end with FCERR.
  void FailErases(uint32_t Count) {
    const uint32_t Done = Controller().CycleCount(sim::SpiCycleKind::kErase4k);
    for (uint32_t I = 1; I <= Count; ++I) {
      Controller().faults().rules.push_back({sim::SpiCycleKind::kErase4k, Done + I, {}, sim::SpiFaultAction::kFcerr});
    }
  }

  FlashBytes Flash;
  CycleTrace Trace;

 private:
  std::unique_ptr<sim::SpiFlash> Device_;
  sim::SpiOverrides Overrides_;
};

class SpiBoard : public ::testing::Test {
 protected:
  explicit SpiBoard(std::vector<Chip> Chips = {{0xEF, 0x40, 0x14, kMiB}}) : Spi(Machine, Chips, kSpiBar) {}

  void SetUp() override {
    Console() = &Capture;
    SetVerboseOutput(1);  // the driver's detail lines are part of what these tests check
    ResetConsole();
    Dir = std::filesystem::temp_directory_path() / ("kiv_spidriver_" + std::to_string(getpid()));
    std::filesystem::create_directories(Dir);
    UsePlatform(12, 16, 5);
    GlobalContext.LastError = -1;
    GlobalContext.Prompt = 1;
    RegionLastReported = {kNoRegionReported, kNoRegionReported, kNoRegionReported};
    WriteDescriptor(Spi.Flash, 16, 0x01, 1, kBoardRegions, 5);
    Spi.SetFracc(kBoardFracc);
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
    Spi.Trace.clear();
    ResetConsole();
  }

  // Answers the next console questions from Text.
  void Keyboard(const std::string &Text) {
    ASSERT_NE(freopen(WriteFile("stdin.txt", Text).c_str(), "r", stdin), nullptr);
  }

  testing_support::ConsoleCapture Capture;
  std::filesystem::path Dir;
  sim::Machine Machine;
  SpiModel Spi;
};

}  // namespace spitest
