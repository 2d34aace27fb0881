// The PCI Express configuration window: memory-mapped configuration space, 4 KB per function,
// 32 KB per device, 1 MB per bus, decoded live onto the machine's configuration spaces.
#include "sim/core/machine.h"

namespace sim {

namespace {

// Memory-mapped device covering the ECAM window; each access decodes its offset into a segment 0
// function and register and goes straight to the Machine's configuration accessors.
class EcamWindow : public MmioDevice {
 public:
  explicit EcamWindow(Machine &machine) : machine_(machine) {}

  uint64_t MmioRead(uint64_t offset, unsigned width) override {
    // An 8-byte access becomes two 4-byte accesses: the low dword at offset and the high dword at
    // offset + 4.
    if (width == 8) return Read32(offset) | static_cast<uint64_t>(Read32(offset + 4)) << 32;
    return machine_.ConfigRead(Address(offset), Register(offset), width);
  }

  void MmioWrite(uint64_t offset, unsigned width, uint64_t value) override {
    if (width == 8) {
      machine_.ConfigWrite(Address(offset), Register(offset), 4, static_cast<uint32_t>(value));
      machine_.ConfigWrite(Address(offset + 4), Register(offset + 4), 4, static_cast<uint32_t>(value >> 32));
      return;
    }
    machine_.ConfigWrite(Address(offset), Register(offset), width, static_cast<uint32_t>(value));
  }

 private:
  // Offset bits 27:20 give the bus, 19:15 the device, 14:12 the function and 11:0 the register, so
  // 0x0120A004 is bus 0x12, device 1, function 2, register 4.
  static PciAddress Address(uint64_t offset) {
    return {0, static_cast<uint8_t>(offset >> 20), static_cast<uint8_t>((offset >> 15) & 0x1F),
            static_cast<uint8_t>((offset >> 12) & 0x7)};
  }
  static uint16_t Register(uint64_t offset) { return static_cast<uint16_t>(offset & 0xFFF); }
  uint32_t Read32(uint64_t offset) { return machine_.ConfigRead(Address(offset), Register(offset), 4); }

  Machine &machine_;
};

}  // namespace

void Machine::SetEcamWindow(uint64_t base, uint32_t bus_count) {
  // Any earlier window is unmapped first and the EcamWindow object is reused. A zero bus count
  // leaves no window mapped, and more than 256 buses are clamped to 256, at 1 MB each.
  if (ecam_) UnmapMmio(ecam_base_);
  ecam_base_ = 0;
  ecam_buses_ = 0;
  if (bus_count == 0) return;
  if (!ecam_) ecam_ = std::make_unique<EcamWindow>(*this);
  ecam_base_ = base;
  ecam_buses_ = bus_count > 256 ? 256 : bus_count;
  MapMmio(base, static_cast<uint64_t>(ecam_buses_) << 20, ecam_.get());
}

}  // namespace sim
