/*
 * Lays out and fills a factory-fresh flash image. DefaultDescriptorLayout picks region bounds from
 * the flash size. BuildDefaultFlash then erases the image, writes the descriptor through
 * WriteDescriptor and writes the first GbE bank through WriteGbeBank.
 */
#include "sim/builders/default_flash.h"

#include <cstring>

namespace sim {

DescriptorLayout DefaultDescriptorLayout(uint32_t total_size, uint32_t signature_address,
                                         uint32_t region_count) {
  DescriptorLayout layout;
  layout.signature_address = signature_address;
  layout.region_count = region_count;
  // There is a single component of the whole size, so total_size must be a power of two from 512
  // KB to 64 MB, or WriteDescriptor rejects the layout.
  layout.component_sizes = {total_size};
  layout.regions[kRegionDescriptor] = {true, 0x000000, 0x000FFF};
  layout.regions[kRegionGbe] = {true, 0x001000, 0x002FFF};
  layout.regions[kRegionPdr] = {true, 0x003000, 0x004FFF};
  // For 8 MB (0x800000): QX spans 0x5000-0x3FFFFF and BIOS spans 0x400000-0x7FFFFF.
  layout.regions[kRegionQx] = {true, 0x005000, total_size / 2 - 1};
  layout.regions[kRegionBios] = {true, total_size / 2, total_size - 1};
  return layout;
}

bool BuildDefaultFlash(uint8_t *image, size_t image_size, const DescriptorLayout &layout,
                       const GbeBank &bank1) {
  // Erasing first leaves bank 2 and every other region at 0xFF. If the layout is rejected, the
  // image stays erased.
  std::memset(image, 0xFF, image_size);
  if (!WriteDescriptor(layout, image, image_size)) return false;
  const DescriptorRegion &gbe = layout.regions[kRegionGbe];
  if (!gbe.present) return true;
  // The region must end inside the image and hold two 128-byte banks (4 * 64 = 256 bytes).
  if (gbe.limit >= image_size || gbe.limit - gbe.base + 1 < 4 * kGbeBankWords) return false;
  WriteGbeBank(bank1, image + gbe.base);
  return true;
}

}  // namespace sim
