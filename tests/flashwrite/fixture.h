// The write path's test board: the driver's fake controller with a layout that has every region a
// write can meet (descriptor, GbE with two banks, QX, PDR, BIOS), a controller function whose
// configuration registers the tests set, and a wrapper that can make block erases fail.
#pragma once

#include <gtest/gtest.h>

#include <map>

#include "flash/global_context.h"
#include "flash/spi_driver.h"
#include "tests/spidriver/fixture.h"

// Hooks of the stand-ins for platform identity and the engine; kept here, in one place.
using PendingConfigRead = uint32_t (*)(uint8_t, uint8_t, uint8_t, uint8_t);
using PendingConfigWrite = void (*)(uint8_t, uint8_t, uint8_t, uint8_t, uint32_t);
void PendingSetConfigAccess(PendingConfigRead Read, PendingConfigWrite Write);
void PendingSetEngineDisableState(int32_t State);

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

inline uint32_t ConfigKey(uint8_t Bus, uint8_t Device, uint8_t Function, uint8_t Register) {
  return static_cast<uint32_t>(Bus) << 16 | Device << 11 | Function << 8 | (Register & 0xFC);
}

// Configuration registers by key; a write keeps only the bits of its register's write mask.
inline std::map<uint32_t, uint32_t> Config;
inline std::map<uint32_t, uint32_t> ConfigWriteMask;
inline uint32_t ConfigWrites = 0;

inline uint32_t ReadConfig(uint8_t Bus, uint8_t Device, uint8_t Function, uint8_t Register) {
  return Config[ConfigKey(Bus, Device, Function, Register)];
}
inline void WriteConfig(uint8_t Bus, uint8_t Device, uint8_t Function, uint8_t Register, uint32_t Value) {
  const uint32_t Key = ConfigKey(Bus, Device, Function, Register);
  const uint32_t Mask = ConfigWriteMask.count(Key) ? ConfigWriteMask[Key] : 0xFFFFFFFF;
  Config[Key] = (Config[Key] & ~Mask) | (Value & Mask);
  ++ConfigWrites;
}

// Bus 0, device 31, function 5 as the PCI Express configuration window shows it.
class SpiFunctionWindow : public sim::MmioDevice {
 public:
  uint64_t MmioRead(uint64_t Offset, unsigned) override { return ReadConfig(0, 31, 5, static_cast<uint8_t>(Offset)); }
  void MmioWrite(uint64_t Offset, unsigned, uint64_t Value) override {
    WriteConfig(0, 31, 5, static_cast<uint8_t>(Offset), static_cast<uint32_t>(Value));
  }
};

// Passes every access to the fake controller; fails the next FailErases block erases with FCERR.
class FlakyErase : public sim::MmioDevice {
 public:
  explicit FlakyErase(spitest::FakeSpiController &Inner) : Inner_(Inner) {}
  uint64_t MmioRead(uint64_t Offset, unsigned Width) override { return Inner_.MmioRead(Offset, Width); }
  void MmioWrite(uint64_t Offset, unsigned Width, uint64_t Value) override {
    const bool EraseGo = Offset == 0x04 && (Value & (1u << 16)) && ((Value >> 17) & 0xF) == 3;
    if (EraseGo && FailErases > 0) {
      --FailErases;
      Inner_.ErrorOnNextCycle = 2;
    }
    Inner_.MmioWrite(Offset, Width, Value);
  }
  uint32_t FailErases = 0;

 private:
  spitest::FakeSpiController &Inner_;
};

constexpr uint64_t kWindowBase = 0xE0000000;

class WriteBoard : public spitest::SpiBoard {
 protected:
  void SetUp() override {
    SpiBoard::SetUp();
    spitest::WriteDescriptor(Fake.Flash, 16, 0x01, 1, kRegions, 5);
    for (uint32_t N = 0; N < 5; ++N) Fake.Freg[N] = kRegions[N];
    Fake.Fracc = kFracc;
    Machine.UnmapMmio(kSpiBar);
    Machine.MapMmio(kSpiBar, 0x1000, &Flaky);
    Machine.MapMmio(kWindowBase + 0xFD000, 0x1000, &Window);
    Config.clear();
    ConfigWriteMask.clear();
    ConfigWrites = 0;
    Config[ConfigKey(0, 0, 0, 0x60)] = static_cast<uint32_t>(kWindowBase) | 1;
    Config[ConfigKey(0, 31, 5, 0x10)] = kSpiBar;
    PendingSetConfigAccess(ReadConfig, WriteConfig);
    PendingSetEngineDisableState(0);
    GlobalContext.EraseBeforeWrite = 1;
    GlobalContext.FileName = "NULL";
    ASSERT_EQ(chdir(Dir.c_str()), 0);
  }

  // Fills a range of the flash with a pattern that no other range repeats.
  void Pattern(uint32_t Address, uint32_t Length, uint8_t Seed) {
    for (uint32_t A = Address; A < Address + Length; ++A) Fake.Flash[A] = static_cast<uint8_t>(A * 13 + Seed);
  }

  std::vector<uint8_t> FlashRange(uint32_t Address, uint32_t Length) const {
    return {Fake.Flash.begin() + Address, Fake.Flash.begin() + Address + Length};
  }

  size_t Count(uint32_t Type) const { return CyclesOf(Fake.Trace, Type).size(); }
  // Erase and program cycles: what changes the flash.
  size_t Changes() const { return Count(2) + Count(3) + Count(4); }

  std::string WriteBytes(const std::string &Name, const std::vector<uint8_t> &Bytes) {
    return WriteFile(Name, std::string(Bytes.begin(), Bytes.end()));
  }

  SpiFunctionWindow Window;
  FlakyErase Flaky{Fake};
};

}  // namespace writetest
