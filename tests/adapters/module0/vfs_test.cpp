// The physical function's services to its virtual functions on the simulated server part,
// through the adapter API: the SR-IOV capability switched on with the VF BARs the firmware
// assigned, the VFs' addresses and pools, their locations, the supported VF count the flash
// allows, and the mailbox to one VF.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "adapters/module0/gavra_i.h"
#include "adapters/module0/gavra_vfs.h"
#include "platform/pci_location.h"
#include "src/device_helpers.h"
#include "src/devicegen_i.h"
#include "src/link_eeprom_flash_i.h"
#include "tests/adapters/module0/eeprom_images.h"
#include "tests/support/gigabit_module_board.h"
#include "uefi/cpu.h"

namespace {

using gigabit_module_test::Board;
using gigabit_module_test::ModuleBoard;

constexpr AdlStatus kNotEnoughSpace = 0xC86A0002u, kTimeout = 0xC86A0004u, kUnavailable = 0xC86A2014u;
constexpr char kSriov[] =
    "phy_id = 0x01410C00\neeprom_words = 64\nvf_functions = 2\nvf_bar0 = 0xF0000000\nvf_bar3 = 0xF0100000\npf_agent = 0\n";
constexpr uint16_t kControl = 0x168, kNumVfs = 0x170;
constexpr uint64_t kVfOneRegisters = 0xF0000000 + 0x4000;  // one 16 KB step into VF BAR 0

sim::PciFunction *Pf(ModuleBoard &b) { return b.board.machine().FindPciFunction({0, 1, 0, 0}); }

TEST(GigabitVfServicesTest, EnablingSwitchesTheVfsOnAndGivesEachItsAddressAndPool) {
  ModuleBoard b(Board("server", 0x10C9, kSriov), gigabit_eeprom_test::Image(64));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(gigabit_eeprom_test::kOpen), ADL_SUCCESS);
  AdlAdapterHandle *h = b.handle;
  const uint32_t bar0 = Pf(b)->Get(0x10, 4), bar1 = Pf(b)->Get(0x14, 4);

  ASSERT_EQ(AdlEnableVirtualDevices(h, 2, 1), ADL_SUCCESS);
  EXPECT_EQ(Pf(b)->Get(kNumVfs, 2), 2u);
  EXPECT_EQ(Pf(b)->Get(kControl, 2) & 0x19u, 0x19u);
  EXPECT_EQ(Pf(b)->Get(0x10, 4), bar0) << "the PF's BARs stay as the firmware placed them";
  EXPECT_EQ(Pf(b)->Get(0x14, 4), bar1);
  EXPECT_EQ(b.Counter("nic0.sriov.enables"), 1u);
  EXPECT_EQ(b.Bar0(0x5B00) & 1u, 1u);
  EXPECT_EQ(b.Bar0(0x0018) & 0x4000u, 0x4000u);
  EXPECT_EQ(b.Bar0(0x5818) & 7u, 3u);
  uint8_t pf_address[6] = {};
  ASSERT_EQ(AdlReadAdapterMacAddress(h, pf_address), ADL_SUCCESS);
  for (uint32_t entry = 0; entry < 16; ++entry) {
    SCOPED_TRACE(entry);
    uint8_t expected[6] = {}, got[6] = {};
    ASSERT_EQ(_AdlGenerateVfMacAddress(pf_address, entry % 8, expected), ADL_SUCCESS);
    uint64_t pool = 99;
    uint8_t valid = 0;
    EXPECT_EQ(AdlGetReceiveAddress(h, entry, got, &pool, &valid), 1u);
    EXPECT_EQ(std::memcmp(got, expected, 6), 0);
    EXPECT_EQ(pool, entry % 8);
    EXPECT_EQ(valid, 1);
  }

  // The same count again changes nothing in the capability; a count is written, not ORed in.
  ASSERT_EQ(AdlEnableVirtualDevices(h, 2, 1), ADL_SUCCESS);
  EXPECT_EQ(Pf(b)->Get(kNumVfs, 2), 2u);
  EXPECT_EQ(b.Counter("nic0.sriov.enables"), 1u);
  ASSERT_EQ(AdlEnableVirtualDevices(h, 1, 1), ADL_SUCCESS);
  EXPECT_EQ(Pf(b)->Get(kNumVfs, 2), 1u);

  ASSERT_EQ(AdlEnableVirtualDevices(h, 0, 0), ADL_SUCCESS);
  EXPECT_EQ(Pf(b)->Get(kNumVfs, 2), 0u);
  EXPECT_EQ(Pf(b)->Get(kControl, 2) & 1u, 0u);
  EXPECT_EQ(Pf(b)->Get(0x10, 4), bar0);
}

TEST(GigabitVfServicesTest, VfLocationsFollowTheRoutingIdsOfTheCapability) {
  ModuleBoard b(Board("server", 0x10C9, kSriov), gigabit_eeprom_test::Image(64));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(gigabit_eeprom_test::kOpen), ADL_SUCCESS);
  AdlAdapterHandle *h = b.handle;
  uint32_t count = 99;
  EXPECT_EQ(AdlGetVirtualDeviceInfo(h, nullptr, &count), kNotEnoughSpace);
  EXPECT_EQ(count, 0u);
  ASSERT_EQ(AdlEnableVirtualDevices(h, 2, 1), ADL_SUCCESS);
  EXPECT_EQ(AdlGetVirtualDeviceInfo(h, nullptr, &count), kNotEnoughSpace);
  EXPECT_EQ(count, 2u);
  AdlDeviceLocation locations[2] = {};
  ASSERT_EQ(AdlGetVirtualDeviceInfo(h, locations, &count), ADL_SUCCESS);
  for (uint32_t n = 0; n < 2; ++n) {
    SCOPED_TRACE(n);
    // First VF offset 1 (one physical function), stride 1: VF n is function 1 + n.
    EXPECT_EQ(locations[n].LocationWord, ADL_LOCATION_WORD(0, 1, 0, 1 + n));
    EXPECT_EQ(locations[n].Tag, ADL_FULL_LOCATION_TAG);
    EXPECT_EQ(locations[n].Device.Virtual.ParentLocation, h->DeviceLocation.LocationWord);
    EXPECT_EQ(locations[n].Device.Virtual.VirtualFunction, 1);
    EXPECT_EQ(locations[n].Device.Virtual.Module, 0);
  }
  uint32_t extension = 0;
  ASSERT_EQ(AdlGetPciConfigExtension(h, &extension), ADL_SUCCESS);
  EXPECT_EQ(extension & 0xFFFFu, 2u);
}

TEST(GigabitVfServicesTest, WithoutAVfBarThereIsNothingToEnable) {
  ModuleBoard b(Board("server", 0x10C9, "vf_functions = 2\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  EXPECT_EQ(AdlEnableVirtualDevices(b.handle, 2, 1), kUnavailable);
  EXPECT_EQ(Pf(b)->Get(kNumVfs, 2), 0u);
  EXPECT_EQ(Pf(b)->Get(kControl, 2), 0u);
  EXPECT_EQ(b.Counter("nic0.sriov.enables"), 0u);
  // Only the server part has the services.
  ModuleBoard client(Board("pcie", 0x10D3));
  ASSERT_TRUE(client.ok()) << client.error();
  ASSERT_EQ(client.Open(0), ADL_SUCCESS);
  EXPECT_EQ(client.handle->Operations.EnableVirtualDevices, nullptr);
  EXPECT_EQ(client.handle->Operations.GetNumOfSupportedVfs, nullptr);
}

TEST(GigabitVfServicesTest, TheFlashLimitsTheSupportedVfs) {
  struct Case {
    uint32_t vfs, size_code;
    bool valid_eeprom;
    uint32_t expected;
  } cases[] = {
      {7, 2, true, 4},   // 256 KB of flash: 4
      {2, 2, true, 2},   // fewer VFs than the flash allows
      {7, 0, true, 1},   // 64 KB
      {7, 2, false, 1},  // an EEPROM with a bad checksum limits the flash to 64 KB
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.vfs * 10 + c.size_code);
    std::vector<uint16_t> image = gigabit_eeprom_test::Image(64);
    image[0x0F] = static_cast<uint16_t>((image[0x0F] & ~0x0700u) | c.size_code << 8);
    gigabit_eeprom_test::SetChecksum(image);
    if (!c.valid_eeprom) image[gigabit_eeprom_test::kChecksumWord] ^= 1;
    ModuleBoard b(Board("server", 0x10C9, "eeprom_words = 64\nvf_functions = " + std::to_string(c.vfs) + "\n"), image);
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(gigabit_eeprom_test::kOpen), ADL_SUCCESS);
    EXPECT_EQ(AdlGetNumOfSupportedVfs(b.handle), c.expected);
  }
}

TEST(GigabitVfServicesTest, TheMailboxCarriesAMessageEachWay) {
  ModuleBoard b(Board("server", 0x10C9, kSriov), gigabit_eeprom_test::Image(64));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(gigabit_eeprom_test::kOpen), ADL_SUCCESS);
  AdlAdapterHandle *h = b.handle;
  ASSERT_EQ(AdlEnableVirtualDevices(h, 2, 1), ADL_SUCCESS);
  // The PF writes to VF 1: the VF sees the words and the PF-wrote bit.
  AdlGavraMailboxMessage out = {};
  out.VfNumber = 1;
  out.WordCount = 2;
  out.Words[0] = 0x00010003;
  out.Words[1] = 0xCAFE;
  ASSERT_EQ(AdlSendMailboxMessage(h, &out), ADL_SUCCESS);
  EXPECT_EQ(CpuReadPhysical32(kVfOneRegisters + 0x0800), 0x00010003u);
  EXPECT_EQ(CpuReadPhysical32(kVfOneRegisters + 0x0804), 0xCAFEu);
  EXPECT_EQ(CpuReadPhysical32(kVfOneRegisters + 0x0C40) & 0x10u, 0x10u);
  out.WordCount = 17;
  EXPECT_EQ(AdlSendMailboxMessage(h, &out), kTimeout) << "more than a mailbox holds";

  // Nothing from VF 0 within the wait.
  AdlGavraMailboxMessage in = {};
  in.VfNumber = 0;
  in.WordCount = 2;
  EXPECT_EQ(AdlReceiveMailboxMessage(h, &in), kTimeout);
  // VF 1 claims the buffer, writes and tells the PF; VF number 33 waits on the same bit.
  CpuWritePhysical32(kVfOneRegisters + 0x0C40, 0x04);
  ASSERT_EQ(CpuReadPhysical32(kVfOneRegisters + 0x0C40) & 0x04u, 0x04u);
  CpuWritePhysical32(kVfOneRegisters + 0x0800, 0x00000006);
  CpuWritePhysical32(kVfOneRegisters + 0x0804, 0x1234);
  CpuWritePhysical32(kVfOneRegisters + 0x0C40, 0x01);
  in.VfNumber = 33;
  EXPECT_EQ(AdlReceiveMailboxMessage(h, &in), kTimeout) << "the bit is VF 1's, the read is VF 33's";
  in.VfNumber = 1;
  ASSERT_EQ(AdlReceiveMailboxMessage(h, &in), ADL_SUCCESS);
  EXPECT_EQ(in.Words[0], 0x00000006u);
  EXPECT_EQ(in.Words[1], 0x1234u);
}

}  // namespace
