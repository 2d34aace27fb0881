// A small stand-in for the SPI host controller and its NOR flash chips, for the driver's unit
// tests: registers as the driver sees them, flash that only clears bits and erases to 0xFF, a
// trace of every cycle, and a few injectable faults.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/core/machine.h"

namespace spitest {

struct Chip {
  uint8_t Manufacturer, MemoryType, Capacity;
  uint32_t Size;
};

struct Cycle {
  uint32_t Type;  // HSFSTS cycle type
  uint32_t Address;
  uint32_t Bytes;  // byte count field + 1
  bool operator==(const Cycle &) const = default;
};

class FakeSpiController : public sim::MmioDevice {
 public:
  FakeSpiController(sim::Machine &Machine, std::vector<Chip> Chips);

  uint64_t MmioRead(uint64_t Offset, unsigned Width) override;
  void MmioWrite(uint64_t Offset, unsigned Width, uint64_t Value) override;

  std::vector<uint8_t> Flash;
  std::vector<Cycle> Trace;
  bool DescriptorValid = true;
  uint32_t Fracc = 0;
  uint32_t Freg[16] = {};
  uint32_t ProtectedRange[5] = {};

  // Faults.
  bool StuckBusy = false;  // the controller never leaves "cycle in progress"
  bool DoneNeverSets = false;  // cycles run and their error bits latch, but "cycle done" never sets
  uint32_t ErrorOnNextCycle = 0;  // HSFSTS error bits (FCERR, AEL) the next cycle ends with
  int32_t CycleTypeReadback = -1;  // cycle type the register reads back, when not -1

 private:
  void RunCycle();
  uint32_t Hsfsts() const;

  sim::Machine &Machine_;
  std::vector<Chip> Chips_;
  uint32_t Status_ = 0;  // bits 0-2
  uint32_t Control_ = 0;  // bits 16-31
  uint32_t Address_ = 0;
  uint32_t Data_[16] = {};
};

}  // namespace spitest
