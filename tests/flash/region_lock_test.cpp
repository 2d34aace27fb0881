// The descriptor-copy routines of the region lock, on descriptors built as the chipset reads them.
#include "flash/region_lock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sim/builders/default_flash.h"
#include "sim/builders/descriptor_builder.h"
#include "tests/support/console_capture.h"

namespace {

// The routines look for the descriptor's signature at this address, so it must match the address
// the layout below is built with.
constexpr uint32_t kSignatureAddress = 16;

// Builds a 512 KB descriptor image from the default layout, with the QX and GbE regions present or
// absent as asked.
std::vector<uint8_t> Copy(bool WithEngine = true, bool WithGbe = true) {
  sim::DescriptorLayout Layout = sim::DefaultDescriptorLayout(512 * 1024, kSignatureAddress, 16);
  Layout.regions[sim::kRegionQx].present = WithEngine;
  Layout.regions[sim::kRegionGbe].present = WithGbe;
  return sim::BuildDescriptor(Layout);
}

TEST(RegionLockCopy, MasterSectionAndRegionsOfTheCopy) {
  testing_support::ConsoleCapture Capture;
  const std::vector<uint8_t> Descriptor = Copy();
  uint32_t Offset = 0;
  // On a descriptor with every region present, the master section is found at the builder's own
  // offset.
  EXPECT_EQ(GetMasterSectionOffset(Descriptor.data(), kSignatureAddress, &Offset), 0);
  EXPECT_EQ(Offset, sim::kDescriptorMasterSection);
  uint32_t Base = 0;
  uint32_t Size = 0;
  // Both sizes are one 4 KB block short of the region, as these routines always gave them.
  EXPECT_EQ(GetEngineRegionFromCopy(Descriptor.data(), kSignatureAddress, &Base, &Size), 0);
  EXPECT_EQ(Base, 0x5000u);
  EXPECT_EQ(Size, 0x3F000u - 0x5000u);
  EXPECT_EQ(GetGbeRegionFromCopy(Descriptor.data(), kSignatureAddress, &Base, &Size), 0);
  EXPECT_EQ(Base, 0x1000u);
  EXPECT_EQ(Size, 0x1000u);
  // Success prints nothing; only a missing region produces console text.
  EXPECT_EQ(Capture.Output(), "");
}

TEST(RegionLockCopy, AbsentRegionsAreReported) {
  testing_support::ConsoleCapture Capture;
  const std::vector<uint8_t> Descriptor = Copy(false, false);
  uint32_t Offset = 0;
  uint32_t Base = 0;
  uint32_t Size = 0;
  // The master-section lookup also fails with 329 when QX is absent.
  EXPECT_EQ(GetMasterSectionOffset(Descriptor.data(), kSignatureAddress, &Offset), 329);
  EXPECT_EQ(GetEngineRegionFromCopy(Descriptor.data(), kSignatureAddress, &Base, &Size), 329);
  EXPECT_EQ(GetGbeRegionFromCopy(Descriptor.data(), kSignatureAddress, &Base, &Size), 329);
  // The messages run together without line breaks. The first QX message comes from the
  // master-section lookup and the second from the engine-region lookup.
  EXPECT_EQ(Capture.Output(), "QX Region does not exist.QX Region does not exist.GbE Region does not exist.");
}

}  // namespace
