// The write path's test board: the driver's board (the simulated SPI controller) with a layout that
// has every region a write can meet (descriptor, GbE with two banks, QX, PDR, BIOS), and the
// simulated chipset (host bridge, SPI controller function, engine) on the simulated firmware with
// the platform layer started.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/adl_os.h"
#include "sim/chipset/chipset.h"
#include "sim/firmware/firmware.h"
#include "sim/pci/root_bridge.h"
#include "flash/global_context.h"
#include "flash/spi_driver.h"
#include "tests/spidriver/fixture.h"

namespace writetest {

using spitest::Cycle;
using spitest::CyclesOf;
using spitest::kMiB;
using spitest::kSpiBar;

// Descriptor 0x0000-0x0FFF, GbE 0x1000-0x2FFF (banks at 0x1000 and 0x2000), QX 0x3000-0x7FFFF,
// PDR 0x80000-0x80FFF, BIOS 0x81000-0xFFFFF.
constexpr uint32_t kRegions[5] = {0x00000000, 0x00FF0081, 0x007F0003, 0x00020001, 0x00800080};
constexpr uint32_t kGbeBank1 = 0x1000;
constexpr uint32_t kGbeBank2 = 0x2000;
constexpr uint32_t kQxBase = 0x3000;
constexpr uint32_t kPdrBase = 0x80000;
constexpr uint32_t kBiosBase = 0x81000;
// Host reads every region and writes all but the descriptor.
constexpr uint32_t kFracc = 0x00001E1F;

constexpr uint32_t kProtectWrite = 1u << 31;
// FWSTS1 of an engine already disabled (mode 3, state 2), and of one running normally.
constexpr uint32_t kEngineDisabled = 0x00030002;
constexpr uint32_t kEngineRunning = 0x90000255;

class WriteBoard : public spitest::SpiBoard {
 protected:
  void SetUp() override {
    SpiBoard::SetUp();
    spitest::WriteDescriptor(Spi.Flash, 16, 0x01, 1, kRegions, 5);
    Spi.SetFracc(kFracc);
    Chipset = sim::AttachChipset(Machine, {});
    ASSERT_EQ(AdlOsInitialize(Firmware.ImageHandle(), Firmware.SystemTable()), 0u);
    GlobalContext.EraseBeforeWrite = 1;
    GlobalContext.FileName = "NULL";
    ASSERT_EQ(chdir(Dir.c_str()), 0);
  }

  // Fills a range of the flash with a pattern that no other range repeats.
  void Pattern(uint32_t Address, uint32_t Length, uint8_t Seed) {
    for (uint32_t A = Address; A < Address + Length; ++A) Spi.Flash[A] = static_cast<uint8_t>(A * 13 + Seed);
  }

  void TearDown() override {
    AdlOsDeinitialize();
    SpiBoard::TearDown();
  }

  void SetEngine(uint32_t Fwsts1) { Chipset->engine().SetFwsts(1, Fwsts1); }
  uint32_t BiosControl() { return Machine.ConfigRead(sim::Chipset::kSpi, sim::SpiFunction::kBiosControl, 4); }

  std::vector<uint8_t> FlashRange(uint32_t Address, uint32_t Length) const {
    return {Spi.Flash.begin() + Address, Spi.Flash.begin() + Address + Length};
  }

  size_t Count(uint32_t Type) const { return CyclesOf(Spi.Trace, Type).size(); }
  // Erase and program cycles: what changes the flash.
  size_t Changes() const { return Count(2) + Count(3) + Count(4); }

  std::string WriteBytes(const std::string &Name, const std::vector<uint8_t> &Bytes) {
    return WriteFile(Name, std::string(Bytes.begin(), Bytes.end()));
  }

  sim::Firmware Firmware{Machine};
  sim::RootBridge Bridge{Firmware, 0, 0, 255};
  std::unique_ptr<sim::Chipset> Chipset;
};

}  // namespace writetest
