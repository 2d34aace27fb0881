// PCI functions of the simulated chipset: the host bridge with the PCI Express configuration
// window register, the LPC bridge, the SPI controller's function with its BIOS control register,
// the power-management function and the engine's function with its firmware status registers.
#pragma once

#include <cstdint>
#include <functional>

#include "sim/core/machine.h"

namespace sim {

// A function the firmware can hide: while hidden every configuration read returns all ones and
// writes are dropped, exactly as for an absent function.
class HideablePciFunction : public PciFunction {
 public:
  using PciFunction::PciFunction;
  void SetHidden(bool hidden) { hidden_ = hidden; }
  bool hidden() const { return hidden_; }
  uint32_t ConfigRead(uint16_t offset, unsigned width) override;
  void ConfigWrite(uint16_t offset, unsigned width, uint32_t value) override;

 private:
  bool hidden_ = false;
};

// Where the PCI Express (memory-mapped) configuration window sits.
struct EcamWindow {
  uint64_t base = 0;
  uint32_t bus_count = 0;  // 256, 128 or 64; 0 for the reserved length code
  bool enabled = false;
};

// Host bridge, bus 0 device 0 function 0. Register 0x60/0x64 places the configuration window:
// bit 0 enable, bits 2:1 length (0 256 buses, 1 128, 2 64, 3 reserved), base address bits 38:26
// (bits 31:26 in 0x60, bits 38:32 in 0x64 bits 6:0). Base bits below the window size read back
// as written but do not take part in decoding.
class HostBridge : public PciFunction {
 public:
  static constexpr uint16_t kWindowLow = 0x60;
  static constexpr uint16_t kWindowHigh = 0x64;

  explicit HostBridge(uint16_t device_id);
  void ConfigWrite(uint16_t offset, unsigned width, uint32_t value) override;

  EcamWindow Window() const;
  // Programs the register as the firmware left it; bus_count other than 256/128/64 gives the
  // reserved length code.
  void SetWindow(uint64_t base, uint32_t bus_count, bool enabled);
  // Called now and whenever the window changes, so the machine's window can follow the register.
  using WindowListener = std::function<void(const EcamWindow &)>;
  void SetWindowListener(WindowListener listener);

 private:
  void Notify();
  WindowListener listener_;
};

// LPC bridge, device 31 function 0 on the board's bus: it names the chipset through its device ID.
class LpcBridge : public PciFunction {
 public:
  explicit LpcBridge(uint16_t device_id);
};

// SPI controller function, bus 0 device 31 function 5. Register 0x10 is the 4 KB memory range of
// the controller's registers. Register 0xDC is BIOS control: bit 0 BIOS write enable, bit 1 BIOS
// lock enable. The lock is set-once (cleared only by a reset); while it is set, an attempt to turn
// write enable on is undone at once, as the firmware's protection handler does. While write enable
// is off the SPI controller refuses the host's programs and erases in the BIOS region.
class SpiFunction : public HideablePciFunction {
 public:
  static constexpr uint16_t kBar = 0x10;
  static constexpr uint16_t kBiosControl = 0xDC;
  static constexpr uint32_t kBiosWriteEnable = 0x1;
  static constexpr uint32_t kBiosLockEnable = 0x2;

  SpiFunction(uint16_t device_id, uint32_t base, uint32_t bios_control);
  void ConfigWrite(uint16_t offset, unsigned width, uint32_t value) override;
  uint32_t Base() const { return Get(kBar, 4) & ~0xFFFu; }
  bool BiosWriteEnabled() const { return (Get(kBiosControl, 4) & kBiosWriteEnable) != 0; }
  // Called when software moves the register range, so the controller's MMIO can follow.
  using BaseListener = std::function<void(uint32_t base)>;
  void SetBaseListener(BaseListener listener) { base_listener_ = std::move(listener); }

 private:
  BaseListener base_listener_;
};

// Power-management function, bus 0 device 31 function 2. 0x48 GPIO I/O base (bits 15:7, bit 0
// reads 1 for an I/O range); 0x4C GPIO control (bit 4 GPIO enable, bit 0 GPIO lockdown);
// 0xAC bit 20 turns the next reset through port 0xCF9 into a global reset.
class PmFunction : public PciFunction {
 public:
  static constexpr uint16_t kGpioBase = 0x48;
  static constexpr uint16_t kGpioControl = 0x4C;
  static constexpr uint16_t kResetControl = 0xAC;
  static constexpr uint32_t kGlobalReset = 1u << 20;

  // global_reset_holds false models a part whose bit 20 will not stay set.
  PmFunction(uint16_t device_id, uint16_t gpio_base, bool global_reset_holds);
  void ConfigWrite(uint16_t offset, unsigned width, uint32_t value) override;
  uint16_t GpioBase() const { return static_cast<uint16_t>(Get(kGpioBase, 4) & 0xFF80); }
  bool GpioEnabled() const { return (Get(kGpioControl, 4) & 0x10) != 0; }
  bool GlobalResetArmed() const { return (Get(kResetControl, 4) & kGlobalReset) != 0; }
  // Called when software moves the GPIO base, so the GPIO registers can follow.
  using GpioBaseListener = std::function<void(uint16_t base)>;
  void SetGpioBaseListener(GpioBaseListener listener) { gpio_listener_ = std::move(listener); }

 private:
  GpioBaseListener gpio_listener_;
};

// The engine's function, bus 0 device 22 function 0, with its six firmware status registers at
// 0x40, 0x48, 0x60, 0x64, 0x68 and 0x6C (read-only to software; the engine sets them).
class EngineFunction : public HideablePciFunction {
 public:
  static constexpr uint16_t kFwstsOffset[6] = {0x40, 0x48, 0x60, 0x64, 0x68, 0x6C};

  explicit EngineFunction(uint16_t device_id);
  // number is 1 to 6.
  void SetFwsts(int number, uint32_t value) { Set(kFwstsOffset[number - 1], 4, value); }
  uint32_t Fwsts(int number) const { return Get(kFwstsOffset[number - 1], 4); }
};

}  // namespace sim
