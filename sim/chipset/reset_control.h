// The chipset's reset control port and its GPIO registers.
//
// Port 0xCF9, 8 bits: bit 1 system reset, bit 2 reset CPU, bit 3 full reset. The reset starts
// when bit 2 goes from 0 to 1; it is a global reset (chipset and engine) when the power-management
// function's register 0xAC bit 20 is set, else a cold one. Reads give the last value written.
//
// GPIO registers: 32-bit I/O ports in a 128-byte block at the base of power-management register
// 0x48, decoded only while register 0x4C bit 4 is set (otherwise the ports read all ones and
// drop writes, as nothing answers). Each register keeps what is written; +0x00 selects GPIO use,
// +0x04 direction (1 input), +0x0C level, +0x60 reset selection, one bit per pin.
#pragma once

#include <cstdint>
#include <functional>

#include "sim/chipset/pci_functions.h"
#include "sim/core/machine.h"

namespace sim {

class ResetControl : public PortDevice {
 public:
  static constexpr uint16_t kPort = 0xCF9;
  static constexpr uint8_t kResetCpu = 0x04;

  // on_reset runs with true for a global reset.
  ResetControl(Machine &machine, PmFunction &pm, std::function<void(bool global)> on_reset);
  ~ResetControl() override;
  uint32_t PortRead(uint16_t port, unsigned width) override;
  void PortWrite(uint16_t port, unsigned width, uint32_t value) override;
  // The value the port holds after a reset.
  void Reset() { value_ = 0; }

 private:
  Machine &machine_;
  PmFunction &pm_;
  std::function<void(bool)> on_reset_;
  uint8_t value_ = 0;
};

class GpioRegisters : public PortDevice {
 public:
  static constexpr uint16_t kBlockSize = 128;
  static constexpr uint16_t kUseSelect = 0x00;
  static constexpr uint16_t kIoSelect = 0x04;
  static constexpr uint16_t kLevel = 0x0C;
  static constexpr uint16_t kResetSelect = 0x60;

  GpioRegisters(Machine &machine, PmFunction &pm);
  ~GpioRegisters() override;
  uint32_t PortRead(uint16_t port, unsigned width) override;
  void PortWrite(uint16_t port, unsigned width, uint32_t value) override;
  uint32_t Register(uint16_t offset) const { return registers_[offset / 4]; }
  // Registers back to their power-on values, the block at the (reset) base.
  void Reset();

 private:
  void MapAt(uint16_t base);

  Machine &machine_;
  PmFunction &pm_;
  uint16_t base_ = 0;
  uint32_t registers_[kBlockSize / 4] = {};
};

}  // namespace sim
