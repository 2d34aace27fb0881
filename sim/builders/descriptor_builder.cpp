/*
 * Encodes a DescriptorLayout into the chipset's 4 KB descriptor. WriteDescriptor checks every
 * limit of the layout first. It then erases the 4 KB and writes the signature and map words, the
 * component densities, the region words, the master words and the VSCC table. DescriptorRegionWord
 * and DescriptorDensityCode supply the encoded fields, and BuildDescriptor wraps WriteDescriptor
 * for callers that want the descriptor alone.
 */
#include "sim/builders/descriptor_builder.h"

#include <cstring>

namespace sim {

namespace {

// Stores value little-endian: 0x11223344 becomes the bytes 44 33 22 11.
void Put32(uint8_t *at, uint32_t value) {
  for (unsigned i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

uint32_t DescriptorRegionWord(const DescriptorRegion &region) {
  if (!region.present) return 0x00007FFF;
  // Addresses are divided by 4 KB into 15-bit fields, so a region 0x5000-0x7FFFFF gives
  // 0x07FF0005.
  return ((region.base >> 12) & 0x7FFF) | ((region.limit >> 12) & 0x7FFF) << 16;
}

int DescriptorDensityCode(uint32_t size) {
  // 8 MB is 512 KB << 4, so it gets code 4. Sizes that are not such a power of two up to 64 MB get
  // -1.
  for (int code = 0; code < 8; ++code)
    if (size == (512u * 1024u) << code) return code;
  return -1;
}

bool WriteDescriptor(const DescriptorLayout &layout, uint8_t *image, size_t image_size) {
  // All checks come before the first write, so a false return leaves image untouched.
  if (image_size < kDescriptorSize) return false;
  if (layout.signature_address != 0 && layout.signature_address != 16) return false;
  if (layout.region_count == 0 || layout.region_count > 16) return false;
  if (layout.component_sizes.empty() || layout.component_sizes.size() > 2) return false;
  if (layout.masters.empty() || layout.masters.size() > 6) return false;
  // The table must end before the map word, so (0xEFC - 0xE00) / 8 allows at most 31 entries.
  if (layout.vscc_table.size() > (kDescriptorVsccMap - kDescriptorVsccTable) / 8) return false;
  for (uint32_t n = 0; n < layout.region_count; ++n) {
    const DescriptorRegion &r = layout.regions[n];
    // Only the first region_count regions are checked and written. Each present one must start and
    // end on 4 KB boundaries.
    if (r.present && ((r.base & 0xFFF) != 0 || (r.limit & 0xFFF) != 0xFFF || r.limit < r.base)) return false;
  }
  uint32_t densities = 0;
  for (size_t i = 0; i < layout.component_sizes.size(); ++i) {
    int code = DescriptorDensityCode(layout.component_sizes[i]);
    if (code < 0) return false;
    // Each component's code takes four bits, so components of 8 MB and 4 MB give 0x34.
    densities |= static_cast<uint32_t>(code) << (4 * i);
  }

  // Bytes before a signature at 16 stay 0xFF, as do the gaps between sections.
  std::memset(image, 0xFF, kDescriptorSize);
  uint8_t *map = image + layout.signature_address;
  Put32(map, 0x0FF0A55A);
  // FLMAP0: component section / 16, component count - 1, region section / 16, and the region
  // count - 1 in its three bits (saturating: platforms with more regions know their count).
  uint32_t nr = layout.region_count - 1 > 7 ? 7 : layout.region_count - 1;
  // With 16 regions the three-bit field holds 7. Two components put 1 in the count field at bit 8.
  Put32(map + 4, kDescriptorComponentSection >> 4 |
                     static_cast<uint32_t>(layout.component_sizes.size() - 1) << 8 |
                     (kDescriptorRegionSection >> 4) << 16 | nr << 24);
  // FLMAP1: master section / 16 and the master count - 1.
  Put32(map + 8, kDescriptorMasterSection >> 4 | static_cast<uint32_t>(layout.masters.size() - 1) << 8);
  Put32(map + 12, 0);

  Put32(image + kDescriptorComponentSection, densities);
  for (uint32_t n = 0; n < layout.region_count; ++n)
    Put32(image + kDescriptorRegionSection + 4 * n, DescriptorRegionWord(layout.regions[n]));
  for (size_t m = 0; m < layout.masters.size(); ++m)
    Put32(image + kDescriptorMasterSection + 4 * m, layout.masters[m]);

  // VSCC table: the identifier in flash byte order (manufacturer first), then its VSCC value.
  for (size_t i = 0; i < layout.vscc_table.size(); ++i) {
    uint32_t id = layout.vscc_table[i].jedec_id;
    // An identifier 0xAABBCC becomes 0x00CCBBAA, which is stored as the bytes AA BB CC 00.
    uint32_t word = (id >> 16 & 0xFF) | (id & 0xFF00) | (id & 0xFF) << 16;
    Put32(image + kDescriptorVsccTable + 8 * i, word);
    Put32(image + kDescriptorVsccTable + 8 * i + 4, layout.vscc_table[i].vscc);
  }
  // The table offset / 16 (0xE0) goes in the low bits and the entry count starts at bit 9.
  Put32(image + kDescriptorVsccMap,
        kDescriptorVsccTable >> 4 | static_cast<uint32_t>(layout.vscc_table.size()) << 9);
  return true;
}

std::vector<uint8_t> BuildDescriptor(const DescriptorLayout &layout) {
  std::vector<uint8_t> image(kDescriptorSize, 0xFF);
  // A layout that cannot be expressed yields an empty vector rather than 4 KB of 0xFF.
  if (!WriteDescriptor(layout, image.data(), image.size())) image.clear();
  return image;
}

}  // namespace sim
