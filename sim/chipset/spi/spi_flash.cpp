/*
 * Checks the configuration, opens the flash chips, builds the controller core over them and the
 * host register window over the core, maps that window into the machine's MMIO space and powers
 * on. The members depend on each other in that order: the core keeps a pointer to flash_, and the
 * view keeps a pointer to core_. mapped_ records whether a window is mapped, so the destructor and
 * MoveTo unmap only a mapping that exists. PowerOn resets the core first and then the view's own
 * registers.
 */
#include "sim/chipset/spi/spi_flash.h"

namespace sim {

std::unique_ptr<SpiFlash> SpiFlash::Attach(Machine &machine, const SpiFlashConfig &config,
                                           std::string *error) {
  if (config.signature_address != 0 && config.signature_address != 16) {
    *error = "the descriptor signature address must be 0 or 16";
    return nullptr;
  }
  if (config.region_count == 0 || config.region_count > kMaxRegions) {
    *error = "the region count must be 1 to 16";
    return nullptr;
  }
  std::vector<FlashComponentConfig> components = config.components;
  // The fault copies component 0 with another JEDEC ID and a 64 KB erase granularity, and uses it
  // as component 1. It is appended when there is one component and replaces component 1 when there
  // are more. An empty list is left as it is.
  if (config.mismatched_second_component && !components.empty()) {
    FlashComponentConfig odd = components[0];
    odd.jedec_id = kMismatchedComponentJedecId;
    odd.erase_granularity = kFlashBlockSize;
    if (components.size() < 2) components.push_back(odd);
    else components[1] = odd;
  }

  std::unique_ptr<SpiFlash> spi(new SpiFlash(machine));
  // On failure the half-built object is destroyed; mapped_ is still false, so its destructor
  // unmaps nothing.
  if (!spi->flash_.Open(components, config.image_path, error)) return nullptr;
  spi->core_ = std::make_unique<SpiController>(&machine, &spi->flash_, config.signature_address,
                                               config.region_count);
  spi->core_->SetOverrides(config.overrides);
  spi->core_->faults() = config.faults;
  spi->core_->SetChargeClock(config.charge_clock);
  spi->view_ = std::make_unique<SpiHostView>(spi->core_.get());
  spi->base_ = config.spi_base;
  machine.MapMmio(spi->base_, SpiHostView::kWindowSize, spi->view_.get());
  // Set only once the window is mapped, so the destructor always unmaps exactly the range that
  // MapMmio registered.
  spi->mapped_ = true;
  spi->PowerOn();
  return spi;
}

SpiFlash::~SpiFlash() {
  if (mapped_) machine_.UnmapMmio(base_);
}

void SpiFlash::MoveTo(uint64_t spi_base) {
  // The old range is unmapped before the new one is mapped, so the machine never holds two
  // mappings of one view.
  if (mapped_) machine_.UnmapMmio(base_);
  base_ = spi_base;
  machine_.MapMmio(base_, SpiHostView::kWindowSize, view_.get());
  mapped_ = true;
}

void SpiFlash::PowerOn() {
  core_->PowerOn();
  view_->Reset();
}

}  // namespace sim
