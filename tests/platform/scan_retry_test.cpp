#include <gtest/gtest.h>

#include "platform/adl_os.h"
#include "platform/pci_location.h"
#include "tests/platform/sim_platform.h"

namespace {

// A function that answers its first few reads as an empty slot would, then shows up: a device
// still coming out of reset when the walk starts.
class LateFunction : public sim::PciFunction {
 public:
  explicit LateFunction(int absent_reads) : sim::PciFunction(0x8086, 0x10D3), absent_reads_(absent_reads) {}
  uint32_t ConfigRead(uint16_t offset, unsigned width) override {
    if (absent_reads_ > 0) {
      --absent_reads_;
      return 0xFFFFFFFFu;
    }
    return sim::PciFunction::ConfigRead(offset, width);
  }

 private:
  int absent_reads_;
};

}  // namespace

// An empty attempt must not shrink the room of the next: the retry lists with the caller's capacity.
TEST(ScanRetryTest, AFunctionThatAppearsOnALaterAttemptIsListed) {
  platform_test::SimPlatform sim;
  sim.AddRootBridge(0, 0, 0);
  LateFunction late(1);
  sim.machine.AddPciFunction({0, 0, 3, 0}, &late);
  ASSERT_EQ(sim.Start(), 0u);
  AdlDeviceLocation list[2] = {};
  uint32_t count = 0xABCD0002;
  EXPECT_EQ(AdlOsScanPciBus(list, &count), 0u);
  EXPECT_EQ(count, 0xABCD0001u);
  EXPECT_EQ(list[0].LocationWord, ADL_LOCATION_WORD(0, 0, 3, 0));
  AdlOsDeinitialize();
  sim.machine.RemovePciFunction({0, 0, 3, 0});
}
