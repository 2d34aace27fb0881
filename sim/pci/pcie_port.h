// A PCI Express root port with a slot: a type 1 header whose secondary bus leads to the slot, and
// the PCI Express capability with its device, link and slot registers.
//
// Capabilities: 0x40 PCI Express (ID 0x10) -> 0x80 power management (ID 0x01) -> end.
// PCI Express capability, offsets from 0x40:
//   +0x02 capabilities: version 2, port type 4 (root port), bit 8 slot implemented
//   +0x08 device control: bits 7:5 Max Payload Size (read-write)
//   +0x12 link status: bit 13 data link layer active (slot powered and a card present)
//   +0x14 slot capabilities: bit 1 power controller, bit 4 power indicator, bit 5 surprise,
//         bit 6 hot-plug capable, bits 31:19 physical slot number (all read-only)
//   +0x18 slot control: bit 5 hot-plug interrupt enable (writable with hot-plug), bits 9:8 power
//         indicator (1 on, 2 blink, 3 off; writable with an indicator), bit 10 power controller
//         (1 off; writable with a power controller)
//   +0x1A slot status: bit 6 presence detect state (read-only)
// Turning slot power off makes every function on the secondary bus read all ones; turning it on
// brings them back in their reset state.
#pragma once

#include <cstdint>
#include <string>

#include "sim/core/machine.h"

namespace sim {

// A function that sits in a slot and loses its state with the slot's power.
class SlotPowered {
 public:
  virtual ~SlotPowered() = default;
  virtual void SlotPower(bool on) = 0;
};

struct PcieSlotConfig {
  uint8_t device = 28;
  uint8_t function = 0;
  uint8_t secondary_bus = 1;
  uint32_t slot_number = 1;
  bool hotplug = true;
  bool power_controller = true;
  bool power_indicator = true;
  bool card_present = true;
  uint8_t max_payload = 0;  // device control code, 0 = 128 bytes
  bool fault_power_stuck = false;
};

class PcieRootPort : public PciFunction {
 public:
  static constexpr uint16_t kExpressCap = 0x40;
  static constexpr uint16_t kDeviceControl = kExpressCap + 0x08;
  static constexpr uint16_t kLinkStatus = kExpressCap + 0x12;
  static constexpr uint16_t kSlotCapabilities = kExpressCap + 0x14;
  static constexpr uint16_t kSlotControl = kExpressCap + 0x18;
  static constexpr uint16_t kSlotStatus = kExpressCap + 0x1A;
  static constexpr uint16_t kPowerManagementCap = 0x80;
  static constexpr uint32_t kPowerOff = 1u << 10;
  static constexpr uint32_t kIndicatorShift = 8;
  static constexpr uint32_t kIndicatorMask = 3u << 8;
  static constexpr uint32_t kHotPlugInterrupt = 1u << 5;

  // counter_prefix names the counters ("pcie_port0" gives pcie_port0.power.off, ...).
  PcieRootPort(Machine &machine, const PcieSlotConfig &config, std::string counter_prefix);
  void ConfigWrite(uint16_t offset, unsigned width, uint32_t value) override;

  PciAddress Address() const { return {0, 0, config_.device, config_.function}; }
  bool SlotPowered() const { return (Get(kSlotControl, 2) & kPowerOff) == 0; }
  uint32_t Indicator() const { return (Get(kSlotControl, 2) & kIndicatorMask) >> kIndicatorShift; }

 private:
  void UpdateLinkStatus();
  void PowerSecondaryBus(bool on);

  Machine &machine_;
  PcieSlotConfig config_;
  std::string prefix_;
};

}  // namespace sim
