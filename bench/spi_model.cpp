// Host cost of the SPI flash model per cycle, with and without the register window in the path.
// Plain timed program: prints nanoseconds of host time per cycle for each cycle kind. The machine
// is set up as kiv sets it up: the firmware's clock listener attached (so every access passes
// the clock's timer check) and no SPI trace (a board's default).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "sim/builders/default_flash.h"
#include "sim/chipset/spi/spi_flash.h"
#include "sim/firmware/firmware.h"
#include "uefi/cpu.h"

namespace {

constexpr uint64_t kBase = 0xFED1F800;
constexpr uint32_t kBios = 0x400000;

using Clock = std::chrono::steady_clock;

double NsPer(Clock::time_point start, uint64_t count) {
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / static_cast<double>(count);
}

// One cycle the way a driver issues it: acknowledge, address, type/count/go, status, data.
void RegisterCycle(uint32_t type, uint32_t address, uint32_t count, bool read_window) {
  CpuWritePhysical32(kBase + 0x04, 7);
  CpuWritePhysical32(kBase + 0x08, address);
  CpuWritePhysical32(kBase + 0x04, type << 17 | (count - 1) << 24 | 1u << 16);
  (void)CpuReadPhysical32(kBase + 0x04);
  if (read_window)
    for (uint32_t i = 0; i < count; i += 4) (void)CpuReadPhysical32(kBase + 0x10 + i);
}

}  // namespace

int main() {
  sim::Machine machine;
  sim::Firmware firmware(machine);
  sim::SpiFlashConfig config;
  config.spi_base = kBase;
  std::string error;
  std::unique_ptr<sim::SpiFlash> spi = sim::SpiFlash::Attach(machine, config, &error);
  if (!spi) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  sim::BuildDefaultFlash(spi->flash().Data(), spi->flash().TotalSize(),
                         sim::DefaultDescriptorLayout(8u << 20, 16, 5), sim::GbeBank{});
  spi->controller().SetTrace(false);
  spi->PowerOn();
  const uint32_t kBiosSize = 4u << 20;

  struct Row {
    const char *name;
    uint32_t type, count, stride;
    bool window;
    uint64_t cycles;
  } rows[] = {
      {"read 64 B (registers + window)", 0, 64, 64, true, 400000},
      {"write 64 B (registers)", 2, 64, 64, false, 400000},
      {"erase 4 KB (registers)", 3, 1, 4096, false, 20000},
      {"erase 64 KB (registers)", 4, 1, 65536, false, 4000},
      {"JEDEC ID (registers)", 6, 4, 0, true, 400000},
  };
  std::printf("%-34s %14s\n", "cycle", "host ns/cycle");
  for (const Row &row : rows) {
    spi->controller().ClearTrace();
    auto start = Clock::now();
    for (uint64_t i = 0; i < row.cycles; ++i) {
      uint32_t address = kBios + static_cast<uint32_t>((i * row.stride) % kBiosSize);
      RegisterCycle(row.type, address, row.count, row.window);
    }
    std::printf("%-34s %14.1f\n", row.name, NsPer(start, row.cycles));
  }

  // One register access: the bus, the clock's timer check and the window's decoding, which every
  // status poll and data word of a driver's cycle pays.
  const uint64_t kAccesses = 4000000;
  auto access_start = Clock::now();
  for (uint64_t i = 0; i < kAccesses; ++i) (void)CpuReadPhysical32(kBase + 0x08);
  std::printf("%-34s %14.1f\n", "register read (per access)", NsPer(access_start, kAccesses));

  // The core alone, without the bus and register decoding.
  uint8_t data[64];
  std::memset(data, 0, sizeof(data));
  const uint64_t kCoreCycles = 1000000;
  spi->controller().ClearTrace();
  auto start = Clock::now();
  for (uint64_t i = 0; i < kCoreCycles; ++i)
    spi->controller().RunCycle(sim::SpiMaster::kHost, sim::SpiCycleKind::kRead,
                               kBios + static_cast<uint32_t>((i * 64) % kBiosSize), 64, data);
  std::printf("%-34s %14.1f\n", "read 64 B (core only)", NsPer(start, kCoreCycles));
  std::printf("\nflash.busy_us = %llu, spi.cycles.failed = %llu\n",
              static_cast<unsigned long long>(machine.counters()["flash.busy_us"]),
              static_cast<unsigned long long>(machine.counters()["spi.cycles.failed"]));
  return 0;
}
