// The flash contents of a board as it leaves the factory line before end of manufacturing: a
// descriptor with descriptor, BIOS, QX, GbE and PDR regions open to every master, and a GbE
// region whose first bank is valid.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/builders/descriptor_builder.h"
#include "sim/builders/gbe_builder.h"

namespace sim {

// The region layout used for a flash of total_size bytes (at least 1 MB): descriptor 4 KB,
// GbE 8 KB, PDR 8 KB, QX up to the middle of the flash, BIOS the upper half.
DescriptorLayout DefaultDescriptorLayout(uint32_t total_size, uint32_t signature_address,
                                         uint32_t region_count);

// Erases image and writes the descriptor and GbE bank 1; bank 2 stays erased, as after a first
// programming.
bool BuildDefaultFlash(uint8_t *image, size_t image_size, const DescriptorLayout &layout,
                       const GbeBank &bank1);

}  // namespace sim
