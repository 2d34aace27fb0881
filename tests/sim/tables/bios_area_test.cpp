/*
 * Checks the BIOS area: AttachBiosArea maps it into a machine, PlaceInBiosArea copies bytes to the
 * next free 16-byte step and returns their address (0 when they do not fit), and DetachBiosArea
 * undoes the attach. Attaching to a new machine starts with a zeroed area.
 */
#include "sim/tables/bios_area.h"

#include <gtest/gtest.h>

#include <cstring>

#include "sim/core/machine.h"
#include "uefi/cpu.h"

namespace {

TEST(BiosArea, AnchorsAreReadableThroughTheSeamOnSixteenByteSteps) {
  sim::Machine machine;
  ASSERT_TRUE(sim::AttachBiosArea(machine));
  const char first[] = "_SM_ANCHOR";  // 11 bytes: the next one starts at the following step
  uint64_t a = sim::PlaceInBiosArea(first, sizeof first);
  uint64_t b = sim::PlaceInBiosArea("RSD PTR ", 8);
  EXPECT_EQ(a, sim::kBiosAreaBase);
  EXPECT_EQ(b, sim::kBiosAreaBase + 16);
  char read[sizeof first] = {};
  CpuReadPhysical(a, read, sizeof read);
  EXPECT_STREQ(read, first);
  sim::DetachBiosArea(machine);
}

TEST(BiosArea, ANewMachineStartsWithAClearAreaAndAFullAreaRefuses) {
  {
    sim::Machine machine;
    ASSERT_TRUE(sim::AttachBiosArea(machine));
    // Written on a first machine so the second can show its area starts clear.
    sim::PlaceInBiosArea("_SM_", 4);
    sim::DetachBiosArea(machine);
  }
  sim::Machine machine;
  ASSERT_TRUE(sim::AttachBiosArea(machine));
  EXPECT_EQ(CpuReadPhysical8(sim::kBiosAreaBase), 0);
  static uint8_t big[sim::kBiosAreaSize];
  EXPECT_EQ(sim::PlaceInBiosArea(big, sizeof big), sim::kBiosAreaBase);
  // The first placement filled the whole area, so even one more byte is refused.
  EXPECT_EQ(sim::PlaceInBiosArea("x", 1), 0u);
  sim::DetachBiosArea(machine);
}

}  // namespace
