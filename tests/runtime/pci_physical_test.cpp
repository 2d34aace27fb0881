// The tool's configuration and physical-memory routines and the SPI controller's base address.
#include "runtime/pci_physical.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/adl_status.h"
#include "tests/support/chipset_board.h"

namespace {

using testing_support::Board;
using testing_support::ChipsetWithLpc;
using sim::Chipset;

// Separate fixtures that each start from FreshRun's reset state.
class PciPhysical : public testing_support::FreshRun {};
class SpiBar : public testing_support::FreshRun {};

TEST_F(PciPhysical, ConfigurationDwordsAreAddressedByTheirDwordIndex) {
  Board board;
  uint32_t value = 0;
  // The low two register bits are dropped: 0x61 reads the dword at 0x60.
  ASSERT_EQ(ReadPciConfig32(0, 0, 0, 0x61, &value), 0);
  EXPECT_EQ(value, board.machine.ConfigRead(Chipset::kHostBridge, 0x60, 4));
  ASSERT_EQ(ReadPciConfigDwordPacked(0x8000FD40, &value), 0);  // bus 0, device 31, function 5, 0x40
  EXPECT_EQ(value, board.machine.ConfigRead(Chipset::kSpi, 0x40, 4));

  ASSERT_EQ(WritePciConfig32(0, 31, 2, 0xAD, 1u << 20), 0);  // lands on the dword at 0xAC
  EXPECT_TRUE(board.chipset->pm().GlobalResetArmed());
  // Packed form: bit 31 set, bus in bits 16-23, device in bits 11-15, function in bits 8-10 and
  // register in the low byte. So 0x8000FDDC is device 31, function 5, register 0xDC.
  ASSERT_EQ(WritePciConfigDwordPacked(0x8000FDDC, 0x1), 0);
  EXPECT_EQ(board.machine.ConfigRead(Chipset::kSpi, 0xDC, 4), 0x1u);
}

// All 64 dwords (256 bytes) are read. The 0xA5 fill shows that every slot was written. FWSTS1 sits
// at 0x40 and FWSTS6 at 0x6C.
TEST_F(PciPhysical, ConfigurationSpaceIsReadWhole) {
  sim::ChipsetConfig config;
  config.engine.fwsts[0] = 0x12345678;
  config.engine.fwsts[5] = 0x9ABCDEF0;
  Board board(config);
  uint32_t space[64];
  std::memset(space, 0xA5, sizeof(space));
  ASSERT_EQ(ReadPciConfigSpace(0, 22, 0, space), 0);
  for (int i = 0; i < 64; ++i)
    EXPECT_EQ(space[i], board.machine.ConfigRead(Chipset::kEngine, static_cast<uint16_t>(i * 4), 4)) << i;
  EXPECT_EQ(space[0x40 / 4], 0x12345678u);
  EXPECT_EQ(space[0x6C / 4], 0x9ABCDEF0u);
}

// The address fields are segment, bus, device and function. A hit on bus 7 returns the packed form
// 0x80070000, which is bit 31 plus bus 7 in bits 16-23. Bus 64 lies outside buses 0-63, so it
// gives 0.
TEST_F(PciPhysical, FindPciBusOfDeviceSearchesTheFirst64Buses) {
  Board board;
  sim::PciFunction near(0x8086, 0x1234);
  sim::PciFunction far(0x8086, 0x5678);
  board.machine.AddPciFunction({0, 7, 0, 0}, &near);
  board.machine.AddPciFunction({0, 64, 0, 0}, &far);
  EXPECT_EQ(FindPciBusOfDevice(0x8086, 0x1234), 0x80070000u);
  EXPECT_EQ(FindPciBusOfDevice(0x8086, 0x5678), 0u);
  board.machine.RemovePciFunction({0, 7, 0, 0});
  board.machine.RemovePciFunction({0, 64, 0, 0});
}

// The vector's host address doubles as the physical address mapped into the simulated machine.
TEST_F(PciPhysical, PhysicalMemoryIsCopiedThroughTheCpu) {
  Board board;
  std::vector<uint8_t> ram(64, 0);
  uint64_t base = reinterpret_cast<uint64_t>(ram.data());
  board.machine.AddRam(base, ram.size());

  uint32_t words[2] = {0x11223344, 0x55667788};
  // Values are stored little-endian: 0x11223344 at base+4 puts 0x44 first, and 0x55667788 fills
  // bytes 8-11 as 88 77 66 55.
  ASSERT_EQ(WritePhysicalMemory32(base + 4, 2, words), 0);
  EXPECT_EQ(ram[4], 0x44);
  EXPECT_EQ(ram[11], 0x55);
  uint16_t halves[2] = {};
  ASSERT_EQ(ReadPhysicalMemory16(base + 4, 2, halves), 0);
  EXPECT_EQ(halves[0], 0x3344);
  EXPECT_EQ(halves[1], 0x1122);
  uint8_t bytes[3] = {};
  ASSERT_EQ(ReadPhysicalMemory8(base + 9, 3, bytes), 0);
  EXPECT_EQ(bytes[0], 0x77);
  EXPECT_EQ(bytes[2], 0x55);
  uint8_t one = 0xEE;
  ASSERT_EQ(WritePhysicalMemory8(base, 1, &one), 0);
  EXPECT_EQ(ram[0], 0xEE);
  uint16_t pair[2] = {0xA1B2, 0xC3D4};
  // Two 16-bit writes touch bytes 20-23 only, so bytes 19 and 24 stay 0.
  ASSERT_EQ(WritePhysicalMemory16(base + 20, 2, pair), 0);
  EXPECT_EQ(ram[19], 0);
  EXPECT_EQ(ram[20], 0xB2);
  EXPECT_EQ(ram[23], 0xC3);
  EXPECT_EQ(ram[24], 0);

  // Direction 2 is rejected with 1, as is a read into a null buffer.
  EXPECT_EQ(CopyPhysicalMemory(2, base, 4, words), 1);
  EXPECT_EQ(CopyPhysicalMemory(kCopyRead, base, 4, nullptr), 1);
  board.machine.RemoveRam(base);
}

TEST_F(PciPhysical, APlatformStatusReadsAsTheTextItWasRaisedWith) {
  EXPECT_STREQ(GetPlatformStatusText(0), "Success");
  // A status made by AdlMakeStatus reads back as its text, and 0 reads as "Success". A status not
  // made that way, such as the platform layer's 0xC86A4003, gives null.
  const AdlStatus status = AdlMakeStatus(3, 10, 0x2011, "Flash read failed");
  EXPECT_STREQ(GetPlatformStatusText(status), "Flash read failed");
  EXPECT_EQ(GetPlatformStatusText(0xC86A4003u), nullptr);
}

// One platform and window set-up, plus the status and base the lookup must return.
struct SpiBarCase {
  const char *what;
  uint16_t lpc_id;
  uint64_t window_base;
  uint32_t window_buses;
  bool window_enabled;
  uint32_t spi_base;
  bool spi_hidden;
  int32_t status;
  uint32_t bar;
};

TEST_F(SpiBar, FoundDirectlyOnTheNewestChipsetsAndThroughTheWindowElsewhere) {
  // Code 15 reads the SPI function's base directly; the others read it through the configuration
  // window. The window base is taken only above the window size: with 256 MB, 0xEC000000 reads as
  // 0xE0000000. Every failure returns 62 and leaves bar at 0. A bus count of 0 encodes the
  // reserved length, which fails here even though detection treats it as 64 buses.
  const SpiBarCase cases[] = {
      {"code 15 reads the function directly", 0xA1C1, 0xE0000000, 256, true, 0xFE010000, false, 0, 0xFE010000},
      // A window above 4 GB would stop any window read: code 15 never looks at it.
      {"code 15 ignores the window register", 0xA1C1, 0x1E0000000, 256, true, 0xFE010000, false, 0, 0xFE010000},
      {"code 15 hidden function", 0xA1C1, 0xE0000000, 256, true, 0xFE010000, true, 62, 0},
      {"code 15 base 0", 0xA1C1, 0xE0000000, 256, true, 0, false, 62, 0},
      {"code 6, 256 MB window", 0x3B00, 0xE0000000, 256, true, 0xFED1F000, false, 0, 0xFED1F000},
      // Base bits below the window size are not part of the window's address.
      {"code 11, 256 MB window, stray base bits", 0x8C41, 0xEC000000, 256, true, 0xFE010000, false, 0, 0xFE010000},
      {"code 12, 128 MB window", 0x9CC7, 0xC8000000, 128, true, 0xFE010000, false, 0, 0xFE010000},
      {"code 14, 64 MB window", 0xA140, 0xEC000000, 64, true, 0xFE011000, false, 0, 0xFE011000},
      {"window above 4 GB", 0x9CC7, 0x1E0000000, 256, true, 0xFE010000, false, 62, 0},
      {"reserved window length", 0x9CC7, 0xE0000000, 0, true, 0xFE010000, false, 62, 0},
      {"hidden function through the window", 0x9CC7, 0xE0000000, 256, true, 0xFE010000, true, 62, 0},
      // The enable bit is not looked at; a window that decodes nothing reads all ones.
      {"window not decoded", 0x9CC7, 0xE0000000, 256, false, 0xFE010000, false, 62, 0},
  };
  for (const SpiBarCase &c : cases) {
    PlatformInfo = {};
    sim::ChipsetConfig config = ChipsetWithLpc(c.lpc_id);
    config.window_base = c.window_base;
    config.window_bus_count = c.window_buses;
    config.window_enabled = c.window_enabled;
    config.spi_base = c.spi_base;
    config.spi_hidden = c.spi_hidden;
    Board board(config);
    // Detection runs first in each case, because the lookup path differs by platform code.
    ASSERT_EQ(DetectPlatform(), 1) << c.what;
    uint32_t bar = 0;
    EXPECT_EQ(GetSpiBar(&bar), c.status) << c.what;
    EXPECT_EQ(bar, c.bar) << c.what;
  }
}

// One 32-bit register at offset 0; answers any access width from its byte lanes.
class GbeBar : public sim::MmioDevice {
 public:
  uint64_t MmioRead(uint64_t offset, unsigned width) override {
    // Returns the register's byte lanes from the given offset. For example, offset 1 with width 2
    // gives 0xCAFEF00D >> 8 masked to 0xFEF0.
    uint64_t value = offset < 4 ? 0xCAFEF00Dull >> (8 * offset) : 0;
    // Width 8 skips the mask because 1ull << 64 is undefined.
    return width == 8 ? value : value & ((1ull << (8 * width)) - 1);
  }
  void MmioWrite(uint64_t, unsigned, uint64_t) override {}
};

TEST_F(PciPhysical, GbeSecondRangeIsReadOnlyWhenTheFunctionIsPresent) {
  Board board;
  uint32_t value = 0x1234;
  // With nothing at bus 0, device 25, the call returns 60 and zeroes the output.
  EXPECT_EQ(ReadGbeBar1Dword(&value), 60);
  EXPECT_EQ(value, 0u);

  sim::PciFunction gbe(0x8086, 0x15B7);
  // BAR1 at 0x14 holds 0xF0001234. Its low bits are dropped, so the read lands on the range mapped
  // at 0xF0001000.
  gbe.Set(0x14, 4, 0xF0001234);
  GbeBar range;
  board.machine.AddPciFunction({0, 0, 25, 0}, &gbe);
  board.machine.MapMmio(0xF0001000, 0x1000, &range);
  EXPECT_EQ(ReadGbeBar1Dword(&value), 0);
  EXPECT_EQ(value, 0xCAFEF00Du);
  board.machine.UnmapMmio(0xF0001000);
  board.machine.RemovePciFunction({0, 0, 25, 0});
}

}  // namespace

namespace {

using testing_support::Board;
using sim::Chipset;

class PciFailures : public testing_support::FreshRun {};

// The statuses the platform layer's failures become, as the tests below check.
constexpr int32_t kPciConfigNotAvailable = static_cast<int32_t>(0xC86A4003);
constexpr int32_t kInvalidPciSlot = static_cast<int32_t>(0xC86A4002);

TEST_F(PciFailures, PlatformLayerStatusesPassThroughUnchanged) {
  Board board;
  board.fault = [](sim::PciAddress a, uint16_t, bool write) -> EFI_STATUS {
    // Only device 31 fails: reads with EFI_DEVICE_ERROR and writes with EFI_UNSUPPORTED. Each maps
    // to its own status, while the host bridge still reads.
    if (a.device == 31) return write ? EFI_UNSUPPORTED : EFI_DEVICE_ERROR;
    return EFI_SUCCESS;
  };
  uint32_t value = 0;
  EXPECT_EQ(ReadPciConfig32(0, 31, 5, 0x10, &value), kPciConfigNotAvailable);
  EXPECT_EQ(WritePciConfig32(0, 31, 5, 0xDC, 1), kInvalidPciSlot);
  EXPECT_EQ(ReadPciConfig32(0, 0, 0, 0x60, &value), 0);
}

TEST_F(PciFailures, ConfigurationSpaceReadStopsAtTheFirstFailureKeepingWhatWasRead) {
  Board board;
  board.fault = [](sim::PciAddress, uint16_t reg, bool) -> EFI_STATUS {
    // The read of dword 10 fails. Dwords 0-9 keep their read values and dword 11 keeps its fill.
    return reg == 10 * 4 ? EFI_DEVICE_ERROR : EFI_SUCCESS;
  };
  uint32_t space[64];
  for (uint32_t &dword : space) dword = 0xA5A5A5A5;
  EXPECT_EQ(ReadPciConfigSpace(0, 0, 0, space), kPciConfigNotAvailable);
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(space[i], board.machine.ConfigRead(Chipset::kHostBridge, static_cast<uint16_t>(i * 4), 4)) << i;
  EXPECT_EQ(space[11], 0xA5A5A5A5u);
}

TEST_F(PciFailures, UnreadableHostBridgeLeavesNoBusToSearch) {
  Board board(testing_support::ChipsetWithLpc(0xA1C1));
  // Register 0x60 of the host bridge is the window register. If it cannot be read, the bus count
  // is 0. Detection still returns 1 but finds nothing, so the code and region count read 255, as
  // for an unknown chipset.
  board.fault = [](sim::PciAddress a, uint16_t reg, bool) -> EFI_STATUS {
    return a.bus == 0 && a.device == 0 && reg == 0x60 ? EFI_DEVICE_ERROR : EFI_SUCCESS;
  };
  EXPECT_EQ(GetPciBusCount(), 0u);
  EXPECT_EQ(DetectPlatform(), 1);
  EXPECT_EQ(GetPlatformCode(), 255);
  EXPECT_EQ(GetFlashRegionCount(), 255);
}

TEST_F(PciFailures, SpiBarReportsAFailedWindowRegisterReadUnlessTheWindowIsAbove4Gb) {
  sim::ChipsetConfig config = testing_support::ChipsetWithLpc(0x9CC7);
  Board board(config);
  ASSERT_EQ(DetectPlatform(), 1);
  // The fault goes in after detection, so only the lookup's window read fails, and its platform
  // status is returned as is.
  board.fault = [](sim::PciAddress a, uint16_t reg, bool) -> EFI_STATUS {
    return a.device == 0 && reg == 0x60 ? EFI_DEVICE_ERROR : EFI_SUCCESS;
  };
  uint32_t bar = 0;
  EXPECT_EQ(GetSpiBar(&bar), kPciConfigNotAvailable);
  // The window's position is judged before the read statuses.
  board.chipset->host_bridge().SetWindow(0x1E0000000, 256, true);
  EXPECT_EQ(GetSpiBar(&bar), 62);
  EXPECT_EQ(bar, 0u);
}

}  // namespace
