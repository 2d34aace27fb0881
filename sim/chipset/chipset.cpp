/*
 * Puts the five chipset functions on a machine for as long as a Chipset lives, and restores their
 * firmware-set registers on platform resets. The constructor builds each function from the config
 * and registers it at a fixed address, with the LPC bridge on the config's bus. It also ties the
 * machine's configuration window to the host bridge register. The destructor undoes both.
 */
#include "sim/chipset/chipset.h"

namespace sim {

Chipset::Chipset(Machine &machine, const ChipsetConfig &config)
    : machine_(machine),
      config_(config),
      lpc_address_{0, config.lpc_bus, 31, 0},
      host_bridge_(0x1910),
      lpc_(config.lpc_device_id),
      spi_(0xA1A4, config.spi_base, config.bios_control),
      pm_(0xA1A1, config.gpio_base, config.global_reset_holds),
      engine_(config.engine.device_id) {
  // The listener is set before SetWindow so that the configured window reaches the machine. A
  // disabled window is passed as zero buses.
  host_bridge_.SetWindowListener([&machine](const EcamWindow &window) {
    machine.SetEcamWindow(window.base, window.enabled ? window.bus_count : 0);
  });
  host_bridge_.SetWindow(config.window_base, config.window_bus_count, config.window_enabled);
  spi_.SetHidden(config.spi_hidden);
  for (int i = 0; i < 6; ++i) engine_.SetFwsts(i + 1, config.engine.fwsts[i]);
  engine_.SetHidden(config.engine.hidden);
  machine_.AddPciFunction(kHostBridge, &host_bridge_);
  machine_.AddPciFunction(lpc_address_, &lpc_);
  machine_.AddPciFunction(kSpi, &spi_);
  machine_.AddPciFunction(kPm, &pm_);
  machine_.AddPciFunction(kEngine, &engine_);
}

// Zeroing the machine's window first keeps it from following a host bridge that is being removed.
Chipset::~Chipset() {
  machine_.SetEcamWindow(0, 0);
  machine_.RemovePciFunction(kHostBridge);
  machine_.RemovePciFunction(lpc_address_);
  machine_.RemovePciFunction(kSpi);
  machine_.RemovePciFunction(kPm);
  machine_.RemovePciFunction(kEngine);
}

void Chipset::Reset() {
  // Reset writes through Set rather than the ConfigWrite overrides. As a result, SpiFunction's
  // rule that keeps the BIOS lock does not apply, and no base listener runs.
  spi_.Set(SpiFunction::kBar, 4, config_.spi_base & ~0xFFFu);
  spi_.Set(SpiFunction::kBiosControl, 4, config_.bios_control & (SpiFunction::kBiosWriteEnable | SpiFunction::kBiosLockEnable));
  pm_.Set(PmFunction::kGpioBase, 4, (config_.gpio_base & 0xFF80u) | 0x1);
  pm_.Set(PmFunction::kGpioControl, 4, 0x1);
  // Writing 0 to 0xAC disarms the global-reset bit.
  pm_.Set(PmFunction::kResetControl, 4, 0);
  // SetWindow notifies the listener, so the machine's window also returns to the configured one.
  host_bridge_.SetWindow(config_.window_base, config_.window_bus_count, config_.window_enabled);
}

std::unique_ptr<Chipset> AttachChipset(Machine &machine, const ChipsetConfig &config) {
  return std::make_unique<Chipset>(machine, config);
}

}  // namespace sim
