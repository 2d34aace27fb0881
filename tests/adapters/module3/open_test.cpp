// Opening 10 GbE controllers through module 3: which devices the module claims and the library
// type it gives them, what an open leaves in the handle, the private block and the controller
// record, how the init flags are read, and the opens it refuses, which hand back what they took.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "adapters/module3/xarn_i.h"
#include "src/adlregister_i.h"
#include "src/device_helpers.h"
#include "src/devicegen_i.h"
#include "tests/adapters/module3/xarn_module_board.h"

namespace {

using xarn_module_test::Board;
using xarn_module_test::ModuleBoard;

// The status an open returns when the register window path is refused.
constexpr AdlStatus kInitFailed = 0xC86A2002u;

TEST(XarnOpenTest, DevicesAndTheirLibraryTypes) {
  struct Case {
    const char *personality;
    uint16_t device;
    uint8_t revision;
    uint64_t type;
    uint32_t offloads;
  };
  // On xvbe, revision 2 adds 0x70000000 to revision 0's supported offloads (0x7FFFE05D against
  // 0x0FFFE05D), which xveu already has at revision 0; device 0x10ED is typed as a virtual
  // function with the smaller set 0x0010205D.
  const Case cases[] = {
      {"xvbe", 0x10F8, 0, ADL_XARN_XVBE, 0x0FFFE05Du},  {"xvbe", 0x10F8, 2, ADL_XARN_XVBE, 0x7FFFE05Du},
      {"xvdo", 0x1528, 0, ADL_XARN_XVDO, 0x0FFFE05Du},  {"xveu", 0x1563, 0, ADL_XARN_XVEU, 0x7FFFE05Du},
      {"xvbe", 0x155D, 0, ADL_XARN_XVBE, 0x0FFFE05Du},  {"xvbe", 0x10ED, 0, ADL_XARN_VF, 0x0010205Du},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.device);
    ModuleBoard b(Board(c.personality, c.device, "revision_id = " + std::to_string(c.revision) + "\n"));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(0), ADL_SUCCESS);
    EXPECT_EQ(AdlGetMacType(b.handle), c.type);
    EXPECT_EQ(AdlGetModuleId(b.handle), 3);
    EXPECT_EQ(b.handle->SupportedOffloads, c.offloads);
    // Every row reports the same maximum packet size, 0x3E00 = 15872 bytes, both through the
    // operation and in the handle field.
    EXPECT_EQ(b.handle->Operations.GetMaxPacketSize(b.handle), 0x3E00u);
    EXPECT_EQ(b.handle->MaxPacketSize, 0x3E00u);
  }
}

TEST(XarnOpenTest, OnlyTheVendorsFamiliesAreClaimed) {
  ModuleBoard b(Board("xvbe", 0x10F8));  // the check allocates its temporary record from the firmware
  ASSERT_TRUE(b.ok()) << b.error();
  struct Case {
    uint16_t vendor, device;
    bool claimed;
  };
  // A device is claimed only under vendor 0x8086 with a device id the module knows: 0x10F8 under
  // 0x8087 is refused, and so are 0x1564, 0x1565 and 0x10F5 under 0x8086.
  const Case cases[] = {{0x8086, 0x10F8, true}, {0x8087, 0x10F8, false}, {0x8086, 0x1564, false},
                        {0x8086, 0x1565, false}, {0x8086, 0x1515, true},  {0x8086, 0x10F5, false}};
  for (const Case &c : cases) {
    uint8_t configuration[256] = {};
    // Vendor id at configuration offset 0 and device id at offset 2; every other byte stays zero.
    std::memcpy(configuration + 0x00, &c.vendor, 2);
    std::memcpy(configuration + 0x02, &c.device, 2);
    EXPECT_EQ(_AdlXarnIsDeviceSupported(configuration), c.claimed) << std::hex << c.vendor << ":" << c.device;
  }
}

TEST(XarnOpenTest, TheRecordAndBlockAfterAnOpen) {
  ModuleBoard b(Board("xvbe", 0x10F8));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_FLASH), ADL_SUCCESS);
  AdlAdapterHandle *h = b.handle;
  ADL_XARN_ADAPTER_INTERFACE *block = b.Block();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(static_cast<void *>(&block->Hw), h->AdapterInterface) << "the controller record comes first";
  const xarn_hw &hw = block->Hw;
  EXPECT_EQ(hw.adapter, h);
  EXPECT_EQ(hw.register_base, h->RegisterBase);
  EXPECT_EQ(h->RegisterBasePhysical, xarn_module_test::kRegisterBar);
  EXPECT_EQ(h->MsixTableBasePhysical, xarn_module_test::kMsixBar);
  EXPECT_NE(h->IoBase, 0u);
  EXPECT_TRUE(hw.adapter_stopped);
  EXPECT_EQ(hw.device_id, 0x10F8u);
  EXPECT_EQ(hw.vendor_id, 0x8086u);
  EXPECT_EQ(hw.phy.veloshift, 2u);
  EXPECT_TRUE(hw.reset_without_link_test);
  EXPECT_TRUE(hw.fc.disable_fc_autoneg);
  EXPECT_EQ(hw.eeprom.semaphore_delay, 0u) << "set after the controller code's initialiser";
  EXPECT_EQ(hw.mac.type, static_cast<uint32_t>(xarn_mac_xvbe));
  EXPECT_FALSE(hw.mac.skip_eeprom_semaphore) << "0x5010 keeps no write on this board";
  EXPECT_EQ(block->TransmitQueueCount, hw.mac.max_tx_queues);
  EXPECT_EQ(block->ReceiveQueueCount, hw.mac.max_rx_queues);
  EXPECT_NE(block->TransmitQueues, nullptr);
  EXPECT_NE(block->ReceiveQueues, nullptr);
  // Packet buffer and descriptor cache sizes for xvbe; on xvdo the next test expects a smaller
  // receive packet buffer, 0x60000.
  EXPECT_EQ(block->TransmitPacketBufferSize, 0x28000u);
  EXPECT_EQ(block->ReceivePacketBufferSize, 0x80000u);
  EXPECT_EQ(block->TransmitDescriptorCacheSize, 0x14000u);
  EXPECT_EQ(block->ReceiveDescriptorCacheSize, 0x870u);
  EXPECT_EQ(h->LinkSettings.Size, 28u);
  EXPECT_EQ(h->InitFlags, ADL_INIT_FLASH) << "below 0x30003 the flash flag does not bring the EEPROM flag";
  EXPECT_TRUE(b.Logged("Queue Counts: Tx = "));
}

TEST(XarnOpenTest, EepromAndFlashFlagsComeTogetherFromTheIntegratedCopperFamilyUp) {
  // Either flag alone on xvdo ends with the same InitFlags value, 0x60000000.
  for (uint32_t flag : {ADL_INIT_EEPROM, ADL_INIT_FLASH}) {
    ModuleBoard b(Board("xvdo", 0x1528));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(flag), ADL_SUCCESS);
    EXPECT_EQ(b.handle->InitFlags, 0x60000000u);
    EXPECT_EQ(b.Block()->ReceivePacketBufferSize, 0x60000u);
  }
}

TEST(XarnOpenTest, BothRegisterPathBitsAreRefusedBeforeAnything) {
  ModuleBoard b(Board("xvbe", 0x10F8));
  ASSERT_TRUE(b.ok()) << b.error();
  // Init flags 3 are refused with ADL_INVALID_PARAMETER before anything is attached, so the handle
  // keeps no block and no register base.
  EXPECT_EQ(b.Open(3), ADL_INVALID_PARAMETER);
  ASSERT_NE(b.handle, nullptr);
  EXPECT_EQ(b.handle->AdapterInterface, nullptr);
  EXPECT_EQ(b.handle->RegisterBase, 0u);
}

TEST(XarnOpenTest, AVirtualFunctionIdOnAPlainLocationKeepsTheLowFlagsAndAResetThatDoesNothing) {
  ModuleBoard b(Board("xvbe", 0x10ED));
  ASSERT_TRUE(b.ok()) << b.error();
  // Every bit except the lowest two is set, and only the low byte 0xFC survives in InitFlags.
  ASSERT_EQ(b.Open(0xFFFFFFFCu), ADL_SUCCESS);
  EXPECT_EQ(b.handle->InitFlags, 0xFCu);
  EXPECT_EQ(AdlGetMacType(b.handle), ADL_XARN_VF);
  EXPECT_EQ(b.handle->Operations.ResetAdapter, _AdlXarnSkipResetAdapter);
  // The register write counter does not move across the reset, so the skip reset writes no
  // register.
  const uint64_t writes = b.Counter("nic0.reg.write");
  EXPECT_EQ(AdlResetAdapter(b.handle), ADL_SUCCESS);
  EXPECT_EQ(b.Counter("nic0.reg.write"), writes);
}

TEST(XarnOpenTest, TheWindowPathIsRefusedBelowTheIntegratedCopperFamily) {
  ModuleBoard b(Board("xvbe", 0x10F8));
  ASSERT_TRUE(b.ok()) << b.error();
  // On xvbe the window flag fails the open with kInitFailed and logs its line, releases the block
  // and leaves the register read operation unset.
  EXPECT_EQ(b.Open(ADL_INIT_REGISTERS_BY_WINDOW), kInitFailed);
  EXPECT_TRUE(b.Logged("Device could not get mapped memory address or access CSR via PCI I/O was forced\n"));
  ASSERT_NE(b.handle, nullptr);
  EXPECT_EQ(b.handle->AdapterInterface, nullptr) << "a failed open hands its block back";
  EXPECT_EQ(b.handle->Operations.ReadMacRegister32, nullptr);
}

TEST(XarnOpenTest, TheWindowPathReachesTheRegistersOfBar0) {
  // The probe reads words of the flash-backed EEPROM through the window; its shadow RAM answers
  // at once.
  ModuleBoard b(Board("xvdo", 0x1528, "eeprom_words = 512\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  // The log is streamed only when the open fails, to show how the probe went.
  ASSERT_EQ(b.Open(ADL_INIT_REGISTERS_BY_WINDOW), ADL_SUCCESS) << b.Log();
  // RegisterBase stays 0 because every register access goes through the PCI I/O window operations
  // instead.
  EXPECT_EQ(b.handle->RegisterBase, 0u);
  EXPECT_EQ(b.handle->Operations.ReadMacRegister32, _AdlReadCsrThroughPciIo);
  EXPECT_EQ(b.handle->Operations.IsCsrAccessViaPciIoAllowed, _AdlXarnIsCsrAccessViaPciIoAllowed);
  EXPECT_TRUE(b.Logged("Access to the CSR via PCI I/O Configuration Space - enabled\n"));
  // A write through the window lands in BAR0, and a value put straight into BAR0 comes back
  // through the window, so both directions reach the same register.
  ASSERT_EQ(AdlWriteMacRegister32(b.handle, 0x00200, 0x12345678u), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(0x00200), 0x12345678u);
  b.SetBar0(0x00200, 0x0BADF00Du);
  uint32_t value = 0;
  ASSERT_EQ(AdlReadMacRegister32(b.handle, 0x00200, &value), ADL_SUCCESS);
  EXPECT_EQ(value, 0x0BADF00Du);
}

}  // namespace
