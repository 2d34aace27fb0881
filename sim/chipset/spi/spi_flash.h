// The SPI flash subsystem of a board: the chips, the controller core and the host's register
// window, described by one plain configuration and attached to a machine in one call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/chipset/spi/flash_array.h"
#include "sim/chipset/spi/spi_controller.h"
#include "sim/chipset/spi/spi_host_view.h"
#include "sim/core/machine.h"

namespace sim {

// The second component a board gets for the "different command set" fault: a part that has only
// 64 KB block erase.
constexpr uint32_t kMismatchedComponentJedecId = 0x202017;

struct SpiFlashConfig {
  std::vector<FlashComponentConfig> components{FlashComponentConfig{}};
  std::string image_path;           // empty: contents live in memory only
  uint64_t spi_base = 0xFED1F800;   // where the host window is mapped
  uint32_t signature_address = 16;  // 0 or 16 by platform
  uint32_t region_count = 5;        // 5, 10 or 16 by platform
  bool charge_clock = true;         // busy time advances the virtual clock
  SpiOverrides overrides;
  SpiFaults faults;
  bool mismatched_second_component = false;  // fault: component 1 is a 64 KB-erase-only part
};

class SpiFlash {
 public:
  // Opens the image, maps the host window at config.spi_base and powers on. Null with a reason
  // in error when the configuration or the image is unusable.
  static std::unique_ptr<SpiFlash> Attach(Machine &machine, const SpiFlashConfig &config,
                                          std::string *error);
  ~SpiFlash();
  SpiFlash(const SpiFlash &) = delete;
  SpiFlash &operator=(const SpiFlash &) = delete;

  // A power cycle or platform reset: the controller latches from the flash again.
  void PowerOn();
  // Software moved the register range (the SPI function's base register).
  void MoveTo(uint64_t spi_base);

  FlashArray &flash() { return flash_; }
  SpiController &controller() { return *core_; }
  SpiHostView &host_view() { return *view_; }
  uint64_t spi_base() const { return base_; }

 private:
  explicit SpiFlash(Machine &machine) : machine_(machine) {}

  Machine &machine_;
  FlashArray flash_;
  std::unique_ptr<SpiController> core_;
  std::unique_ptr<SpiHostView> view_;
  uint64_t base_ = 0;
  bool mapped_ = false;
};

}  // namespace sim
