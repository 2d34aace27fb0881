// The simulated chipset's functions: their registers and bits behave as the hardware does, through
// configuration cycles and through the PCI Express window.
#include <gtest/gtest.h>

#include <vector>

#include "sim/board/board.h"
#include "sim/chipset/chipset_board.h"
#include "tests/support/chipset_board.h"
#include "uefi/cpu.h"

namespace {

using testing_support::Board;
using testing_support::ChipsetWithLpc;
using sim::Chipset;
using sim::HostBridge;
using sim::PmFunction;
using sim::SpiFunction;

// The window register is at 0x60 for the low half and 0x64 for the high half. The listener is
// called once on registration and again on each change.
TEST(HostBridgeModel, WindowFollowsRegisterAndReportsEachChange) {
  sim::Machine machine;
  HostBridge host(0x1910);
  machine.AddPciFunction(Chipset::kHostBridge, &host);
  std::vector<sim::EcamWindow> seen;
  host.SetWindowListener([&](const sim::EcamWindow &w) { seen.push_back(w); });
  ASSERT_EQ(seen.size(), 1u);  // told at once
  EXPECT_FALSE(seen[0].enabled);

  // Reserved bits 25:3 and 31:7 of the high half do not take writes.
  machine.ConfigWrite(Chipset::kHostBridge, 0x60, 4, 0xFFFFFFFF);
  // Only bits 31:26 and 2:0 of the low half keep what is written.
  EXPECT_EQ(machine.ConfigRead(Chipset::kHostBridge, 0x60, 4), 0xFC000007u);
  machine.ConfigWrite(Chipset::kHostBridge, 0x64, 4, 0xFFFFFFFF);
  EXPECT_EQ(machine.ConfigRead(Chipset::kHostBridge, 0x64, 4), 0x7Fu);
  // The length code sits in bits 2:1, and an all-ones write leaves it at 3.
  EXPECT_EQ(host.Window().bus_count, 0u);  // length code 3 is reserved: nothing decoded

  machine.ConfigWrite(Chipset::kHostBridge, 0x64, 4, 0);
  machine.ConfigWrite(Chipset::kHostBridge, 0x60, 4, 0xEC000000 | 1 << 1 | 1);  // 128 buses
  sim::EcamWindow window = host.Window();
  // Code 1 asks for 128 buses of 1 MB each, a 128 MB window, so base bits below 128 MB drop:
  // 0xEC000000 decodes as 0xE8000000.
  EXPECT_EQ(window.base, 0xE8000000u);  // base bits below a 128 MB window do not decode
  EXPECT_EQ(window.bus_count, 128u);
  EXPECT_TRUE(window.enabled);
  machine.ConfigWrite(Chipset::kHostBridge, 0x64, 4, 0x1);
  // The high half supplies address bits 32 and up, so a value of 1 adds 4 GB.
  EXPECT_EQ(host.Window().base, 0x1E8000000ull);
  EXPECT_EQ(seen.back().base, 0x1E8000000ull);

  size_t changes = seen.size();
  // Writing the same high value again must not call the listener.
  machine.ConfigWrite(Chipset::kHostBridge, 0x64, 4, 0x1);  // same value: no change to report
  EXPECT_EQ(seen.size(), changes);
}

TEST(ChipsetModel, FunctionsAnswerThroughConfigurationCyclesAndTheWindow) {
  sim::ChipsetConfig config = ChipsetWithLpc(0x9CC7, 5);
  config.window_base = 0xC0000000;
  config.window_bus_count = 64;
  config.spi_base = 0xFED1C000;
  Board board(config);
  sim::Machine &machine = board.machine;

  // The vendor 0x8086 is the low half and the device the high half of the first dword.
  EXPECT_EQ(machine.ConfigRead({0, 5, 31, 0}, 0, 4), 0x9CC78086u);
  EXPECT_EQ(machine.ConfigRead({0, 0, 31, 0}, 0, 4), 0xFFFFFFFFu);  // the LPC bridge sits on bus 5 only
  // Window addresses are base + bus << 20 + device << 15 + function << 12 + offset. So 0xFD010 is
  // bus 0, device 31 (0xF8000), function 5 (0x5000) and offset 0x10, which reads the same value as
  // the SPI function's base register below.
  EXPECT_EQ(CpuReadPhysical32(0xC0000000 + (5u << 20 | 31u << 15)), 0x9CC78086u);
  EXPECT_EQ(CpuReadPhysical32(0xC0000000 + 0xFD010), 0xFED1C000u);
  EXPECT_EQ(machine.ConfigRead(Chipset::kSpi, 0x10, 4), 0xFED1C000u);
  // Device 22, function 0, offset 0x40 reads the engine's first firmware status.
  EXPECT_EQ(CpuReadPhysical32(0xC0000000 + (22u << 15) + 0x40), config.engine.fwsts[0]);

  // Moving the window moves the decode.
  board.chipset->host_bridge().SetWindow(0xD0000000, 256, true);
  EXPECT_EQ(CpuReadPhysical32(0xD0000000 + 0xFD010), 0xFED1C000u);
  // The old window stops decoding and reads all ones.
  EXPECT_EQ(CpuReadPhysical32(0xC0000000 + 0xFD010), 0xFFFFFFFFu);
}

struct BiosControlCase {
  uint32_t at_power_on;
  uint32_t written;
  uint32_t reads_back;
};

// Bit 0 is write enable and bit 1 is the lock. The cases set, clear and combine them from both
// unlocked and locked power-on values.
TEST(SpiFunctionModel, BiosLockIsSetOnceAndKeepsWritesDisabled) {
  const BiosControlCase cases[] = {
      {0x0, 0x1, 0x1},  // unlocked: write enable takes
      {0x0, 0x2, 0x2},  // lock can be set
      {0x0, 0x3, 0x2},  // locking and enabling at once: the lock wins
      {0x2, 0x1, 0x2},  // locked: write enable is undone, lock stays
      {0x2, 0x0, 0x2},  // the lock cannot be cleared
      {0x3, 0x3, 0x3},  // enabled before the lock: stays enabled
      {0x1, 0x0, 0x0},  // write enable can be dropped
      {0x0, 0xFFFFFFFF, 0x2},
  };
  for (const BiosControlCase &c : cases) {
    sim::ChipsetConfig config;
    config.bios_control = c.at_power_on;
    // A fresh board for each case gives each case its own power-on value.
    Board board(config);
    board.machine.ConfigWrite(Chipset::kSpi, SpiFunction::kBiosControl, 4, c.written);
    EXPECT_EQ(board.machine.ConfigRead(Chipset::kSpi, SpiFunction::kBiosControl, 4), c.reads_back)
        << "power-on " << c.at_power_on << " written " << c.written;
  }
}

TEST(SpiFunctionModel, BaseRegisterSizesAs4KbAndReportsMoves) {
  Board board;
  std::vector<uint32_t> moves;
  board.chipset->spi().SetBaseListener([&](uint32_t base) { moves.push_back(base); });
  board.machine.ConfigWrite(Chipset::kSpi, 0x10, 4, 0xFFFFFFFF);
  // Bits 11:0 read zero, so the all-ones probe reads back 0xFFFFF000, which is a 4 KB size.
  EXPECT_EQ(board.machine.ConfigRead(Chipset::kSpi, 0x10, 4), 0xFFFFF000u);
  board.machine.ConfigWrite(Chipset::kSpi, 0x10, 4, 0xFE020123);
  EXPECT_EQ(board.chipset->spi().Base(), 0xFE020000u);
  // The listener sees every base the register takes, the probe value included.
  EXPECT_EQ(moves, (std::vector<uint32_t>{0xFFFFF000u, 0xFE020000u}));
}

TEST(HiddenFunctions, ReadAllOnesAndDropWrites) {
  sim::ChipsetConfig config;
  config.spi_hidden = true;
  config.engine.hidden = true;
  Board board(config);
  // Both hidden functions answer all ones at each width read.
  for (sim::PciAddress address : {Chipset::kSpi, Chipset::kEngine}) {
    EXPECT_EQ(board.machine.ConfigRead(address, 0x00, 4), 0xFFFFFFFFu);
    EXPECT_EQ(board.machine.ConfigRead(address, 0x40, 2), 0xFFFFu);
  }
  // The write is made while the function is hidden. After unhiding, the register still reads 0, so
  // the write was dropped rather than held.
  board.machine.ConfigWrite(Chipset::kSpi, SpiFunction::kBiosControl, 4, 0x1);
  board.chipset->spi().SetHidden(false);
  EXPECT_EQ(board.machine.ConfigRead(Chipset::kSpi, SpiFunction::kBiosControl, 4), 0u);
}

TEST(EngineFunctionModel, FirmwareStatusRegistersSitAtTheirOffsetsAndAreReadOnly) {
  sim::ChipsetConfig config;
  for (int i = 0; i < 6; ++i) config.engine.fwsts[i] = 0x11111111u * static_cast<uint32_t>(i + 1);
  Board board(config);
  const uint16_t offsets[] = {0x40, 0x48, 0x60, 0x64, 0x68, 0x6C};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(board.machine.ConfigRead(Chipset::kEngine, offsets[i], 4), 0x11111111u * static_cast<uint32_t>(i + 1));
  board.machine.ConfigWrite(Chipset::kEngine, 0x40, 4, 0);
  // Fwsts is numbered from 1, so Fwsts(1) is the register at 0x40, and the write of 0 did not
  // change it.
  EXPECT_EQ(board.chipset->engine().Fwsts(1), 0x11111111u);
  board.chipset->engine().SetFwsts(2, 0x30470000);  // the engine moves on
  EXPECT_EQ(board.machine.ConfigRead(Chipset::kEngine, 0x48, 4), 0x30470000u);
}

TEST(PmFunctionModel, GpioAndGlobalResetRegisters) {
  sim::ChipsetConfig config;
  config.gpio_base = 0x0800;
  Board board(config);
  sim::Machine &machine = board.machine;
  EXPECT_EQ(machine.ConfigRead(Chipset::kPm, PmFunction::kGpioBase, 4), 0x0801u);  // I/O range indicator
  EXPECT_FALSE(board.chipset->pm().GpioEnabled());
  // Bit 4 of GPIO control enables the GPIO block.
  machine.ConfigWrite(Chipset::kPm, PmFunction::kGpioControl, 4, 0x10);
  EXPECT_TRUE(board.chipset->pm().GpioEnabled());
  EXPECT_EQ(machine.ConfigRead(Chipset::kPm, PmFunction::kGpioControl, 4), 0x10u);
  machine.ConfigWrite(Chipset::kPm, PmFunction::kResetControl, 4, PmFunction::kGlobalReset);
  EXPECT_TRUE(board.chipset->pm().GlobalResetArmed());

  // With global_reset_holds false, the arming write does not stick.
  config.global_reset_holds = false;
  Board stubborn(config);
  stubborn.machine.ConfigWrite(Chipset::kPm, PmFunction::kResetControl, 4, PmFunction::kGlobalReset);
  EXPECT_FALSE(stubborn.chipset->pm().GlobalResetArmed());
}

}  // namespace

namespace {

using testing_support::Board;
using sim::Chipset;
using sim::PmFunction;
using sim::SpiFunction;

TEST(ChipsetBoardKeys, DescribeTheChipsetAndRefuseValuesTooWideForTheirRegister) {
  sim::Board board;  // the simulated board, not this file's test board
  std::string error;
  // Parses an INI text with two sections; the name board.ini is what error messages cite.
  ASSERT_TRUE(board.Parse("[chipset]\nlpc_device_id = 0x9CC7\nlpc_bus = 3\npciex_buses = 128\n"
                          "[engine]\nfwsts1 = 0x00030002\nhidden = 1\n",
                          "board.ini", &error))
      << error;
  sim::ChipsetConfig config;
  ASSERT_TRUE(sim::ChipsetConfigFromBoard(board, &config, &error)) << error;
  EXPECT_EQ(config.lpc_device_id, 0x9CC7);
  EXPECT_EQ(config.lpc_bus, 3);
  EXPECT_EQ(config.window_bus_count, 128u);
  EXPECT_EQ(config.window_base, 0xE0000000u);  // the declared default
  EXPECT_EQ(config.engine.fwsts[0], 0x00030002u);
  // fwsts2 is not given, so the second firmware status keeps 0x60000000.
  EXPECT_EQ(config.engine.fwsts[1], 0x60000000u);
  EXPECT_TRUE(config.engine.hidden);

  sim::Board wide;
  ASSERT_TRUE(wide.Parse("[chipset]\nlpc_device_id = 0x19CC7\n", "board.ini", &error)) << error;
  EXPECT_FALSE(sim::ChipsetConfigFromBoard(wide, &config, &error));
  EXPECT_EQ(error, "board.ini:2: [chipset] lpc_device_id is too large for its register");
}

TEST(ChipsetReset, SoftwareChangesGoBackToPowerOnValues) {
  Board board;
  sim::Machine &machine = board.machine;
  // Each of these five writes changes one power-on value: the lock, global reset, the window, the
  // SPI base and the GPIO base. Reset must restore all of them.
  machine.ConfigWrite(Chipset::kSpi, SpiFunction::kBiosControl, 4, SpiFunction::kBiosLockEnable);
  machine.ConfigWrite(Chipset::kPm, PmFunction::kResetControl, 4, PmFunction::kGlobalReset);
  machine.ConfigWrite(Chipset::kHostBridge, 0x60, 4, 0xC0000000 | 2 << 1 | 1);
  machine.ConfigWrite(Chipset::kSpi, SpiFunction::kBar, 4, 0xFE020000);
  machine.ConfigWrite(Chipset::kPm, PmFunction::kGpioBase, 4, 0x0800);
  board.chipset->Reset();
  EXPECT_EQ(machine.ConfigRead(Chipset::kSpi, SpiFunction::kBiosControl, 4), 0u);
  EXPECT_EQ(board.chipset->spi().Base(), 0xFE010000u);
  EXPECT_EQ(board.chipset->pm().GpioBase(), 0x0500u);
  EXPECT_FALSE(board.chipset->pm().GlobalResetArmed());
  // The window returns to 0xE0000000 with 256 buses, not the code-2 window written above.
  EXPECT_EQ(machine.EcamBase(), 0xE0000000u);
  EXPECT_EQ(machine.EcamBusCount(), 256u);
}

}  // namespace
