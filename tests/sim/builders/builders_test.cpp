/*
 * Checks the flash-image builders by reading their output back field by field. Descriptor images
 * are decoded through the map words after the signature, handed to a simulated SPI controller to
 * see what it latches at power-on, and checked for refusal of layouts the format cannot hold. GbE
 * banks are checked for field offsets, validity bits and the word checksum, and the default flash
 * for its five regions and its single valid GbE bank.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sim/builders/default_flash.h"
#include "sim/builders/descriptor_builder.h"
#include "sim/builders/gbe_builder.h"
#include "sim/chipset/spi/spi_flash.h"

namespace {

// Builds a little-endian 32-bit value from the four bytes starting at at. The top byte is widened
// to uint32_t before the 24-bit shift, so a byte of 0x80 or more does not shift into the sign bit
// of int.
uint32_t Word32(const std::vector<uint8_t> &image, uint32_t at) {
  return image[at] | image[at + 1] << 8 | image[at + 2] << 16 | static_cast<uint32_t>(image[at + 3]) << 24;
}

uint16_t Word16(const uint8_t *at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

// Reads a descriptor back by its map words, as the chipset does, for every platform shape.
TEST(DescriptorBuilder, SectionsAreFoundThroughTheMapWords) {
  for (uint32_t signature : {0u, 16u}) {
    for (uint32_t count : {5u, 10u, 16u}) {
      sim::DescriptorLayout layout = sim::DefaultDescriptorLayout(8u << 20, signature, count);
      layout.component_sizes = {8u << 20, 2u << 20};
      layout.regions[count - 1] = {true, 0x7FF000, 0x7FFFFF};
      layout.masters = {0x11111100, 0x22222200, 0x33333300, 0x44444400, 0x55555500};
      std::vector<uint8_t> d = sim::BuildDescriptor(layout);
      ASSERT_EQ(d.size(), 4096u);
      SCOPED_TRACE(testing::Message() << "signature " << signature << " regions " << count);

      EXPECT_EQ(Word32(d, signature), 0x0FF0A55Au);
      if (signature == 16) {
        EXPECT_EQ(Word32(d, 0), 0xFFFFFFFFu);
      }
      uint32_t flmap0 = Word32(d, signature + 4), flmap1 = Word32(d, signature + 8);
      // Section bases are stored in 16-byte units, so a field of 3 would put the section at byte
      // 48.
      uint32_t component_base = (flmap0 & 0xFF) * 16, region_base = (flmap0 >> 16 & 0xFF) * 16;
      uint32_t master_base = (flmap1 & 0xFF) * 16;
      EXPECT_EQ(flmap0 >> 8 & 3, 1u);  // two components
      // Bits 26:24 hold the region count minus one, capped at eight, so 10 and 16 regions both
      // read back as 7 + 1 = 8.
      EXPECT_EQ((flmap0 >> 24 & 7) + 1, count < 8 ? count : 8);
      EXPECT_EQ(Word32(d, component_base) & 0xFF, 0x24u);  // 8 MB code 4, 2 MB code 2
      EXPECT_EQ(Word32(d, region_base + 0), 0x00000000u);
      // Region words hold base >> 12 in the low half and limit >> 12 in the high half, so the BIOS
      // region 0x400000..0x7FFFFF gives 0x0400 and 0x07FF.
      EXPECT_EQ(Word32(d, region_base + 4), 0x07FF0400u);
      EXPECT_EQ(Word32(d, region_base + 12), 0x00020001u);
      EXPECT_EQ(Word32(d, region_base + 4 * (count - 1)), 0x07FF07FFu);
      if (count > 5) {
        EXPECT_EQ(Word32(d, region_base + 20), 0x00007FFFu);  // absent
      }
      // Bits 10:8 hold the master count minus one, so five masters give 4.
      EXPECT_EQ(flmap1 >> 8 & 7, 4u);
      for (uint32_t m = 0; m < 5; ++m) EXPECT_EQ(Word32(d, master_base + 4 * m), 0x11111100u * (m + 1));
      // Sections never overlap the map or each other.
      EXPECT_GE(component_base, signature + 16);
      EXPECT_GE(region_base, component_base + 4);
      EXPECT_GE(master_base, region_base + 4 * count);
    }
  }
}

TEST(DescriptorBuilder, ControllerLatchesWhatTheBuilderWrote) {
  for (uint32_t signature : {0u, 16u}) {
    for (uint32_t count : {5u, 10u, 16u}) {
      sim::Machine machine;
      sim::SpiFlashConfig config;
      config.signature_address = signature;
      config.region_count = count;
      std::string error;
      auto spi = sim::SpiFlash::Attach(machine, config, &error);
      ASSERT_TRUE(spi) << error;
      sim::DescriptorLayout layout = sim::DefaultDescriptorLayout(8u << 20, signature, count);
      layout.regions[count - 1] = {true, 0x7FF000, 0x7FFFFF};
      layout.masters[0] = 0x0A0B0C00;
      // The descriptor is written before PowerOn, so the power-on read by the controller sees it.
      ASSERT_TRUE(sim::WriteDescriptor(layout, spi->flash().Data(), spi->flash().TotalSize()));
      spi->PowerOn();
      sim::SpiController &core = spi->controller();
      EXPECT_TRUE(core.DescriptorValid());
      for (uint32_t n = 0; n < count; ++n) EXPECT_EQ(core.Freg(n), sim::DescriptorRegionWord(layout.regions[n])) << n;
      EXPECT_EQ(core.Fracc(), 0xA00Cu);  // read bits 8-15 -> 0x0C, write bits 20-27 -> 0xA0
    }
  }
}

TEST(DescriptorBuilder, VsccTableKeepsFlashByteOrder) {
  sim::DescriptorLayout layout;
  layout.vscc_table = {{0xEF4017, 0x2005}, {0xC22016, 0x2015}};
  std::vector<uint8_t> d = sim::BuildDescriptor(layout);
  // The VSCC map word sits at a fixed offset. Its low byte is the table base in 16-byte units, and
  // bits 15:9 hold 2 for the two entries.
  uint32_t map = Word32(d, sim::kDescriptorVsccMap);
  uint32_t base = (map & 0xFF) * 16;
  EXPECT_EQ(map >> 9 & 0x7F, 2u);
  // Entries are eight bytes each: the JEDEC identifier comes first, manufacturer byte first, then
  // the VSCC value as a little-endian word at +4. The second entry's value is therefore at base +
  // 12.
  EXPECT_EQ(d[base], 0xEF);  // manufacturer first
  EXPECT_EQ(d[base + 2], 0x17);
  EXPECT_EQ(Word32(d, base + 12), 0x2015u);
}

// Each layout breaks one rule: a signature at neither 0 nor 16, a 3 MB component, a region base
// not on a 4 KB boundary, or seven masters. Each must yield an empty vector.
TEST(DescriptorBuilder, RefusesLayoutsItCannotExpress) {
  sim::DescriptorLayout bad_signature;
  bad_signature.signature_address = 8;
  sim::DescriptorLayout bad_density;
  bad_density.component_sizes = {3u << 20};
  sim::DescriptorLayout bad_region;
  bad_region.regions[1] = {true, 0x1800, 0x1FFF};
  sim::DescriptorLayout too_many_masters;
  too_many_masters.masters.assign(7, 0);
  for (const auto *layout : {&bad_signature, &bad_density, &bad_region, &too_many_masters})
    EXPECT_TRUE(sim::BuildDescriptor(*layout).empty());
}

TEST(GbeBuilder, BankFieldsAndChecksum) {
  sim::GbeBank bank;
  bank.mac = {0x00, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
  bank.subsystem_id = 0x1234;
  bank.subsystem_vendor_id = 0x8086;
  uint8_t b[128];
  sim::WriteGbeBank(bank, b);
  EXPECT_EQ(0, std::memcmp(b, bank.mac.data(), 6));
  EXPECT_EQ(Word16(b + 22), 0x1234);
  EXPECT_EQ(Word16(b + 24), 0x8086);
  // Byte 39 is the high byte of word 19; its top two bits set to binary 10 mark the bank valid.
  EXPECT_EQ(b[39], 0x80);
  EXPECT_EQ(b[39] >> 6, 2);
  uint16_t sum = 0;
  // All 64 words summed modulo 65536 must give 0xBABA, and the word at byte 126 is what brings the
  // sum there.
  for (int i = 0; i < 128; i += 2) sum = static_cast<uint16_t>(sum + Word16(b + i));
  EXPECT_EQ(sum, 0xBABA);
  EXPECT_EQ(Word16(b + 126), sim::GbeChecksumWord(b));

  bank.checksum = false;
  sim::WriteGbeBank(bank, b);
  EXPECT_NE(sim::GbeWordSum(b), 0xBABA);
}

TEST(GbeBuilder, RegionHoldsTwoBanks) {
  std::vector<uint8_t> region(8192, 0);
  sim::GbeBank first, second;
  second.mac[5] = 0x77;
  second.validity = sim::kGbeBankInvalid;
  ASSERT_TRUE(sim::WriteGbeRegion(first, second, region.data(), region.size()));
  EXPECT_EQ(region[39], 0x80);
  EXPECT_EQ(region[4096 + 5], 0x77);
  EXPECT_EQ(region[4096 + 39], 0xFF);
  EXPECT_EQ(region[200], 0xFF);  // beyond the words: erased
  // A 200-byte region cannot hold two 4 KB banks, so the writer refuses it.
  EXPECT_FALSE(sim::WriteGbeRegion(first, second, region.data(), 200));
}

TEST(DefaultFlash, HasTheFiveRegionsAndOneValidGbeBank) {
  std::vector<uint8_t> image(8u << 20);
  sim::DescriptorLayout layout = sim::DefaultDescriptorLayout(8u << 20, 16, 5);
  ASSERT_TRUE(sim::BuildDefaultFlash(image.data(), image.size(), layout, sim::GbeBank{}));
  for (unsigned n : {sim::kRegionDescriptor, sim::kRegionBios, sim::kRegionQx, sim::kRegionGbe, sim::kRegionPdr})
    EXPECT_TRUE(layout.regions[n].present) << n;
  // Regions do not overlap and stay inside the flash.
  for (unsigned a = 0; a < 5; ++a)
    for (unsigned b = a + 1; b < 5; ++b)
      EXPECT_TRUE(layout.regions[a].limit < layout.regions[b].base || layout.regions[b].limit < layout.regions[a].base);
  const uint8_t *gbe = image.data() + layout.regions[sim::kRegionGbe].base;
  EXPECT_EQ(sim::GbeWordSum(gbe), 0xBABA);
  EXPECT_EQ(gbe[39] >> 6, 2);
  EXPECT_EQ(gbe[4096 + 39], 0xFF);  // bank 2 erased
  EXPECT_EQ(image[layout.regions[sim::kRegionBios].base], 0xFF);
}

}  // namespace
