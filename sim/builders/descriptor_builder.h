// Builds flash descriptors for boards and tests: the signature, the map words, the component,
// region and master sections and the VSCC table, laid out as the chipset reads them.
//
// Layout (offsets in the flash): signature at the signature address S (0 or 16; bytes before it
// are 0xFF), FLMAP0 at S + 4, FLMAP1 at S + 8, FLMAP2 at S + 12; component section at 0x30,
// region section at 0x40 (up to 16 words), master section at 0x80 (up to 6 words), VSCC table
// at 0xE00 with its map word at 0xEFC. Everything else in the first 4 KB is 0xFF.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

constexpr uint32_t kDescriptorComponentSection = 0x30;
constexpr uint32_t kDescriptorRegionSection = 0x40;
constexpr uint32_t kDescriptorMasterSection = 0x80;
constexpr uint32_t kDescriptorVsccTable = 0xE00;
constexpr uint32_t kDescriptorVsccMap = 0xEFC;
constexpr uint32_t kDescriptorSize = 4096;

// Region word indexes of the named regions.
enum DescriptorRegionIndex : unsigned {
  kRegionDescriptor = 0, kRegionBios = 1, kRegionQx = 2, kRegionGbe = 3, kRegionPdr = 4,
  kRegionEc = 8,
};

struct DescriptorRegion {
  bool present = false;
  uint32_t base = 0;   // bytes, 4 KB aligned
  uint32_t limit = 0;  // last byte (base + size - 1)
};

struct DescriptorVsccEntry {
  uint32_t jedec_id;  // manufacturer << 16 | memory type << 8 | capacity
  uint32_t vscc;
};

struct DescriptorLayout {
  uint32_t signature_address = 16;
  uint32_t region_count = 5;  // 5, 10 or 16 region words
  std::vector<uint32_t> component_sizes{8u << 20};  // one or two, a power of two 512 KB to 64 MB
  std::array<DescriptorRegion, 16> regions{};
  // FLMSTR1 (host), FLMSTR2 (QX), FLMSTR3 (GbE), ...: requester ID bits 0-7, read grants for
  // regions 0-11 in bits 8-19, write grants in bits 20-31. On 16-region generations the low byte
  // holds the grants of regions 12-15 instead (read bits 0-3, write bits 4-7).
  std::vector<uint32_t> masters{0xFFFFFF00, 0xFFFFFF00, 0xFFFFFF00};  // every region open
  std::vector<DescriptorVsccEntry> vscc_table;
};

// The word for a region (bits 0-14 base / 4096, bits 16-30 limit / 4096); an absent region has
// base field 0x7FFF and limit field 0.
uint32_t DescriptorRegionWord(const DescriptorRegion &region);
// Density code of a component size (512 KB << code), or -1 when the size has none.
int DescriptorDensityCode(uint32_t size);

// Writes the descriptor into the first 4 KB of image (which must hold at least 4 KB). Returns
// false, writing nothing, when the layout cannot be expressed.
bool WriteDescriptor(const DescriptorLayout &layout, uint8_t *image, size_t image_size);
// The 4 KB descriptor alone.
std::vector<uint8_t> BuildDescriptor(const DescriptorLayout &layout);

}  // namespace sim
