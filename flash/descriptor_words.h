// The flash descriptor's map, region, component and master words, decoded in one place. Every
// reader of a descriptor (the driver, the region lookup and report, image information, the
// cut-out of a region from an image file) takes its fields from here.
#pragma once

#include <cstdint>

// Map words, as offsets from the descriptor signature.
inline constexpr uint32_t kFlmap0Offset = 4;
inline constexpr uint32_t kFlmap1Offset = 8;
inline constexpr uint32_t kFlmap2Offset = 12;

// The map words give section bases in 16-byte units; the sections hold 32-bit words.
inline constexpr uint32_t kDescriptorSectionUnit = 16;
inline constexpr uint32_t kDescriptorWordSize = 4;

// FLMAP0: component section base in bits 0-7, component count - 1 in bits 8-9, region section
// base in bits 16-23.
constexpr uint32_t DescriptorComponentSection(uint32_t Flmap0) { return (Flmap0 & 0xFF) * kDescriptorSectionUnit; }
constexpr uint32_t DescriptorComponentCount(uint32_t Flmap0) { return ((Flmap0 >> 8) & 0x3) + 1; }
constexpr uint32_t DescriptorRegionSection(uint32_t Flmap0) { return ((Flmap0 >> 16) & 0xFF) * kDescriptorSectionUnit; }
// Region word n (FLREG n) lies at the region section base + 4n.
constexpr uint32_t RegionWordAddress(uint32_t Flmap0, uint32_t Index) {
  return DescriptorRegionSection(Flmap0) + kDescriptorWordSize * Index;
}

// FLMAP1: master section base in bits 0-7.
constexpr uint32_t DescriptorMasterSection(uint32_t Flmap1) { return (Flmap1 & 0xFF) * kDescriptorSectionUnit; }
// Master word n (FLMSTR n + 1) lies at the master section base + 4n.
constexpr uint32_t MasterWordAddress(uint32_t Flmap1, uint32_t Index) {
  return DescriptorMasterSection(Flmap1) + kDescriptorWordSize * Index;
}

// FLCOMP: a 4-bit density code per component, component 0 in bits 0-3.
constexpr uint32_t ComponentDensityCode(uint32_t Flcomp, uint32_t Component) {
  return (Flcomp >> (4 * Component)) & 0xF;
}

// Region word: base in bits 0-14 and limit in bits 16-30, both in 4 KB blocks; the region runs
// from the first byte of its base block to the last byte of its limit block, and a limit below
// the base means the region is absent. The controller's FREG and protected-range registers carry
// the same two fields.
inline constexpr uint32_t kRegionBlockSize = 4096;
constexpr uint32_t RegionBaseField(uint32_t Word) { return Word & 0x7FFF; }
constexpr uint32_t RegionLimitField(uint32_t Word) { return (Word >> 16) & 0x7FFF; }
constexpr bool RegionPresent(uint32_t Word) { return RegionLimitField(Word) >= RegionBaseField(Word); }
// First byte of the region.
constexpr uint32_t RegionBase(uint32_t Word) { return RegionBaseField(Word) * kRegionBlockSize; }
// First byte of the region's last block.
constexpr uint32_t RegionLimit(uint32_t Word) { return RegionLimitField(Word) * kRegionBlockSize; }
// Last byte of the region.
constexpr uint32_t RegionLastByte(uint32_t Word) { return RegionLimit(Word) + (kRegionBlockSize - 1); }

// Master word: requester ID in bits 0-7, one read bit per region word in bits 8-19 and one write
// bit per region word in bits 20-31.
constexpr uint32_t MasterRequesterId(uint32_t Word) { return Word & 0xFF; }
constexpr uint32_t MasterReadAccess(uint32_t Word) { return (Word >> 8) & 0xFFF; }
constexpr uint32_t MasterWriteAccess(uint32_t Word) { return (Word >> 20) & 0xFFF; }
constexpr uint32_t MasterMayRead(uint32_t Word, uint32_t RegionIndex) {
  return (MasterReadAccess(Word) >> RegionIndex) & 1;
}
constexpr uint32_t MasterMayWrite(uint32_t Word, uint32_t RegionIndex) {
  return (MasterWriteAccess(Word) >> RegionIndex) & 1;
}
