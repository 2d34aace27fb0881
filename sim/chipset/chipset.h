// The simulated chipset as a board describes it, and the one call that puts its PCI functions
// on a machine.
#pragma once

#include <cstdint>
#include <memory>

#include "sim/chipset/pci_functions.h"
#include "sim/core/machine.h"

namespace sim {

struct EngineConfig {
  // FWSTS1-6. The default is a functional engine: normal mode, normal state, host-communication phase.
  uint32_t fwsts[6] = {0x90000255, 0x60000000, 0x00000020, 0x00004000, 0x00000000, 0x40000000};
  bool hidden = false;  // the firmware hid the function: it reads all ones
  uint16_t device_id = 0xA13A;
};

struct ChipsetConfig {
  uint16_t lpc_device_id = 0xA1C1;  // names the chipset generation
  uint8_t lpc_bus = 0;
  // PCI Express configuration window as the firmware programmed the host bridge.
  uint64_t window_base = 0xE0000000;
  uint32_t window_bus_count = 256;  // 256, 128 or 64; anything else sets the reserved length code
  bool window_enabled = true;
  uint32_t spi_base = 0xFE010000;
  bool spi_hidden = false;
  uint32_t bios_control = 0;  // SPI function register 0xDC at power-on
  uint16_t gpio_base = 0x0500;
  bool global_reset_holds = true;  // false: register 0xAC bit 20 will not stay set
  EngineConfig engine;
};

// Owns the chipset's PCI functions while they sit on the machine; removes them when destroyed.
// The machine's PCI Express configuration window follows the host bridge's register.
class Chipset {
 public:
  static constexpr PciAddress kHostBridge = {0, 0, 0, 0};
  static constexpr PciAddress kSpi = {0, 0, 31, 5};
  static constexpr PciAddress kPm = {0, 0, 31, 2};
  static constexpr PciAddress kEngine = {0, 0, 22, 0};

  Chipset(Machine &machine, const ChipsetConfig &config);
  ~Chipset();
  Chipset(const Chipset &) = delete;
  Chipset &operator=(const Chipset &) = delete;

  HostBridge &host_bridge() { return host_bridge_; }
  LpcBridge &lpc() { return lpc_; }
  SpiFunction &spi() { return spi_; }
  PmFunction &pm() { return pm_; }
  EngineFunction &engine() { return engine_; }
  PciAddress lpc_address() const { return lpc_address_; }

  // A platform reset: registers that software changed go back to the values the firmware sets at
  // boot (SPI range, BIOS lock and write enable, GPIO base and control, the global-reset bit, the
  // configuration window).
  void Reset();

 private:
  Machine &machine_;
  ChipsetConfig config_;
  PciAddress lpc_address_;
  HostBridge host_bridge_;
  LpcBridge lpc_;
  SpiFunction spi_;
  PmFunction pm_;
  EngineFunction engine_;
};

std::unique_ptr<Chipset> AttachChipset(Machine &machine, const ChipsetConfig &config);

}  // namespace sim
